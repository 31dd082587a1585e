// The break the sentence analysis inserts where no punctuation asked for one, and whether it rises: after
// a conjunction on its own, between a weekday and its month, after a clause at the head of the sentence
// and after a short adverbial ("for example", "in fact"). Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Decides the rising boundary, then inserts the break after the phrase; always succeeds.
int breakBeforeClause(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd);
// Gives the next break a rising boundary (bound_tone hb) when one of its rules holds.
int testRisingBreak(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd);
// The phrase ends in a weekday and a month follows: the break's pause becomes 50 ms.
int testWeekdayBeforeMonth(RuleProgram& p, MarkCell& phraseEnd);
// The phrase opens the sentence and its first word opens a clause.
int testSentenceOpeningClause(RuleProgram& p, MarkCell& phraseStart, MarkCell& firstStart, MarkCell& firstEnd,
                              MarkCell& phraseEnd);
// The phrase from its first word is a short adverbial.
int testShortAdverbialPhrase(RuleProgram& p, MarkCell& phraseStart, MarkCell& firstStart, MarkCell& firstEnd,
                             MarkCell& phraseEnd);

}  // namespace miravel::tts
