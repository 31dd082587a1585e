// The engine-side parameters of one speech output instance, as the engine last reported them, and
// the annotations that send them to an engine again.
#pragma once

#include <cstdint>
#include <string>

#include "miravel/tts/output/sync.h"

namespace miravel::tts {

class LanguageEngine;

// Words 0 to 18: 0 ts, 1 ty, 2 the bound language word, 3 da, 4 phoneme events, 5 to 12 the eight
// voice parameters (vg vh vb vf vr vy vs vv), 13 pp, 14 and 15 two further settings, 16 to 18 spare.
// Every read and write takes the set's lock: the synthesis thread stores what the engine reports,
// the client's thread reads.
class ParameterSet {
 public:
  static constexpr int kWordCount = 19;
  static constexpr int kLanguageWord = 2;
  static constexpr int kPhonemeEvents = 4;

  ParameterSet() = default;
  ParameterSet(const ParameterSet&) = delete;
  ParameterSet& operator=(const ParameterSet&) = delete;

  // 0 for an id outside 0 to 18.
  std::int32_t word(int id);
  // Ignored for an id outside 0 to 18.
  void store(int id, std::int32_t value);
  // 1 while a phoneme buffer is registered: chooses the pronunciation switch sent after a language
  // switch.
  std::uint32_t phonemeOutput();
  void setPhonemeOutput(std::uint32_t flag);

  // Sends every stored value to ENGINE again, after a language switch: each word with an annotation
  // through addAnnotation, phoneme events through setPhonemeEvents; then the pronunciation switch. 1,
  // or 0 at the first engine failure (nothing after it is sent).
  int resend(LanguageEngine& engine);

 private:
  Mutex lock_;
  std::int32_t words_[kWordCount] = {};
  std::uint32_t phonemeOutput_ = 0;
};

// The annotation code of word ID ("ts", "vg" ...), or null for the words without one (2, 4, 14 to 18).
const char* parameterAnnotationCode(int id);
// The annotation that sets CODE to VALUE: a grave accent, the code and the value as an unsigned number.
std::string parameterAnnotation(const char* code, std::uint32_t value);
// The engine's pronunciation switch: "`espr1 `esp0" (pronunciation text out, no speech) with phoneme
// output, else "`espr0 `esp1".
const char* pronunciationSwitch(bool phonemeOutput);

}  // namespace miravel::tts
