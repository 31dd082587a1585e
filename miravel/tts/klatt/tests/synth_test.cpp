// The synthesizer instance, its constants and frame synthesis: life cycle, output stage, frame and block sizes,
// hangovers and the guards against out-of-range frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "klatt_test_util.h"

using namespace miravel::tts::klatt;
using namespace miravel::tts::klatt::testutil;

namespace {

bool allZero(const std::vector<std::int32_t>& v) {
  return std::all_of(v.begin(), v.end(), [](std::int32_t x) { return x == 0; });
}

}  // namespace

TEST(KlattInstance, OpenNeedsConstantsAndRefusesASecondOpen) {
  Capture c;
  KlattSynth* s = KlattCreate(&c);
  ASSERT_NE(s, nullptr);
  // Before any constants no callback is known yet: the open fails quietly.
  EXPECT_EQ(KlattOpen(s), 0);
  KlattConstParms cp = parmsFor(8000);
  EXPECT_EQ(KlattSetConstParms(s, cp), 1);
  EXPECT_EQ(KlattOpen(s), 1);
  EXPECT_EQ(KlattOpen(s), 0);
  ASSERT_EQ(c.errors.size(), 1u);
  EXPECT_EQ(c.errors[0], " KlattOpen error|Synthesizer is already open!");
  // New constants close the synthesizer: a frame needs a new open.
  KlattSetConstParms(s, cp);
  KlattFrame f = miravel::tts::klatt::testutil::defaultFrame();
  EXPECT_EQ(KlattSynthFrame(s, &f), 0);
  EXPECT_EQ(KlattOpen(s), 1);
  EXPECT_EQ(KlattSynthFrame(s, &f), 1);
  EXPECT_EQ(KlattClose(s), 1);
  EXPECT_EQ(KlattSynthFrame(s, &f), 0);
  KlattDestroy(s);
}

TEST(KlattInstance, OpenBeforeConstantsReportsThroughTheCallback) {
  // The error callback comes with the constants; a synthesizer whose constants were refused keeps the callback.
  Capture c;
  KlattSynth* s = KlattCreate(&c);
  KlattConstParms cp = parmsFor(22050);
  EXPECT_EQ(KlattSetConstParms(s, cp), 0);
  EXPECT_EQ(KlattOpen(s), 0);
  ASSERT_EQ(c.errors.size(), 1u);
  EXPECT_EQ(c.errors[0], " KlattOpen error|Sample rate must be 8000 or 11025 Hz!");
  KlattFrame f = miravel::tts::klatt::testutil::defaultFrame();
  EXPECT_EQ(KlattSynthFrame(s, &f), 0);
  EXPECT_TRUE(c.samples.empty());
  // A supported rate afterwards works.
  EXPECT_EQ(KlattSetConstParms(s, parmsFor(11025)), 1);
  EXPECT_EQ(KlattOpen(s), 1);
  KlattDestroy(s);

  // The message of an open before the constants were ever set: a zeroed block has no callback to say it,
  // so one is set without going through the constants to see the text.
  Capture c2;
  s = KlattCreate(&c2);
  s->cp.errorCallback = captureError;
  EXPECT_EQ(KlattOpen(s), 0);
  ASSERT_EQ(c2.errors.size(), 1u);
  EXPECT_EQ(c2.errors[0], " KlattOpen error|Call KlattSetConstParms at least once before KlattOpen!");
  KlattDestroy(s);
}

TEST(KlattInstance, OnlyLiveInstancesAreAccepted) {
  EXPECT_EQ(KlattIsInstance(nullptr), 0);
  const char* other = "something else";
  EXPECT_EQ(KlattIsInstance(&other), 0);
  const char* none = nullptr;
  EXPECT_EQ(KlattIsInstance(&none), 0);
  KlattSynth* s = KlattCreate(nullptr);
  EXPECT_EQ(KlattIsInstance(s), 1);
  auto* fake = reinterpret_cast<KlattSynth*>(&other);
  EXPECT_EQ(KlattOpen(fake), 0);
  EXPECT_EQ(KlattClose(fake), 0);
  EXPECT_EQ(KlattSetVolume(fake, 100), 0);
  EXPECT_EQ(KlattSynthFrame(fake, nullptr), 0);
  KlattDestroy(fake);  // does nothing
  KlattDestroy(s);
}

TEST(KlattInstance, NoiseSeedTakesTheLowSixteenBitsSignExtended) {
  struct Case {
    std::int32_t seed;
    std::uint32_t state;
  };
  for (const Case c : {Case{8, 8u}, Case{65544, 8u}, Case{65535, 0xFFFFFFFFu}, Case{-2, 0xFFFFFFFEu}}) {
    KlattSynth* s = KlattCreate(nullptr);
    KlattConstParms cp = parmsFor(8000);
    cp.noiseSeed = c.seed;
    KlattSetConstParms(s, cp);
    EXPECT_EQ(s->aspirationNoise, c.state) << c.seed;
    EXPECT_EQ(s->fricationNoise, c.state) << c.seed;
    KlattDestroy(s);
  }
}

