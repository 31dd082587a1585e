// Long vowels in roots whose phones came from the letter rules, once their stress is known: a "u" spoken u
// gets a y before it or merges with t, d, s into C, J, Z; a stressed "i" before a vowel or at a root's start
// becomes Y; a stressed root-final "y" after a consonant becomes Y. The root is morphStartMark..morphEndMark.
// Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Each letter u, i, y of the root through its rule; the phones of a changed letter keep the stress of its
// first phone. Succeeds.
int adjustRootLongVowels(RuleProgram& p);
// The marks hold one letter. Each succeeds when it changed the letter's phones, else fails.
int insertYodBeforeU(RuleProgram& p, MarkCell& letterStart, MarkCell& letterEnd);
int lengthenLetterI(RuleProgram& p, MarkCell& letterStart, MarkCell& letterEnd);
int lengthenFinalY(RuleProgram& p, MarkCell& letterStart, MarkCell& letterEnd);

}  // namespace miravel::tts
