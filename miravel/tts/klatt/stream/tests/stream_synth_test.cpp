// Synthesis from chart tokens: the same samples as the equivalent parameter tracks, the time line across spans,
// span durations, and clean refusals of bad positions.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "klatt_test_util.h"
#include "miravel/tts/klatt/stream_synth.h"
#include "miravel/tts/program/program.h"
#include "miravel/tts/runtime/chart_text.h"

using namespace miravel::tts::klatt::testutil;
using namespace miravel::tts;

namespace {

class StreamSynthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(prog);
    ASSERT_EQ(ruleStart(p, 0, nullptr), 1);
    ASSERT_EQ(ruleAttachEngineFiles(p), 0);
    st.synth = synth.s;
    KlattFrame d = defaultFrame();
    std::copy(d.p, d.p + KLATT_PARAM_COUNT, defaults.begin());
    defaults[KP_AH] = 50;  // a mapped parameter without tokens must read 0, not this
    map.fill(KLATT_NO_STREAM);
    map[0] = 0;
    map[1 + KP_F0] = kStreamKlatt;
    map[1 + KP_AV] = kStreamWord;
    map[1 + KP_AH] = kStreamSyllable;  // no tokens at all
    map[KLATT_STREAM_MAP_TIME] = kStreamMs;
  }

  // f0 steps 1000, 1200, 900 with the time tokens; av holds 55 over the first two and 40 over the last.
  void buildChart(const char* ms) {
    ChartBuilder b(p);
    b.add("klatt", "^ 1000 A 1200 B 900 $").add("word", "^ 55 B 40 $").add("Ms", ms);
    ASSERT_TRUE(b.build()) << b.error();
    nodeA = b.node("A");
    nodeB = b.node("B");
  }
  MarkCell mark(SyncNode* n) {
    MarkCell m;
    setMarkNode(p, m, n);
    return m;
  }
  MarkCell chartStart() { return mark(p.work->chartStart); }
  MarkCell chartEnd() { return mark(p.work->chartEnd); }
  int run(const MarkCell& a, const MarkCell& b, std::int32_t duration, int cont = 0, int restart = 0, int noTrim = 0) {
    return klattSynthFromStream(p, &st, a, b, duration, cont, restart, noTrim, 0, 5, map.data(), defaults.data());
  }

  RuleProgramPtr prog{progCreate()};
  RuleProgram& p = *prog;
  Synth synth{8000};
  KlattTrackState st;
  std::array<std::int32_t, KLATT_STREAM_MAP_WORDS> map{};
  std::array<std::int32_t, KLATT_PARAM_COUNT> defaults{};
  SyncNode* nodeA = nullptr;
  SyncNode* nodeB = nullptr;
};

// The same stretch driven by parameter tracks holding the tokens' values: each value from its token's start to
// the last frame inside it.
std::vector<std::int32_t> trackReference(const std::array<std::int32_t, KLATT_PARAM_COUNT>& defaults,
                                         std::int32_t start, std::int32_t end) {
  Synth reference(8000);
  KlattTrackState st;
  st.synth = reference.s;
  EXPECT_EQ(paramTrackTableAlloc(&st.tracks), 0);
  EXPECT_EQ(paramTracksCreate(st.tracks, PARAM_TRACK_RULE_COUNT), 1);
  for (std::int16_t i = 0; i < PARAM_TRACK_RULE_COUNT; ++i) paramTrackDeclare(st.tracks, i, paramTrackRuleNames[i]);
  const auto f0 = static_cast<std::int16_t>(paramTrackFind(st.tracks, "F0"));
  const auto av = static_cast<std::int16_t>(paramTrackFind(st.tracks, "AV"));
  paramTrackAddSegment(st.tracks, f0, 1000, 0, 25);
  paramTrackAddSegment(st.tracks, f0, 1200, 30, 75);
  paramTrackAddSegment(st.tracks, f0, 900, 80, 95);
  paramTrackAddSegment(st.tracks, av, 55, 0, 75);
  paramTrackAddSegment(st.tracks, av, 40, 80, 95);
  std::array<std::int32_t, KLATT_TRACK_MAP_WORDS> map;
  map.fill(-1);
  for (const char* name : {"f0", "av", "ah"}) map[1 + klattParamIndex(name)] = paramTrackFind(st.tracks, name);
  EXPECT_EQ(klattSynthFromTracks(&st, start, end, 0, 0, 0, 0, 5, map.data(), defaults.data()), 1);
  klattFreeTrackCursor(&st);
  paramTrackTableFree(&st.tracks);
  return reference.capture.samples;
}

}  // namespace

