// Source levels: every dB of an amplitude, and of the sum of the frication amplitude and a path's own, is
// heard as a dB of output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "klatt_test_util.h"

using namespace miravel::tts::klatt;
using namespace miravel::tts::klatt::testutil;

namespace {

// The level (dB) of the last 200 ms of half a second of one steady frame.
double steadyLevel(const KlattFrame& f) {
  Synth sy(11025);
  for (int i = 0; i < 100; ++i) sy.frame(f);
  const auto& x = sy.capture.samples;
  double sum = 0;
  const std::size_t from = x.size() - 2205;
  for (std::size_t i = from; i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return 10 * std::log10(sum / 2205 + 1e-9);
}

KlattFrame silentVowel() {
  KlattFrame f = defaultFrame();
  f.p[KP_AV] = 0;
  f.p[KP_B3F] = 350;
  f.p[KP_B4F] = 500;
  f.p[KP_B5F] = 500;
  return f;
}

}  // namespace

TEST(KlattLevels, TenDecibelsMoreOfAnAmplitudeAreTenDecibelsLouder) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::int32_t>> quiet, loud;  // (parameter, value); the rest as silentVowel
  } cases[] = {
      {"voicing", {{KP_AV, 40}}, {{KP_AV, 50}}},
      {"aspiration", {{KP_AH, 40}}, {{KP_AH, 50}}},
      // A path's coefficient is a small integer at low sums, coarse for the low formants: F5 shows the level.
      {"frication through F5, sums below 120 dB", {{KP_AF, 45}, {KP_A5F, 60}}, {{KP_AF, 55}, {KP_A5F, 60}}},
      // A velar burst's amplitudes: 127 and 137 dB.
      {"frication through F2, sums above 120 dB", {{KP_AF, 57}, {KP_A2F, 70}}, {{KP_AF, 67}, {KP_A2F, 70}}},
      {"frication through F5, sums above 120 dB", {{KP_AF, 60}, {KP_A5F, 64}}, {{KP_AF, 60}, {KP_A5F, 74}}},
      // A labial burst's: 120 and 130 dB.
      {"frication through the bypass", {{KP_AF, 50}, {KP_AB, 70}}, {{KP_AF, 60}, {KP_AB, 70}}},
  };
  for (const Case& c : cases) {
    KlattFrame quiet = silentVowel(), loud = silentVowel();
    for (auto [param, value] : c.quiet) quiet.p[param] = value;
    for (auto [param, value] : c.loud) loud.p[param] = value;
    EXPECT_NEAR(steadyLevel(loud) - steadyLevel(quiet), 10.0, 1.0) << c.what;
  }
}

TEST(KlattLevels, TheFricationGainGrowsPastTheDecibelTable) {
  for (std::int32_t d = -5; d <= 120; ++d) EXPECT_EQ(dbSumToLinear(d), dbToLinear(d)) << d << " dB";
  std::int32_t previous = dbSumToLinear(120);
  for (std::int32_t d = 121; d <= 180; ++d) {
    const std::int32_t v = dbSumToLinear(d);
    EXPECT_GT(v, previous) << d << " dB";
    EXPECT_NEAR(v, std::pow(10.0, d / 20.0), 0.05 * std::pow(10.0, d / 20.0)) << d << " dB";
    previous = v;
  }
  EXPECT_EQ(dbSumToLinear(181), dbSumToLinear(INT32_MAX));
  EXPECT_GT(dbSumToLinear(INT32_MAX), 1 << 29);
}

// Aspiration and voicing at the same amplitude: the gap between them is set by the two sources' scales, which
// the formants they share move little, except where they hold the white noise's upper half down (a back
// vowel's low F2). Per linear unit of amplitude, a pulse of open quotient q at the
// rate fs has the RMS 16 x 32768 x sqrt(2/135 x q) x 3 x (591/32) / (4 x fs) (the flow derivative t(2/3 - t)
// over the open phase), the aspiration noise 16 x (32768 / sqrt 3) x 12800 / 32768^2 (uniform 16-bit noise).
// At 11025 Hz and an open quotient of 56 % that puts the aspiration 24.4 dB under the voicing. The voicing
// source is measured alone (the source-only switch), the noise as the generator makes it: the pulse, sampled
// from the start of its open phase of 48 samples and never at its end, comes 0.37 dB under its formula.
TEST(KlattLevels, AspirationLiesUnderVoicingByTheSourcesScales) {
  const double rate = 11025, oq = 0.56;
  const double pulseRms = 16 * 32768 * std::sqrt(2.0 / 135 * oq) * 3 * (591.0 / 32) / (4 * rate);
  const double noiseRms = 16 * (32768 / std::sqrt(3.0)) * 12800 / (32768.0 * 32768);

  KlattFrame source = silentVowel();
  source.p[KP_F0] = 1296;
  source.p[KP_OQ] = 56;
  source.p[KP_AV] = 50;
  KlattConstParms sourceOnly = parmsFor(11025);
  sourceOnly.sourceOnly = 1;
  Synth voicing(11025, sourceOnly);
  for (int i = 0; i < 100; ++i) voicing.frame(source);
  const std::vector<std::int32_t>& pulses = voicing.capture.samples;
  double sum = 0;
  for (std::int32_t x : pulses) sum += 16.0 * x * 16.0 * x;  // the output is the source taken down by 4 bits
  const double measuredPulseRms = std::sqrt(sum / static_cast<double>(pulses.size())) / dbToLinear(50);
  EXPECT_NEAR(20 * std::log10(measuredPulseRms / pulseRms), -0.37, 0.05);

  std::vector<std::int16_t> noise(kBlockMax);
  double noiseSum = 0;
  std::uint32_t state = 8;
  for (int block = 0; block < 100; ++block) {
    state = noiseGenerate(noise.data(), kBlockMax, state);
    for (std::int16_t x : noise) noiseSum += static_cast<double>(x) * x;
  }
  const double measuredNoiseRms = 16 * std::sqrt(noiseSum / (100.0 * kBlockMax)) * 12800 / (32768.0 * 32768);
  EXPECT_NEAR(20 * std::log10(measuredNoiseRms / noiseRms), 0, 0.05);

  const double sourceGap = 20 * std::log10(measuredPulseRms / measuredNoiseRms);
  struct Vowel {
    const char* what;
    std::int32_t formants[5][2];
    double byFormants;  // dB the shared formants add to the sources' gap
  } vowels[] = {
      {"high front", {{270, 120}, {2190, 100}, {2800, 150}, {3600, 330}, {3900, 260}}, 0},
      {"neutral", {{500, 60}, {1500, 90}, {2500, 150}, {3250, 200}, {3700, 200}}, 0},
      {"high back", {{300, 120}, {870, 100}, {2240, 150}, {3600, 330}, {3900, 260}}, 8},
  };
  for (const Vowel& v : vowels) {
    KlattFrame voiced = silentVowel();
    voiced.p[KP_F0] = 1296;
    voiced.p[KP_OQ] = 56;
    for (int k = 0; k < 5; ++k) {
      voiced.p[klattFormantParam(k + 1)] = v.formants[k][0];
      voiced.p[klattFormantParam(k + 1) + 1] = v.formants[k][1];
    }
    KlattFrame breathed = voiced;
    voiced.p[KP_AV] = 50;
    breathed.p[KP_AH] = 50;
    const double gap = steadyLevel(voiced) - steadyLevel(breathed);
    EXPECT_NEAR(gap, sourceGap + v.byFormants, 1.5) << v.what;
  }
}
