// Currency amounts: the amount after a currency sign or after a currency written in letters ("DM 20"),
// read as number words with the currency's name and subunit and a plural "s" where English needs one.
// Rule procedures: 0 succeeded, 94 failed.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The amount starting at in (after the sign) in the currency `code` (1 dollar ... 11 marka); out after
// it. The fourth argument is not read.
int readCurrencyAmount(RuleProgram& p, MarkCell& in, MarkCell& out, ShortCell& code, ShortCell& unused);
// "DM", "FF", "L" or "FIM" at in, then an amount.
int readLetterCurrency(RuleProgram& p, MarkCell& in, MarkCell& out);
int insertCurrencyName(RuleProgram& p, MarkCell& at, ShortCell& code);
int insertSubunitName(RuleProgram& p, MarkCell& at, ShortCell& code);
// attributiveAmount := 1 for an amount before a noun ("a $5 bill", "$5-a-day"), else 0.
int testAttributiveAmount(RuleProgram& p, MarkCell& in, MarkCell& out);

}  // namespace miravel::tts
