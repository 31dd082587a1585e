// Words as the word-class rules read them: a word token with its fields by name, its letters and morphs,
// its neighbours along the word stream within the intonation phrase or across its edge, and the sentence
// it stands in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "miravel/tts/program/names.h"
#include "miravel/tts/program/program.h"
#include "miravel/tts/program/word_view.h"

namespace miravel::tts::classed {

// The word token next to the node `n` along the word stream (over empty stretches), leftwards or
// rightwards; with `inPhrase`, none when a node of the inton_phr stream lies between the two words (the
// word's own edge included): a strict move that may not leave the intonation phrase.
TokenNode* wordBeside(SyncNode* n, bool forward, bool inPhrase);

// One word. A neighbour that is not there is a Word without a token: every test on it fails and its
// letters are empty.
class Word {
 public:
  Word() = default;
  Word(RuleProgram& p, TokenNode* t) : p_(&p), t_(t), start_(t ? t->start : nullptr), end_(t ? t->end : nullptr) {}
  // The word token that starts at the node of `start`, taken as ending at the node of `end` (the current
  // word as a rule's two marks give it).
  Word(RuleProgram& p, const MarkCell& start, const MarkCell& end);
  // wordStartMark .. wordEndMark.
  static Word current(RuleProgram& p) { return {p, p.wordStartMark, p.wordEndMark}; }

  bool exists() const { return t_ != nullptr; }
  explicit operator bool() const { return exists(); }
  SyncNode* start() const { return start_; }
  SyncNode* end() const { return end_; }
  MarkCell startMark() const;
  MarkCell endMark() const;
  WordView view() const { return {*p_, startMark(), endMark()}; }

  template <names::Name F>
  std::int32_t field() const {
    return fieldOf(names::field<"word", F>);
  }
  // The field holds one of the values.
  template <names::Name F, names::Name... V>
  bool is() const {
    if (!exists()) return false;
    const std::int32_t v = field<F>();
    return ((v == names::value<"word", F, V>) || ...);
  }
  std::int32_t stressLevel() const { return field<"stress_level">(); }

  std::string letters() const;
  bool spells(std::string_view word) const { return exists() && letters() == word; }
  bool inList(int list) const;

  // The word token directly before / after, across an intonation-phrase boundary at the word's edge.
  Word previous() const;
  Word next() const;
  // The same within the intonation phrase: none across a boundary.
  Word previousInPhrase() const;
  Word nextInPhrase() const;
  // A boundary of the intonation phrase stands before / after the word.
  bool startsPhrase() const { return exists() && view().startsPhrase(); }
  bool endsPhrase() const { return exists() && view().endsPhrase(); }
  // The word starts where the sentence starts (sentenceStartMark).
  bool startsSentence() const;
  // The last morph token of the word has morph.type s.
  bool endsInSMorph() const;
  // A word with the same letters as this one.
  bool sameLetters(const Word& other) const;

  template <names::Name F, names::Name V>
  void set() const {
    if (exists()) view().set<F, V>();
  }
  template <names::Name F>
  void set(std::int32_t v) const {
    if (exists()) view().set<F>(v);
  }

 private:
  std::int32_t fieldOf(int f) const;
  RuleProgram* p_ = nullptr;
  TokenNode* t_ = nullptr;
  SyncNode* start_ = nullptr;
  SyncNode* end_ = nullptr;
};

// From wordStart, passing leftwards within the phrase over words of category adv or not: the first other
// word (none when the phrase begins first).
Word leftOverAdverbs(const Word& w);

// A demonstrative of the given number that begins the sentence, directly or after a sentence-initial
// conjunction.
bool sentenceInitialDemonstrative(const Word& w, std::int32_t number);

// From sentenceStartMark, one word token to the right, the cursor reaches sentenceEndMark over empty
// stretches only: the sentence holds a single word.
bool sentenceHoldsOneWord(RuleProgram& p);

// The inp character that ends at the place of `n` (its key name), or an empty string.
std::string characterBefore(RuleProgram& p, SyncNode* n);

// W11: marks a neighbour word, or leaves both marks without a position when there is none, so that no
// later test reads a word of an earlier search.
void markNeighbour(RuleProgram& p, MarkCell& start, MarkCell& end, const Word& w);

}  // namespace miravel::tts::classed
