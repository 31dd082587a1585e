// Track-driven synthesis: frames from defaults and interpolated tracks, continued time line, stop requests.
#include <gtest/gtest.h>

#include <array>

#include "klatt_test_util.h"
#include "miravel/tts/klatt/track_synth.h"

using namespace miravel::tts::klatt::testutil;

namespace {

class TrackSynthTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(paramTrackTableAlloc(&st.tracks), 0);
    ASSERT_EQ(paramTracksCreate(st.tracks, PARAM_TRACK_RULE_COUNT), 1);
    for (std::int16_t i = 0; i < PARAM_TRACK_RULE_COUNT; ++i)
      ASSERT_EQ(paramTrackDeclare(st.tracks, i, paramTrackRuleNames[i]), 1);
    st.synth = synth.s;
    KlattFrame d = defaultFrame();
    std::copy(d.p, d.p + KLATT_PARAM_COUNT, defaults.begin());
    mapOnly({});
  }
  void TearDown() override {
    klattFreeTrackCursor(&st);
    paramTrackTableFree(&st.tracks);
  }

  // Maps the named parameters to their tracks; every other parameter keeps its default.
  void mapOnly(std::initializer_list<const char*> names) {
    map.fill(-1);
    map[0] = 1;
    for (const char* n : names) map[1 + klattParamIndex(n)] = paramTrackFind(st.tracks, n);
  }
  void mapAll() {
    map[0] = 1;
    for (int i = 0; i < KLATT_PARAM_COUNT; ++i) map[1 + i] = paramTrackFind(st.tracks, klattParamNames[i]);
  }
  int track(const char* name) { return paramTrackFind(st.tracks, name); }
  int run(std::int32_t start, std::int32_t end, int cont, int restart, int noTrim, std::int32_t ui = 5) {
    return klattSynthFromTracks(&st, start, end, cont, restart, noTrim, 0, ui, map.data(), defaults.data());
  }

  Synth synth{8000};
  KlattTrackState st;
  std::array<std::int32_t, KLATT_TRACK_MAP_WORDS> map{};
  std::array<std::int32_t, KLATT_PARAM_COUNT> defaults{};
};

}  // namespace

TEST_F(TrackSynthTest, InterpolatesBetweenPointsAndHoldsAtTheEnds) {
  const auto f0 = static_cast<std::int16_t>(track("F0"));
  paramTrackAddPoint(st.tracks, f0, 1000, 100);
  paramTrackAddPoint(st.tracks, f0, 2000, 200);
  KlattTrackCursor* c = klattTrackCursorCreate(&st, 0, 300);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(klattTrackValueAt(&st, c, f0, 50), 1000);
  EXPECT_EQ(klattTrackValueAt(&st, c, f0, 150), 1500);
  EXPECT_EQ(klattTrackValueAt(&st, c, f0, 250), 2000);
  // A falling line truncates towards zero; a track without points reads 0.
  const auto av = static_cast<std::int16_t>(track("AV"));
  paramTrackAddPoint(st.tracks, av, 10, 0);
  paramTrackAddPoint(st.tracks, av, 0, 3);
  EXPECT_EQ(klattTrackValueAt(&st, c, av, 1), 7);  // 10 + (-10 / 3), truncated towards zero
  EXPECT_EQ(klattTrackValueAt(&st, c, track("F1"), 7), 0);
  // Out-of-range tracks read 0 instead of touching memory.
  EXPECT_EQ(klattTrackValueAt(&st, c, 28, 7), 0);
  EXPECT_EQ(klattTrackValueAt(&st, c, -1, 7), 0);
  st.cursor = c;  // freed by the fixture
}

TEST_F(TrackSynthTest, FramesMatchTheInterpolatedValues) {
  // F0 rises, F1 bends, AV holds; the driver's samples equal those of the frames built by hand.
  const auto f0 = static_cast<std::int16_t>(track("F0")), f1 = static_cast<std::int16_t>(track("F1"));
  paramTrackAddPoint(st.tracks, f0, 1000, 0);
  paramTrackAddPoint(st.tracks, f0, 1500, 100);
  paramTrackAddPoint(st.tracks, f1, 500, 0);
  paramTrackAddPoint(st.tracks, f1, 700, 50);
  paramTrackAddPoint(st.tracks, f1, 600, 100);
  paramTrackAddSegment(st.tracks, static_cast<std::int16_t>(track("AV")), 55, 0, 100);
  mapOnly({"f0", "f1", "av", "ah"});  // AH has no points: it reads 0
  defaults[KP_AH] = 50;
  ASSERT_EQ(run(0, 100, 0, 0, 0), 1);
  EXPECT_EQ(st.synthesizedEnd, 100);
  EXPECT_EQ(st.requestedEnd, 100);

  Synth reference(8000);
  for (std::int32_t t = 0; t < 100; t += 5) {
    KlattFrame f;
    std::copy(defaults.begin(), defaults.end(), f.p);
    f.p[KP_F0] = 1000 + t * 500 / 100;
    f.p[KP_F1] = t <= 50 ? 500 + t * 200 / 50 : 700 - (t - 50) * 100 / 50;
    f.p[KP_AV] = 55;
    f.p[KP_AH] = 0;
    reference.frame(f);
  }
  EXPECT_EQ(synth.capture.samples, reference.capture.samples);
}

TEST_F(TrackSynthTest, EmptyStretchMakesNoFrame) {
  EXPECT_EQ(run(100, 100, 0, 0, 0), 1);
  EXPECT_EQ(run(100, 50, 0, 0, 0), 1);
  EXPECT_TRUE(synth.capture.samples.empty());
}

