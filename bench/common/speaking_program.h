// The whole rule program with the synthesizer on the calling thread, as ttsrun runs it: the English rules
// installed, a program made and started, a synthesis host attached and its samples handed to `callback`.
// A program that cannot start skips the benchmark with the reason.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

#include "miravel/tts/engine/synthesis_host.h"
#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/english/english.h"

struct SpeakingProgram {
  miravel::tts::RuleProgramPtr program;
  std::unique_ptr<miravel::tts::SynthesisHost> host;
  explicit operator bool() const { return program != nullptr; }
};

inline SpeakingProgram startSpeakingProgram(benchmark::State& state, miravel::tts::SampleCallback callback,
                                            void* data) {
  namespace tts = miravel::tts;
  tts::installEnglishRules();
  SpeakingProgram s;
  s.program.reset(tts::progCreate(tts::Allocator::heap(), tts::kSynthesisHooks));
  if (!s.program || tts::ruleStart(*s.program, 0, nullptr) != 1) {
    state.SkipWithError("the rule program cannot start");
    s.program.reset();
    return s;
  }
  s.host = std::make_unique<tts::SynthesisHost>(*s.program);
  s.program->host = s.host.get();
  tts::setSampleCallback(*s.program, callback, data);
  return s;
}
