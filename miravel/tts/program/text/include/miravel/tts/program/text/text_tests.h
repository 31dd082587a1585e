// Shared text tests and edits: whether a position ends a word or a sentence, quotes and hyphens around a
// word, the next and previous word, saying characters by their names, case folding, and small chart edits
// (a space, a pause phone, a split char_count token). Rule procedures: 0 succeeded, 94 failed; the tests
// change nothing.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// 0 when m ends a word; m moves past a skipped "'s" or a consumed punctuation token.
int testWordEnd(RuleProgram& p, MarkCell& m);
// testWordEnd as a question about a node, which stays where it is.
bool endsWord(RuleProgram& p, SyncNode* n);
// 0 when the text at m (the position after a word) ends the sentence.
int testSentenceEnd(RuleProgram& p, MarkCell& m);
// 0 when a period that ends the sentence (or "...") stands at m; 94 for one that does not, or none.
int testSentenceEndPeriod(RuleProgram& p, MarkCell& m);
// 0 when a..b stands between matching quotes.
int testAdjacentQuote(RuleProgram& p, MarkCell& a, MarkCell& b);
// 0 for a "-" at m not followed by a second "-".
int testDoubleHyphen(RuleProgram& p, MarkCell& m);
// 0 when a single "-" follows b and no "-" precedes a.
int testHyphenContext(RuleProgram& p, MarkCell& a, MarkCell& b);
// start, end := the word token before m in the same phrase; 94 when m starts a phrase.
int testPhraseInitialWord(RuleProgram& p, MarkCell& m, MarkCell& start, MarkCell& end);
// start, end := the next run of non-space tokens after a.
int findNextWord(RuleProgram& p, MarkCell& a, MarkCell& start, MarkCell& end);
// start, end := the next word of letters after a, ending a word.
int findNextLetterWord(RuleProgram& p, MarkCell& a, MarkCell& start, MarkCell& end);
// start, end := the word token before a; 94 when there is none or it ends a phrase.
int findPreviousWord(RuleProgram& p, MarkCell& a, MarkCell& start, MarkCell& end);
// 0 when a word token starts between the char_count node before m and m.
int testWordAtPosition(RuleProgram& p, MarkCell& m);
// Deletes the intonation-phrase boundary at the word at m (94 while phrasing is off).
int deletePhraseBreakAtWord(RuleProgram& p, MarkCell& m);
// letcase := upper on the inp token at m when flag is 1. Always 0.
int setLetterCaseUpper(RuleProgram& p, MarkCell& m, ShortCell& flag);
// Lowers the capitals of a..b, keeping the case in letcase. Always 0.
int lowercaseLetters(RuleProgram& p, MarkCell& a, MarkCell& b);
// Says the tokens of a..b by their names; b is cut short where the sentence reaches its limit.
int speakCharacterNames(RuleProgram& p, MarkCell& a, MarkCell& b);
int speakNamesInSpellMode(RuleProgram& p, MarkCell& a, MarkCell& b);
// before := the sentence's characters before a; inside := those from a on.
int countCharsAround(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& before, ShortCell& inside);
// Applies the sentence limit after the token r..s.
int checkSentenceCharLimit(RuleProgram& p, MarkCell& r, MarkCell& s, MarkCell& b, ShortCell& before, ShortCell& inside);
// Inserts a space at m unless m ends a word (then 94).
int insertSpaceUnlessWordEnd(RuleProgram& p, MarkCell& m);
// Inserts a pause phone "#" of the given duration at m.
int insertPausePhone(RuleProgram& p, MarkCell& m, ShortCell& duration);
// Splits the char_count token around m into two at m.
int splitCharCountToken(RuleProgram& p, MarkCell& m);
// Decides about a "." after the word a..b; b moves where the period handling ends. 94 without a period.
int handlePeriodAfterWord(RuleProgram& p, MarkCell& a, MarkCell& b, MarkCell& c);

}  // namespace miravel::tts
