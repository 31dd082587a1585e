// Voicing source and noise source: pitch periods, pulses across blocks and frames, diplophonia, unvoiced frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "klatt_test_util.h"

using namespace miravel::tts::klatt;
using namespace miravel::tts::klatt::testutil;

namespace {

KlattConstParms sourceOnly(int rate) {
  KlattConstParms cp = parmsFor(rate);
  cp.sourceOnly = 1;
  return cp;
}

// Start of every pulse: a pulse starts at zero and rises, so the sample before a positive one that follows a zero.
std::vector<int> pulseOnsets(const std::vector<std::int32_t>& x) {
  std::vector<int> onsets;
  for (std::size_t i = 1; i < x.size(); ++i)
    if (x[i] > 0 && x[i - 1] == 0) onsets.push_back(static_cast<int>(i) - 1);
  return onsets;
}

std::vector<int> differences(const std::vector<int>& v) {
  std::vector<int> d;
  for (std::size_t i = 1; i < v.size(); ++i) d.push_back(v[i] - v[i - 1]);
  return d;
}

}  // namespace

TEST(KlattSource, PitchPeriodsCarryTheFraction) {
  Synth sy(8000);
  sy.s->src.f0 = 1234;
  sy.s->src.oq = 50;
  sy.s->src.carry = 0;
  const std::int32_t periods[] = {65, 65, 65, 65, 65, 64, 65};
  const std::int32_t carries[] = {171, 342, 513, 684, 855, 26};
  for (int i = 0; i < 7; ++i) {
    pitchPeriodSetup(sy.s);
    EXPECT_EQ(sy.s->src.period, periods[i]) << "period " << i;
    EXPECT_EQ(sy.s->src.openLen + sy.s->src.closedLen, sy.s->src.period);
    pitchPeriodEnd(sy.s);
    if (i < 6) {
      EXPECT_EQ(sy.s->src.carry, carries[i]) << "period " << i;
    }
  }
}

TEST(KlattSource, PulsesContinueAcrossBlocksAndFrames) {
  // 123.4 Hz at 8000 Hz in 5 ms frames of 40 samples: every period spans two frames.
  Synth sy(8000, sourceOnly(8000));
  KlattFrame f = defaultFrame();
  f.p[KP_F0] = 1234;
  for (int i = 0; i < 20; ++i) sy.frame(f);
  const std::vector<int> d = differences(pulseOnsets(sy.capture.samples));
  ASSERT_GE(d.size(), 7u);
  const std::vector<int> expected = {65, 65, 65, 65, 65, 64, 65};
  EXPECT_EQ(std::vector<int>(d.begin(), d.begin() + 7), expected);
}

TEST(KlattSource, VowelPitchPeriodAtBothRates) {
  struct Case {
    int rate;
    std::int32_t f0;
    std::vector<int> periods;
  };
  const Case cases[] = {{8000, 1000, {80, 80, 80, 80}},
                        {11025, 1000, {111, 110, 110, 110}},
                        {11025, 1200, {92, 92, 92, 92, 92, 92, 92, 91}}};
  for (const Case& c : cases) {
    Synth sy(c.rate, sourceOnly(c.rate));
    KlattFrame f = defaultFrame();
    f.p[KP_F0] = c.f0;
    for (int i = 0; i < 20; ++i) sy.frame(f);
    const std::vector<int> d = differences(pulseOnsets(sy.capture.samples));
    ASSERT_GE(d.size(), c.periods.size());
    EXPECT_EQ(std::vector<int>(d.begin(), d.begin() + static_cast<long>(c.periods.size())), c.periods)
        << c.rate << " Hz, f0 " << c.f0;
  }
}

