// Stress of pronouns, demonstratives and wh-words: bodies of the word-class driver's unstressed-word list
// (stressAsIs is the list's fallback). Each answers 0 when it settled the word (also leaving it unchanged)
// and 94 when it does not apply.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int stressOneContexts(RuleProgram& p);
int stressInitialDemonstrative(RuleProgram& p, MarkCell& spanStart);
int stressWhWord(RuleProgram& p, MarkCell& spanStart);
int destressCoordinatedPronoun(RuleProgram& p);
int stressSomePronoun(RuleProgram& p, MarkCell& spanEnd);
int stressThatThose(RuleProgram& p, MarkCell& spanStart);
int stressPronounAfterNot(RuleProgram& p);
int stressObjectPronoun(RuleProgram& p, MarkCell& spanStart);
int stressAsIs(RuleProgram& p);

}  // namespace miravel::tts
