// The word-class driver: each word of a phrase visited from the last to the first with its neighbours
// marked, the always-run bodies, then the preposition rule or the stressed or unstressed list; the passes
// around the loop; the one setter of a word's stress level; the break priorities of stressed words.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int runWordClassRules(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
int setWordStressLevel(RuleProgram& p, MarkCell& word, ShortCell& level);
int setBreakPriority(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
int invokeSetBreakPriority(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd, MarkCell& nucleusStart,
                           MarkCell& nucleusEnd);

}  // namespace miravel::tts