TEST_F(StreamSynthTest, TokensGiveTheSamplesOfTheEquivalentTracks) {
  buildChart("^ 30 A 50 B 20 $");
  // The whole chart, and a span in its middle whose time starts at 30 ms.
  const std::vector<std::int32_t> whole = trackReference(defaults, 0, 100);
  ASSERT_EQ(whole.size(), 20u * 40u);
  ASSERT_EQ(run(chartStart(), chartEnd(), klattSpanDuration(p, chartStart(), chartEnd(), kStreamMs)), 1);
  EXPECT_EQ(synth.capture.samples, whole);
  EXPECT_EQ(st.synthesizedEnd, 100);
  EXPECT_EQ(st.requestedEnd, 100);

  Synth middle(8000);
  st.synth = middle.s;
  ASSERT_EQ(run(mark(nodeA), mark(nodeB), klattSpanDuration(p, mark(nodeA), mark(nodeB), kStreamMs)), 1);
  EXPECT_EQ(middle.capture.samples, trackReference(defaults, 30, 80));
  EXPECT_EQ(st.synthesizedEnd, 80);
}

TEST_F(StreamSynthTest, ContinuedSpansFormOneTimeLine) {
  // Spans of 32, 50 and 18 ms: whole frames only until the last span, which ends exactly; the frames fall where
  // one call over the whole chart puts them, and a frame before a span's start reads the tokens before it.
  buildChart("^ 32 A 50 B 18 $");
  ASSERT_EQ(run(chartStart(), chartEnd(), 100), 1);
  const std::vector<std::int32_t> whole = synth.capture.samples;

  Synth continued(8000);
  st.synth = continued.s;
  st.markerBase = 7;
  ASSERT_EQ(run(chartStart(), mark(nodeA), 32, 1, 1, 0), 1);
  EXPECT_EQ(st.timelinePosition, 30);
  EXPECT_EQ(st.markerBase, 0);
  EXPECT_EQ(continued.capture.samples.size(), 6u * 40u);
  ASSERT_EQ(run(mark(nodeA), mark(nodeB), 50, 1, 0, 0), 1);
  EXPECT_EQ(st.timelinePosition, 80);
  EXPECT_EQ(st.requestedEnd, 82);
  ASSERT_EQ(run(mark(nodeB), chartEnd(), 18, 1, 0, 1), 1);
  EXPECT_EQ(st.synthesizedEnd, 100);
  EXPECT_EQ(continued.capture.samples, whole);
}

TEST_F(StreamSynthTest, EmptySpanLastsNothingAndMakesNoSamples) {
  buildChart("^ 30 A 50 B 20 $");
  EXPECT_EQ(klattSpanDuration(p, mark(nodeA), mark(nodeA), kStreamMs), 0);
  EXPECT_EQ(run(mark(nodeA), mark(nodeA), 0), 1);
  EXPECT_TRUE(synth.capture.samples.empty());
  // A stretch of zero tokens and empty links also lasts nothing.
  ChartBuilder b(p);
  ASSERT_EQ(chartClear(p), 1);
  b.add("Ms", "^ 0 C () D 40 $");
  ASSERT_TRUE(b.build()) << b.error();
  EXPECT_EQ(klattSpanDuration(p, chartStart(), mark(b.node("D")), kStreamMs), 0);
  EXPECT_EQ(klattSpanDuration(p, chartStart(), chartEnd(), kStreamMs), 40);
}

