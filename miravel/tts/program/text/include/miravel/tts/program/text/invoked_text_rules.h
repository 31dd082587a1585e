// Guarded invocations of the number, letter and abbreviation bodies: each runs one body only while the
// module selector is 1 (otherwise it succeeds at once and writes nothing back), on copies of the
// caller's marks. A test invocation answers the body's result and writes its out-marks back only on
// success; an action invocation always answers 0 and writes its out-mark back as the body left it.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Tests.
int invokeSpecialAbbreviationRuleSet(RuleProgram& p, MarkCell& in, MarkCell& out);
int invokeSplitPluralSuffix(RuleProgram& p, MarkCell& start, MarkCell& end, MarkCell& stemEnd, MarkCell& suffixEnd);
int invokeTestApostropheS(RuleProgram& p, MarkCell& in, MarkCell& out);
int invokeSymbolNameRuleSet(RuleProgram& p, MarkCell& in, MarkCell& out);
int invokeAbbreviationRuleSet(RuleProgram& p, MarkCell& in, MarkCell& out);
int invokeReadLetterCurrency(RuleProgram& p, MarkCell& in, MarkCell& out);
int invokeShouldSpellWord(RuleProgram& p, MarkCell& start, MarkCell& end);
int invokeReadCurrencyAmount(RuleProgram& p, MarkCell& in, MarkCell& out, ShortCell& code, ShortCell& unused);

// Actions.
int invokeFoldAccentedLetters(RuleProgram& p, MarkCell& start, MarkCell& end);
int invokeReadDigitString(RuleProgram& p, MarkCell& in, MarkCell& out);
// The end mark is written back; the group mark is not.
int invokeInsertScaleWord(RuleProgram& p, MarkCell& group, MarkCell& end);
int invokeReadDigitOrOrdinal(RuleProgram& p, MarkCell& in, MarkCell& out);
int invokeReadTwoDigits(RuleProgram& p, MarkCell& in, MarkCell& out);
int invokeReadThreeDigits(RuleProgram& p, MarkCell& in, MarkCell& out);
int invokeReadDecimalFraction(RuleProgram& p, MarkCell& in, MarkCell& out);
int invokeTestRangeContext(RuleProgram& p, MarkCell& start, MarkCell& end, MarkCell& a, MarkCell& b);

}  // namespace miravel::tts
