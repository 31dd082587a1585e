// The two bodies the word-class driver runs for every word: the case of a subject-or-object pronoun and
// the stress of a few function words by their letters and place in the phrase.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int resolvePronounCase(RuleProgram& p, MarkCell& spanStart);
int adjustFunctionWordStress(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);

}  // namespace miravel::tts
