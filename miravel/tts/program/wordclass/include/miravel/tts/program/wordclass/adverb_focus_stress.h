// Stress of small adverbs and focus words ("now", "then", "just", "so", "too", "since") and of the word
// after "like", "even" or "not": bodies of the word-class driver's unstressed-word list. Each answers 0
// when it settled the word (also leaving it unchanged) and 94 when it does not apply.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int stressNowThen(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
// 0 when a phrase left of `mark` opens a clause with "if" (a ";" before a phrase ends the search).
int findClauseOpener(RuleProgram& p, MarkCell& mark);
int stressJust(RuleProgram& p);
int stressSoToo(RuleProgram& p);
int stressSince(RuleProgram& p);
int keepWordAfterLike(RuleProgram& p);
int stressAfterEvenOrNot(RuleProgram& p);

}  // namespace miravel::tts
