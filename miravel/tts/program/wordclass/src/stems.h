// How the morph, prefix and dictionary rules read and edit the chart: the letters of a stem up to the next
// morph boundary, the morph tokens at a place, a morph token put over a span, and a prefix handed to the
// prefix rule set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/program.h"

namespace miravel::tts::words {

inline constexpr std::int32_t kPre = names::value<"morph", "name", "pre">;
inline constexpr std::int32_t kRoot = names::value<"morph", "name", "root">;
inline constexpr std::int32_t kSuf = names::value<"morph", "name", "suf">;

template <names::Name V>
inline constexpr std::int32_t type = names::value<"morph", "type", V>;
template <names::Name V>
inline constexpr std::int32_t phones = names::value<"morph", "phonesAssigned", V>;

// The letters from a position rightwards, as a rule reads them with the cursor kept inside the morph:
// every inp token up to `to` (when given) or up to the first node of the morph stream after a letter,
// whichever comes first. With `acrossMorphs` the read goes on over morph boundaries up to `to` (a rule
// reading the whole word).
class Stem {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  Stem(RuleProgram& p, const MarkCell& from, const MarkCell* to = nullptr, bool acrossMorphs = false);

  std::size_t size() const { return letters_.size(); }
  bool empty() const { return letters_.empty(); }
  // The characters, letters in lower case.
  const std::string& text() const { return text_; }
  // The read reached `to` (always true when no `to` was given and the letters ran to a boundary).
  bool complete() const { return complete_; }

  bool startsWith(std::string_view s, std::size_t at = 0) const;
  bool endsWith(std::string_view s) const;
  bool isConsonant(std::size_t i) const;
  bool isVowel(std::size_t i) const;
  // A vowel letter or "y", the letters a syllable needs.
  bool isVowelOrGlide(std::size_t i) const;
  bool isLetter(std::size_t i) const;
  bool isUpper(std::size_t i) const;
  bool isLower(std::size_t i) const;
  // The number of consonant letters from letter i on.
  std::size_t consonantRun(std::size_t i) const;

  // The node before letter i; for i == size() the node after the last letter (the start when empty).
  SyncNode* node(std::size_t i) const;
  MarkCell mark(std::size_t i) const;

  // Letters [i, j) are a key of key list `list`.
  bool inList(std::size_t i, std::size_t j, int list) const;
  // The first end e of letters [i, e) that is a key of `list`, trying the ends from `minEnd` up to the
  // stem's end (shortest first) or down from it (longest first); npos when none is.
  std::size_t findKey(std::size_t i, std::size_t minEnd, int list, bool longestFirst) const;
  // The index of the letter boundary at the place of `n`, or npos.
  std::size_t indexOf(SyncNode* n) const;

 private:
  struct Letter {
    std::int32_t type;
    bool letter;
    std::int32_t letcase;
    SyncNode* start;
    SyncNode* end;
  };
  RuleProgram& p_;
  std::vector<Letter> letters_;
  std::string text_;
  SyncNode* start_ = nullptr;
  bool complete_ = false;
};

// The first of `prefixes` that the stem begins with (tried in their order), or an empty view.
template <std::size_t N>
std::string_view prefixOf(const Stem& s, const std::string_view (&prefixes)[N]) {
  for (std::string_view x : prefixes)
    if (s.startsWith(x)) return x;
  return {};
}

// The first node of the place of `n`: back along the chain until a letter ends at the node.
SyncNode* placeStart(SyncNode* n);

// Calls fn(token) for every morph token from the place of `from` up to the place of `to`, left to right.
// fn may edit or replace the token: the walk goes on from the node where the token ended.
template <class Fn>
void forEachMorph(SyncNode* from, SyncNode* to, Fn&& fn) {
  for (SyncNode* n = from ? placeStart(from) : nullptr;
       n && n != to && !chart::noTokenStartsOnChainBetween(n, to, kStreamInp);) {
    ChartNode* link = n->takesPart(kStreamMorph) ? n->fwd[kStreamMorph] : nullptr;
    if (!link || link->isSync) {
      n = n->chainNext;
      continue;
    }
    SyncNode* end = asToken(link)->end;
    fn(asToken(link));
    n = end;
  }
}

// The morph token that starts at the place of `n` (past empty morph stretches of zero width), or null.
TokenNode* morphStartingAt(SyncNode* n);
// The morph token that ends at the place of `n`, or null.
TokenNode* morphEndingAt(SyncNode* n);

// Puts one morph token with key `key` over a..b in place of the morph tokens there, and sets its
// phonesAssigned when `phonesAssigned` is not negative: 0, or 1 when the span cannot be edited.
int insertMorph(RuleProgram& p, const MarkCell& a, const MarkCell& b, std::int32_t key,
                std::int32_t phonesAssigned = -1);
// Sets a field of the morph tokens of a..b: 0, or 1 when the span cannot be edited.
int setMorphField(RuleProgram& p, const MarkCell& a, const MarkCell& b, int field, std::int32_t value);

// The inp letters between two marks are a key of key list `list`.
bool spanIsKey(RuleProgram& p, const MarkCell& a, const MarkCell& b, int list);

// The letters after letter `at` of the stem can begin a syllable (testPrefixSyllable there).
bool syllableFollows(RuleProgram& p, const Stem& s, std::size_t at);

// Hands the letters from morphStartMark to letter `prefixEnd` of the stem to the prefix rule set (set 7)
// with the prefix mode; the rule set moves morphStartMark behind the prefix when it takes it.
int handPrefixOver(RuleProgram& p, const Stem& s, std::size_t prefixEnd, std::int16_t mode);

}  // namespace miravel::tts::words
