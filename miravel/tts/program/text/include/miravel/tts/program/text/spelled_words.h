// Letters and spelled words: accented letters folded to plain ones, the "u" of "qu" before a vowel, whether
// a word is said or spelled, hyphenated prefixes joined, a final "s" or "'s" split off, and e-mail
// addresses read with "at" and "dot". Rule procedures: 0 succeeded, 94 failed.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The lower-case accented letters of start..end replaced by plain ones (æ and œ by two letters, ß by
// "ss"); the "u" of "qu" before a vowel made a consonant. Always 0.
int foldAccentedLetters(RuleProgram& p, MarkCell& start, MarkCell& end);
// The "u" at..next: a consonant when "q" stands before it and a vowel or "y" after it. Always 0.
int markQuGlide(RuleProgram& p, MarkCell& at, MarkCell& next);
// 0 when the word start..end is to be spelled letter by letter.
int shouldSpellWord(RuleProgram& p, MarkCell& start, MarkCell& end);
// 0 when the consonants before the word's first vowel can start an English word.
int testPronounceableOnset(RuleProgram& p, MarkCell& start, MarkCell& end);
// 0 when the consonants after the word's last vowel can end an English word.
int testPronounceableCoda(RuleProgram& p, MarkCell& start, MarkCell& end);
// start..end a run of letters followed by "-" and letters: "a-" before consonants, "co-operat",
// "co-ordinat", "e-mail", "to-day", "to-morrow" and "to-night" made one word; end moves to its end.
int joinHyphenatedPrefix(RuleProgram& p, MarkCell& start, MarkCell& end);
// start..end a run of letters ending in "s" or "'s" after at least one letter: end and stemEnd := the
// stem's end, suffixEnd := the run's end.
int splitPluralSuffix(RuleProgram& p, MarkCell& start, MarkCell& end, MarkCell& stemEnd, MarkCell& suffixEnd);
// 0 when "'s" or "'S" at `at` ends the word; end after it.
int testApostropheS(RuleProgram& p, MarkCell& at, MarkCell& end);
// The address from the "@" at `at` to end: "at", each domain part said or spelled, "dot" for each
// period; end moves before a final punctuation character.
int readEmailAddress(RuleProgram& p, MarkCell& at, MarkCell& end);

}  // namespace miravel::tts
