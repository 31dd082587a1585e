// A word as rules read it: a word token and the span it is read over (the token's own ends, or two marks:
// a pair of the caller's, the current word, one of the neighbour marks), its letters, its fields by name,
// its neighbours along the word stream and the phrase edges around it; and the setters of its fields,
// through the runtime's primitives. Reading never moves the caller's cursor or span. A word that is not
// there (no token, or a neighbour search that found none) answers every test with false, its letters are
// empty and its fields read 0.
//
//     Word w = Word::current(p);                          // wordStartMark .. wordEndMark
//     if (w.is("there") && Word::next(p).is<"category", "verb">())
//         w.set<"stress_level">(p.midStress.value);
//     if (Word::previous(p, 2).inList(lists::animalWords)) ...
//     if (w.nextInPhrase().is<"category", "noun", "adj">()) ...
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "miravel/tts/program/names.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The characters of the inp tokens from `from` up to `to` along the inp stream (their key names).
std::string inpLetters(RuleProgram& p, SyncNode* from, const SyncNode* to);
// A node of the inton_phr stream lies on the sync chain from `a` to `b`, both included: two places are in
// different intonation phrases.
bool phraseBoundaryBetween(const SyncNode* a, const SyncNode* b);
// The word token next to the node `n` along the word stream (over empty stretches), leftwards or
// rightwards; with `inPhrase`, none when a node of the inton_phr stream lies between the two words (the
// word's own edge included): a strict move that may not leave the intonation phrase.
TokenNode* wordBeside(SyncNode* n, bool forward, bool inPhrase);

class Word {
 public:
  Word() = default;
  // The word token `t`, read over its own ends; no word for null.
  Word(RuleProgram& p, TokenNode* t);
  // The span between two marks, with the word token that starts at the first one. The word is there when
  // both marks have a position.
  Word(RuleProgram& p, const MarkCell& start, const MarkCell& end);
  // wordStartMark .. wordEndMark.
  static Word current(RuleProgram& p);
  // The neighbour marks of the word `distance` (1 to 3) words before or after the current one.
  static Word previous(RuleProgram& p, int distance = 1);
  static Word next(RuleProgram& p, int distance = 1);

  bool exists() const { return start_ && end_; }
  explicit operator bool() const { return exists(); }
  // The same token over the same span.
  bool operator==(const Word& o) const { return t_ == o.t_ && start_ == o.start_ && end_ == o.end_; }
  TokenNode* token() const { return t_; }
  SyncNode* start() const { return start_; }
  SyncNode* end() const { return end_; }
  // Marks on the two ends (without a position when the word is not there), locals not saved for undoing.
  MarkCell startMark() const;
  MarkCell endMark() const;

  std::string letters() const;
  // The letters spell `word` exactly (letters are stored in lower case).
  bool is(std::string_view word) const { return exists() && letters() == word; }
  // The letters spell one of `words`.
  bool isAnyOf(std::initializer_list<std::string_view> words) const;
  // The letters begin / end with `part`.
  bool beginsWith(std::string_view part) const { return exists() && letters().starts_with(part); }
  bool endsWith(std::string_view part) const { return exists() && letters().ends_with(part); }
  // The letters are a key of key list `list`.
  bool inList(int list) const;
  // The first letter is written in upper case and the second in lower case.
  bool capitalised() const;
  // A word with the same letters as this one.
  bool sameLetters(const Word& other) const { return exists() && other.exists() && letters() == other.letters(); }

  // A field of the word token (0 when there is none).
  template <names::Name F>
  std::int32_t field() const {
    return fieldOf(names::field<"word", F>);
  }
  // The field holds one of the values: named, or known only at run time. False for a missing word, whose
  // field reads 0, the first value of every enumeration: a missing word is not "uncontracted".
  template <names::Name F, names::Name... V>
  bool is() const {
    return holdsAnyOf<F>({names::value<"word", F, V>...});
  }
  template <names::Name F>
  bool holdsAnyOf(std::initializer_list<std::int32_t> values) const {
    if (!exists()) return false;
    const std::int32_t v = field<F>();
    for (std::int32_t x : values)
      if (v == x) return true;
    return false;
  }
  std::int32_t stressLevel() const { return field<"stress_level">(); }

  // The word token directly before / after, across an intonation-phrase boundary at the word's edge.
  Word previous() const;
  Word next() const;
  // The same within the intonation phrase: none across a boundary.
  Word previousInPhrase() const;
  Word nextInPhrase() const;
  // The word is the first / last word of its intonation phrase: no other word lies between it and the
  // phrase boundary before / after it.
  bool startsPhrase() const;
  bool endsPhrase() const;
  // The word starts where the sentence starts (sentenceStartMark).
  bool startsSentence() const;

  // Sets a field of the word tokens of the span; 0, or 1 when the span cannot be edited.
  template <names::Name F>
  int set(std::int32_t v) const {
    return setField(names::field<"word", F>, v);
  }
  template <names::Name F, names::Name V>
  int set() const {
    return setField(names::field<"word", F>, names::value<"word", F, V>);
  }

 private:
  std::int32_t fieldOf(int f) const;
  int setField(int f, std::int32_t v) const;
  // The nodes are read once: a word lives inside one rule procedure, and no reset releases a node there.
  RuleProgram* p_ = nullptr;
  TokenNode* t_ = nullptr;
  SyncNode* start_ = nullptr;
  SyncNode* end_ = nullptr;
};

}  // namespace miravel::tts
