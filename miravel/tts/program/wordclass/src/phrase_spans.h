// Phrases as the phrase, question and context rules read them: the words between two positions, the
// letters of a stretch of text, a position's place in the chart's order, the boundaries of the intonation
// phrases, and the small word tests the context rules share.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "classed_words.h"
#include "spans_and_letters.h"

namespace miravel::tts::words {

// `a` comes before `b` in the chart, or stands at the same place (no letter between them).
bool atOrBefore(SyncNode* a, SyncNode* b);
// No word token lies between `a` and `b` (in either order): the two stand at one position of the word
// stream, punctuation and blanks aside.
bool sameWordPosition(SyncNode* a, SyncNode* b);
// The words that start after `from` and before `to`, in order (positions without a word are passed).
std::vector<Word> wordsBetween(RuleProgram& p, SyncNode* from, SyncNode* to);
std::vector<Word> wordsBetween(RuleProgram& p, const MarkCell& from, const MarkCell& to);
// The first word after `n`, or none; with `inPhrase`, none when an intonation-phrase boundary lies between
// `n` and the word (not counting one at `n` itself, where a phrase that begins at `n` starts).
Word wordAfter(RuleProgram& p, SyncNode* n, bool inPhrase);
// The word that ends at the place of `n` (the last word before it), within its phrase when asked.
Word wordBefore(RuleProgram& p, SyncNode* n, bool inPhrase);
// The inp letters from `from` to `to` (blanks included).
std::string lettersBetween(RuleProgram& p, SyncNode* from, SyncNode* to);
// The inp letters from `from` up to the end of the text (at most `count` characters).
std::string lettersFrom(RuleProgram& p, SyncNode* from, std::size_t count);
// The letters from `from` spell `text` and a word boundary follows them (no letter, digit or apostrophe).
bool spellsWordsAt(RuleProgram& p, SyncNode* from, std::string_view text);
// The inton_phr node that follows `n` before any word starts (the word ending at `n` ends its phrase),
// or null.
SyncNode* boundaryAfter(SyncNode* n);
// The letters a..b are a key of key list `list`.
bool spanInList(RuleProgram& p, SyncNode* a, SyncNode* b, int list);

// The last of the two context passes is running.
bool lastPass(const RuleProgram& p);
// The word begins with one of the letter strings.
bool beginsWithAnyOf(const Word& w, std::initializer_list<std::string_view> starts);
// The word's stress level through the one setter (a word annotated str or str_acc keeps its level).
using words::setStress;

}  // namespace miravel::tts::words
