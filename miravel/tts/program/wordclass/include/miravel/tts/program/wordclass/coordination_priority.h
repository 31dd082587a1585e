// The break priorities of the words of a long phrase: whether a coordinator may begin a new phrase, the
// driver that tries the priority rules on a function word, and its rules for "to" after "be" and for the
// coordinators. The priority under test is adjectiveBreakPriority; a rule that widens the word span moves
// wordStartMark or wordEndMark. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The coordinator at the word may begin a new phrase: priority 1.
int testCoordinationBreak(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd, ShortCell& priority);
// The driver: fails for the word classes that never take a priority; otherwise tries the rules in order.
int testAdjectivePhraseBreak(RuleProgram& p);
// The infinitive "to" after "be": priority 2.
int setPriorityBeTo(RuleProgram& p);
// A coordinator, by its neighbours (fails for any other word).
int setPriorityCoordinator(RuleProgram& p);

}  // namespace miravel::tts