TEST(KlattSource, PendingPulseKeepsItsShapeAndAmplitudeInTheNextFrame) {
  // 100 Hz at 8000 Hz: period 80, open phase 0..39. A first frame of 3 ms (24 samples) ends inside the pulse;
  // the second frame asks for a softer voice, which only the pulse at 80 may take.
  auto run = [](std::int32_t secondAv, bool split) {
    Synth sy(8000, sourceOnly(8000));
    KlattFrame f = defaultFrame();
    f.p[KP_AV] = 50;
    if (split) {
      f.p[KP_UI] = 3;
      sy.frame(f);
      f.p[KP_AV] = secondAv;
      f.p[KP_UI] = 20;
    } else {
      f.p[KP_UI] = 23;
    }
    sy.frame(f);
    return sy.capture.samples;
  };
  const auto whole = run(50, false);
  const auto same = run(50, true);
  const auto softer = run(40, true);
  ASSERT_EQ(whole.size(), 184u);
  EXPECT_EQ(same, whole);
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 80, softer.begin()));
  EXPECT_GT(*std::max_element(whole.begin() + 80, whole.end()), *std::max_element(softer.begin() + 80, softer.end()));
}

TEST(KlattSource, PulseSamplesFollowTheShapeWhereverThePulseIsTakenUp) {
  // A pulse left pending by an earlier block is written from where it stopped; each sample must be the pulse
  // shape at its own place in the open phase, short and long open phases alike (the longest at the lowest
  // pitch), taken up at the start, in the middle and near the end.
  struct Case {
    std::int32_t openLen, taken, amplitude;
  };
  const Case cases[] = {{1, 0, 5000},       {2, 1, 5000},         {3, 0, 77777},      {37, 0, 1000},
                        {37, 36, 1000},     {111, 55, 123456},    {200, 0, 989},      {4409, 4300, 600000},
                        {54000, 53900, 42}, {110250, 110100, 31}, {110250, 17, 99999}};
  for (const Case& c : cases) {
    Synth sy(11025);
    VoicingSource& v = sy.s->src;
    v.pendOpenLen = c.openLen;
    v.pendOpen = c.openLen - c.taken;
    v.pendAmp = c.amplitude;
    v.f0 = 0;  // nothing after the pending pulse
    std::int32_t buf[kBlockMax];
    const int n = std::min(kBlockMax, c.openLen - c.taken + 5);
    voicingSourceBlock(sy.s, buf, n);
    const std::int16_t gain = pulseGain(c.amplitude, 11025);
    for (int j = 0; j < n; ++j) {
      const std::int32_t want = c.taken + j < c.openLen ? pulseSample(c.taken + j, c.openLen, gain) : 0;
      ASSERT_EQ(buf[j], want) << "open phase " << c.openLen << " taken up at " << c.taken << ", sample " << j;
    }
  }
}

TEST(KlattSource, DiplophoniaDelaysAndSoftensEverySecondPulse) {
  // 100 Hz at 8000 Hz, oq 50: period 80, open 40; di 30 delays alternate pulses by 30*8000*50/(1000*1000) = 12.
  Synth sy(8000, sourceOnly(8000));
  KlattFrame f = defaultFrame();
  f.p[KP_AV] = 50;  // low enough that the pulse gain does not saturate
  f.p[KP_DI] = 30;
  for (int i = 0; i < 10; ++i) sy.frame(f);
  const std::vector<int> onsets = pulseOnsets(sy.capture.samples);
  ASSERT_GE(onsets.size(), 4u);
  EXPECT_EQ(std::vector<int>(onsets.begin(), onsets.begin() + 4), (std::vector<int>{0, 92, 160, 252}));
  auto peak = [&](int from) {
    std::int32_t m = 0;
    for (int i = from; i < from + 40; ++i) m = std::max(m, std::abs(sy.capture.samples[static_cast<std::size_t>(i)]));
    return m;
  };
  EXPECT_NEAR(static_cast<double>(peak(92)) / peak(0), 0.70, 0.01);
  EXPECT_EQ(peak(160), peak(0));

  Synth plain(8000, sourceOnly(8000));
  f.p[KP_DI] = 0;
  for (int i = 0; i < 10; ++i) plain.frame(f);
  EXPECT_EQ(pulseOnsets(plain.capture.samples)[1], 80);
}

