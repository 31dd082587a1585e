// The neighbour marks of the current word: up to three words on each side, inside its intonation phrase,
// and their clearing with the current word and morph spans.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int markNeighbourWords(RuleProgram& p, ShortCell& before, ShortCell& after);
int clearWordContextMarks(RuleProgram& p);
int clearNeighbourMarks(RuleProgram& p);
int clearCurrentWordMarks(RuleProgram& p);

}  // namespace miravel::tts
