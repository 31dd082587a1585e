// Stress of quantifiers, of the forms of "do" with the focus words around them, and of the stranded
// auxiliary of a comparison: bodies of the word-class driver's unstressed-word list. Each answers 0 when it
// settled the word (also leaving it unchanged) and 94 when it does not apply.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int stressQuantifier(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
int stressDoAndFocusWords(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
int stressComparison(RuleProgram& p, MarkCell& spanEnd);

}  // namespace miravel::tts
