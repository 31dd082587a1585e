// Spectral checks of a steady vowel, and the equivalence of one long frame with a run of short ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>

#include "klatt_test_util.h"

using namespace miravel::tts::klatt;
using namespace miravel::tts::klatt::testutil;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A steady vowel-like frame: 100 Hz voice, four formants off the harmonics of 100 Hz.
KlattFrame vowel(int rate) {
  KlattFrame f = defaultFrame();
  f.p[KP_F0] = 1000;
  f.p[KP_AV] = 45;
  const std::int32_t formants[5][2] = {{520, 70}, {1480, 90}, {2470, 140}, {3330, 200}, {3900, 250}};
  for (int k = 0; k < 5; ++k) {
    f.p[klattFormantParam(k + 1)] = formants[k][0];
    f.p[klattFormantParam(k + 1) + 1] = formants[k][1];
  }
  if (rate == 8000) f.p[KP_F5] = 3950;
  return f;
}

std::vector<std::int32_t> render(int rate, bool sourceOnly, int frames) {
  KlattConstParms cp = parmsFor(rate);
  cp.sourceOnly = sourceOnly ? 1 : 0;
  Synth sy(rate, cp);
  const KlattFrame f = vowel(rate);
  for (int i = 0; i < frames; ++i) sy.frame(f);
  return sy.capture.samples;
}

// Fourier transform at one frequency over a Hann window, skipping the first `skip` samples (the onset).
std::complex<double> dft(const std::vector<std::int32_t>& x, std::size_t skip, double hz, int rate) {
  std::complex<double> sum = 0;
  const std::size_t n = x.size() - skip;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(n));
    sum += w * x[skip + i] * std::polar(1.0, -2 * kPi * hz * static_cast<double>(i) / rate);
  }
  return sum;
}

// Lag of the highest autocorrelation between 2.5 ms and 20 ms.
int autocorrelationPeriod(const std::vector<std::int32_t>& x, std::size_t skip, int rate) {
  int best = 0;
  double bestValue = -1e300;
  for (int lag = rate / 400; lag <= rate / 50; ++lag) {
    double s = 0;
    for (std::size_t i = skip; i + static_cast<std::size_t>(lag) < x.size(); ++i)
      s += static_cast<double>(x[i]) * x[i + static_cast<std::size_t>(lag)];
    if (s > bestValue) {
      bestValue = s;
      best = lag;
    }
  }
  return best;
}

}  // namespace

TEST(KlattSpectrum, VowelHasItsFormantPeaksAndPitch) {
  for (int rate : {8000, 11025}) {
    const int frames = 200;  // one second
    const auto out = render(rate, false, frames);
    const auto source = render(rate, true, frames);
    const std::size_t skip = static_cast<std::size_t>(rate / 10);
    for (std::int32_t x : out) ASSERT_LT(std::abs(x), 32767) << "the test vowel must not clip";

    // Transfer function at the harmonics of 100 Hz: output over source.
    std::vector<double> gain;
    for (int h = 1; h * 100 < rate / 2; ++h)
      gain.push_back(std::abs(dft(out, skip, h * 100.0, rate)) / std::abs(dft(source, skip, h * 100.0, rate)));
    // Local maxima of the transfer function in the formant region (near the Nyquist frequency the source has
    // hardly any energy left, so the ratio says nothing there).
    std::vector<double> peaks;
    for (std::size_t h = 1; h + 1 < gain.size() && h < 42; ++h)
      if (gain[h] > gain[h - 1] && gain[h] > gain[h + 1]) peaks.push_back(static_cast<double>(h + 1) * 100.0);
    const KlattFrame f = vowel(rate);
    for (int k = 1; k <= 4; ++k) {
      const double formant = f.p[klattFormantParam(k)];
      const bool found =
          std::any_of(peaks.begin(), peaks.end(), [&](double hz) { return std::fabs(hz - formant) <= 0.05 * formant; });
      EXPECT_TRUE(found) << rate << " Hz: no spectral peak within 5 % of F" << k << " = " << formant;
    }
    std::string list;
    for (double hz : peaks) list += " " + std::to_string(static_cast<int>(hz));
    EXPECT_LE(peaks.size(), 5u) << rate << " Hz: one peak per formant, found" << list;

    const int period = autocorrelationPeriod(out, skip, rate);
    EXPECT_NEAR(period, rate / 100.0, 1.0) << rate << " Hz";
  }
}

TEST(KlattSpectrum, LongFrameEqualsARunOfShortFrames) {
  // Steady parameters with every branch busy: voicing with diplophonia and tilt, aspiration, nasal and tracheal
  // pairs, frication through the parallel formants and the bypass. One long frame (two blocks) and the same time
  // in 5 ms frames give the same samples.
  struct Case {
    int rate;
    std::int32_t longUi;
    int shortFrames;
  };
  for (const Case c : {Case{8000, 40, 8}, Case{11025, 20, 4}, Case{11025, 30, 6}}) {
    KlattFrame f = defaultFrame();
    f.p[KP_F0] = 1234;
    f.p[KP_DI] = 20;
    f.p[KP_TL] = 8;
    f.p[KP_AH] = 45;
    f.p[KP_AF] = 50;
    f.p[KP_AB] = 40;
    f.p[KP_FNP] = 300;
    f.p[KP_FTZ] = 400;
    for (int k = 0; k < 5; ++k) f.p[KP_A1F + k] = 40 + 4 * k;
    Synth one(c.rate), many(c.rate);
    for (int round = 0; round < 3; ++round) {
      f.p[KP_UI] = c.longUi;
      one.frame(f);
      f.p[KP_UI] = 5;
      for (int i = 0; i < c.shortFrames; ++i) many.frame(f);
    }
    ASSERT_EQ(one.capture.samples.size(), many.capture.samples.size()) << c.rate;
    EXPECT_EQ(one.capture.samples, many.capture.samples) << c.rate << " Hz, ui " << c.longUi;
    EXPECT_GT(one.capture.blocks.size(), static_cast<std::size_t>(3)) << "the long frame spans two blocks";
  }
}
