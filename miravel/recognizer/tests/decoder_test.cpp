// The recognition decoder: vocabulary records and settings, the frame-synchronous search over
// hand-drawn networks fed frame by frame, results, rejection and the N-best list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include "decoder_rig.h"
#include "miravel/recognizer/edu.h"
#include "module_maker_fake.h"
#include "vocab/vocab.h"

namespace writer = miravel::recognizer::writer;

using namespace miravel::recognizer::decoderrig;
using writer::Bytes;

namespace {

std::uint32_t word(std::int32_t vocab, std::int32_t node) {
  return (static_cast<std::uint32_t>(static_cast<std::uint16_t>(vocab)) << 16) | static_cast<std::uint16_t>(node);
}

// The state labels of the path through the start node and word w of threeWords().
std::vector<std::int32_t> pathOf(std::int32_t w) {
  std::vector<std::int32_t> p(6, 0);
  p.insert(p.end(), {0, 0, 0});
  for (std::int32_t k = 1; k <= 6; ++k) p.push_back(k + 6 * w);
  return p;
}

const std::vector<std::string> kThreeWords = {"-", "-", "alpha", "beta", "gamma"};

// A set image of vocabulary 1 (word loops of the commands after a lead-in) with its song list 1000.
Bytes commandsWithSongList(const std::vector<std::string>& commands) {
  writer::Vocab v;
  v.id = 1;
  v.words = {"-", "-"};
  v.words.insert(v.words.end(), commands.begin(), commands.end());
  v.extensionList = 1000;
  v.leadIn = true;
  return writer::vocabSetWithNetworks("m1", 'M', {v}, 0);
}

class RecoDecoder : public DecoderRig {};
class FrameSearch : public DecoderRig {};
class DecoderResults : public DecoderRig {};

// ---------------------------------------------------------------------------------------------
// Records and settings

TEST_F(RecoDecoder, VocabularyOperationsAnswerTheirCodes) {
  const std::int32_t set = reg(setImage(threeWords(), kThreeWords));
  ASSERT_EQ(set, 0);
  // A set whose vocabulary 1 has the extension list 1000.
  const std::int32_t withList = reg(commandsWithSongList({"play"}));
  ASSERT_EQ(withList, 1);

  struct Case {
    const char* what;
    std::int32_t (*op)(std::int32_t, std::int32_t, std::int32_t);
    std::int32_t set, vocab, want;
  };
  const Case cases[] = {
      {"enable before install", recognitionEnableVocab, set, 1, ESE_NOT_INSTALLED},
      {"uninstall before install", recognitionUninstallVocab, set, 1, ESE_NOT_INSTALLED},
      {"install", recognitionInstallVocab, set, 1, 0},
      {"install again", recognitionInstallVocab, set, 1, ESE_ALREADY_INSTALLED},
      {"disable while not enabled", recognitionDisableVocab, set, 1, ESE_NOT_ENABLED},
      {"enable", recognitionEnableVocab, set, 1, 0},
      {"enable again", recognitionEnableVocab, set, 1, ESE_ALREADY_ENABLED},
      {"disable", recognitionDisableVocab, set, 1, 0},
      {"set not registered", recognitionInstallVocab, 7, 1, ESE_NO_SET},
      {"no such vocabulary", recognitionInstallVocab, set, 9, ESE_NO_VOCAB},
      {"the list alone", recognitionInstallVocab, withList, 1000, ESE_LIST_RECORD},
      {"a base whose list never had words", recognitionInstallVocab, withList, 1, 0},
      {"uninstall", recognitionUninstallVocab, set, 1, 0},
      {"uninstall again", recognitionUninstallVocab, set, 1, ESE_NOT_INSTALLED},
      {"reinstall", recognitionInstallVocab, set, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.op(service_, c.set, c.vocab), c.want) << c.what;
  EXPECT_EQ(decoder_->reinstallVocab(0), 0);
  EXPECT_EQ(decoder_->isVocabSlotEnabled(0), 1);
  EXPECT_EQ(decoder_->reinstallVocab(9), ESE_MISSING);

  // While an utterance is being decoded nothing changes.
  ASSERT_EQ(recognitionEnableVocab(service_, set, 1), 0);
  on();
  feed(framesOf({0})[0]);
  ASSERT_TRUE(decoder_->decoding());
  const Case decoding[] = {
      {"install", recognitionInstallVocab, withList, 1, ESE_VOCAB_DECODING},
      {"uninstall", recognitionUninstallVocab, set, 1, ESE_VOCAB_DECODING},
      {"enable", recognitionEnableVocab, set, 1, ESE_VOCAB_DECODING},
      {"disable", recognitionDisableVocab, set, 1, ESE_VOCAB_DECODING},
  };
  for (const Case& c : decoding) EXPECT_EQ(c.op(service_, c.set, c.vocab), c.want) << "decoding: " << c.what;
  off();
  EXPECT_FALSE(decoder_->decoding());
  EXPECT_EQ(recognitionDisableVocab(service_, set, 1), 0);
}

TEST(RecoDecoderBlocks, BadBlocksAreRefusedWithoutReadingPastThem) {
  using namespace miravel::recognizer::layout;
  const Bytes good = writer::decoderPayload(config());
  struct Case {
    const char* what;
    std::size_t at;       // byte offset of the word changed, or the size cut to
    std::uint32_t value;  // 0xFFFFFFFF: cut the block to `at` bytes
  };
  const Case decoderCases[] = {
      {"shorter than its words", 40, 0xFFFFFFFF},
      {"rank table cut short", 4 * kDecoderWords + 2000, 0xFFFFFFFF},
      {"rank table past the block", 4 * kDcRankTable, 0x7FFFFFF0},
      {"no ranks", 4 * kDcRanks, 0},
      {"ranks up to the unranked entry", 4 * kDcRanks, 500},
      {"no labels", 4 * kDcLabels, 0},
  };
  // Each case changed in a copy of the good block, which is then refused.
  auto refused = [](const Bytes& from, const Case& c, std::int32_t (*read)(EseRecoDecoder&, const EseBlock&)) {
    Bytes b = from;
    if (c.value == 0xFFFFFFFF) b.resize(c.at);
    else wrU32(b.data() + c.at, c.value);
    EseRecoDecoder d(ESE_RECO_DECODER, 1);
    EXPECT_EQ(read(d, {b.data(), static_cast<std::uint32_t>(b.size())}), ESE_NO_RESOURCE) << c.what;
  };
  for (const Case& c : decoderCases) refused(good, c, [](EseRecoDecoder& d, const EseBlock& b) { return d.init(b); });
  const Bytes model = writer::modelPayload(writer::phoneModel(4));
  const std::uint32_t classTable = rdU32(model.data() + kMbClassTable);
  const Case modelCases[] = {
      {"shorter than its header", 0x40, 0xFFFFFFFF},
      {"class table past the block", kMbClassTable, 0x7FFFFFF0},
      {"more labels than the class table holds", kMbClassLabels, 0x10000},
      {"a label's class beyond the classes", classTable, 0x00FF00FF},
      {"cost table past the block", kMbClassCosts, static_cast<std::uint32_t>(model.size() - 8)},
  };
  for (const Case& c : modelCases)
    refused(model, c, [](EseRecoDecoder& d, const EseBlock& b) { return d.attachModel(b); });
  EseRecoDecoder d(ESE_RECO_DECODER, 1);
  EXPECT_EQ(d.attachModel({model.data(), static_cast<std::uint32_t>(model.size())}), 0);
  EXPECT_EQ(d.init({good.data(), static_cast<std::uint32_t>(good.size())}), 0);
  EseVocabManager::destroyInstance();
  EseChainManager::destroyInstance();
  EseRegistry::destroyInstance();
}

TEST(RecoDecoderBlocks, ARejectionFactorBeyondThirtyTwoBitsIsClamped) {
  // The block's factor and step are taken as they are: factor - step x level can pass 32 bits
  // either way, and must neither overflow nor come back as a small factor.
  struct Case {
    std::uint32_t factor, step, level;
    std::int32_t expected;
  };
  const Case cases[] = {
      {100, 503316490, 5, std::numeric_limits<std::int32_t>::min()},
      {0x7FFFFFF0, static_cast<std::uint32_t>(-100), 10, std::numeric_limits<std::int32_t>::max()},
      {150, 10, 5, 100},
  };
  for (const Case& c : cases) {
    writer::DecoderConfig dc = config();
    dc.factor = c.factor;
    dc.factorStep = c.step;
    dc.level = c.level;
    const Bytes block = writer::decoderPayload(dc);
    EseRecoDecoder d(ESE_RECO_DECODER, 1);
    ASSERT_EQ(d.init({block.data(), static_cast<std::uint32_t>(block.size())}), 0) << c.factor;
    EXPECT_EQ(static_cast<std::int32_t>(d.rejectionFactor()), c.expected) << c.factor;
  }
}

TEST_F(RecoDecoder, SettingsAreTakenOrRefused) {
  const std::int32_t set = reg(setImage(threeWords(), kThreeWords));
  use(set);
  // No result has been made yet.
  std::int32_t v = 0;
  EXPECT_EQ(serviceQuery(service_, 26, &v), ESE_NO_RESULT);
  EXPECT_EQ(serviceQuery(service_, 27, &v), ESE_NO_RESULT);
  struct Case {
    std::int32_t id, value;
    bool decoding;
    std::int32_t want;
  };
  // The decoder's own answers (the service answers the same ids with its own gates first).
  const Case cases[] = {
      {23, 100000, false, 100000},
      {23, 1000000, false, 1000000},
      {23, 99999, false, ESE_BAD_BEAM},
      {23, 1000001, false, ESE_BAD_BEAM},
      {23, 500000, true, ESE_BEAM_DECODING},
      {21, 0, false, 0},
      {21, 10, false, 10},
      {21, 11, false, ESE_BAD_LEVEL},
      {21, -1, false, ESE_BAD_LEVEL},
      {21, 3, true, ESE_LEVEL_DECODING},
      {22, 1, false, 0},
      {22, 2, false, ESE_BAD_AUTO_END},
      {22, 0, true, ESE_AUTO_END_DECODING},
      {24, 1, false, 0},
      {24, 0, false, 0},
      {24, 1, true, ESE_NBEST_DECODING},
      {25, 12, false, 0},
      {25, -3, false, 0},
  };
  for (const Case& c : cases) {
    if (c.decoding) {
      on();
      feed(framesOf({0})[0]);
    }
    EXPECT_EQ(decoder_->setAttr(c.id, &c.value), c.want) << c.id << " = " << c.value;
    if (c.decoding) off();
  }
  EXPECT_EQ(decoder_->queryAttr(25, &v), 0);
  EXPECT_EQ(v, -3);
  // Through the service: a beam at both ends is taken, outside refused.
  for (std::int32_t beam : {100000, 1000000}) EXPECT_EQ(serviceSet(service_, 23, &beam), 0);
  std::int32_t low = 99999;
  EXPECT_EQ(serviceSet(service_, 23, &low), ESE_BAD_BEAM);
  EXPECT_EQ(serviceQuery(service_, 23, &v), 0);
  EXPECT_EQ(v, 1000000);
  std::int32_t level = 0;
  ASSERT_EQ(serviceSet(service_, 21, &level), 0);
  utterance(idealFrames(pathOf(0)));
  EXPECT_EQ(serviceQuery(service_, 26, &v), 0);
  EXPECT_EQ(v, static_cast<std::int32_t>(kEseInfinity));  // level 0: no rejection
  EXPECT_EQ(serviceQuery(service_, 27, &v), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(v), decoder_->prevBest());
  // From the first speech frame of the next utterance until its result there is none.
  on();
  feed(framesOf({0})[0]);
  EXPECT_EQ(serviceQuery(service_, 26, &v), ESE_NO_RESULT);
  off();
}

TEST_F(RecoDecoder, RecordsAreAppendedAndShiftedAsSetsRegisterAndUnregister) {
  const std::int32_t a = reg(setImage(threeWords(), kThreeWords, 1));
  const std::int32_t b = reg(setImage(threeWords(), kThreeWords, 2));
  ASSERT_EQ(decoder_->vocabs().size(), 2u);
  use(b, 2);
  const std::int32_t c = reg(setImage(threeWords(), kThreeWords, 3));
  ASSERT_EQ(decoder_->vocabs().size(), 3u);
  EXPECT_EQ(decoder_->vocabs()[2].vocabId, 3);
  EXPECT_EQ(decoder_->vocabs()[2].installed, 0);
  // Unregistering the first set moves the others down; the installed one stays installed.
  ASSERT_EQ(unreg(a), 0);
  ASSERT_EQ(decoder_->vocabs().size(), 2u);
  EXPECT_EQ(decoder_->vocabs()[0].vocabId, 2);
  EXPECT_EQ(decoder_->vocabs()[0].installed, 1);
  EXPECT_EQ(decoder_->vocabs()[1].vocabId, 3);
  EXPECT_EQ(decoder_->isVocabEnabled(b, 2), 1);
  EXPECT_EQ(decoder_->isVocabEnabled(c, 3), 0);
  // A service installed now gets a record for every vocabulary there is.
  const std::int32_t second = eseInstallRecognitionService(task_, table_);
  ASSERT_GT(second, 0);
  auto* other = dynamic_cast<EseRecoDecoder*>(
      EseEngine::get().chainManager()->findModule(EseEngine::get().registry()->lookup(second), ESE_RECO_DECODER));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->vocabs().size(), 2u);
  EXPECT_EQ(other->vocabs()[1].vocabId, 3);
  EXPECT_EQ(eseUninstallService(second), 0);
  // The moved vocabulary still decodes.
  utterance(idealFrames(pathOf(1)));
  ASSERT_EQ(gHeard.results.size(), 1u);
  EXPECT_EQ(gHeard.results[0].set, b);
  EXPECT_EQ(gHeard.results[0].words, (std::vector<std::uint32_t>{word(2, 3)}));
}

// Commands work with no songs: the base installs alone while its list is empty, and follows the
// list through every commit.
TEST_F(RecoDecoder, AnEmptySongListLeavesTheCommandsWorking) {
  // Labels that are not ranked cost more than the list's entry and exit arcs (10000 each).
  writer::DecoderConfig c = config();
  c.rankScores[miravel::recognizer::layout::kUnrankedEntry] = 5000;
  const Bytes block = writer::decoderPayload(c);
  ASSERT_EQ(decoder_->init({block.data(), static_cast<std::uint32_t>(block.size())}), 0);
  const std::int32_t set = reg(commandsWithSongList({"play", "stop"}));
  ASSERT_EQ(set, 0);
  use(set);
  const VocabRecord& base = EseVocabManager::existing()->records()[0];
  auto labelsOf = [](const VocabRecord& r, std::int32_t node) {
    std::vector<std::int32_t> out;
    for (std::int32_t s = r.nodes[static_cast<std::size_t>(node)].first;
         s < r.nodes[static_cast<std::size_t>(node)].end; ++s)
      out.push_back(r.states[static_cast<std::size_t>(s)].label);
    return out;
  };
  std::vector<std::int32_t> play = labelsOf(base, 0);
  for (std::int32_t l : labelsOf(base, 2)) play.push_back(l);
  utterance(idealFrames(play));
  ASSERT_EQ(gHeard.results.size(), 1u);
  EXPECT_EQ(gHeard.results[0].words, (std::vector<std::uint32_t>{word(1, 2)}));
  EXPECT_EQ(decoder_->vocabs()[1].installed, 0);

  // A song name ("p19 p20") is added and committed: the list is installed with its base.
  ASSERT_EQ(vocabMngrInitializeAddBaseform(table_), 0);
  const std::uint16_t name[] = {19, 20, 0xFFFF};
  std::int32_t w = -1;
  ASSERT_EQ(vocabMngrAddBaseform(set, 1000, name, &w), 0);
  ASSERT_EQ(vocabMngrCommit(), 0);
  EXPECT_EQ(decoder_->vocabs()[0].installed, 1);
  EXPECT_EQ(decoder_->vocabs()[0].enabled, 1);
  EXPECT_EQ(decoder_->vocabs()[1].installed, 1);
  // The name is recognised, reported with the list id.
  std::vector<std::int32_t> song = labelsOf(base, 0);
  for (std::int32_t l : {0, 1, 2, 57, 58, 59, 60, 61, 62}) song.push_back(l);
  gHeard = Heard{};
  utterance(idealFrames(song));
  ASSERT_EQ(gHeard.results.size(), 1u);
  EXPECT_EQ(gHeard.results[0].words, (std::vector<std::uint32_t>{word(1000, 20002)}));
  EXPECT_EQ(gHeard.results[0].vocab, 1);

  // Removed and committed: the base is searched alone again, and still decodes its commands.
  ASSERT_EQ(vocabMngrRemoveBaseform(set, 1000, w), 0);
  ASSERT_EQ(vocabMngrCommit(), 0);
  EXPECT_EQ(decoder_->vocabs()[0].installed, 1);
  EXPECT_EQ(decoder_->vocabs()[1].installed, 0);
  gHeard = Heard{};
  utterance(idealFrames(play));
  ASSERT_EQ(gHeard.results.size(), 1u);
  EXPECT_EQ(gHeard.results[0].words, (std::vector<std::uint32_t>{word(1, 2)}));
}

// Word nodes 2 .. 12767 name themselves as 20002 .. 32767: a list takes 12,766 words and refuses the next,
// which could not be named (a longer list was taken word by word and then refused whole by the commit, so
// that a device of more song names heard none of them). The list it holds commits, and a word removed makes
// room for one.
TEST_F(RecoDecoder, AListTakesNoMoreWordsThanPhraseWordsName) {
  const std::int32_t set = reg(commandsWithSongList({"play"}));
  ASSERT_EQ(vocabMngrInitializeAddBaseform(table_), 0);
  const std::uint16_t name[] = {19, 0xFFFF};
  std::int32_t w = -1;
  for (int i = 0; i < 12766; ++i) ASSERT_EQ(vocabMngrAddBaseform(set, 1000, name, &w), i);
  EXPECT_EQ(vocabMngrAddBaseform(set, 1000, name, &w), ESE_NO_MEMORY);
  EXPECT_EQ(w, -1);
  EXPECT_EQ(vocabMngrCommit(), 0);
  EXPECT_EQ(EseVocabManager::existing()->records()[1].ext->pending, 0);
  EXPECT_EQ(EseVocabManager::existing()->records()[1].nodeCount, 2 + 12766 + 2);
  ASSERT_EQ(vocabMngrRemoveBaseform(set, 1000, 7), 0);
  EXPECT_EQ(vocabMngrAddBaseform(set, 1000, name, &w), 7);
  EXPECT_EQ(vocabMngrAddBaseform(set, 1000, name, &w), ESE_NO_MEMORY);
}

// ---------------------------------------------------------------------------------------------
// The search

TEST_F(FrameSearch, IdealAndLightlyCorruptedStreamsDecodeIntoTheirWords) {
  const std::int32_t set = reg(setImage(threeWords(), kThreeWords));
  use(set);
  std::int32_t level = 1;  // factor 180: a path within 1.8 times the garbage loop's best
  ASSERT_EQ(serviceSet(service_, 21, &level), 0);
  for (std::int32_t w = 0; w < 3; ++w) {
    for (bool corrupt : {false, true}) {
      SCOPED_TRACE(std::to_string(w) + (corrupt ? " corrupted" : " ideal"));
      std::vector<Frame> frames = idealFrames(pathOf(w));
      if (corrupt) {
        // Every fifth frame has its label at rank 1 and a stray label on top.
        for (std::size_t i = 3; i < frames.size(); i += 5)
          frames[i].labels = {40 + static_cast<std::int32_t>(i % 7), frames[i].labels[0], kLabels - 1};
      }
      gHeard = Heard{};
      utterance(frames);
      ASSERT_EQ(gHeard.results.size(), 1u);
      EXPECT_EQ(gHeard.results[0].status, 1);
      EXPECT_EQ(gHeard.results[0].set, set);
      EXPECT_EQ(gHeard.results[0].vocab, 1);
      EXPECT_EQ(gHeard.results[0].words, (std::vector<std::uint32_t>{word(1, 2 + w)}));
      EXPECT_EQ(gHeard.ends, 1);
      EXPECT_TRUE(gHeard.errors.empty());
    }
  }
}

TEST_F(FrameSearch, RandomStreamsAreRejected) {
  const std::int32_t set = reg(setImage(threeWords(), kThreeWords));
  use(set);
  std::int32_t level = 1;
  ASSERT_EQ(serviceSet(service_, 21, &level), 0);
  std::uint32_t seed = 11;
  for (int round = 0; round < 5; ++round) {
    std::vector<std::int32_t> tops;
    for (int i = 0; i < 40; ++i) {
      seed = seed * 1103515245u + 12345u;
      tops.push_back(static_cast<std::int32_t>((seed >> 16) % kLabels));
    }
    gHeard = Heard{};
    utterance(framesOf(tops));
    // Either no path reached the end, or the one that did is rejected.
    if (gHeard.results.empty()) {
      EXPECT_EQ(gHeard.errors, std::vector<std::int32_t>{ESE_NO_RESULT_WORDS}) << round;
    } else {
      EXPECT_EQ(gHeard.results[0].status, 0) << round;
      EXPECT_FALSE(gHeard.results[0].words.empty());
    }
  }
}

TEST_F(FrameSearch, EdgeCases) {
  struct Case {
    const char* what;
    void (*run)(FrameSearch&);
  };
  static const Case cases[] = {
      {"a label at two ranks scores its better rank",
       [](FrameSearch& t) {
         const std::int32_t labels[] = {5, 7, 5};
         ASSERT_EQ(t.decoder_->searchFrame(labels, 0), 1);  // non-speech: not scored
         t.on();
         t.feed({{7, 5, 7}, 1});
         EXPECT_EQ(t.decoder_->labelScore(7), 0u);
         EXPECT_EQ(t.decoder_->labelScore(5), 50u);
         EXPECT_EQ(t.decoder_->labelScore(6), kUnranked);
         // A label beyond the label count never indexes a table: it counts as not ranked.
         t.feed({{555, 7, 9000}, 1});
         EXPECT_EQ(t.decoder_->labelScore(555), kUnranked);
         EXPECT_EQ(t.decoder_->labelScore(7), 50u);
         t.off();
       }},
      {"automatic end comes at non-speech frame L + 1, not L",
       [](FrameSearch& t) {
         std::int32_t on = 1;
         ASSERT_EQ(serviceSet(t.service_, 22, &on), 0);
         std::int32_t limit = 3;
         ASSERT_EQ(serviceSet(t.service_, 25, &limit), 0);
         t.on();
         // A single speech frame followed by silence never ends the utterance by itself.
         t.feed({{0, 62, 63}, 1});
         for (int i = 0; i < 6; ++i) t.feed({{0, 62, 63}, 0});
         EXPECT_TRUE(gHeard.results.empty() && gHeard.errors.empty());
         for (const Frame& f : idealFrames(pathOf(0))) t.feed(f);
         for (int i = 0; i < 3; ++i) t.feed({{0, 62, 63}, 0});
         EXPECT_TRUE(gHeard.results.empty()) << "after L non-speech frames";
         t.feed({{0, 62, 63}, 0});
         ASSERT_EQ(gHeard.results.size(), 1u) << "after L + 1";
         EXPECT_FALSE(t.decoder_->decoding());
         // The end of the utterance then brings no second answer.
         t.off();
         EXPECT_EQ(gHeard.results.size(), 1u);
         EXPECT_TRUE(gHeard.errors.empty());
         EXPECT_EQ(gHeard.ends, 1);
       }},
      {"a path moves at most one state a frame: the states ahead of it stay unreached",
       [](FrameSearch& t) {
         t.on();
         // The first frame seeds state 0 of the start node; each later one reaches one more.
         for (std::int32_t k = 1; k <= 6; ++k) {
           t.feed({{0, 62, 63}, 1});
           for (std::int32_t s = 0; s < 6; ++s)
             EXPECT_EQ(t.decoder_->slotScore(0, s) < kEseInfinity, s < k) << "frame " << k << ", state " << s;
         }
         t.off();
       }},
      {"leaving a word with the same back pointer in several frames reuses one history entry",
       [](FrameSearch& t) {
         t.on();
         // The start node is left in every frame from its sixth on, always from the seed entry.
         for (int i = 0; i < 20; ++i) t.feed({{0, 62, 63}, 1});
         const EseWordHistory* h = t.decoder_->history(0);
         ASSERT_NE(h, nullptr);
         const auto* first = h->bucket(0);
         ASSERT_NE(first, nullptr);
         std::int32_t startEntries = 0;
         for (const auto& e : *first) startEntries += e.node == 0 ? 1 : 0;
         EXPECT_EQ(startEntries, 1);
         t.off();
       }},
      {"with N-best on, frames 0 to 3 share bucket 0 and frames 4 to 7 bucket 1",
       [](FrameSearch& t) {
         std::int32_t on = 1;
         ASSERT_EQ(serviceSet(t.service_, 24, &on), 0);
         t.on();
         for (const Frame& f : idealFrames(pathOf(0))) t.feed(f);
         const EseWordHistory* h = t.decoder_->history(0);
         // The seed's entry is made at frame 0. The start node is first left at frame 6, and
         // again in every frame after: frames 6 and 7 share one entry in bucket 1, frames 8 to
         // 11 one in bucket 2.
         for (std::int32_t b = 0; b < 3; ++b) {
           ASSERT_NE(h->bucket(b), nullptr) << b;
           std::int32_t starts = 0;
           for (const auto& e : *h->bucket(b)) starts += e.node == 0 && e.back == -1 ? 1 : 0;
           EXPECT_EQ(starts, 1) << b;
         }
         t.off();
       }},
  };
  const std::int32_t set = reg(setImage(threeWords(), kThreeWords));
  use(set);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gHeard = Heard{};
    c.run(*this);
  }
}

