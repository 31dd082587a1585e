// Bodies of the stressed-word list that recognise one fixed expression each: "either ... or", "and so
// forth", "thing", "of mine", names and titles, "matter", "a little while", "good" after a negated
// perception verb, "this way", "at least", "each other".
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int classifyEitherOr(RuleProgram& p);
int classifySoForth(RuleProgram& p);
int classifyThingWord(RuleProgram& p, MarkCell& spanEnd);
int classifyOfPossessive(RuleProgram& p);
int classifyNameModifier(RuleProgram& p);
int classifyMatter(RuleProgram& p);
int classifyTimeSpan(RuleProgram& p);
int classifyAfterPerceptionVerb(RuleProgram& p);
int classifyThisWay(RuleProgram& p);
int classifyAtLeast(RuleProgram& p);
int classifyEachOther(RuleProgram& p);

}  // namespace miravel::tts
