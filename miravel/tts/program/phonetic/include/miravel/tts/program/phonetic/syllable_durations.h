// The syllable target and the vowel: an inherent target from the nucleus, multiplied by factors for what
// follows, the position in the word, stress and a pause after the word; the timing span is then fitted to
// the target and the vowel gets what the consonants leave. Each is a rule procedure: 0, or 94 when it
// failed.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The five steps, for the syllable whose nucleus and timing span segment timing has found.
int phoneContextF(RuleProgram& p);
// Step 1: syllableTargetMs from the nucleus, and the Ms tokens of its sonorant part.
int inherentTarget(RuleProgram& p);
// Step 2 (no pause after the word); 94 when a pause follows, or for an unstressed syllable of a negative
// word, whose factor it applies first.
int contextFactorsNoPause(RuleProgram& p);
int voicedContextFactors(RuleProgram& p);
int wordFinalNucleusFactors(RuleProgram& p);
// Step 3 (a pause after the word).
int prePausalFactors(RuleProgram& p);
int prePausalFinalFactors(RuleProgram& p);
int prePausalStressedFactors(RuleProgram& p);
// Step 4: factors from the neighbours inside the word.
int neighbourFactors(RuleProgram& p);
// Step 5: the timing span fitted to the target; the vowel's Ms token.
int distributeSyllableTarget(RuleProgram& p);
// Raises every Ms token between the marks to its minimum: 1 ms in a transition gap, 3 ms elsewhere.
int enforceMinimumDurations(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