TEST_F(FrameSearch, TiesKeepTheEarlierPath) {
  // Two identical one-phone words X (node 2) and Y (node 3) lead into word W (node 4), X at its
  // first alternative and Y at its second: every cost along X and Y is the same.
  std::vector<DrawnNode> nodes(5);
  nodes[0] = {{0, 0, 0, 0, 0, 0}, 6, {{2, 0, 0}, {3, 0, 0}}, false, -1};
  nodes[1] = {{}, 0, {}, false, -1};
  nodes[2] = {{0, 0, 0, 1, 2, 3}, 6, {{4, 6, 0}}, true, -1};
  nodes[3] = {{0, 0, 0, 1, 2, 3}, 6, {{4, 9, 0}}, true, -1};
  nodes[4] = {{0, 0, 0, 7, 8, 9, 7, 8, 9, 7, 8, 9, 10, 11, 12}, 12, {{1, 0, 0}}, true, -1};
  const std::int32_t set = reg(setImage(drawNetwork(nodes), {"-", "-", "x", "y", "w"}));
  use(set);
  std::vector<std::int32_t> path(6, 0);
  for (std::int32_t l : {0, 0, 0, 1, 2, 3, 7, 8, 9, 10, 11, 12}) path.push_back(l);
  on();
  for (const Frame& f : idealFrames(path)) feed(f);
  // W's join state took the earlier alternative, X's; the states behind it carry X's entry.
  const std::int32_t join = 6 + 6 + 6 + 12;
  const EseWordHistory* h = decoder_->history(0);
  for (std::int32_t s = join; s < join + 3; ++s) {
    const EseWordHistory::Entry* e = h->at(decoder_->slotBack(0, s));
    ASSERT_NE(e, nullptr) << s;
    EXPECT_EQ(e->node, 2) << s;
  }
  // Y's equal arc into W did not take W's alternative slot from X's back pointer: the two
  // alternatives hold their own words.
  EXPECT_EQ(h->at(decoder_->slotBack(0, 18 + 8))->node, 2);
  EXPECT_EQ(h->at(decoder_->slotBack(0, 18 + 11))->node, 3);
  off();
  ASSERT_EQ(gHeard.results.size(), 1u);
  EXPECT_EQ(gHeard.results[0].words, (std::vector<std::uint32_t>{word(1, 2), word(1, 4)}));
}

