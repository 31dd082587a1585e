// Reading stems and morph tokens from the chart, and inserting morph tokens through the span primitives.
#include "stems.h"

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/wordclass/prefix_module.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::words {
namespace {

constexpr std::int32_t kUpper = names::value<"inp", "letcase", "upper">;
constexpr std::int32_t kLower = names::value<"inp", "letcase", "lower">;
constexpr std::int32_t kLetter = names::value<"inp", "character_type", "letter">;
constexpr std::int32_t kCon = names::value<"inp", "letter_type", "con">;
constexpr std::int32_t kVow = names::value<"inp", "letter_type", "vow">;
constexpr std::int32_t kGlid = names::value<"inp", "letter_type", "glid">;

// Several sync nodes can lie between two characters. This goes right to the node where the next
// character starts, or to the end of the chain; n must not be null.
SyncNode* placeEnd(SyncNode* n) {
  while (n->chainNext && !tokenStartingAt(n, kStreamInp)) n = n->chainNext;
  return n;
}

}  // namespace

// Goes left to the node where the previous character ends, or to the start of the chain. Together
// with placeEnd it lets any node of an empty stretch stand for the whole stretch.
SyncNode* placeStart(SyncNode* n) {
  while (n->chainPrev && !tokenEndingAt(n, kStreamInp)) n = n->chainPrev;
  return n;
}

// Reads characters from `from` until `to`, the next morph boundary or the end of the chain,
// whichever comes first. A start or a given end without a position leaves the stem without
// letters.
Stem::Stem(RuleProgram& p, const MarkCell& from, const MarkCell* to, bool acrossMorphs) : p_(p) {
  start_ = markNode(p, from);
  SyncNode* limit = to ? markNode(p, *to) : nullptr;
  if (!start_ || (to && !limit)) return;
  const StreamDesc& inp = p.stream(kStreamInp);
  SyncNode* at = start_;
  while (at) {
    // Tested before the morph boundary, so a limit that lies on a boundary counts as reached.
    if (at == limit) {
      complete_ = true;
      return;
    }
    // The check for letters lets the boundary at the stem's own start pass. A stem cut off here is
    // complete if no further character starts before the limit.
    if (!acrossMorphs && !letters_.empty() && at->takesPart(kStreamMorph)) {
      complete_ = !limit || chart::noTokenStartsOnChainBetween(at, limit, kStreamInp);
      return;
    }
    TokenNode* t = tokenStartingAt(at, kStreamInp);
    if (!t) {
      at = at->chainNext;
      continue;
    }
    std::int32_t key = fieldGet(inp, 0, t->record);
    // Keys count from 1, the table from 0. A key outside the table still adds a zero character,
    // which keeps text_ and letters_ the same length so one index serves both.
    unsigned char c = key > 0 && key <= 206 ? keys::kInpCodes[key - 1] : 0;
    letters_.push_back({fieldGet(inp, kInpLetterType, t->record), fieldGet(inp, kInpCharType, t->record) == kLetter,
                        fieldGet(inp, kInpLetcase, t->record), at, t->end});
    text_ += static_cast<char>(c);
    at = t->end;
  }
  // The chain ended without meeting the limit, so the stem is complete only if none was asked for.
  complete_ = !limit;
}

bool Stem::startsWith(std::string_view s, std::size_t at) const {
  // The bound is checked first because substr throws when at is past the end.
  return at <= text_.size() && std::string_view(text_).substr(at).starts_with(s);
}

bool Stem::endsWith(std::string_view s) const { return std::string_view(text_).ends_with(s); }

// This and the tests below answer false past the last letter, so callers such as consonantRun can
// look ahead without checking the size.
bool Stem::isConsonant(std::size_t i) const { return i < size() && letters_[i].type == kCon; }
bool Stem::isVowel(std::size_t i) const { return i < size() && letters_[i].type == kVow; }
bool Stem::isVowelOrGlide(std::size_t i) const { return isVowel(i) || (i < size() && letters_[i].type == kGlid); }
bool Stem::isLetter(std::size_t i) const { return i < size() && letters_[i].letter; }
bool Stem::isUpper(std::size_t i) const { return i < size() && letters_[i].letcase == kUpper; }
bool Stem::isLower(std::size_t i) const { return i < size() && letters_[i].letcase == kLower; }

std::size_t Stem::consonantRun(std::size_t i) const {
  std::size_t n = 0;
  while (isConsonant(i + n)) ++n;
  return n;
}

// Index size() gives the end of the last letter, so mark(i) and mark(j) enclose letters i up to
// but not including j. An empty stem gives its start.
SyncNode* Stem::node(std::size_t i) const {
  if (i < size()) return letters_[i].start;
  return letters_.empty() ? start_ : letters_.back().end;
}

MarkCell Stem::mark(std::size_t i) const { return chart::markAt(p_, node(i)); }

bool Stem::inList(std::size_t i, std::size_t j, int list) const {
  return i < j && j <= size() && spanIsKey(p_, mark(i), mark(j), list);
}

// Returns the end index of a key that starts at letter i, or npos. With 5 letters, i 0 and minEnd
// 2, the ends tried are 5, 4, 3, 2 when longestFirst is set and 2, 3, 4, 5 when not.
std::size_t Stem::findKey(std::size_t i, std::size_t minEnd, int list, bool longestFirst) const {
  if (minEnd > size()) return npos;
  if (longestFirst) {
    // The test e > i also stops the unsigned countdown before it could pass zero when minEnd is 0.
    for (std::size_t e = size(); e >= minEnd && e > i; --e)
      if (inList(i, e, list)) return e;
  } else {
    for (std::size_t e = minEnd; e <= size(); ++e)
      if (inList(i, e, list)) return e;
  }
  return npos;
}

// Places match when no character starts between them, not by being the same node. The loop
// includes size(), so the place behind the last letter is found too.
std::size_t Stem::indexOf(SyncNode* n) const {
  for (std::size_t i = 0; i <= size(); ++i)
    if (chart::noTokenStartsOnChainBetween(node(i), n, kStreamInp)) return i;
  return npos;
}

// Backs up to the start of the empty stretch, then looks right for a morph token and gives up at
// the first character that starts without one. The morph is asked first because both can start at
// the same node.
TokenNode* morphStartingAt(SyncNode* n) {
  for (SyncNode* at = n ? placeStart(n) : nullptr; at; at = at->chainNext) {
    if (TokenNode* t = tokenStartingAt(at, kStreamMorph)) return t;
    if (tokenStartingAt(at, kStreamInp)) return nullptr;
  }
  return nullptr;
}

TokenNode* morphEndingAt(SyncNode* n) {
  for (SyncNode* at = n ? placeEnd(n) : nullptr; at; at = at->chainPrev) {
    if (TokenNode* t = tokenEndingAt(at, kStreamMorph)) return t;
    if (tokenEndingAt(at, kStreamInp)) return nullptr;
  }
  return nullptr;
}

// Gives 0 on success and 1 if the token could not be inserted. A negative phonesAssigned leaves
// that field unset; otherwise the result is that of setting it.
int insertMorph(RuleProgram& p, const MarkCell& a, const MarkCell& b, std::int32_t key, std::int32_t phonesAssigned) {
  ShortCell k(static_cast<std::int16_t>(key));
  setSpan(p, a, b);
  if (insertValueToken(p, kStreamMorph, k, 0) != 0) return 1;
  return phonesAssigned < 0 ? 0 : setMorphField(p, a, b, kPhonesAssigned, phonesAssigned);
}

int setMorphField(RuleProgram& p, const MarkCell& a, const MarkCell& b, int field, std::int32_t value) {
  return spanSetEnumField(p, kStreamMorph, field, value, a, b);
}

bool spanIsKey(RuleProgram& p, const MarkCell& a, const MarkCell& b, int list) {
  if (!markNode(p, a) || !markNode(p, b)) return false;
  MarkCell from = a, to = b;
  // spanInKeyList answers 0 for a match, which is turned into the procedure codes here and into a
  // bool outside.
  return runProcedure(p, [&](RuleFrame&) {
           return spanInKeyList(p, kStreamInp, from, to, list) == 0 ? kProcSuccess : kProcFailure;
         }) == kProcSuccess;
}

bool syllableFollows(RuleProgram& p, const Stem& s, std::size_t at) {
  MarkCell m = s.mark(at);
  return testPrefixSyllable(p, m) == kProcSuccess;
}

// The span handed over begins at morphStartMark, not at the start of s, so s must have been read
// from that mark for prefixEnd to fit. Unlike the short-prefix handover, the rule set's answer is
// passed back.
int handPrefixOver(RuleProgram& p, const Stem& s, std::size_t prefixEnd, std::int16_t mode) {
  MarkCell end = s.mark(prefixEnd);
  ShortCell m(mode);
  return exceptions::prefixRuleSet(p, p.morphStartMark, end, m);
}

}  // namespace miravel::tts::words
