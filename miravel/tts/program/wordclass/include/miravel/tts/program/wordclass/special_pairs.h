// The stress of names and set phrases: "Long Beach", "Fifth Street", "X and Sons", "the X State",
// "X City", "no man's land", "next door", "world war", "with him" alone in its phrase. Rule procedure: 0
// for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The left word and the right word (the current word, its end before a clitic) are a name or a set
// phrase: their stress levels (and in two rules a neighbour's) are set to the phrase's pattern.
int stressSpecialPair(RuleProgram& p, MarkCell& leftStart, MarkCell& leftEnd, MarkCell& rightStart, MarkCell& rightEnd);

}  // namespace miravel::tts
