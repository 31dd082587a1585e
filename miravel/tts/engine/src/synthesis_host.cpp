// The synthesis request of the rule program, answered by the span driver, and its user-dictionary lookups.
#include "miravel/tts/engine/synthesis_host.h"

#include <algorithm>

#include "miravel/tts/engine/user_dictionary.h"

namespace miravel::tts {

// Needs initSynthesisState to have run first, since it allocates the driver's tracks; without a
// state the host's tracks are not set here.
SynthesisHost::SynthesisHost(RuleProgram& p) {
  if (SynthesisState* st = synthesisState(p)) tracks = st->driver.tracks;
}

// Answers 0 for success and 1 for failure, the reverse of synthesizeSegment.
int SynthesisHost::synthesizeWithParameters(RuleProgram& p, const SynthesisRequest& request) {
  SynthesisState* st = synthesisState(p);
  if (!st) return 1;
  // The program sets the replay flag once, at its set-up; the span driver keeps its own copy.
  if (replay) st->speaking.replay = 1;
  std::int32_t values[KLATT_PARAM_COUNT];
  std::copy(kSynthesisDefaults, kSynthesisDefaults + KLATT_PARAM_COUNT, values);
  // Numbers count from 1 and a 0 ends the list: number 3 with value 55 replaces the default 60 of
  // av in values[2]. A number out of range refuses the whole request.
  for (const SynthesisRequest::Parameter& parameter : request.parameters) {
    if (parameter.number == 0) break;
    if (parameter.number < 1 || parameter.number > KLATT_PARAM_COUNT) return 1;
    values[parameter.number - 1] = parameter.value;
  }
  const SpanSettings settings{request.sampleRate,  request.frameMs,        request.cascadeFormants,
                              request.overallGain, request.aspirationGain, request.fricationGain,
                              request.voicingGain, request.volume};
  // Track mode never reads the marks, so they may be null. A holdMs of 0 closes the synthesizer
  // after this span.
  return synthesizeSegment(p, 1, nullptr, nullptr, request.startMs, request.endMs, request.holdMs,
                           request.holdReference, settings, values)
             ? 0
             : 1;
}

void SynthesisHost::clearTracks(RuleProgram& p) {
  // Must come first: in replay, finishUtterance still synthesizes from the tracks.
  finishUtterance(p);
  ProgramHost::clearTracks(p);
}

namespace {

UserDictionarySet* activeSet(RuleProgram& p) {
  SynthesisState* st = synthesisState(p);
  return st ? st->activeDictionary : nullptr;
}

}  // namespace

// A missing set, volume or entry gives 1. The lookup keeps the span's text in the volume for
// restoreDictionaryKey.
int SynthesisHost::applyUserDictionary(RuleProgram& p, std::int16_t volume, MarkCell& start, MarkCell& end) {
  UserDictionarySet* set = activeSet(p);
  return set && lookupUserDictionarySpan(*set, volume, start, end) == kDictionaryOk ? 0 : 1;
}

int SynthesisHost::restoreDictionaryKey(RuleProgram& p, std::int16_t volume, MarkCell& start, MarkCell& end) {
  UserDictionarySet* set = activeSet(p);
  return set && restoreUserDictionarySpan(*set, volume, start, end) == kDictionaryOk ? 0 : 1;
}

}  // namespace miravel::tts
