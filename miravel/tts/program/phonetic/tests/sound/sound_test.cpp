// Sentences heard: hand-drawn phones through segment timing, the intonation and phonetic phases, and the
// front end's synthesis glue, which turns the rules' requests into samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../speech_fixture.h"
#include "miravel/tts/engine/synthesis_host.h"

namespace miravel::tts::test {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 11025;
constexpr std::int32_t kSamplesPerMs = 11;  // a 5 ms frame is 55 samples

class HeardSentenceTest : public SpeechFixture {
 protected:
  HeardSentenceTest() : SpeechFixture(kSynthesisHooks) {}
  void SetUp() override {
    SynthesisState* st = synthesisState(p);
    ASSERT_NE(st, nullptr);
    tracks = st->driver.tracks;  // the rules write the tracks the glue reads
    SpeechFixture::SetUp();
    speaker = std::make_unique<SynthesisHost>(p);
    p.host = speaker.get();
    setSynthesisReplayFlag(p);  // as the program's set-up does
    setSampleCallback(p, onSamples, &samples);
  }
  void TearDown() override {
    p.host = &p.defaultHost;
    SpeechFixture::TearDown();
  }
  static void onSamples(std::int32_t n, const std::int32_t* s, void* data) {
    auto* out = static_cast<std::vector<std::int32_t>*>(data);
    out->insert(out->end(), s, s + n);
  }

  // Speaks the drawn sentence to its end with the rules' requests only written down, then has the glue
  // synthesize everything they asked for as one span.
  void speakAsOneSpan(SyncNode* end) {
    TestHost writer;
    writer.tracks = tracks;
    p.host = &writer;
    speakToTheEnd(end);
    p.host = speaker.get();
    ASSERT_FALSE(writer.requests.empty());
    SynthesisRequest whole = writer.requests.front();
    whole.endMs = writer.requests.back().endMs;
    whole.holdMs = 0;
    EXPECT_EQ(speaker->synthesizeWithParameters(p, whole), 0);
  }
  // Speaks the drawn sentence to its end: the last request holds nothing, which ends the utterance.
  void speakToTheEnd(SyncNode* end) {
    setMarkNode(p, p.sentenceEndMark, end);
    setMarkNode(p, p.chunkInputEndMark, end);
    speakAll();
    EXPECT_EQ(p.phoneticCounters.refusedPoints, 0);
    EXPECT_EQ(p.phoneticCounters.unexpectedPhones, 0);
  }
  // The samples between two nodes of the chart.
  std::vector<double> between(SyncNode* a, SyncNode* b) {
    const std::size_t from = static_cast<std::size_t>(ms(p.work->chartStart, a)) * kSamplesPerMs;
    const std::size_t to =
        std::min(samples.size(), static_cast<std::size_t>(ms(p.work->chartStart, b)) * kSamplesPerMs);
    return from < to ? std::vector<double>(samples.begin() + from, samples.begin() + to) : std::vector<double>{};
  }