TEST_F(FrameSearch, AStateKeepsItsStayPathOnATie) {
  const std::int32_t set = reg(setImage(threeWords(), kThreeWords));
  use(set);
  on();
  feed({{0, 62, 63}, 1});  // the seed: start state 0 holds 0
  feed({{0, 62, 63}, 1});  // state 1 comes from state 0 (0 + 10 + 0); state 0 stays (10)
  EXPECT_EQ(decoder_->slotScore(0, 0), 10u);
  EXPECT_EQ(decoder_->slotScore(0, 1), 10u);
  // State 1 may stay (0 + 10 + 10) or come from state 0 again (0 + 10 + 10).
  feed({{0, 62, 63}, 1});
  EXPECT_EQ(decoder_->slotScore(0, 1), 20u);
  EXPECT_EQ(decoder_->slotScore(0, 2), 20u);
  off();
}

TEST_F(FrameSearch, ANodeAtTheBeamsEdgeStaysAndOnePastItIsPruned) {
  // Word 2 matches the frames (label 1); word 3 never does (label 2 is not ranked), so its cost
  // runs away from the best by kUnranked a frame.
  std::vector<DrawnNode> nodes(4);
  nodes[0] = {{0, 0, 0, 0, 0, 0}, 6, {{2, 0, 0}, {3, 0, 0}}, false, -1};
  nodes[1] = {{}, 0, {}, false, -1};
  nodes[2] = {std::vector<std::int32_t>(9, 1), 6, {{1, 0, 0}}, true, -1};
  nodes[3] = {std::vector<std::int32_t>(9, 2), 6, {{1, 0, 0}}, true, -1};
  const std::int32_t set = reg(setImage(drawNetwork(nodes), {"-", "-", "on", "off"}));
  use(set);
  writer::DecoderConfig c = config();
  c.rankScores[miravel::recognizer::layout::kUnrankedEntry] = 40000;
  const Bytes block = writer::decoderPayload(c);
  ASSERT_EQ(decoder_->init({block.data(), static_cast<std::uint32_t>(block.size())}), 0);
  const std::vector<Frame> frames = framesOf(std::vector<std::int32_t>(30, 1));
  auto bestOfRival = [&] {
    std::uint32_t b = kEseInfinity;
    for (std::int32_t s = 15; s < 24; ++s) b = std::min(b, decoder_->slotScore(0, s));
    return b;
  };
  // First with the widest beam: the rival's distance from the previous frame's best, frame by
  // frame, while it stays.
  std::int32_t beam = 1000000;
  ASSERT_EQ(serviceSet(service_, 23, &beam), 0);
  std::vector<std::uint32_t> gaps;
  on();
  for (const Frame& f : frames) {
    const std::uint32_t prev = decoder_->prevBest();
    feed(f);
    const std::uint32_t rival = bestOfRival();
    if (rival != kEseInfinity && decoder_->framesSearched() > 8) gaps.push_back(rival - prev);
  }
  off();
  // A gap within the allowed beams, followed by a larger one.
  std::size_t at = 0;
  while (at + 1 < gaps.size() && (gaps[at] < 100000 || gaps[at + 1] <= gaps[at])) ++at;
  ASSERT_LT(at + 1, gaps.size());
  beam = static_cast<std::int32_t>(gaps[at]);
  ASSERT_EQ(serviceSet(service_, 23, &beam), 0);
  on();
  std::size_t seen = 0;
  for (const Frame& f : frames) {
    feed(f);
    const std::uint32_t rival = bestOfRival();
    if (rival == kEseInfinity || decoder_->framesSearched() <= 8) continue;
    const std::uint8_t flags = decoder_->nodeFlags(0, 3);
    if (seen == at) {
      EXPECT_NE(flags & kNodeActive, 0) << "at the edge";
    }
    if (seen == at + 1) {
      EXPECT_EQ(flags & kNodeActive, 0) << "past the edge";
      EXPECT_NE(flags & kNodePruned, 0);
      break;
    }
    ++seen;
  }
  off();
}

