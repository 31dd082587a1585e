// The network model read back out of written data: the acoustic model's phones and labels, each
// state's costs as the command network carries them, the same vocabulary written again from them,
// and data that cannot be read refused with the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/toneset/grammar.h"
#include "miravel/recognizer/writer/model_blocks.h"

namespace {

namespace toneset = miravel::recognizer::toneset;
namespace writer = miravel::recognizer::writer;
namespace layout = miravel::recognizer::layout;
using writer::Bytes;

constexpr std::uint32_t kPhones = 5;  // sil, p1 .. p4, and "#" without states
const char* const kGrammar = "word a p1 p2\nword b p3\nphrase 1 a b\nphrase 2 b\n";

// Data as a trainer writes them: an acoustic model whose labels are not the states' own numbers
// (phone p's state k is label 3 x (kPhones - 1 - p) + k) and whose class costs differ from the
// costs every state of the command network carries (phone p's state k: 100 + 10p + k, 500 + 10p + k).
struct Written {
  writer::AcousticModel am = writer::phoneModel(kPhones);
  std::vector<std::array<int, 3>> labels;
  std::vector<toneset::StateCosts> costs;
  Bytes engdata, set;

  explicit Written(const std::string& model = "englishFixture") {
    for (std::uint32_t p = 0; p <= kPhones; ++p) {
      std::array<int, 3> l{-1, -1, -1};
      toneset::StateCosts c{};
      for (std::uint32_t k = 0; k < 3 && p < kPhones; ++k) {
        l[k] = static_cast<int>(3 * (kPhones - 1 - p) + k);
        am.nodes[1 + 3 * p + k][3] = l[k];
        am.costs[static_cast<std::size_t>(l[k])] = {7 + p, 9 + k};
        c[k] = {static_cast<std::int32_t>(100 + 10 * p + k), static_cast<std::int32_t>(500 + 10 * p + k)};
      }
      labels.push_back(l);
      costs.push_back(c);
    }
    std::vector<writer::Block> images = writer::engineImages(model);
    writer::replaceImage(images, layout::kResLBL, model, layout::kBlkAcousticModel, writer::modelPayload(am));
    engdata = writer::collection(1, images);
    set = commandSet(kGrammar);
  }
  Bytes commandSet(const std::string& grammar) const {
    toneset::Grammar g;
    std::string error;
    EXPECT_TRUE(toneset::parseGrammar(grammar, &g, &error)) << error;
    Bytes out;
    toneset::NetworkModel net{&am.names, &labels, 0, 0, &costs};
    EXPECT_TRUE(toneset::commandVocabularySet(g, net, "englishFixture", &out, &error)) << error;
    return out;
  }
  static Bytes vocabs(const Bytes& set) { return writer::collection(2, {{layout::kVocabSetBlock, set}}); }
};

TEST(WrittenModel, ReadsThePhonesTheirLabelsAndTheCostsTheNetworkWasWrittenWith) {
  const Written w;
  const Bytes vocabs = Written::vocabs(w.set);
  toneset::WrittenModel read;
  std::string error;
  ASSERT_TRUE(toneset::readWrittenModel(w.engdata, &vocabs, &read, &error)) << error;
  EXPECT_EQ(read.name, "englishFixture");
  EXPECT_EQ(read.phones, w.am.names);
  EXPECT_EQ(read.labels, w.labels);
  // The silence and the phones the words say carry their costs; p4, said by no word, and "#" none.
  for (std::size_t p = 0; p < 4; ++p) EXPECT_EQ(read.costs[p], w.costs[p]) << w.am.names[p];
  for (std::size_t p : {4, 5})
    for (const auto& c : read.costs[p]) EXPECT_LT(c.first, 0) << w.am.names[p];

  // The same grammar gives the same set again; another pronunciation in the phones it said is
  // written, one with a phone it never said is refused.
  Bytes again;
  toneset::Grammar g;
  ASSERT_TRUE(toneset::parseGrammar(kGrammar, &g, &error)) << error;
  ASSERT_TRUE(toneset::commandVocabularySet(g, read.network(), read.name, &again, &error)) << error;
  EXPECT_EQ(again, w.set);
  ASSERT_TRUE(toneset::parseGrammar(std::string(kGrammar) + "also b p2 p1\n", &g, &error)) << error;
  ASSERT_TRUE(toneset::commandVocabularySet(g, read.network(), read.name, &again, &error)) << error;
  EXPECT_GT(again.size(), w.set.size());
  ASSERT_TRUE(toneset::parseGrammar(std::string(kGrammar) + "also b p4\n", &g, &error)) << error;
  EXPECT_FALSE(toneset::commandVocabularySet(g, read.network(), read.name, &again, &error));
  EXPECT_EQ(error, "word 'b' has phone 'p4', whose states' costs are not known");

  // Without a vocabulary set, every phone's states carry their classes' costs.
  ASSERT_TRUE(toneset::readWrittenModel(w.engdata, nullptr, &read, &error)) << error;
  EXPECT_EQ(read.labels, w.labels);
  for (std::uint32_t p = 0; p < kPhones; ++p)
    for (std::uint32_t k = 0; k < 3; ++k)
      EXPECT_EQ(read.costs[p][k], (std::pair<std::int32_t, std::int32_t>(7 + p, 9 + k))) << p << " " << k;
}

// A vocabulary set whose vocabulary `id` is a network of two nodes over `states` (label, self-loop
// cost, forward cost; two or more).
Bytes vocabsWith(const std::vector<std::array<std::int32_t, 3>>& states, std::int32_t id = 1) {
  writer::Network n;
  const auto count = static_cast<std::int32_t>(states.size());
  n.nodes = {{0, 0, 1, -1}, {1, 1, count, -1}};
  n.states = states;
  n.flags = {0, 0};
  writer::Vocab v;
  v.id = id;
  v.name = "commands";
  v.words = {"-", "-"};
  return Written::vocabs(
      writer::vocabSetImage("englishFixture", 'A', {v}, writer::networkSetBytes(1, {writer::networkSection(n)})));
}

TEST(WrittenModel, DataThatCannotBeReadAreRefusedWithTheReason) {
  const Written w;
  const Bytes vocabs = Written::vocabs(w.set);
  struct Case {
    const char* what;
    Bytes engdata, vocabs;
    const char* says;
  };
  const Case cases[] = {
      {"no engdata at all", {}, vocabs, "engdata.bin has no resource image 200"},
      {"half an engdata", Bytes(w.engdata.begin(), w.engdata.begin() + w.engdata.size() / 2), vocabs,
       "engdata.bin has no resource image"},
      {"engdata of another kind", vocabs, vocabs, "engdata.bin has no resource image 200"},
      {"no vocabulary set", w.engdata, writer::collection(2, {{7, w.set}}), "vocabs.bin has no vocabulary set"},
      {"half a vocabulary set", w.engdata, Written::vocabs(Bytes(w.set.begin(), w.set.begin() + w.set.size() / 2)),
       "vocabs.bin's vocabulary set cannot be read"},
      {"another model's set", Written("otherModel").engdata, vocabs,
       "another acoustic model than engdata.bin's 'otherModel'"},
      {"no command vocabulary", w.engdata, vocabsWith({{12, 1, 2}, {13, 1, 2}}, 2),
       "vocabs.bin has no command vocabulary (1)"},
      {"a label no phone has", w.engdata, vocabsWith({{12, 1, 2}, {40, 1, 2}}),
       "states of label 40, which no phone of engdata.bin's acoustic model has"},
      {"one label, two costs", w.engdata, vocabsWith({{12, 1, 2}, {12, 1, 3}}),
       "gives the states of label 12 two different costs"},
  };
  for (const Case& c : cases) {
    toneset::WrittenModel read;
    std::string error;
    EXPECT_FALSE(toneset::readWrittenModel(c.engdata, &c.vocabs, &read, &error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
  }
  // A network that never says the lead-in silence writes no set.
  const Bytes noSilence = vocabsWith({{3, 1, 2}, {4, 1, 2}, {5, 1, 2}});
  toneset::WrittenModel read;
  std::string error;
  ASSERT_TRUE(toneset::readWrittenModel(w.engdata, &noSilence, &read, &error)) << error;
  toneset::Grammar g;
  ASSERT_TRUE(toneset::parseGrammar("word a p3\nphrase 1 a\n", &g, &error)) << error;
  Bytes set;
  EXPECT_FALSE(toneset::commandVocabularySet(g, read.network(), read.name, &set, &error));
  EXPECT_EQ(error, "the costs of the lead-in silence's states are not known");
}

}  // namespace
