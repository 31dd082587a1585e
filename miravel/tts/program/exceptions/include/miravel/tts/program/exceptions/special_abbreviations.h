// Rule set 21: special abbreviations (slashes, ampersands, superscripts, mixed case, acronyms said as words).
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// When the word between the marks is a key and its condition holds, replaces it in the inp stream by the
// expansion (a unit after a plural number takes the plural ending; w before a separate slash becomes
// "with" and the slash a blank): 0. 94 otherwise, with the word unchanged.
int specialAbbreviationRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
