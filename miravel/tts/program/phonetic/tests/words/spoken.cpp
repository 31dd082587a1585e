// Text spoken through the whole program, with the stretch of samples each phone's request covered.
#include "spoken.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "miravel/tts/engine/synthesis_host.h"
#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/english/english.h"
#include "miravel/tts/runtime/lfile.h"

namespace miravel::tts::test {
namespace {

// The front end's synthesis, noting which phone each request belongs to (the phone is reported just before
// its stretch is asked for).
class NotingHost : public SynthesisHost {
 public:
  using SynthesisHost::SynthesisHost;
  // The name is a fixed four-byte field that may lack a terminating NUL, so strnlen bounds the
  // copy.
  void phoneme(const char (&name)[4], std::int32_t) override { reported.assign(name, strnlen(name, 4)); }
  int synthesizeWithParameters(RuleProgram& p, const SynthesisRequest& request) override {
    // Milliseconds become sample indices at 11 per ms, so a request from 100 to 180 ms covers
    // samples 1100 to 1980.
    stretches.push_back({reported, static_cast<std::size_t>(request.startMs) * kSamplesPerMs,
                         static_cast<std::size_t>(request.endMs) * kSamplesPerMs});
    return SynthesisHost::synthesizeWithParameters(p, request);
  }
  std::string reported;
  std::vector<Stretch> stretches;
};

void collect(std::int32_t n, const std::int32_t* s, void* data) {
  auto* out = static_cast<std::vector<double>*>(data);
  out->insert(out->end(), s, s + n);
}

}  // namespace

const Stretch& Spoken::find(const std::string& phone, const std::string& after) const {
  auto it = stretches.begin();
  // The search for `phone` starts on the `after` stretch itself, so equal names give that same
  // stretch. A missing `after` leaves the iterator at the end, and the second search then fails
  // too.
  if (!after.empty()) it = std::find_if(it, stretches.end(), [&](const Stretch& s) { return s.phone == after; });
  it = std::find_if(it, stretches.end(), [&](const Stretch& s) { return s.phone == phone; });
  // Static, because a reference to it outlives the call; a failed search goes on with an empty
  // stretch at 0.
  static const Stretch none{};
  EXPECT_NE(it, stretches.end()) << "no " << phone << " after " << after;
  return it == stretches.end() ? none : *it;
}

Spoken speak(const std::string& text) {
  installEnglishRules();
  Spoken out;
  RuleProgramPtr p(progCreate(Allocator::heap(), kSynthesisHooks));
  EXPECT_TRUE(p && ruleStart(*p, 0, nullptr) == 1);
  if (!p) return out;
  NotingHost host(*p);
  host.phonemeReports = true;
  p->host = &host;
  setSampleCallback(*p, collect, &out.samples);
  EXPECT_EQ(runProgramSetup(*p), kProcSuccess);
  EXPECT_EQ(ruleSetInputText(p->engineIo->textPair, text.c_str()), 1);
  EXPECT_EQ(processCompleteInput(*p), kProcSuccess) << text;
  EXPECT_EQ(processAllInput(*p), kProcSuccess) << text;
  runProgramClose(*p);
  // `host` is destroyed before `p`, so the program must stop pointing at it before its own deleter
  // runs.
  p->host = &p->defaultHost;
  out.stretches = host.stretches;
  return out;
}

std::vector<double> pitchTrack(const std::vector<double>& samples) {
  constexpr std::size_t kWindow = 40 * kSamplesPerMs, kStep = 10 * kSamplesPerMs;
  // Periods in samples, rounded down: 36 for 300 Hz, 183 for 60 Hz.
  constexpr std::size_t kShortest = kRate / 300, kLongest = kRate / 60;
  double loudest = 0;
  for (double v : samples) loudest = std::max(loudest, std::abs(v));
  std::vector<double> out;
  // The longest lag reads kLongest samples past the window, so fewer than 440 + 183 samples give
  // an empty track.
  for (std::size_t at = 0; at + kWindow + kLongest <= samples.size(); at += kStep) {
    const double* x = samples.data() + at;
    double energy = 0;
    for (std::size_t i = 0; i < kWindow; ++i) energy += x[i] * x[i];
    // Compares mean power with the square of 3 per cent of the peak: with a peak of 10000, an RMS
    // under 300 counts as silence.
    if (energy / kWindow < 0.03 * 0.03 * loudest * loudest) {
      out.push_back(0);
      continue;
    }
    std::vector<double> r(kLongest + 1, 0.0);
    double best = 0;
    for (std::size_t lag = kShortest; lag <= kLongest; ++lag) {
      double c = 0, e = 0;
      for (std::size_t i = 0; i < kWindow; ++i) c += x[i] * x[i + lag], e += x[i + lag] * x[i + lag];
      // Normalised by both windows' energies, so loudness changes don't favour a lag; the small
      // term avoids dividing by zero.
      r[lag] = c / std::sqrt(energy * e + 1e-9);
      best = std::max(best, r[lag]);
    }
    // The shortest period whose peak comes near the best one: a period's multiples correlate as well.
    double f = 0;
    // Both ends are left out because each lag is compared with its two neighbours. For a period of
    // 100 samples, lag 100 is reached before 200, giving 110.25 Hz.
    for (std::size_t lag = kShortest + 1; best > 0.3 && lag < kLongest; ++lag)
      if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
        f = static_cast<double>(kRate) / lag;
        break;
      }
    out.push_back(f);
  }
  return out;
}

}  // namespace miravel::tts::test
