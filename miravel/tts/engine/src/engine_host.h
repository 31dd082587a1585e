// The host record of a language engine: the engine block's callbacks and its answers to the rule program's
// reports. Shared by the engine's operations and the making of the built-in engine.
#pragma once

#include <cstdint>

#include "miravel/tts/engine/language_engine.h"
#include "miravel/tts/engine/synthesis.h"
#include "miravel/tts/engine/synthesis_host.h"

namespace miravel::tts {

// The engine block's callbacks, and the front end's answers to the program's reports.
class LanguageEngine::Host : public SynthesisHost {
 public:
  template <class Fn>
  struct Stored {
    Fn fn = nullptr;
    void* data = nullptr;
  };

  explicit Host(RuleProgram& p) : SynthesisHost(p), program_(p) {}

  // callHostCallback: the characters processed since the last report.
  void inputPosition(std::int16_t delta) override {
    if (position.fn) position.fn(delta, position.data);
  }
  // callHostPairCallback.
  void callHostPairCallback(std::int16_t number, std::int16_t value) override {
    if (pair.fn) pair.fn(number, value, pair.data);
  }
  // hostPhonemeEvent: to the phoneme callback, or without one queued as an index marker.
  void phoneme(const char (&name)[4], std::int32_t samples) override {
    const std::uint32_t word = static_cast<std::uint8_t>(name[0]) | static_cast<std::uint8_t>(name[1]) << 8 |
                               static_cast<std::uint8_t>(name[2]) << 16 |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(name[3])) << 24;
    reportPhoneme(program_, word, samples < 0 ? 0u : static_cast<std::uint32_t>(samples));
  }

  Stored<PositionCallback> position;
  Stored<PairCallback> pair;
  Stored<SpareCallback> spareA;  // kept for the synthesis thread, never called
  Stored<SpareCallback> spareB;

 private:
  RuleProgram& program_;
};

}  // namespace miravel::tts