TEST_F(StreamSynthTest, ValuesHoldBeyondTheEndPosition) {
  // A duration longer than the span: the frames past B keep the span's values instead of reading the tokens
  // after it.
  buildChart("^ 30 A 50 B 20 $");
  ASSERT_EQ(run(mark(nodeA), mark(nodeB), 60), 1);
  Synth reference(8000);
  for (std::int32_t t = 30; t < 90; t += 5) {
    KlattFrame f;
    std::copy(defaults.begin(), defaults.end(), f.p);
    f.p[KP_F0] = 1200;
    f.p[KP_AV] = 55;
    f.p[KP_AH] = 0;
    reference.frame(f);
  }
  EXPECT_EQ(synth.capture.samples, reference.capture.samples);
}

TEST_F(StreamSynthTest, SpanDurationSumsTheTimeKeys) {
  buildChart("^ 30 A 50 B 20 $");
  auto at = [&](char name) {
    return name == '^' ? chartStart() : name == '$' ? chartEnd() : mark(name == 'A' ? nodeA : nodeB);
  };
  const struct {
    char from, to;
    std::int32_t ms;
  } cases[] = {{'^', '$', 100}, {'^', 'A', 30}, {'A', 'B', 50}, {'A', '$', 70}, {'B', '$', 20}};
  for (const auto& c : cases) EXPECT_EQ(klattSpanDuration(p, at(c.from), at(c.to), kStreamMs), c.ms) << c.from << c.to;
}

TEST_F(StreamSynthTest, BadPositionsFailCleanly) {
  ChartBuilder b(p);
  b.add("klatt", "^ 1000 A 1200 B 900 $").add("Ms", "^ 30 A 50 B 20 $").add("word", "^ 55 W 40 $");
  ASSERT_TRUE(b.build()) << b.error();
  MarkCell released = mark(b.node("A"));
  MarkCell none;
  struct Case {
    const char* what;
    MarkCell from, to;
    int timeStream;
  };
  const Case cases[] = {
      {"end before start", mark(b.node("B")), mark(b.node("A")), kStreamMs},
      {"end before the chart start", chartEnd(), chartStart(), kStreamMs},
      {"no position", none, chartEnd(), kStreamMs},
      {"no end position", chartStart(), none, kStreamMs},
      {"not a boundary of the time stream", chartStart(), mark(b.node("W")), kStreamMs},
      {"not a time stream", chartStart(), chartEnd(), kStreamKlatt},
      {"no time stream", chartStart(), chartEnd(), KLATT_NO_STREAM},
      {"no such stream", chartStart(), chartEnd(), kEnglishStreamCount},
  };
  st.requestedEnd = 11;
  st.synthesizedEnd = 12;
  st.timelinePosition = 13;
  for (const Case& c : cases) {
    EXPECT_EQ(klattSpanDuration(p, c.from, c.to, c.timeStream), 0) << c.what;
    map[KLATT_STREAM_MAP_TIME] = c.timeStream;
    for (int cont : {0, 1}) EXPECT_EQ(run(c.from, c.to, 100, cont, 1, 0), 0) << c.what;
  }
  EXPECT_TRUE(synth.capture.samples.empty());
  EXPECT_EQ(st.requestedEnd, 11);
  EXPECT_EQ(st.synthesizedEnd, 12);
  EXPECT_EQ(st.timelinePosition, 13);

  // A position on a node that a clearing of the chart released is no position any more.
  map[KLATT_STREAM_MAP_TIME] = kStreamMs;
  ASSERT_EQ(chartClear(p), 1);
  EXPECT_EQ(klattSpanDuration(p, released, chartEnd(), kStreamMs), 0);
  EXPECT_EQ(run(released, chartEnd(), 100), 0);
  // Missing arguments.
  EXPECT_EQ(klattSynthFromStream(p, nullptr, chartStart(), chartEnd(), 0, 0, 0, 0, 0, 5, map.data(), defaults.data()),
            0);
  EXPECT_EQ(klattSynthFromStream(p, &st, chartStart(), chartEnd(), 0, 0, 0, 0, 0, 5, nullptr, defaults.data()), 0);
  EXPECT_EQ(klattSynthFromStream(p, &st, chartStart(), chartEnd(), 0, 0, 0, 0, 0, 5, map.data(), nullptr), 0);
  EXPECT_EQ(klattSynthFromStream(p, &st, chartStart(), chartEnd(), 10, 0, 0, 0, 0, 0, map.data(), defaults.data()), 0);
  EXPECT_TRUE(synth.capture.samples.empty());
}
