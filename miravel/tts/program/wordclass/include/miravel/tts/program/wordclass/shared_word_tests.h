// Small word tests and the number setters that the classification rules share. Rule procedures: 0 for
// success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// A word of category adj or other precedes the position in its intonation phrase; sets (or, with no word
// there, clears) the previous-word marks.
int testDegreeWordBefore(RuleProgram& p, MarkCell& position);
// The word is a superlative in "est" with a vowel of its stem before the ending.
int testLetterMorph(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// The word is a stressed comparative.
int testComparativeContext(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// Sets the number of a noun from the word before it and its own ending; always succeeds.
int setWordNumber(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// Sets the number of a verb form; fails, setting nothing, for past and -ing forms and after "to".
int setVerbNumber(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);

}  // namespace miravel::tts
