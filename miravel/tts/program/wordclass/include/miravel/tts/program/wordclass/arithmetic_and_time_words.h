// The first bodies of the stressed-word list: spoken arithmetic, reflexive pronouns, "only" before a
// number and time adverbials, with their two helpers.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int classifyArithmeticWord(RuleProgram& p);
int classifyReflexiveContext(RuleProgram& p, MarkCell& word2Before, MarkCell& wordBefore, MarkCell& wordBeforeEnd,
                             MarkCell& word, MarkCell& wordEnd, MarkCell& wordAfterEnd);
int classifyOnlyBeforeNumber(RuleProgram& p);
int classifyTimeAdverbial(RuleProgram& p, MarkCell& spanStart);
int classifyAuxiliaryBeforeTime(RuleProgram& p, MarkCell& spanStart, MarkCell& x, MarkCell& xEnd);
int classifyOneAsAdjective(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
