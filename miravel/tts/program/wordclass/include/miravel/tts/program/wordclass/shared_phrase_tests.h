// The small phrase tests that the phrase-break and question rules share: noun phrases, a form of "be"
// before a position, coordinators and linking adverbs. They change nothing. Rule procedures: 0 for
// success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// A noun phrase begins with the first word after the position (only its beginning is tested).
int testNounPhraseStart(RuleProgram& p, MarkCell& position);
// The words from start to end, within one intonation phrase, are exactly one noun phrase.
int testNounPhraseSpan(RuleProgram& p, MarkCell& start, MarkCell& end);
// The word before the position in its phrase is a form of "be", "not" after one, or a participle after
// "be".
int testBeBefore(RuleProgram& p, MarkCell& position);
// The word is a coordinator or one of the short adverbs that join like one.
int testCoordinatorWord(RuleProgram& p, MarkCell& start, MarkCell& end);
// The word is a linking adverb, or "even" or "just" used as an adverb.
int testLinkingAdverb(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
