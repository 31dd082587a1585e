// Rule set 5: words whose pronunciation depends on a neighbouring word or on their stress.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Writes the stored phones (and stress pattern) of the word between the marks when it is a key of the set
// and its rule applies: 0; 94 otherwise (sinn without fein), with nothing changed. In probe mode a key
// succeeds at once and nothing is changed.
int contextWordRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
