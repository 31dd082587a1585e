// Fits of the normaliser's initial means and thresholds and of the speech detector's models, on
// frames of known statistics, read back by the engine's own normaliser and detector.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "frontend/feature.h"
#include "frontend/frontend.h"
#include "miravel/recognizer/toneset/model_fits.h"

using namespace miravel::recognizer::toneset;
using namespace miravel::recognizer::writer;

namespace {

// Frames of two cepstra and an energy.
std::vector<std::int32_t> frame(std::int32_t c0, std::int32_t c1, std::int32_t energy) { return {c0, c1, energy}; }

std::vector<std::vector<std::int32_t>> draw(std::mt19937& random, std::size_t n, std::vector<double> mean,
                                            std::vector<double> variance) {
  std::vector<std::vector<std::int32_t>> out;
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<std::int32_t> v;
    for (std::size_t i = 0; i < mean.size(); ++i)
      v.push_back(static_cast<std::int32_t>(
          std::lround(std::normal_distribution<double>(mean[i], std::sqrt(variance[i]))(random))));
    out.push_back(v);
  }
  return out;
}

}  // namespace

TEST(ModelFits, NormaliserMeansAndThresholdsFollowTheSpeechAndSilenceFrames) {
  // Three utterances: silence at energies 100..199 with cepstra far from the speech's, speech at
  // cepstra averaging (3, -2.5) and energies 1000..1990 raised by 100 an utterance.
  std::vector<MarkedFrames> utterances(3);
  for (std::int32_t u = 0; u < 3; ++u) {
    for (std::int32_t k = 0; k < 100; ++k) {
      utterances[u].frames.push_back(frame(40, 40, 100 + k));
      utterances[u].speech.push_back(false);
      utterances[u].frames.push_back(frame(k % 2 ? 2 : 4, k % 2 ? -5 : 0, 1000 + 10 * k + 100 * u));
      utterances[u].speech.push_back(true);
    }
  }
  NormalizerConfig base;
  base.dim = 3;
  base.weights[3] = 123;
  base.quietLimit = 77;
  NormalizerConfig fitted;
  std::string error;
  ASSERT_TRUE(fitNormalizer(base, utterances, &fitted, &error)) << error;
  // Speech cepstra in Q7; the energy entry the median of the loudest frames 1990, 2090, 2190.
  EXPECT_EQ(fitted.means, (std::vector<std::int32_t>{384, -320, 2090}));
  // T1 over 90 % of the silence; T2..T5 over 10, 25, 50, 75 % of the speech energies.
  EXPECT_EQ(fitted.thresholds[0], 189);
  const std::int32_t expected[4] = {1190, 1340, 1590, 1840};
  for (int i = 1; i < 5; ++i) EXPECT_EQ(fitted.thresholds[i], expected[i - 1]) << "T" << i + 1;
  // The rest of the configuration is kept, and the engine's normaliser starts from the means.
  EXPECT_EQ(fitted.weights[3], 123);
  EXPECT_EQ(fitted.quietLimit, 77);
  const Bytes block = normalizerBlock(fitted);
  EseFeatureNormalizer engine;
  ASSERT_EQ(engine.init(EseBlock{block.data(), static_cast<std::uint32_t>(block.size())}), 0);
  EXPECT_EQ(engine.means(), fitted.means);
  EXPECT_EQ(engine.utteranceMax(), 2090);

  // Thresholds never descend, even when silence is louder than most speech.
  std::vector<MarkedFrames> loud = {{{frame(0, 0, 5000), frame(0, 0, 100)}, {false, true}}};
  ASSERT_TRUE(fitNormalizer(base, loud, &fitted, &error)) << error;
  for (int i = 1; i < 5; ++i) EXPECT_GE(fitted.thresholds[i], fitted.thresholds[i - 1]);

  struct Refused {
    const char* name;
    std::vector<MarkedFrames> utterances;
    const char* why;
  };
  const Refused refused[] = {
      {"no speech", {{{frame(0, 0, 1)}, {false}}}, "no speech frame"},
      {"no silence", {{{frame(0, 0, 1)}, {true}}}, "no silence frame"},
      {"short frame", {{{{1, 2}}, {true}}}, "a frame of 2 values, not 3"},
      {"marks missing", {{{frame(0, 0, 1)}, {}}}, "a mark per frame missing"},
  };
  for (const Refused& r : refused) {
    error.clear();
    EXPECT_FALSE(fitNormalizer(base, r.utterances, &fitted, &error)) << r.name;
    EXPECT_NE(error.find(r.why), std::string::npos) << r.name << ": " << error;
  }
}

