// The break priorities around verbs and subject pronouns, and of "yet", "than", "rather than" and "no
// matter". They work on the word marks, the neighbour marks and adjectiveBreakPriority. Rule procedures:
// 0 when the word was theirs (with or without a priority), 94 otherwise.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// A subject pronoun (or a word with an auxiliary clitic) that may begin a clause.
int setPrioritySubjectPronoun(RuleProgram& p);
// A verb or auxiliary after the noun phrase of a prepositional phrase, or after another verb.
int setPriorityVerb(RuleProgram& p);
// Two auxiliaries in a row: the second begins a new verb group unless it is one of the usual pairs.
int setPriorityAuxPair(RuleProgram& p);
int setPriorityYet(RuleProgram& p);
int setPriorityThan(RuleProgram& p);

}  // namespace miravel::tts
