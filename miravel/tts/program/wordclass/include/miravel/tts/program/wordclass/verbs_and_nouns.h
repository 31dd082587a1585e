// The stressed-word body that settles a common verb as a verb or a noun, with its helpers: the verb after
// an auxiliary or other context word, the number agreement of two words, and "called" before a name.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int classifyVerbOrNoun(RuleProgram& p, MarkCell& spanEnd);
int classifyGetVerb(RuleProgram& p, MarkCell& spanEnd);
int testNumberAgreement(RuleProgram& p, MarkCell& first, MarkCell& second);
int classifyCalledName(RuleProgram& p);

}  // namespace miravel::tts
