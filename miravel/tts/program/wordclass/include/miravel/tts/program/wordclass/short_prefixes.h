// The short prefixes "a", "be", "en", "em", "circum" and the test for a known prefixed word.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Hands a short prefix of morphStartMark..morphEndMark to the short-prefix rule set (set 8): 0 when one was
// handed over.
int splitShortPrefix(RuleProgram& p);
// start..end is a known prefixed word with an unstressed prefix (a re- word of its list, or a word of the
// prefixed-word list): rePrefixFlag := 1 and 0. Once the flag is 1 it answers 0 at once.
int testRePrefix(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
