// Letters and apostrophes: the character rules for a run of letters (abbreviations, case, plural
// suffixes, words said letter by letter) and for an apostrophe (part of a word, or a quotation mark).
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Character rules: they start at `at` and answer `end`; 94 when their character is not there.
int handleLetters(RuleProgram& p, MarkCell& at, MarkCell& end);
int handleApostrophe(RuleProgram& p, MarkCell& at, MarkCell& end);

// 0 when the run p..q is an abbreviation written with a final period and it was expanded; q and r move
// (r: the end of a plural suffix split off it).
int expandAbbreviation(RuleProgram& p, MarkCell& start, MarkCell& q, MarkCell& r);
// 0 when the run of capitals (plus an optional "s") was said letter by letter; q after the "s".
int spellUpperCaseWord(RuleProgram& p, MarkCell& start, MarkCell& q);
// wordTemplate's subcat := letname (module 1).
int setLetterNameClass(RuleProgram& p);
// 0 for a run of exactly one letter, which is said by name.
int handleSingleLetter(RuleProgram& p, MarkCell& start, MarkCell& q);
// q moves before a final apostrophe that is not part of the word.
int detachFinalApostrophe(RuleProgram& p, MarkCell& start, MarkCell& q);
// A parenthesised "s", "es" or "ed" right after the word joins it; q after the suffix.
int joinParenthesisedSuffix(RuleProgram& p, MarkCell& q);
// q := r when r is set and q equals s.
int applyAbbreviationEnd(RuleProgram& p, MarkCell& q, MarkCell& s, MarkCell& r);
// 0 when the word before p in the phrase is "disk" or "drive".
int testDriveLetterContext(RuleProgram& p, MarkCell& start);
// Says p..q letter by letter.
int spellLetters(RuleProgram& p, MarkCell& start, MarkCell& q);

}  // namespace miravel::tts
