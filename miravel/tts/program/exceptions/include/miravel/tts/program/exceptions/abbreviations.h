// Rule set 19: written abbreviations read as the words they stand for.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Expands the abbreviation between the two marks (the inp letters of a word, without its period) when it
// is a key of the set and its rule's context holds: 0, with `end` moved to the end of what was replaced
// (matchEndMark); 94 when it is no key or its rule does not apply, with the word unchanged.
int abbreviationRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