// ---------------------------------------------------------------------------------------------
// Results

TEST_F(DecoderResults, NoEndNodeOrNoSpeechFrameGivesNoResult) {
  // A word that never leads to the end node.
  std::vector<DrawnNode> nodes(3);
  nodes[0] = {{0, 0, 0, 0, 0, 0}, 6, {{2, 0, 0}}, false, -1};
  nodes[1] = {{}, 0, {}, false, -1};
  nodes[2] = {{0, 0, 0, 1, 2, 3, 4, 5, 6}, 6, {}, true, -1};
  const std::int32_t set = reg(setImage(drawNetwork(nodes), {"-", "-", "lost"}));
  use(set);
  utterance(idealFrames(pathOf(0)));
  EXPECT_TRUE(gHeard.results.empty());
  EXPECT_EQ(gHeard.errors, std::vector<std::int32_t>{ESE_NO_RESULT_WORDS});
  EXPECT_EQ(gHeard.ends, 1);
  // Only non-speech frames: nothing was searched.
  gHeard = Heard{};
  std::vector<Frame> quiet = framesOf({0, 0, 0});
  for (Frame& f : quiet) f.speech = 0;
  utterance(quiet);
  EXPECT_EQ(gHeard.errors, std::vector<std::int32_t>{ESE_NO_RESULT_WORDS});
  EXPECT_EQ(gHeard.ends, 1);
}

