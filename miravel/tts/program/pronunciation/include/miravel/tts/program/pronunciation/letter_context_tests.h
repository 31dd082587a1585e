// The letter context tests the letter procedures share: each reads the span phoneStartMark..phoneEndMark
// inside the morph morphStartMark..morphEndMark. Rule procedures: 0 for success, 94 for failure; a test
// that fails changes nothing.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The letters after the span form one of the endings the vowel rules look for (-ic, -ical, -ify, a
// consonant and -e, and, for the morph's first vowel, -ate, -ity, -tion and the others).
int testVowelEnding(RuleProgram& p);
// The u at the span is read with a glide: the phone before it is b, k, f, h, m or p and no letter context
// excludes it (default variant only).
int testLetterUContext(RuleProgram& p);
// A phone token follows phoneStartMark before the next morph boundary.
int testPhoneAhead(RuleProgram& p);
// The l or r at the span ends the morph with a final e after a consonant (not h, r, w, l) with a vowel
// letter or y before it: phoneEndMark moves behind the e.
int testSyllabicEnding(RuleProgram& p);

}  // namespace miravel::tts
