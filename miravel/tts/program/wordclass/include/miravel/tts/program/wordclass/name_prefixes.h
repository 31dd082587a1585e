// The name, a- and combining-form prefixes of the prefix module. Each works on morphStartMark..
// morphEndMark and succeeds when it has dealt with the stem (with or without a prefix); a failure lets the
// module try its next procedure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The negating "a" (amoral) and the family-name prefixes "fitz", "mac", "mc", "o'".
int splitAFitzMacPrefix(RuleProgram& p);
// Learned combining forms ("electro", "radio", "tele" ...), several in a row.
int splitCombiningForms(RuleProgram& p);
// Prefixes of family and place names ("dela", "villa", "yama", "des", "la", "love" ...), which also set
// the word's origin and, for French names, its plural.
int splitNamePrefixes(RuleProgram& p);

}  // namespace miravel::tts
