// The front end's side of a rule program: the program's synthesis requests become spans of its
// synthesis state, over the tracks that state owns, and its word lookups go to the state's active set of
// user dictionaries.
#pragma once

#include "miravel/tts/engine/synthesis.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The hooks that give a program its synthesis state: progCreate(alloc, kSynthesisHooks).
inline constexpr SynthesisHooks kSynthesisHooks{initSynthesisState, freeSynthesisState};

class SynthesisHost : public ProgramHost {
 public:
  // A host for a program made with kSynthesisHooks: the tracks the rules write are its state's.
  explicit SynthesisHost(RuleProgram& p);

  // Synthesizes the request's stretch of the tracks from the default frame values with the request's
  // parameters set, and delivers the samples before it returns: 0, or 1 for a parameter number outside
  // 1 to 62 or a failed span. A program without a synthesis state or synthesizer answers 1.
  int synthesizeWithParameters(RuleProgram& p, const SynthesisRequest& request) override;
  // The user dictionaries of the state's active set: 0 when the span was replaced (restored), 1 for
  // every other outcome, also without an active set.
  int applyUserDictionary(RuleProgram& p, std::int16_t volume, MarkCell& start, MarkCell& end) override;
  int restoreDictionaryKey(RuleProgram& p, std::int16_t volume, MarkCell& start, MarkCell& end) override;
  // The utterance still open is finished (finishUtterance) before the tracks are emptied.
  void clearTracks(RuleProgram& p) override;
};

}  // namespace miravel::tts
