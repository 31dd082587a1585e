// The acoustic-baseform decoder on a small phone model: frame costs, the passes over the phone
// loop, the trace, the strings built at an utterance's end and the blocks it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "decoder/baseform.h"
#include "decoder/decoder.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/writer/model_blocks.h"
#include "miravel/recognizer/writer/writer.h"

namespace writer = miravel::recognizer::writer;

namespace {

using writer::Bytes;

constexpr std::uint32_t kPhones = 4;  // "sil", "p1", "p2", "p3": state k of phone p is label 3p + k
constexpr std::uint32_t kUnranked = 1000;

struct Heard {
  std::vector<std::vector<std::vector<std::uint16_t>>> results;
  std::vector<std::int32_t> errors;
  int ends = 0;
};
Heard gHeard;

void onBaseform(std::int32_t, const void* p) {
  const auto* r = static_cast<const EseBaseformResult*>(p);
  std::vector<std::vector<std::uint16_t>> strings;
  for (std::int32_t i = 0; i < r->count; ++i) {
    std::vector<std::uint16_t> s;
    for (const std::uint16_t* u = r->strings[i]; *u != kEseBaseformEnd; ++u) s.push_back(*u);
    strings.push_back(s);
  }
  gHeard.results.push_back(strings);
}
std::int32_t onError(std::int32_t, std::int32_t code) {
  gHeard.errors.push_back(code);
  return 0;
}
void onEnd(std::int32_t) { ++gHeard.ends; }

writer::AcousticModel model(std::uint32_t perFrame = 2) {
  writer::AcousticModel m = writer::phoneModel(kPhones);
  m.frameLabels = perFrame;
  m.rankCosts.assign(miravel::recognizer::layout::kRankScoreEntries, 100);
  m.rankCosts[1] = 0;
  m.rankCosts[2] = 50;
  m.rankCosts[miravel::recognizer::layout::kUnrankedEntry] = kUnranked;
  return m;
}
writer::BaseformLoop loop(std::vector<std::uint32_t> penalties = {}, std::vector<std::uint32_t> offsets = {}) {
  writer::BaseformLoop l;
  l.states = 3 * kPhones;
  l.penalties = std::move(penalties);
  l.offsets = std::move(offsets);
  return l;
}

class Decoder {
 public:
  Decoder(const writer::AcousticModel& m, const Bytes& block) : model_(writer::modelPayload(m)), block_(block) {
    listeners_.registerBaseformResult(onBaseform);
    listeners_.registerError(onError);
    listeners_.registerEnd(onEnd);
    d_.addListener(&listeners_);
    gHeard = Heard{};
  }
  std::int32_t open() {
    const std::int32_t rc = d_.attachModel(EseBlock{model_.data(), static_cast<std::uint32_t>(model_.size())});
    return rc ? rc : d_.init(EseBlock{block_.data(), static_cast<std::uint32_t>(block_.size())});
  }
  // Each state's label at rank 0 for two frames (rank 1 holds a label of nothing nearby).
  void say(const std::vector<std::uint32_t>& phones) {
    for (std::uint32_t p : phones)
      for (std::int32_t k = 0; k < 3; ++k)
        for (int f = 0; f < 2; ++f) frame({static_cast<std::int32_t>(3 * p + k), 1});
  }
  void frame(std::vector<std::int32_t> labels) { d_.viterbiStep(labels.data()); }
  EseBaseformDecoder d_{ESE_ACBF_DECODER, 1};