TEST_F(DecoderResults, NothingToSearchIsReported) {
  const std::int32_t set = reg(setImage(threeWords(), kThreeWords));
  on();
  feed(framesOf({0})[0]);
  EXPECT_EQ(gHeard.errors, std::vector<std::int32_t>{ESE_NO_INSTALLED_NODES});
  off();
  ASSERT_EQ(recognitionInstallVocab(service_, set, 1), 0);
  gHeard = Heard{};
  on();
  feed(framesOf({0})[0]);
  EXPECT_EQ(gHeard.errors, std::vector<std::int32_t>{ESE_NO_ENABLED_NODES});
  off();
}

TEST_F(DecoderResults, LevelZeroAcceptsAllAndFactorZeroOnlyCostZero) {
  const std::int32_t set = reg(setImage(threeWords(), kThreeWords));
  use(set);
  struct Case {
    std::int32_t level;
    bool random;
    std::int32_t status;
  };
  const Case cases[] = {
      {0, true, 1},    // no rejection: even a random stream is accepted
      {10, false, 0},  // factor 0: the threshold is 0, and every path costs more
  };
  std::vector<std::int32_t> stray;
  for (int i = 0; i < 30; ++i) stray.push_back(30 + (i * 7) % 30);
  for (const Case& c : cases) {
    ASSERT_EQ(serviceSet(service_, 21, &c.level), 0);
    gHeard = Heard{};
    // A stream that reaches the end node: the ideal one, or random labels on top of it.
    std::vector<Frame> frames = idealFrames(pathOf(1));
    if (c.random)
      for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i].labels = {stray[i % stray.size()], frames[i].labels[0], 63};
    utterance(frames);
    ASSERT_EQ(gHeard.results.size(), 1u) << c.level;
    EXPECT_EQ(gHeard.results[0].status, c.status) << c.level;
    std::int32_t threshold = 0;
    ASSERT_EQ(serviceQuery(service_, 26, &threshold), 0);
    EXPECT_EQ(threshold, c.level == 0 ? 0x7FFFFFFF : 0);
  }
}