TEST(KlattSource, UnvoicedFramesAreSilentAndResetTheCarry) {
  for (const auto& [f0, av] : {std::pair{0, 60}, std::pair{1234, 0}}) {
    Synth sy(8000, sourceOnly(8000));
    KlattFrame f = defaultFrame();
    f.p[KP_F0] = 1234;
    sy.frame(f);
    EXPECT_NE(sy.s->src.carry, 0);
    // Let the pending period finish, then an unvoiced frame.
    f.p[KP_F0] = f0;
    f.p[KP_AV] = av;
    f.p[KP_AH] = 50;
    sy.frame(f);
    sy.frame(f);
    const auto out = sy.frame(f);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::int32_t x) { return x == 0; }));
    EXPECT_EQ(sy.s->src.carry, 0);
  }
}

TEST(KlattSource, ZeroOpenQuotientKeepsThePreviousAmplitude) {
  Synth sy(8000);
  KlattFrame f = defaultFrame();
  f.p[KP_UI] = 10;  // one whole 100 Hz period per frame, so every frame sets up its voicing
  sy.frame(f);
  const std::int32_t amplitude = sy.s->src.amplitude;
  EXPECT_EQ(amplitude, (989 * 591) >> 5);
  f.p[KP_OQ] = 0;
  f.p[KP_AV] = 30;
  sy.frame(f);
  EXPECT_EQ(sy.s->src.amplitude, amplitude);
  f.p[KP_OQ] = 50;
  sy.frame(f);
  EXPECT_EQ(sy.s->src.amplitude, (dbToLinear(30) * 591) >> 5);
}

TEST(KlattSource, NoiseIsHalvedInTheClosedPhaseOfVoicedFrames) {
  struct Case {
    std::int32_t f0;
    bool halved;
  };
  for (const Case c : {Case{1000, true}, Case{0, false}}) {
    Synth sy(8000);
    KlattFrame f = defaultFrame();
    f.p[KP_F0] = c.f0;
    f.p[KP_AH] = 40;
    std::uint32_t state = sy.s->aspirationNoise;
    sy.frame(f);  // 40 samples: open phase 0..39 when voiced
    // The next block: closed phase (40 samples) when voiced.
    std::int16_t expected[40];
    state = noiseGenerate(expected, 40, state);
    state = noiseGenerate(expected, 40, state);
    sy.frame(f);
    EXPECT_EQ(sy.s->aspirationNoise, state);
    for (int j = 0; j < 40; ++j)
      EXPECT_EQ(sy.s->noise[j], c.halved ? expected[j] >> 1 : expected[j]) << "f0 " << c.f0 << ", sample " << j;
  }
}

TEST(KlattSource, FlutterWobblesThePitchSlightly) {
  // Flutter moves f0 by at most fl/32768 of itself (0.3 % at fl = 100): periods of 80 samples become 79 to 81.
  for (const std::int32_t fl : {0, 100}) {
    Synth sy(8000, sourceOnly(8000));
    KlattFrame f = defaultFrame();
    f.p[KP_FL] = fl;
    for (int i = 0; i < 400; ++i) sy.frame(f);
    const std::vector<int> d = differences(pulseOnsets(sy.capture.samples));
    ASSERT_GT(d.size(), 100u);
    const auto [low, high] = std::minmax_element(d.begin(), d.end());
    if (fl == 0) {
      EXPECT_EQ(*low, 80);
      EXPECT_EQ(*high, 80);
    } else {
      EXPECT_GE(*low, 79);
      EXPECT_LE(*high, 81);
      EXPECT_TRUE(*low != 80 || *high != 80) << "flutter changes some periods";
    }
  }
}