 private:
  Bytes model_, block_;
  EseListenerSet listeners_;
};

TEST(Acbf, DecoderFindsTheSpokenPhonesBetweenSilences) {
  Decoder t(model(), writer::baseformPayload(loop()));
  ASSERT_EQ(t.open(), 0);
  EXPECT_EQ(t.d_.silenceStart(), 0);
  t.say({0, 2, 1, 3, 0});
  t.d_.endUtterance(0, false);
  ASSERT_EQ(gHeard.results.size(), 1u);
  EXPECT_EQ(gHeard.results[0], (std::vector<std::vector<std::uint16_t>>{{2, 1, 3}}));
  EXPECT_TRUE(gHeard.errors.empty());
  EXPECT_EQ(gHeard.ends, 1);
  // The results went out and were freed; the next utterance starts afresh.
  EXPECT_EQ(t.d_.framesSearched(), 0);
  t.say({0, 3, 0});
  t.d_.endUtterance(0, false);
  ASSERT_EQ(gHeard.results.size(), 2u);
  EXPECT_EQ(gHeard.results[1], (std::vector<std::vector<std::uint16_t>>{{3}}));
}

TEST(Acbf, DecoderCases) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> penalties;
    std::vector<std::uint32_t> phones;  // spoken; empty: no speech frame
    std::vector<std::vector<std::uint16_t>> strings;
    std::vector<std::int32_t> errors;
  };
  const std::vector<Case> cases = {
      {"no speech frame gives -94 and the end", {}, {}, {}, {ESE_NO_BASEFORM}},
      {"two passes finding one string give one", {5}, {0, 1, 2, 0}, {{1, 2}}, {}},
      {"silence alone gives an empty string", {}, {0, 0, 0}, {{}}, {}},
      // The second pass pays more for every move than the spoken phone saves: it never leaves
      // silence, so it has no end reached through the trace and the utterance has no result.
      {"a pass that never leaves silence fails the utterance", {1000000}, {0, 1, 0}, {}, {ESE_NO_BASEFORM}},
      // A pass whose arcs cost 'infinity' cannot leave silence, nor can the string come back.
      {"an unreachable pass fails the utterance", {0x7FFFFFFF}, {0, 1, 0}, {}, {ESE_NO_BASEFORM}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decoder t(model(), writer::baseformPayload(loop(c.penalties)));
    ASSERT_EQ(t.open(), 0);
    EXPECT_EQ(t.d_.passes(), static_cast<std::int32_t>(c.penalties.size()) + 1);
    t.say(c.phones);
    t.d_.endUtterance(0, false);
    if (c.strings.empty()) {
      EXPECT_TRUE(gHeard.results.empty());
    } else {
      ASSERT_EQ(gHeard.results.size(), 1u);
      EXPECT_EQ(gHeard.results[0], c.strings);
    }
    EXPECT_EQ(gHeard.errors, c.errors);
    EXPECT_EQ(gHeard.ends, 1);
  }
}

TEST(Acbf, DecoderFrameCosts) {
  Decoder t(model(3), writer::baseformPayload(loop()));
  ASSERT_EQ(t.open(), 0);
  // Label 4 at ranks 0 and 2: the better rank wins. A label past the label count (999) and a
  // negative one are not ranked. States no label names cost cost[500].
  t.frame({4, 999, 4});
  EXPECT_EQ(t.d_.frameCost(4), 0u);
  for (std::int32_t s : {0, 1, 2, 3, 5, 6, 11}) EXPECT_EQ(t.d_.frameCost(s), kUnranked) << s;
  t.frame({-1, 7, 4});
  EXPECT_EQ(t.d_.frameCost(7), 50u);
  EXPECT_EQ(t.d_.frameCost(4), 100u);
  EXPECT_EQ(t.d_.frameCost(0), kUnranked);
}

TEST(Acbf, DecoderCostsNeverPassInfinity) {
  // Rank costs near the top of the range, a pass penalty and frame offset that would overflow.
  writer::AcousticModel m = model();
  m.rankCosts.assign(miravel::recognizer::layout::kRankScoreEntries, 0x7FFFFFF0);
  m.rankCosts[1] = 0x7FFFFFFE;
  Decoder t(m, writer::baseformPayload(loop({0xFFFFFFF0u}, {0x7FFFFFF0u})));
  ASSERT_EQ(t.open(), 0);
  for (int f = 0; f < 6; ++f) t.frame({f % 12, 1});
  for (std::int32_t p = 0; p < t.d_.passes(); ++p)
    for (std::int32_t s = 0; s < t.d_.states(); ++s) EXPECT_LE(t.d_.stateCost(p, s), kEseInfinity) << p << " " << s;
  // Pass 1 cannot reach any state but the silence it started in.
  for (std::int32_t s = 3; s < t.d_.states(); ++s) EXPECT_EQ(t.d_.stateCost(1, s), kEseInfinity);
}

