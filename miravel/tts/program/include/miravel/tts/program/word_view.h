// A word as rules read it: the span between two marks (a pair of the caller's, the current word, or one
// of the neighbour marks), its letters, its word token's fields and the phrase edges around it; and the
// setters of its fields, through the runtime's primitives. Reading never moves the caller's cursor or
// span.
//
//     WordView w = WordView::current(p);                  // wordStartMark .. wordEndMark
//     if (w.is("there") && WordView::next(p).has<"category", "verb">())
//         w.set<"stress_level">(p.midStress.value);
//     if (WordView::previous(p, 2).inList(lists::animalWords)) ...
#pragma once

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

class WordView {
 public:
  WordView(RuleProgram& p, const MarkCell& start, const MarkCell& end) : p_(p), start_(start), end_(end) {}
  // wordStartMark .. wordEndMark.
  static WordView current(RuleProgram& p);
  // The neighbour marks of the word `distance` (1 to 3) words before or after the current one.
  static WordView previous(RuleProgram& p, int distance = 1);
  static WordView next(RuleProgram& p, int distance = 1);

  // Both marks have a position (a neighbour search that found no word leaves them without).
  bool exists() const;
  std::string letters() const;
  // The letters spell `word` exactly (letters are stored in lower case).
  bool is(std::string_view word) const { return exists() && letters() == word; }
  // The letters are a key of key list `list`.
  bool inList(int list) const;

  // A field of the word token that starts at the first mark (0 when there is none).
  template <names::Name F>
  std::int32_t field() const {
    return fieldOf(names::field<"word", F>);
  }
  template <names::Name F, names::Name V>
  bool has() const {
    return exists() && field<F>() == names::value<"word", F, V>;
  }
  // The word is the first / last word of its intonation phrase: no other word lies between it and the
  // phrase boundary before / after it.
  bool startsPhrase() const;
  bool endsPhrase() const;

  // Sets a field of the word tokens of the span; 0, or 1 when the span cannot be edited.
  template <names::Name F>
  int set(std::int32_t v) const {
    return setField(names::field<"word", F>, v);
  }
  template <names::Name F, names::Name V>
  int set() const {
    return setField(names::field<"word", F>, names::value<"word", F, V>);
  }

  const MarkCell& start() const { return start_; }
  const MarkCell& end() const { return end_; }

 private:
  std::int32_t fieldOf(int f) const;
  int setField(int f, std::int32_t v) const;
  RuleProgram& p_;
  MarkCell start_, end_;
};

}  // namespace miravel::tts