TEST(ModelFits, DetectorRowsAreTheClustersGaussiansAndTellSpeechFromSilenceInTheEngine) {
  std::mt19937 random(5);
  // Silence: one cluster; speech: two, far apart on the second value.
  const auto silence = draw(random, 4000, {-50, 0}, {4, 100});
  auto speech = draw(random, 3000, {0, 100}, {25, 36});
  for (auto& v : draw(random, 3000, {0, -100}, {25, 36})) speech.push_back(v);
  DetectorConfig base;
  base.dim = 2;
  base.window = 12;
  DetectorConfig fitted;
  std::string error;

  // One row each: the clusters' means and variances.
  ASSERT_TRUE(fitDetector(base, silence, speech, 1, &fitted, &error)) << error;
  ASSERT_EQ(fitted.silence.size(), 1u);
  ASSERT_EQ(fitted.speech.size(), 1u);
  EXPECT_NEAR(fitted.silence[0].means[0], -50, 1);
  EXPECT_NEAR(fitted.silence[0].means[1], 0, 1);
  EXPECT_NEAR(fitted.silence[0].weights[0], 16384 / 4, 16384 / 4 / 10);
  EXPECT_NEAR(fitted.silence[0].weights[1], 16384 / 100, 16384 / 100 / 10);
  // ln(1) - (ln 4 + ln 100) / 2, times 16384.
  EXPECT_NEAR(fitted.silence[0].constant, -16384 * (std::log(4.0) + std::log(100.0)) / 2, 1500);
  EXPECT_EQ(fitted.window, 12u);

  // Two rows: the speech clusters are found apart, each with half the frames.
  ASSERT_TRUE(fitDetector(base, silence, speech, 2, &fitted, &error)) << error;
  ASSERT_EQ(fitted.speech.size(), 2u);
  auto rows = fitted.speech;
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.means[1] < b.means[1]; });
  for (int r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    EXPECT_NEAR(rows[r].means[0], 0, 1);
    EXPECT_NEAR(rows[r].means[1], r == 0 ? -100 : 100, 1);
    EXPECT_NEAR(rows[r].weights[0], 16384 / 25, 16384 / 25 / 10);
    EXPECT_NEAR(rows[r].weights[1], 16384 / 36, 16384 / 36 / 10);
    EXPECT_NEAR(rows[r].constant, 16384 * (std::log(0.5) - (std::log(25.0) + std::log(36.0)) / 2), 1500);
  }

  // The engine's detector, loaded from the block, tells fresh frames of each kind apart.
  const Bytes block = speechDetectorPayload(fitted);
  esefe::EseSpeechDetector detector;
  ASSERT_EQ(detector.init(EseBlock{block.data(), static_cast<std::uint32_t>(block.size())}), 0);
  std::size_t wrong = 0;
  auto check = [&](const std::vector<std::vector<std::int32_t>>& frames, bool isSpeech) {
    for (const auto& v : frames)
      wrong += (detector.speech.bestScore(v.data(), 2) >= detector.silence.bestScore(v.data(), 2)) != isSpeech;
  };
  check(draw(random, 1000, {-50, 0}, {4, 100}), false);
  check(draw(random, 500, {0, 100}, {25, 36}), true);
  check(draw(random, 500, {0, -100}, {25, 36}), true);
  EXPECT_LE(wrong, 5u);

  struct Refused {
    const char* name;
    std::vector<std::vector<std::int32_t>> silence, speech;
    const char* why;
  };
  const Refused refused[] = {
      {"no silence", {}, speech, "no silence frame"},
      {"no speech", silence, {}, "no speech frame"},
      {"short vector", {{1}}, speech, "fewer than 2 values"},
  };
  for (const Refused& r : refused) {
    error.clear();
    EXPECT_FALSE(fitDetector(base, r.silence, r.speech, 2, &fitted, &error)) << r.name;
    EXPECT_NE(error.find(r.why), std::string::npos) << r.name << ": " << error;
  }
}