TEST(Acbf, ATraceThatCannotGrowEndsTheSearchWithoutAResult) {
  Decoder t(model(), writer::baseformPayload(loop()));
  ASSERT_EQ(t.open(), 0);
  t.d_.setTraceLimit(1);  // record 0 only
  t.say({0, 1, 0});
  EXPECT_EQ(gHeard.errors, std::vector<std::int32_t>{ESE_NO_MEMORY});
  // No back-pointer names a record that is not there.
  for (std::int32_t p = 0; p < t.d_.passes(); ++p)
    for (std::int32_t s = 0; s < t.d_.states(); ++s) EXPECT_LT(t.d_.stateBack(p, s), t.d_.traceRecords());
  t.d_.endUtterance(0, false);
  EXPECT_TRUE(gHeard.results.empty());
  EXPECT_EQ(gHeard.errors, std::vector<std::int32_t>{ESE_NO_MEMORY});
  EXPECT_EQ(gHeard.ends, 1);
  // The next utterance searches again.
  t.d_.setTraceLimit(-1);
  t.say({0, 1, 0});
  t.d_.endUtterance(0, false);
  ASSERT_EQ(gHeard.results.size(), 1u);
  EXPECT_EQ(gHeard.results[0], (std::vector<std::vector<std::uint16_t>>{{1}}));
}

TEST(Acbf, DecoderBlocksThatCannotBeSearchedAreRefused) {
  using miravel::recognizer::layout::wrU32;
  const Bytes good = writer::baseformPayload(loop({1, 2}));
  struct Case {
    const char* name;
    std::function<void(Bytes&)> spoil;
  };
  const std::vector<Case> cases = {
      {"K of 10", [](Bytes& b) { wrU32(b.data() + miravel::recognizer::layout::kBfExtraPasses, 10); }},
      {"K past the block", [](Bytes& b) { wrU32(b.data() + miravel::recognizer::layout::kBfExtraPasses, 0x40000000); }},
      {"penalties outside", [](Bytes& b) { wrU32(b.data() + miravel::recognizer::layout::kBfPenalties, 0xFFFFFFF0u); }},
      {"offsets outside",
       [](Bytes& b) {
         wrU32(b.data() + miravel::recognizer::layout::kBfOffsets, static_cast<std::uint32_t>(b.size() - 4));
       }},
      {"state table outside",
       [](Bytes& b) {
         wrU32(b.data() + miravel::recognizer::layout::kBfStates, static_cast<std::uint32_t>(b.size() - 16));
       }},
      {"arcs outside", [](Bytes& b) { wrU32(b.data() + miravel::recognizer::layout::kBfArcs, 0xFFFFFF00u); }},
      {"an arc count past the arcs",
       [](Bytes& b) {
         const std::uint32_t rows =
             miravel::recognizer::layout::rdU32(b.data() + miravel::recognizer::layout::kBfStates);
         wrU32(b.data() + rows + 8, 1000);
       }},
      // Each frame walks every state's arcs: two states over the same arcs would cost more than the block holds.
      {"a state over another's arcs too",
       [](Bytes& b) {
         const std::uint32_t rows =
             miravel::recognizer::layout::rdU32(b.data() + miravel::recognizer::layout::kBfStates);
         wrU32(b.data() + rows + 16 + 8, miravel::recognizer::layout::rdU32(b.data() + rows + 8));
         wrU32(b.data() + rows + 16 + 12, miravel::recognizer::layout::rdU32(b.data() + rows + 12));
       }},
      {"an arc from no state",
       [](Bytes& b) {
         const std::uint32_t arcs = miravel::recognizer::layout::rdU32(b.data() + miravel::recognizer::layout::kBfArcs);
         wrU32(b.data() + arcs, 12);
       }},
      {"a short block", [](Bytes& b) { b.resize(12); }},
  };
  {
    Decoder t(model(), good);
    ASSERT_EQ(t.open(), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bad = good;
    c.spoil(bad);
    Decoder t(model(), bad);
    EXPECT_EQ(t.open(), ESE_NO_RESOURCE);
  }
  // Model blocks without what the decoder reads.
  writer::AcousticModel noRanks = model();
  noRanks.rankCosts.clear();
  writer::AcousticModel noLabels = model(0);
  writer::AcousticModel tooMany = model(501);
  writer::AcousticModel noSilence = model();
  for (auto& p : noSilence.statePhones) p = 1;
  for (const auto* m : {&noRanks, &noLabels, &tooMany, &noSilence}) {
    Decoder t(*m, good);
    EXPECT_EQ(t.open(), ESE_NO_RESOURCE);
  }
}

}  // namespace
