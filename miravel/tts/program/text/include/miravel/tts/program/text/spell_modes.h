// Spell modes, phonetic input, dot and star, word dictionaries: the character rules that run before the
// ordinary punctuation and letter rules (words spelled in a spell mode, "`[" phonetic input and backticks
// that are no annotation, "." and "*" between words read "dot" and "star", a word replaced through the
// dictionaries). Rule procedures: 0 succeeded, 94 failed.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// In a spell mode, says the word at p character by character; q after it. 94 in mode 0, and in modes 1
// and 3 when a punctuation character stands at p.
int spellWordInSpellMode(RuleProgram& p, MarkCell& at, MarkCell& q);
// The backtick rule: an escaped backtick, a doubled one (dropped), phonetic input after "`[", or else the
// text up to the next space spelled. 94 when no "`" stands at p.
int handlePhoneticInput(RuleProgram& p, MarkCell& at, MarkCell& q);
// 0 for a backtick escaped by a backslash at p, said up to the next space in spell mode 2; q after it.
int testEscapedBacktick(RuleProgram& p, MarkCell& at, MarkCell& q);
// Says the tokens from p up to the next space (or the input end) by name; q where that stopped.
int speakUpToSpace(RuleProgram& p, MarkCell& at, MarkCell& q);
// speakUpToSpace in spell mode 2.
int spellUpToSpace(RuleProgram& p, MarkCell& at, MarkCell& q);
// In spell mode 2, says p up to the next space without a punctuation character before it.
int spellToWordEnd(RuleProgram& p, MarkCell& at, MarkCell& q);
// Rewrites a "." before two or three letters or a "*" at the end of a word into "dot" and "star"; the
// driver then handles p again. 94 when nothing is rewritten.
int spellDotAndStar(RuleProgram& p, MarkCell& at, MarkCell& end);
// Replaces the longest prefix of the word at p that a dictionary holds; the driver then handles p again.
int replaceWordByDictionary(RuleProgram& p, MarkCell& at);
// The user dictionary's word volume, else the special-abbreviation rule set, on a..b.
int applyWordDictionaries(RuleProgram& p, MarkCell& a, MarkCell& b);

}  // namespace miravel::tts