TEST_F(DecoderResults, CostSumsSaturateInsteadOfWrapping) {
  // Every label costs 0x20000000 when not ranked: after a few frames of unranked labels any
  // sum passes 2^32, where a wrapped sum would come back small and look like the best path.
  writer::DecoderConfig c = config();
  c.rankScores[miravel::recognizer::layout::kUnrankedEntry] = 0x20000000;
  Bytes block = writer::decoderPayload(c);
  ASSERT_EQ(decoder_->init({block.data(), static_cast<std::uint32_t>(block.size())}), 0);
  const std::int32_t set = reg(setImage(threeWords(), kThreeWords));
  use(set);
  std::int32_t level = 1;
  ASSERT_EQ(serviceSet(service_, 21, &level), 0);
  // No label of any frame is one the model knows.
  std::vector<Frame> frames(60, Frame{{9999, 9998, 9997}, 1});
  utterance(frames);
  EXPECT_TRUE(gHeard.results.empty());
  EXPECT_EQ(gHeard.errors, std::vector<std::int32_t>{ESE_NO_RESULT_WORDS});
  std::int32_t best = 0, threshold = 0;
  ASSERT_EQ(serviceQuery(service_, 27, &best), 0);
  ASSERT_EQ(serviceQuery(service_, 26, &threshold), 0);
  EXPECT_EQ(static_cast<std::uint32_t>(best), kEseInfinity);
  // The threshold of a garbage loop at infinity is clamped, not wrapped.
  EXPECT_EQ(static_cast<std::uint32_t>(threshold), kEseInfinity);
}