TEST(KlattOutput, VolumeScalesAndOutputModeDrops) {
  KlattFrame f = defaultFrame();
  f.p[KP_UI] = 20;
  f.p[KP_AV] = 45;  // loud but not clipped
  Synth full(8000);
  const auto loud = full.frame(f);
  ASSERT_FALSE(allZero(loud));

  Synth half(8000);
  KlattSetVolume(half.s, 50);
  const auto soft = half.frame(f);
  ASSERT_EQ(soft.size(), loud.size());
  for (std::size_t i = 0; i < loud.size(); ++i) EXPECT_EQ(soft[i], loud[i] * 50 / 100);

  Synth muted(8000);
  KlattSetVolume(muted.s, 0);  // the volume after creation
  EXPECT_TRUE(allZero(muted.frame(f)));

  KlattConstParms cp = parmsFor(8000);
  cp.outputMode = 1;
  Synth dropped(8000, cp);
  EXPECT_EQ(KlattSynthFrame(dropped.s, &f), 1);
  EXPECT_TRUE(dropped.capture.samples.empty());
}

TEST(KlattOutput, LoudSamplesSaturateInsteadOfWrapping) {
  // The same loud vowel at volume 100 and at volume 10: where ten times the soft sample leaves the 16-bit range,
  // the loud sample sits at the limit of the same sign; elsewhere it is ten times the soft one.
  KlattConstParms cp = parmsFor(8000);
  cp.overallGainDb = 6;
  KlattFrame f = defaultFrame();
  f.p[KP_UI] = 200;
  Synth loud(8000, cp), soft(8000, cp);
  KlattSetVolume(soft.s, 10);
  const auto a = loud.frame(f);
  const auto b = soft.frame(f);
  ASSERT_EQ(a.size(), b.size());
  int clipped = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::int64_t raw = static_cast<std::int64_t>(b[i]) * 10;
    if (raw > 32767 + 10) {
      EXPECT_EQ(a[i], 32767) << i;
      ++clipped;
    } else if (raw < -32768 - 10) {
      EXPECT_EQ(a[i], -32768) << i;
      ++clipped;
    } else {
      EXPECT_NEAR(a[i], raw, 10) << i;
    }
  }
  EXPECT_GT(clipped, 10);
}

TEST(KlattFrameSize, SamplesPerFrameAndBlocks) {
  struct Case {
    int rate;
    std::int32_t ui, rateScale;
    std::vector<int> blocks;
  };
  const Case cases[] = {{11025, 5, 100, {55}},      {8000, 5, 100, {40}}, {11025, 30, 100, {200, 130}},
                        {8000, 30, 100, {200, 40}}, {11025, 5, 50, {27}}, {8000, 60, 100, {200, 200, 80}},
                        {8000, 0, 100, {}},         {8000, -5, 100, {}}};
  for (const Case& c : cases) {
    KlattConstParms cp = parmsFor(c.rate);
    cp.rateScale = c.rateScale;
    Synth sy(c.rate, cp);
    KlattFrame f = defaultFrame();
    f.p[KP_UI] = c.ui;
    sy.frame(f);
    EXPECT_EQ(sy.capture.blocks, c.blocks) << c.rate << " Hz, ui " << c.ui << ", scale " << c.rateScale;
  }
}

TEST(KlattHangover, BranchesRunOnAfterTheirSourcesStop) {
  // Block durations are whole milliseconds: 55 samples count 4 ms, 40 samples 5 ms, against 20 ms hangovers.
  struct Case {
    int rate;
    int param;
    int frames;
  };
  for (const Case c : {Case{11025, KP_AV, 5}, Case{8000, KP_AV, 4}, Case{11025, KP_AF, 5}, Case{8000, KP_AF, 4}}) {
    Synth sy(c.rate);
    KlattFrame f = defaultFrame();
    f.p[KP_AV] = 0;
    f.p[c.param] = 60;
    f.p[KP_A2F] = 50;
    sy.frame(f);
    f.p[c.param] = 0;
    int running = 0;
    for (int i = 0; i < 10; ++i) {
      const std::int32_t hang = c.param == KP_AV ? sy.s->voicedHang : sy.s->fricHang;
      if (hang > 0) ++running;
      sy.frame(f);
    }
    EXPECT_EQ(running, c.frames) << c.rate << " Hz, " << klattParamNames[c.param];
  }
}

