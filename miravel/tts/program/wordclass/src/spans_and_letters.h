// Helpers the word-class bodies share beside what a word answers through Word itself (its fields, its
// letters, its neighbours in the phrase, the words the driver marked): the word token at a place, words
// several places away in the phrase, span edges and the phrase that holds a word, the characters around
// a word, and the few ways they write a word (its stress through the one setter, its phones,
// resumeWordStartMark).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/program.h"
#include "miravel/tts/program/word.h"

namespace miravel::tts::words {

// The word token that starts at the place of `n` (over the word stream's sync nodes to its right).
Word wordFrom(RuleProgram& p, SyncNode* n);
// The word token starting at the place of a mark; none when the mark has no position.
Word wordFrom(RuleProgram& p, const MarkCell& m);

// The word `n` places before / after `w` in its intonation phrase (n >= 1); none when the phrase ends
// first. (One place: w.previousInPhrase(), w.nextInPhrase().)
Word previousInPhrase(Word w, int n);
Word nextInPhrase(Word w, int n);
// The phrase goes on after `w`, but the next word does not start before `spanEnd`: w is the span's last.
bool endsSpan(RuleProgram& p, Word w, const MarkCell& spanEnd);
// No word of the phrase starts at or after `spanStart` and before `w`.
bool startsSpan(RuleProgram& p, Word w, const MarkCell& spanStart);

// The intonation phrase that holds the word (none for no word): its type, whether it asks a question.
chart::Phrase phraseOf(RuleProgram& p, Word w);

// The letters from the start of `w` to the end of its stem (without trailing clitics and its last suffix
// morph, as the morph test finds them) are a key of `list`.
bool stemInList(RuleProgram& p, Word w, int list);
// The inp key of the n-th character after (before) the word, 1 the nearest; 0 when there is none.
int characterAfter(RuleProgram& p, Word w, int n = 1);
int characterBefore(RuleProgram& p, Word w, int n = 1);
// The n-th character before the word is a letter.
bool letterBefore(RuleProgram& p, Word w, int n);
bool letterAfter(RuleProgram& p, Word w, int n);

// Writes the stress level through the setter every rule uses (an annotated word keeps its level).
void setStress(RuleProgram& p, Word w, const ShortCell& level);
void setStress(RuleProgram& p, Word w, std::int16_t level);
// The word's phones become the phone keys given (count keys).
void replacePhones(RuleProgram& p, Word w, int count, const std::uint8_t* keys);
template <class KeyList>
void replacePhones(RuleProgram& p, Word w, const KeyList& keys) {
  replacePhones(p, w, keys.count, keys.data());
}
// resumeWordStartMark := the start of `w` (the leftmost word a rule settled).
void resumeAt(RuleProgram& p, Word w);

}  // namespace miravel::tts::words