TEST_F(DecoderResults, NBestListIsBestFirstAndFetchableOnlyInsideTheDelivery) {
  const std::int32_t set = reg(setImage(threeWords(), kThreeWords));
  use(set);
  std::int32_t on = 1;
  ASSERT_EQ(serviceSet(service_, 24, &on), 0);
  std::vector<std::uint8_t> list;
  std::int32_t entries = -1, sizeRc = 1, copyRc = 1, bytes = 0;
  gHeard.inside = [&](std::int32_t service) {
    sizeRc = recognitionGetNBest(service, 3, nullptr, &bytes);
    list.assign(static_cast<std::size_t>(bytes > 0 ? bytes : 0), 0);
    std::int32_t small = bytes - 1;
    EXPECT_EQ(recognitionGetNBest(service, 3, list.data(), &small), ESE_ANNOT_BUFFER_SMALL);
    entries = bytes;
    copyRc = recognitionGetNBest(service, 3, list.data(), &entries);
  };
  utterance(idealFrames(pathOf(2)));
  ASSERT_EQ(gHeard.results.size(), 1u);
  ASSERT_EQ(sizeRc, 0);
  ASSERT_EQ(copyRc, 0);
  ASSERT_EQ(entries, 3);
  // 24 bytes an entry and 4 a word: start, word and end node in each phrase.
  EXPECT_EQ(bytes, 24 * 3 + 4 * 9);
  EseNBestEntry e[3];
  std::memcpy(e, list.data(), sizeof e);
  EXPECT_EQ(e[0].score, static_cast<std::int32_t>(decoder_->prevBest()));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(e[k].set, set);
    EXPECT_EQ(e[k].vocab, 1);
    EXPECT_EQ(e[k].count, 3);
    EXPECT_EQ(e[k].accepted, 1);
    if (k > 0) {
      EXPECT_LE(e[k - 1].score, e[k].score);
    }
  }
  auto wordsOf = [&](const EseNBestEntry& x) {
    std::vector<std::uint32_t> w(static_cast<std::size_t>(x.count));
    std::memcpy(w.data(), list.data() + x.words, 4 * w.size());
    return w;
  };
  // The best is the word spoken, with the start and end nodes around it.
  EXPECT_EQ(wordsOf(e[0]), (std::vector<std::uint32_t>{word(1, 0), word(1, 4), word(1, 1)}));
  EXPECT_EQ(wordsOf(e[1])[1] != wordsOf(e[2])[1], true);
  // After the delivery the list is gone.
  std::int32_t after = 0;
  EXPECT_EQ(recognitionGetNBest(service_, 3, nullptr, &after), ESE_NO_RESULT);
  // With N-best off the list is refused.
  std::int32_t off = 0;
  ASSERT_EQ(serviceSet(service_, 24, &off), 0);
  EXPECT_EQ(recognitionGetNBest(service_, 3, nullptr, &after), ESE_NBEST_OFF);
}

