// The context tests the abbreviation rule sets and the range rule call: whether an abbreviation's period ends
// the sentence, an address's ZIP code, a capital or a street after it, whether a unit is singular (and its
// plural "s"), and whether a dash between numbers is a range. Rule procedures: 0 succeeded, 94 failed.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Spaces and a comma before start, a ZIP code after end (read digit by digit; zipEnd := its end).
int testDigitGroupAfterComma(RuleProgram& p, MarkCell& start, MarkCell& end, MarkCell& zipEnd);
// ".-" and a letter after end, or ", " before start and ".," / ". (" / a sentence end after end.
int testAbbreviationPeriod(RuleProgram& p, MarkCell& start, MarkCell& end);
// A single period after end, then a number (unless noDigitTest is 1), a month or a preposition before.
int checkAbbreviationPeriod(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& noDigitTest);
// An optional ".", spaces and a capital at `at`.
int testCapitalAfterPeriod(RuleProgram& p, MarkCell& at);
// The word before `at` is "street" or "avenue".
int testStreetOrAvenue(RuleProgram& p, MarkCell& at);
// 0 when the unit at `at` is singular by the number or number word before it.
int testSingularNumberWord(RuleProgram& p, MarkCell& at);
// Inserts "s" at `at` unless the unit after `number` is singular. Always 0.
int appendPluralS(RuleProgram& p, MarkCell& number, MarkCell& at);
// rangeContextFlag := 1 when the words around the range start..end make it one. Always 0.
int testRangeContext(RuleProgram& p, MarkCell& start, MarkCell& end, MarkCell& a, MarkCell& b);

}  // namespace miravel::tts
