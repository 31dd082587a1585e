// Two function words of one kind joined by "and", "or" or "nor", both stressed; and a preposition left
// at the lowest level made weak, unstressed or stressed by its letters and neighbours.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int classifyCoordinatedPair(RuleProgram& p);
int classifyWeakPreposition(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd, MarkCell& word, MarkCell& wordEnd);
int classifyVerbAfterPreposition(RuleProgram& p);

}  // namespace miravel::tts
