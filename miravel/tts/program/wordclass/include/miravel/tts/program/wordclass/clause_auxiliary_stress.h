// Stress of auxiliaries at the edge of a clause: stranded after their subject, inverted in a question,
// after a comparison word; bodies of the word-class driver's unstressed-word list, and the test of a word
// between unstressed neighbours. Each body answers 0 when it settled the word and 94 when it does not apply.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int stressAuxiliaryInClause(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
int stressInvertedAuxiliary(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
int stressAuxiliaryInComparison(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
int stressAuxiliaryInQuestion(RuleProgram& p, MarkCell& spanEnd);
int stressBeingAndBe(RuleProgram& p);
// Gives the word 3 when the two words before it and the one after it, or the one before it and the two
// after it, are all at 0 or below (0); 94 otherwise.
int testUnstressedNeighbours(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);

}  // namespace miravel::tts
