// Number words: digits of inp replaced in place by English number words (a digit or an ordinal, two- and
// three-digit groups, scale words, a decimal part, " o" and a digit, years in pairs) and a written suffix
// glued to the number word. Digit names come from the symbol-name rule set. Rule procedures: 0
// succeeded, 94 failed; `out` is the end of the group, moved past a suffix taken in.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int readDigitOrOrdinal(RuleProgram& p, MarkCell& in, MarkCell& out);
int readTwoDigits(RuleProgram& p, MarkCell& in, MarkCell& out);
// A two-digit group whose first digit is 1.
int readTeen(RuleProgram& p, MarkCell& in, MarkCell& out);
// 94 when no digit stands at in.
int readThreeDigits(RuleProgram& p, MarkCell& in, MarkCell& out);
// The scale word after the group group..end by digitsRemaining; group moves past a following comma.
int insertScaleWord(RuleProgram& p, MarkCell& group, MarkCell& end);
// "0" at zero and one digit at digit..end: " o" and the digit's name.
int readOhDigit(RuleProgram& p, MarkCell& zero, MarkCell& digit, MarkCell& end);
// "." and digits at in: "point" and the digits by name.
int readDecimalFraction(RuleProgram& p, MarkCell& in, MarkCell& out);
// "th", "'s" or "s" right after a number word joins it.
int attachNumberSuffix(RuleProgram& p, MarkCell& in, MarkCell& out);
// "st", "nd", "rd" or "th" inserted after the digits ending at end; suffix where it begins.
int insertOrdinalSuffix(RuleProgram& p, MarkCell& start, MarkCell& suffix, MarkCell& end);
// 94 when a "0" stands on both sides of mark.
int testNoDoubleZeroAtMark(RuleProgram& p, MarkCell& mark);
// A four-digit year start..end read as two pairs split at middle.
int readYearAsPairs(RuleProgram& p, MarkCell& start, MarkCell& middle, MarkCell& end);

}  // namespace miravel::tts
