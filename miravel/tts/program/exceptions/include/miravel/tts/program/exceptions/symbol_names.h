// Rule set 20: the spoken names of single characters.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Replaces the one character between the marks by its name (spellMode and the number context decide
// between names) and makes sure a blank separates the name from what precedes it: 0; 94 when the
// character is no key or its rule refuses it, with the character unchanged.
int symbolNameRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
