// The exception lists (rule sets 11 to 18, 22 and 23): stored pronunciations of words and names that the
// letter rules would get wrong.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Each looks the letters between the marks up in its list. For a key: in probe mode succeeds at once and
// changes nothing; otherwise replaces the phones between the marks by the stored ones (one retry when the
// chart refuses) and sets stressPattern and the origin variant the entry carries: 0. 94 when the letters
// are no key (or the chart refused twice), with the variables unchanged.
int personNameRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end);
int placeNameRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end);
int exceptionRuleSetAC(RuleProgram& p, MarkCell& start, MarkCell& end);
int exceptionRuleSetDF(RuleProgram& p, MarkCell& start, MarkCell& end);
// house takes the z of houses, housed, housing and houser before such a suffix morph.
int exceptionRuleSetGO(RuleProgram& p, MarkCell& start, MarkCell& end);
int exceptionRuleSetPR(RuleProgram& p, MarkCell& start, MarkCell& end);
int exceptionRuleSetST(RuleProgram& p, MarkCell& start, MarkCell& end);
int exceptionRuleSetUZ(RuleProgram& p, MarkCell& start, MarkCell& end);
int functionWordExceptionRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end);
int priorityExceptionRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
