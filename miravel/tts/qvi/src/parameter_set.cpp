// The engine-side parameters of a speech output instance and their re-sending.
#include "miravel/tts/qvi/parameter_set.h"

#include "miravel/tts/engine/language_engine.h"

namespace miravel::tts {

namespace {

// Keeps the engine's numbered words under a lock and can replay them into an engine. Replay turns
// a word into an annotation, a grave accent followed by a two-letter code and the decimal value,
// so word 5 holding 1 goes out as vg1. A null code marks a word without an annotation: it can be
// stored and read, but replay passes over it, except for phoneme events, which have an engine call
// of their own.
constexpr const char* kAnnotationCodes[ParameterSet::kWordCount] = {
    "ts", "ty", nullptr, "da", nullptr, "vg",    "vh",    "vb",    "vf",    "vr",
    "vy", "vs", "vv",    "pp", nullptr, nullptr, nullptr, nullptr, nullptr,
};

bool inRange(int id) { return id >= 0 && id < ParameterSet::kWordCount; }

}  // namespace

const char* parameterAnnotationCode(int id) { return inRange(id) ? kAnnotationCodes[id] : nullptr; }

std::string parameterAnnotation(const char* code, std::uint32_t value) {
  return std::string("`") + code + std::to_string(value);
}

const char* pronunciationSwitch(bool phonemeOutput) { return phonemeOutput ? "`espr1 `esp0" : "`espr0 `esp1"; }

std::int32_t ParameterSet::word(int id) {
  if (!inRange(id)) return 0;
  MutexHold hold(lock_);
  return words_[id];
}

void ParameterSet::store(int id, std::int32_t value) {
  if (!inRange(id)) return;
  MutexHold hold(lock_);
  words_[id] = value;
}

std::uint32_t ParameterSet::phonemeOutput() {
  MutexHold hold(lock_);
  return phonemeOutput_;
}

void ParameterSet::setPhonemeOutput(std::uint32_t flag) {
  MutexHold hold(lock_);
  phonemeOutput_ = flag;
}

// The lock is taken afresh for each read and is free during the engine calls. The first refusal
// ends the replay with 0, leaving the earlier words applied.
int ParameterSet::resend(LanguageEngine& engine) {
  for (int id = 0; id < kWordCount; ++id) {
    const std::int32_t value = word(id);
    if (id == kPhonemeEvents) {
      if (engine.setPhonemeEvents(value) != 0) return 0;
      continue;
    }
    const char* code = parameterAnnotationCode(id);
    if (!code) continue;
    if (engine.addAnnotation(parameterAnnotation(code, static_cast<std::uint32_t>(value)).c_str()) != 0) return 0;
  }
  return engine.addAnnotation(pronunciationSwitch(phonemeOutput() != 0)) == 0 ? 1 : 0;
}

}  // namespace miravel::tts