TEST_F(DecoderResults, AFirstPathUnlikeTheOneBestComesAfterIt) {
  // Word 3 is word 2's first phone alone: it leaves early and cheaply, so the N-best search
  // completes it first although word 2 is the best path at the end.
  std::vector<DrawnNode> nodes(4);
  nodes[0] = {{0, 0, 0, 0, 0, 0}, 6, {{2, 0, 0}, {3, 0, 0}}, false, -1};
  nodes[1] = {{}, 0, {}, false, -1};
  nodes[2] = {{0, 0, 0, 1, 2, 3, 4, 5, 6}, 6, {{1, 0, 0}}, true, -1};
  nodes[3] = {{0, 0, 0, 1, 2, 3}, 6, {{1, 0, 0}}, true, -1};
  const std::int32_t set = reg(setImage(drawNetwork(nodes), {"-", "-", "long", "short"}));
  use(set);
  std::int32_t on = 1;
  ASSERT_EQ(serviceSet(service_, 24, &on), 0);
  std::vector<EseNBestEntry> got;
  std::vector<std::uint8_t> list(4096);
  gHeard.inside = [&](std::int32_t service) {
    std::int32_t n = static_cast<std::int32_t>(list.size());
    ASSERT_EQ(recognitionGetNBest(service, 5, list.data(), &n), 0);
    got.resize(static_cast<std::size_t>(n));
    std::memcpy(got.data(), list.data(), sizeof(EseNBestEntry) * got.size());
  };
  std::vector<std::int32_t> path(6, 0);
  for (std::int32_t l : {0, 0, 0, 1, 2, 3, 4, 5, 6}) path.push_back(l);
  utterance(idealFrames(path));
  ASSERT_EQ(gHeard.results.size(), 1u);
  EXPECT_EQ(gHeard.results[0].words, (std::vector<std::uint32_t>{word(1, 2)}));
  // The one-best stays entry 0, the short word follows, and the later path equal to the
  // one-best is dropped.
  ASSERT_EQ(got.size(), 2u);
  auto node = [&](const EseNBestEntry& x) {
    std::uint32_t w = 0;
    std::memcpy(&w, list.data() + x.words + 4, 4);
    return static_cast<std::int32_t>(w & 0xFFFF);
  };
  EXPECT_EQ(node(got[0]), 2);
  EXPECT_EQ(node(got[1]), 3);
  EXPECT_EQ(got[0].score, static_cast<std::int32_t>(decoder_->prevBest()));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The chain the engine builds itself

namespace chain {

std::int32_t gEnds = 0, gResults = 0;
std::vector<std::int32_t> gErrors;
void onEnd(std::int32_t) { ++gEnds; }
void onResult(std::int32_t, std::int32_t, std::int32_t, std::int32_t, const void*, std::int32_t) { ++gResults; }
std::int32_t onError(std::int32_t, std::int32_t code) {
  gErrors.push_back(code);
  return 0;
}

Bytes example(const char* name) {
  std::ifstream f(std::string(RECOG_GEN_EXAMPLES "/") + name);
  std::string text((std::istreambuf_iterator<char>(f)), {});
  Bytes out;
  std::string error;
  EXPECT_TRUE(writer::fromDescription(text, out, error)) << name << ": " << error;
  return out;
}

}  // namespace chain

// With no maker set, the chain manager makes the front end, feature stage and decoder from the
// example collections, and a spoken utterance goes through them to its end.
TEST(RecoChain, RunsOnTheExampleCollectionsWithNoTestMaker) {
  setModuleMaker(nullptr);
  EngineData engdata(chain::example("engdata.desc"));
  const Bytes vocabs = chain::example("vocabs.desc");
  const EseResourceTable* table = engdata.table();
  const std::int32_t task = eseOpen(nullptr);
  ASSERT_GT(task, 0);
  const std::int32_t service = eseInstallRecognitionService(task, table);
  ASSERT_GT(service, 0);
  const std::int32_t audio = eseRequestInputAudio(task, table);
  ASSERT_GT(audio, 0);
  ASSERT_EQ(serviceConnectAudio(audio, service), 0);
  ASSERT_EQ(serviceRegisterEndListener(service, chain::onEnd), 0);
  ASSERT_EQ(serviceRegisterErrorListener(service, chain::onError), 0);
  ASSERT_EQ(recognitionRegisterResultListener(service, chain::onResult), 0);
  // The command vocabulary, whose song list is still empty.
  void* set = nullptr;
  std::uint32_t setSize = 0;
  ASSERT_EQ(eduGetBlockByIDInBuffer(vocabs.data(), static_cast<std::uint32_t>(vocabs.size()), 1000, &setSize, &set),
            0u);
  const auto* bytes = static_cast<const std::uint8_t*>(set);
  const auto header = static_cast<std::uint32_t>(std::stoul(std::string(bytes, bytes + 4)));
  const std::int32_t handle = vocabMngrRegisterSet(bytes + header, setSize - header);
  ASSERT_EQ(handle, 0);
  ASSERT_EQ(recognitionInstallVocab(service, handle, 1), 0);
  ASSERT_EQ(recognitionEnableVocab(service, handle, 1), 0);

  // Quiet, a second and a half of a voiced sound with a moving pitch, quiet again.
  std::vector<std::int16_t> pcm;
  std::uint32_t seed = 5;
  for (int i = 0; i < 4 * 11025; ++i) {
    seed = seed * 1103515245u + 12345u;
    double v = static_cast<double>(static_cast<std::int32_t>((seed >> 16) % 61) - 30);
    if (i >= 11025 && i < 11025 * 5 / 2) {
      const double f = 150 + 60 * std::sin(i / 3000.0);
      v += 6000 * std::sin(2 * 3.14159265358979 * f * i / 11025.0) +
           3000 * std::sin(2 * 3.14159265358979 * 3 * f * i / 11025.0);
    }
    pcm.push_back(static_cast<std::int16_t>(v));
  }
  chain::gEnds = chain::gResults = 0;
  chain::gErrors.clear();
  ASSERT_EQ(serviceOn(service), 0);
  ASSERT_EQ(audioInMicOn(audio), 0);
  auto drain = [&] {
    for (int i = 0; i < 1000000 && EseEngine::get().scheduler()->step(task) == 0; ++i) {
    }
  };
  for (std::size_t i = 0; i < pcm.size(); i += 1100) {
    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(1100, pcm.size() - i));
    ASSERT_EQ(audioInPcmPutDi(audio, &pcm[i], n), n);
    ASSERT_EQ(audioInPcmReady(audio), 0);
    drain();
  }
  EseRegistryObject* user = EseEngine::get().registry()->lookup(service);
  auto* decoder = dynamic_cast<EseRecoDecoder*>(EseEngine::get().chainManager()->findModule(user, ESE_RECO_DECODER));
  ASSERT_NE(decoder, nullptr);
  EXPECT_GT(decoder->framesSearched(), 50);  // the speech was searched
  ASSERT_EQ(serviceOff(service), 0);
  drain();
  // The utterance ended: one end, and either a phrase or "no words".
  EXPECT_EQ(chain::gEnds, 1);
  EXPECT_EQ(chain::gResults + static_cast<std::int32_t>(chain::gErrors.size()), 1);
  for (std::int32_t e : chain::gErrors) EXPECT_EQ(e, ESE_NO_RESULT_WORDS);
  std::int32_t state = 0;
  ASSERT_EQ(serviceQuery(service, 6, &state), 0);
  EXPECT_EQ(state, ESE_OFF);
  ASSERT_EQ(audioInMicOff(audio), 0);
  ASSERT_EQ(serviceDisconnectAudio(audio, service), 0);
  ASSERT_EQ(recognitionUninstallVocab(service, handle, 1), 0);
  ASSERT_EQ(vocabMngrUnregisterSet(handle), 0);
  EXPECT_EQ(eseClose(task), 0);
  installPassThroughModules();
}
