// Text spoken through the whole program, with the stretch of samples each phone's request covered.
#include "spoken.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "miravel/tts/engine/synthesis_host.h"
#include "miravel/tts/program/english/english.h"
#include "miravel/tts/program/main.h"
#include "miravel/tts/runtime/lfile.h"

namespace miravel::tts::test {
namespace {

// The front end's synthesis, noting which phone each request belongs to (the phone is reported just before
// its stretch is asked for).
class NotingHost : public SynthesisHost {
 public:
  using SynthesisHost::SynthesisHost;
  void phoneme(const char (&name)[4], std::int32_t) override { reported.assign(name, strnlen(name, 4)); }
  int synthesizeWithParameters(RuleProgram& p, const SynthesisRequest& request) override {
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
  if (!after.empty()) it = std::find_if(it, stretches.end(), [&](const Stretch& s) { return s.phone == after; });
  it = std::find_if(it, stretches.end(), [&](const Stretch& s) { return s.phone == phone; });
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
  p->host = &p->defaultHost;
  out.stretches = host.stretches;
  return out;
}

}  // namespace miravel::tts::test