  std::unique_ptr<SynthesisHost> speaker;
  std::vector<std::int32_t> samples;
};

double rms(const std::vector<double>& x) {
  double sum = 0;
  for (double v : x) sum += v * v;
  return x.empty() ? 0 : std::sqrt(sum / static_cast<double>(x.size()));
}

// The longest run of samples at or beyond the 16-bit limits.
int longestClippedRun(const std::vector<std::int32_t>& x) {
  int run = 0, longest = 0;
  for (std::int32_t v : x) {
    run = v >= 32767 || v <= -32768 ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// The predictor of order n of a windowed, pre-emphasized stretch (autocorrelation method):
// 1 + a1 z^-1 + ... + an z^-n.
std::vector<double> predictor(const std::vector<double>& stretch, int n) {
  std::vector<double> x(stretch.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double w = 0.54 - 0.46 * std::cos(2 * kPi * static_cast<double>(i) / static_cast<double>(x.size() - 1));
    x[i] = w * (stretch[i] - (i ? 0.94 * stretch[i - 1] : 0));
  }
  std::vector<double> r(n + 1);
  for (int k = 0; k <= n; ++k)
    for (std::size_t i = k; i < x.size(); ++i) r[k] += x[i] * x[i - k];
  std::vector<double> a(n + 1), before;
  a[0] = 1;
  double error = r[0];
  for (int i = 1; i <= n && error > 0; ++i) {
    double acc = r[i];
    for (int j = 1; j < i; ++j) acc += a[j] * r[i - j];
    const double k = -acc / error;
    before = a;
    for (int j = 1; j < i; ++j) a[j] = before[j] + k * before[i - j];
    a[i] = k;
    error *= 1 - k * k;
  }
  return a;
}

// The resonances of a stretch, lowest first: the predictor's roots in the upper half plane, narrow enough
// to be formants.
std::vector<double> formants(const std::vector<double>& stretch) {
  const std::vector<double> a = predictor(stretch, 12);
  const int n = static_cast<int>(a.size()) - 1;
  // All roots at once (Durand-Kerner) of z^n + a1 z^(n-1) + ... + an.
  std::vector<std::complex<double>> z(n);
  for (int i = 0; i < n; ++i) z[i] = std::pow(std::complex<double>(0.4, 0.9), i);
  for (int pass = 0; pass < 1000; ++pass)
    for (int i = 0; i < n; ++i) {
      std::complex<double> value = 1, denominator = 1;
      for (int k = 1; k <= n; ++k) value = value * z[i] + a[k];
      for (int j = 0; j < n; ++j)
        if (j != i) denominator *= z[i] - z[j];
      z[i] -= value / denominator;
    }
  std::vector<double> out;
  for (const std::complex<double>& root : z) {
    const double hz = std::arg(root) * kRate / (2 * kPi);
    const double bandwidth = -std::log(std::abs(root)) * kRate / kPi;
    if (root.imag() > 0 && hz > 150 && bandwidth < 500) out.push_back(hz);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The middle 30 ms of a stretch.
std::vector<double> middle(const std::vector<double>& x) {
  const std::size_t n = 30 * kSamplesPerMs;
  if (x.size() <= n) return x;
  const std::size_t from = (x.size() - n) / 2;
  return std::vector<double>(x.begin() + from, x.begin() + from + n);
}

TEST_F(HeardSentenceTest, HelloWorldIsHeardForItsWholeLengthWithItsVowelsAboveItsPause) {
  speech("hello world.", {"0 E{after=h} 1 l o{stress=1}", "1 w R l d"}, {"", "#{duration=300}"});
  speakToTheEnd(speech_->pause(1, 1));

  // The length is the last phone's end in frames (one frame's tolerance).
  const std::int32_t frames = (p.phoneEndMs.value + 4) / 5;
  ASSERT_GT(frames, 20);
  EXPECT_NEAR(static_cast<double>(samples.size()), frames * 55.0, 55.0) << p.phoneEndMs.value << " ms";
  EXPECT_LT(longestClippedRun(samples), 2);

  // The second half of the pause after the sentence (a stop's release sounds on into the start of the
  // silence that follows it).
  std::vector<double> after = between(speech_->pause(1, 0), speech_->pause(1, 1));
  after.erase(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(after.size() / 2));
  ASSERT_FALSE(after.empty());
  const double pause = rms(after);
  for (auto [w, k] : {std::pair{0, 0}, std::pair{0, 2}, std::pair{1, 1}}) {
    const double vowel = rms(between(speech_->phone(w, k), speech_->phone(w, k + 1)));
    EXPECT_GT(vowel, 1000) << "word " << w << " phone " << k;
    EXPECT_GT(vowel, 10 * pause) << "word " << w << " phone " << k << ": " << vowel << " against " << pause;
  }
}

// The rules ask span by span; with the replay flag the program's set-up gives its host, the glue carries the
// utterance on from one span to the next, so the sentence sounds as its tracks do in one span.
TEST_F(HeardSentenceTest, TheTracksOfHelloWorldSoundTheSameSpanBySpanAsInOneSpan) {
  const std::vector<std::string> words = {"0 E{after=h} 1 l o{stress=1}", "1 w R l d"};
  speech("hello world.", words, {"", "#{duration=300}"});
  speakToTheEnd(speech_->pause(1, 1));
  std::vector<double> spanBySpan;
  const std::pair<int, int> vowels[] = {{0, 0}, {0, 2}, {1, 1}};
  for (auto [w, k] : vowels) spanBySpan.push_back(rms(between(speech_->phone(w, k), speech_->phone(w, k + 1))));
  const std::size_t count = samples.size();
  samples.clear();
  speech("hello world.", words, {"", "#{duration=300}"});
  speakAsOneSpan(speech_->pause(1, 1));
  EXPECT_EQ(samples.size(), count);
  for (std::size_t i = 0; i < std::size(vowels); ++i) {
    auto [w, k] = vowels[i];
    const double whole = rms(between(speech_->phone(w, k), speech_->phone(w, k + 1)));
    EXPECT_GT(whole, 1000) << "word " << w << " phone " << k;
    EXPECT_NEAR(spanBySpan[i], whole, 0.1 * whole) << "word " << w << " phone " << k;
  }
}

TEST_F(HeardSentenceTest, TheVowelsOfSawSatAreHeardAtTheirFormants) {
  speech("saw. sat.", {"1 s c", "1 s A t"}, {"#", "#"});
  speakToTheEnd(speech_->pause(1, 1));
  EXPECT_LT(longestClippedRun(samples), 2);

  // No context rule applies after s: c 700/1050, A 750/1650.
  struct Vowel {
    int word;
    double f1, f2;
  } vowels[] = {{0, 700, 1050}, {1, 750, 1650}};
  for (const Vowel& v : vowels) {
    const std::vector<double> found = formants(middle(between(speech_->phone(v.word, 1), speech_->phone(v.word, 2))));
    ASSERT_GE(found.size(), 2u) << "word " << v.word;
    EXPECT_NEAR(found[0], v.f1, 0.2 * v.f1) << "word " << v.word;
    EXPECT_NEAR(found[1], v.f2, 0.2 * v.f2) << "word " << v.word;
  }
}

}  // namespace
}  // namespace miravel::tts::test
