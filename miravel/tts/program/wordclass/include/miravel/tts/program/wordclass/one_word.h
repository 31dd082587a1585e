// The word "one" in the last context pass: numeral, pronoun, adjective or possessive determiner, and its
// stress; and the two number-word tests it shares. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Classifies "one" / "ones" at wordStartMark .. wordEndMark; nothing in the first pass; always succeeds.
int classifyOneWord(RuleProgram& p);
// "no one": succeeds, having classified the word, when the word before is "no". stress is in and out.
int classifyNoOne(RuleProgram& p, MarkCell& prevStart, MarkCell& prevEnd, MarkCell& wordStart, MarkCell& wordEnd,
                  MarkCell& nextStart, MarkCell& nextEnd, ShortCell& stress);
// "one" after a word that makes it a numeral ("number one", "the same one", "the big one").
int classifyQualifiedOne(RuleProgram& p, MarkCell& prevStart, MarkCell& prevEnd, MarkCell& wordStart, MarkCell& wordEnd,
                         MarkCell& nextStart, MarkCell& nextEnd, ShortCell& stress);
// The word is used as a numeral: stress becomes 3.
int testNumeralOne(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd, ShortCell& stress);
// The word is a number word.
int testWordInput(RuleProgram& p, MarkCell& start, MarkCell& end);
// The word can be the denominator of a fraction.
int testFractionWord(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
