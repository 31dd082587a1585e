// Spans through the real formant synthesizer: a vowel from its tracks, and a stop from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <thread>

#include "synthesis_fixture.h"

namespace miravel::tts::test {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Magnitude of the spectrum at one frequency over a Hann window.
double magnitudeAt(const std::vector<std::int32_t>& x, double hz, int rate) {
  std::complex<double> sum = 0;
  const auto n = static_cast<double>(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(i) / n);
    sum += w * x[i] * std::polar(1.0, -2 * kPi * hz * static_cast<double>(i) / rate);
  }
  return std::abs(sum);
}

class SynthesisTest : public SynthesisFixture {
 protected:
  void SetUp() override {
    SynthesisFixture::SetUp();
    declareTracks({"F1", "F2", "AV"});
  }
};

TEST_F(SynthesisTest, OneRequestOverAVowelsTracksGivesItsSamples) {
  hold("F1", 700, 0, 200);
  hold("F2", 1200, 0, 200);
  hold("AV", 60, 0, 200);
  ASSERT_EQ(request(0, 200, 0), 0);
  ASSERT_EQ(client.samples.size(), 2200u);  // 40 frames of 55 samples
  std::int32_t peak = 0;
  for (std::int32_t s : client.samples) peak = std::max(peak, std::abs(s));
  EXPECT_GT(peak, 1000);
  // The strongest partial of the 100 Hz voice lies at the first formant.
  const std::vector<std::int32_t> steady(client.samples.begin() + 550, client.samples.end());
  double best = 0, bestHz = 0;
  for (double hz = 100; hz <= 3000; hz += 100) {
    const double m = magnitudeAt(steady, hz, 11025);
    if (m > best) best = m, bestHz = hz;
  }
  EXPECT_EQ(bestHz, 700);
}

// A client that, on the first samples it receives, has another thread stop the synthesis and waits until
// it has.
struct StoppingClient {
  RuleProgram* p = nullptr;
  std::size_t samples = 0;
  int stopAnswer = -1;
  static void onSamples(std::int32_t n, const std::int32_t*, void* data) {
    auto* c = static_cast<StoppingClient*>(data);
    if (c->samples == 0) {
      std::thread stopper([c] { c->stopAnswer = stopSynthesis(*c->p); });
      stopper.join();
    }
    c->samples += static_cast<std::size_t>(n);
  }
};

TEST_F(SynthesisTest, AStopFromAnotherThreadEndsALongSpanWithinOneFrame) {
  hold("F1", 700, 0, 10000);
  hold("F2", 1200, 0, 10000);
  hold("AV", 60, 0, 10000);
  StoppingClient stopping{p};
  setSampleCallback(*p, StoppingClient::onSamples, &stopping);
  EXPECT_EQ(request(0, 10000, 10000), 0);  // a stopped span has still succeeded
  EXPECT_EQ(stopping.stopAnswer, 1);
  EXPECT_EQ(stopping.samples, 55u);  // the frame under way when the stop came
  EXPECT_EQ(ruleIsStopRequested(*p), 1);
  EXPECT_EQ(st->speaking.pendingDuration, 0);
  EXPECT_EQ(st->speaking.inSynthesis.load(), 0u);
}

// Between spans a stop from another thread closes the synthesizer; a stop that looks just as the next span
// begins must leave that span to the stop request instead of closing the synthesizer under it. Spans that
// keep the synthesizer open run one after another while another thread stops them over and over: every
// span succeeds.
TEST_F(SynthesisTest, AStopMeetingASpanAsItBeginsNeverClosesTheSynthesizerUnderIt) {
  constexpr std::int32_t kSpans = 4000;  // of 5 ms
  hold("F1", 700, 0, kSpans * 5);
  hold("F2", 1200, 0, kSpans * 5);
  hold("AV", 60, 0, kSpans * 5);
  std::atomic<bool> started{false}, done{false};
  std::thread stopper([&] {
    started = true;
    while (!done) stopSynthesis(*p);
  });
  while (!started) std::this_thread::yield();
  std::int32_t failed = -1;
  for (std::int32_t i = 0; i < kSpans && failed < 0; ++i) {
    ruleSetStopRequest(*p, 0);
    if (request(i * 5, i * 5 + 5, 1000) != 0) failed = i;
  }
  done = true;
  stopper.join();
  EXPECT_EQ(failed, -1) << "span " << failed << " failed";
  EXPECT_EQ(st->speaking.inSynthesis.load(), 0u);
}

}  // namespace
}  // namespace miravel::tts::test