TEST(KlattHangover, SilenceAfterTheHangoverRunsNoFilter) {
  Synth sy(11025);
  KlattFrame f = defaultFrame();
  f.p[KP_AH] = 40;
  for (int i = 0; i < 4; ++i) sy.frame(f);
  f.p[KP_AV] = f.p[KP_AH] = 0;
  for (int i = 0; i < 10; ++i) sy.frame(f);
  const Resonator f1 = sy.s->res[kCascade + 1];
  const auto out = sy.frame(f);
  EXPECT_EQ(out.size(), 55u);
  EXPECT_TRUE(allZero(out));
  EXPECT_EQ(std::memcmp(&f1, &sy.s->res[kCascade + 1], sizeof f1), 0);
}

TEST(KlattFilters, EqualPolesAndZerosSwitchThePairOff) {
  Synth sy(8000);
  KlattFrame f = defaultFrame();  // fnp = fnz, bnp = bnz, ftp = ftz, btp = btz
  sy.frame(f);
  for (int r : {kNasalZero, kNasalPole, kTrachealZero, kTrachealPole}) EXPECT_EQ(sy.s->res[r].on, 0) << r;
  f.p[KP_FNP] = 300;
  f.p[KP_BTZ] = 120;
  sy.frame(f);
  for (int r : {kNasalZero, kNasalPole, kTrachealZero, kTrachealPole}) EXPECT_EQ(sy.s->res[r].on, 20) << r;
}

TEST(KlattFilters, FormantChangeIsSmoothedOverThreeSamples) {
  Synth sy(8000);
  KlattFrame f = defaultFrame();
  sy.frame(f);
  Resonator& r = sy.s->res[kCascade + 2];
  const std::int16_t oldB = r.b, oldC = r.c;
  sy.frame(f);
  EXPECT_EQ(r.stepsLeft, 0);
  f.p[KP_F2] = 1000;
  sy.frame(f);
  EXPECT_EQ(r.stepsLeft, 0);  // all three used on the first samples
  EXPECT_GT(r.b, oldB);       // a lower frequency has a larger cosine
  const std::int16_t steps[3] = {r.step[0].b, r.step[1].b, r.step[2].b};
  EXPECT_TRUE(oldB < steps[0] && steps[0] < steps[1] && steps[1] < steps[2] && steps[2] <= r.b);
  for (const Triple& t : r.step) {
    EXPECT_EQ(t.a + t.b / 2 + t.c / 4, 8192);  // every step keeps unit gain at DC
    EXPECT_TRUE((t.c <= oldC && t.c >= r.c) || (t.c >= oldC && t.c <= r.c));
  }
}

TEST(KlattGuards, OutOfRangeFrameValuesAreClamped) {
  // Values that would make a pitch period zero or negative samples long, or a closed phase negative, must neither
  // hang nor write past the block; each frame still delivers its samples in the 16-bit range.
  struct Case {
    int param;
    std::int32_t value;
  };
  const Case cases[] = {{KP_F0, -1000}, {KP_F0, INT32_MAX}, {KP_F0, 400000}, {KP_F0, 1},         {KP_OQ, 500},
                        {KP_OQ, -20},   {KP_DI, 500},       {KP_DI, -3},     {KP_TL, -3},        {KP_TL, 99},
                        {KP_FL, 30000}, {KP_F1, -70},       {KP_B1, 100000}, {KP_AV, INT32_MAX}, {KP_AH, INT32_MIN}};
  for (int rate : {8000, 11025}) {
    for (const Case& c : cases) {
      Synth sy(rate);
      KlattFrame f = defaultFrame();
      f.p[KP_DI] = 20;
      f.p[c.param] = c.value;
      for (int i = 0; i < 12; ++i) {
        const auto out = sy.frame(f);
        ASSERT_EQ(out.size(), rate == 8000 ? 40u : 55u) << klattParamNames[c.param] << " " << c.value;
        for (std::int32_t x : out) ASSERT_TRUE(x >= -32768 && x <= 32767);
      }
      EXPECT_GE(sy.s->src.closedPart, 0);
      EXPECT_GE(sy.s->src.period, 0);
    }
  }
}

TEST(KlattGuards, CascadeFormantCountIsKeptWithinTheRecords) {
  for (std::int32_t count : {0, 9, 100, -4}) {
    KlattConstParms cp = parmsFor(8000);
    cp.cascadeFormants = count;
    Synth sy(8000, cp);
    KlattFrame f = defaultFrame();
    f.p[KP_AF] = 60;
    for (int k = 0; k < 8; ++k) f.p[KP_A1F + k] = 50;
    EXPECT_EQ(sy.frame(f).size(), 40u);
    EXPECT_GE(sy.s->cascadeFormants, 1);
    EXPECT_LE(sy.s->cascadeFormants, 8);
  }
}
