// Dashes, the slash, quotation marks, the inverted marks, brackets, the at sign and the currency signs:
// character rules of the text phase (silent, a clause boundary, or said by name). Each starts at `at`,
// answers 0 with `end` after what it handled, and 94 when its character is not at `at`.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int handleDashes(RuleProgram& p, MarkCell& at, MarkCell& end);
// The dash run at..q acting as a comma; q moves over closing characters.
int treatDashAsPause(RuleProgram& p, MarkCell& at, MarkCell& q);
int handleHyphen(RuleProgram& p, MarkCell& at, MarkCell& q);
// A "-" at q before digits, between two numbers starting at a: said as a range; q after the "-".
int readRangeDash(RuleProgram& p, MarkCell& a, MarkCell& q);
int handleSlash(RuleProgram& p, MarkCell& at, MarkCell& end);
int handleQuotes(RuleProgram& p, MarkCell& at, MarkCell& end);
int handleInvertedMarks(RuleProgram& p, MarkCell& at, MarkCell& end);
int handleBrackets(RuleProgram& p, MarkCell& at, MarkCell& end);
int handleAtSign(RuleProgram& p, MarkCell& at, MarkCell& end);
// The last rule: currency signs before an amount, and any other character said by name.
int handleCurrency(RuleProgram& p, MarkCell& at, MarkCell& end);

}  // namespace miravel::tts
