// Digit strings: the character rule at a digit, the count of an integer's digits, the reading chosen by
// that count (groups of three with scale words, or digit by digit), and letters written right after
// the digits. Rule procedures: 0 succeeded, 94 failed.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Character rule: the digit string at `at` read as words; end after what was handled.
int processDigitString(RuleProgram& p, MarkCell& at, MarkCell& end);
// The integer part starting at start read as number words; end after it.
int readInteger(RuleProgram& p, MarkCell& start, MarkCell& end);
// digitsRemaining, integerDigitCount := the digits from start (commas before three digits passed over);
// integerIsOne for a lone "1"; end after them.
int countIntegerDigits(RuleProgram& p, MarkCell& start, MarkCell& end);
int readIntegerByLength(RuleProgram& p, MarkCell& start, MarkCell& end);
int readDigitGroups(RuleProgram& p, MarkCell& start, MarkCell& end);
int readDigitsOneByOne(RuleProgram& p, MarkCell& start, MarkCell& end);
// Letters right after the digits (at the digits' end): spelled, split off as a word of their own, or
// offered to the abbreviation rule set; end where the digit rule ends.
int handleLettersAfterDigits(RuleProgram& p, MarkCell& digitsStart, MarkCell& at, MarkCell& end);

}  // namespace miravel::tts
