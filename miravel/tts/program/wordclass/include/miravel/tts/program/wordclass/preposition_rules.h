// The preposition rule of the word-class driver: a preposition used as a particle or at a clause's end is
// stressed, one before its object is not; with one procedure each for "like", "up"/"down", "out",
// "about", "on", "by", "in", "with" and a preposition before a weak one.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int classifyPreposition(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
int classifyLike(RuleProgram& p, MarkCell& spanEnd);
int classifyUpDown(RuleProgram& p);
int classifyOut(RuleProgram& p);
int classifyPrepositionBeforeWeak(RuleProgram& p);
int classifyAbout(RuleProgram& p, MarkCell& spanEnd);
int classifyOn(RuleProgram& p, MarkCell& spanEnd);
int classifyByPreposition(RuleProgram& p);
int classifyIn(RuleProgram& p);
int classifyWith(RuleProgram& p);

}  // namespace miravel::tts
