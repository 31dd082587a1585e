// Number formats: what kind of number starts at a digit (a date, a day of the month, a time of day, a
// telephone or social security number, leading zeros, a year, an arithmetic expression, a fraction or a
// plain number), tried in a fixed order, and its reading. Rule procedures over inp: 0 when the format
// matched at `in` and was read (out after the number), 94 otherwise.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int readDigitString(RuleProgram& p, MarkCell& in, MarkCell& out);
int readNumericDate(RuleProgram& p, MarkCell& in, MarkCell& out);
int readDayOfMonth(RuleProgram& p, MarkCell& in, MarkCell& out);
int readTimeOfDay(RuleProgram& p, MarkCell& in, MarkCell& out);
int readPhoneNumber(RuleProgram& p, MarkCell& in, MarkCell& out);
int readPhoneNumberDigits(RuleProgram& p, MarkCell& in, MarkCell& out);
int readSocialSecurityNumber(RuleProgram& p, MarkCell& in, MarkCell& out);
int readYearNumber(RuleProgram& p, MarkCell& in, MarkCell& out);
int readArithmeticExpression(RuleProgram& p, MarkCell& in, MarkCell& out);
int readFraction(RuleProgram& p, MarkCell& in, MarkCell& out);
// A ZIP code in the next word after in (an optional "." first), read digit by digit.
int testDigitGroups(RuleProgram& p, MarkCell& in, MarkCell& out);

}  // namespace miravel::tts
