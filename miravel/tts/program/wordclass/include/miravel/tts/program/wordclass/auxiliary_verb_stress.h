// Stress of auxiliaries and "get": negated, doubled, stranded at the end of a phrase, before a
// preposition, after a subject; bodies of the word-class driver's unstressed-word list. Each answers 0
// when it settled the word (also leaving it unchanged) and 94 when it does not apply.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int stressNegatedAuxiliary(RuleProgram& p, MarkCell& spanStart);
int stressAuxiliaryPair(RuleProgram& p);
int stressGetForm(RuleProgram& p);
int stressModalBeforePreposition(RuleProgram& p);
int stressBeAtPhraseEnd(RuleProgram& p);
int stressAuxiliaryBeforeComma(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
int stressModalWithCertainty(RuleProgram& p, MarkCell& spanEnd);
int stressHaveTo(RuleProgram& p);

}  // namespace miravel::tts
