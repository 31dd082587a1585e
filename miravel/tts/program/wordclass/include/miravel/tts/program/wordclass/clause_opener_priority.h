// The break priorities of the words that open a clause or a prepositional phrase: subordinators,
// prepositions, wh-words, "that" and "not", and the widening of the priority's span over a modifier
// before them ("exactly when", "only if"). They work on the word marks, the neighbour marks and
// adjectiveBreakPriority. Rule procedures: 0 when the word was theirs (with or without a priority), 94
// otherwise.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int setPrioritySubordinator(RuleProgram& p);
int setPriorityPreposition(RuleProgram& p);
int setPriorityWhWord(RuleProgram& p);
int setPriorityThat(RuleProgram& p);
int setPriorityNot(RuleProgram& p);
// After one of the five: moves wordStartMark left over a modifier and adjusts the priority.
int extendPriorityToModifier(RuleProgram& p);

}  // namespace miravel::tts