TEST_F(TrackSynthTest, ContinuedTimeLineSynthesizesWholeFramesOnly) {
  mapAll();
  for (int i = 0; i < PARAM_TRACK_RULE_COUNT; ++i)
    paramTrackAddSegment(st.tracks, static_cast<std::int16_t>(i), 0, 0, 103);
  st.markerBase = 77;
  ASSERT_EQ(run(0, 200, 1, 1, 0), 1);
  EXPECT_EQ(synth.capture.samples.size(), 20u * 40u);  // frames 0 to 95 ms
  EXPECT_EQ(st.synthesizedEnd, 100);
  EXPECT_EQ(st.requestedEnd, 200);
  EXPECT_EQ(st.timelinePosition, 100);
  EXPECT_EQ(st.markerBase, 0);

  for (int i = 0; i < PARAM_TRACK_RULE_COUNT; ++i) paramTrackAddPoint(st.tracks, static_cast<std::int16_t>(i), 0, 250);
  ASSERT_EQ(run(200, 400, 1, 0, 0), 1);  // continues at 100, stops at 250
  EXPECT_EQ(synth.capture.samples.size(), 50u * 40u);
  EXPECT_EQ(st.synthesizedEnd, 250);
  EXPECT_EQ(st.timelinePosition, 250);

  // No-trim runs to the end asked for; the last frame is cut to what remains (252 - 250 = 2 ms = 16 samples).
  ASSERT_EQ(run(0, 252, 1, 0, 1), 1);
  EXPECT_EQ(synth.capture.samples.size(), 50u * 40u + 16u);
  EXPECT_EQ(synth.capture.blocks.back(), 16);
}

TEST_F(TrackSynthTest, ContinuedReadingKeepsItsPlaceAndRestartReadsAfresh) {
  const auto f0 = static_cast<std::int16_t>(track("F0"));
  mapOnly({"f0"});
  paramTrackAddPoint(st.tracks, f0, 1000, 0);
  paramTrackAddPoint(st.tracks, f0, 2000, 100);
  ASSERT_EQ(run(0, 50, 1, 1, 0), 1);
  // The cursor's read state holds the segment 0..100 while the store is already empty.
  EXPECT_EQ(klattTrackValueAt(&st, st.cursor, f0, 75), 1750);
  // A restart forgets the read state: with nothing left to read the track holds 0.
  paramTrackAddPoint(st.tracks, f0, 1200, 150);
  ASSERT_EQ(run(100, 150, 1, 1, 0), 1);
  EXPECT_EQ(klattTrackValueAt(&st, st.cursor, f0, 120), 1200);
  klattFreeTrackCursor(&st);
  EXPECT_EQ(st.cursor, nullptr);
}

TEST_F(TrackSynthTest, StopRequestEndsTheLoopBeforeTheNextFrame) {
  int polls = 0;
  st.stopRequested = [](void* data) { return ++*static_cast<int*>(data) > 3 ? 1 : 0; };
  st.stopData = &polls;
  EXPECT_EQ(run(0, 100, 0, 0, 0), 1);
  EXPECT_EQ(synth.capture.samples.size(), 3u * 40u);
}

TEST_F(TrackSynthTest, FailuresReturnZero) {
  EXPECT_EQ(run(0, 100, 0, 0, 0, 0), 0);  // no frame length
  EXPECT_EQ(run(0, 100, 0, 0, 0, -5), 0);
  KlattClose(synth.s);
  EXPECT_EQ(run(0, 100, 0, 0, 0), 0);  // the synthesizer refuses the first frame
  EXPECT_TRUE(synth.capture.samples.empty());
  // A map entry that names no track is treated as unmapped.
  KlattOpen(synth.s);
  map[1 + KP_AV] = 99;
  EXPECT_EQ(klattTracksEarliestEnd(&st, map.data(), 500), 500);
  EXPECT_EQ(run(0, 10, 0, 0, 0), 1);
  EXPECT_EQ(synth.capture.samples.size(), 80u);
}

TEST_F(TrackSynthTest, EarliestEndIsTheSmallestLastPointOfTheMappedTracks) {
  mapOnly({"f0", "av"});
  paramTrackAddPoint(st.tracks, static_cast<std::int16_t>(track("F0")), 1, 300);
  paramTrackAddPoint(st.tracks, static_cast<std::int16_t>(track("AV")), 1, 120);
  paramTrackAddPoint(st.tracks, static_cast<std::int16_t>(track("F1")), 1, 10);  // not mapped
  EXPECT_EQ(klattTracksEarliestEnd(&st, map.data(), 500), 120);
  EXPECT_EQ(klattTracksEarliestEnd(&st, map.data(), 100), 100);
}

TEST_F(TrackSynthTest, TheRuleTracksDriveTwentyEightFrameParameters) {
  mapAll();
  int mapped = 0;
  for (int i = 0; i < KLATT_PARAM_COUNT; ++i) {
    if (map[1 + i] < 0) continue;
    ++mapped;
    EXPECT_EQ(klattParamIndex(paramTrackRuleNames[map[1 + i]]), i);
  }
  EXPECT_EQ(mapped, PARAM_TRACK_RULE_COUNT);
  for (const char* unmapped : {"ui", "b6", "bnp", "btz", "a6f", "b1f", "anv"})
    EXPECT_EQ(map[1 + klattParamIndex(unmapped)], -1) << unmapped;
}
