// Phrases as the phrase and question rules read them: words between positions, letters, boundaries.
#include "phrase_spans.h"

#include <cctype>
#include <utility>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts::words {
namespace {

TokenNode* inpAfter(SyncNode* n) { return chart::tokenStartingAt(n, kStreamInp); }

// An inton_phr node lies after `from` up to `to` (both excluded when they stand at the place of `from`).
bool boundaryBetween(SyncNode* from, SyncNode* to) {
  bool left = false;  // a letter has been passed since `from`
  for (SyncNode* x = from; x; x = x->chainNext) {
    // This test comes before the one for `to`, so a boundary on `to` itself counts once a letter
    // has been passed.
    if (x != from && left && x->takesPart(kStreamIntonPhr)) return true;
    if (x == to) return false;
    if (inpAfter(x)) left = true;
  }
  return false;
}

// The nearest node at or beyond `n` (in the direction) that takes part in the word stream.
SyncNode* onWordStream(SyncNode* n, bool forward) {
  return forward ? chart::nodeAtOrAfter(n, kStreamWord) : chart::nodeAtOrBefore(n, kStreamWord);
}

}  // namespace

// Two nodes with no letter between them are the same place, so the answer is then true in both
// orders. Otherwise `b` must be reachable forwards from `a`; a null node gives false.
bool atOrBefore(SyncNode* a, SyncNode* b) {
  if (!a || !b) return false;
  if (chart::noTokenStartsOnChainBetween(a, b, kStreamInp)) return true;
  for (SyncNode* n = a; n; n = n->chainNext)
    if (n == b) return true;
  return false;
}

bool sameWordPosition(SyncNode* a, SyncNode* b) {
  if (!a || !b) return false;
  // The walk below only goes forwards, so the earlier node has to come first.
  if (!atOrBefore(a, b)) std::swap(a, b);
  for (SyncNode* n = a; n; n = n->chainNext) {
    if (n == b) return true;
    // A forward link to something other than a sync node is a word starting here, which separates
    // the positions. A word starting at `b` does not, as `b` is met first.
    if (n->takesPart(kStreamWord) && n->fwd[kStreamWord] && !n->fwd[kStreamWord]->isSync) return false;
  }
  return false;
}

std::vector<Word> wordsBetween(RuleProgram& p, SyncNode* from, SyncNode* to) {
  std::vector<Word> out;
  if (!from || !to) return out;
  for (SyncNode* at = from;;) {
    TokenNode* t = wordBeside(onWordStream(at, true), true, false);
    // Only words that end by `to` are taken. The last test also stops at a word that starts at the
    // place of `to`, which atOrBefore alone would let through when no letters separate the two.
    if (!t || !atOrBefore(t->end, to) || chart::noTokenStartsOnChainBetween(t->start, to, kStreamInp)) break;
    out.emplace_back(p, t);
    at = t->end;
  }
  return out;
}

std::vector<Word> wordsBetween(RuleProgram& p, const MarkCell& from, const MarkCell& to) {
  return wordsBetween(p, markNode(p, from), markNode(p, to));
}

// With `inPhrase`, a boundary between `n` and the word gives an empty word; without it, the word
// is found across the break.
Word wordAfter(RuleProgram& p, SyncNode* n, bool inPhrase) {
  TokenNode* t = n ? wordBeside(onWordStream(n, true), true, false) : nullptr;
  if (!t || (inPhrase && boundaryBetween(n, t->start))) return {};
  return Word(p, t);
}

Word wordBefore(RuleProgram& p, SyncNode* n, bool inPhrase) {
  if (!n) return {};
  SyncNode* at = onWordStream(n, false);
  if (!at) return {};
  // Within the phrase: no boundary between the word and `n` either.
  if (inPhrase && at != n) {
    // Checks the nodes strictly between the word stream node and `n`; `n` follows separately.
    // Boundaries at `at` itself are left to wordBeside, which gets the same flag.
    for (SyncNode* x = at; x && x != n; x = x->chainNext)
      if (x != at && x->takesPart(kStreamIntonPhr)) return {};
    if (n->takesPart(kStreamIntonPhr)) return {};
  }
  return Word(p, wordBeside(at, false, inPhrase));
}

std::string lettersBetween(RuleProgram& p, SyncNode* from, SyncNode* to) {
  return from && to ? inpLetters(p, from, to) : std::string();
}

// Whole tokens are added until `count` is reached, so the result can be longer than `count`, or
// shorter where the chain ends.
std::string lettersFrom(RuleProgram& p, SyncNode* from, std::size_t count) {
  std::string out;
  for (SyncNode* n = from; n && out.size() < count; n = n->chainNext)
    if (TokenNode* t = inpAfter(n)) out += inpLetters(p, n, t->end);
  return out;
}

bool spellsWordsAt(RuleProgram& p, SyncNode* from, std::string_view text) {
  // One letter more than the text is asked for, to see what follows it. For "new york" that is
  // index 8: "new yorker" has an "e" there and fails, while "new york city" has a space and
  // matches.
  const std::string s = lettersFrom(p, from, text.size() + 1);
  if (s.compare(0, text.size(), text) != 0 || s.size() < text.size()) return false;
  if (s.size() == text.size()) return true;
  const unsigned char c = static_cast<unsigned char>(s[text.size()]);
  // An apostrophe continues the word, so "new york's" does not match "new york".
  return !std::isalnum(c) && c != '\'';
}

// `n` itself may be the boundary. The boundary test comes before the word test, so a node that
// carries a boundary and also starts a word still counts.
SyncNode* boundaryAfter(SyncNode* n) {
  for (SyncNode* at = n; at; at = at->chainNext) {
    if (at->takesPart(kStreamIntonPhr)) return at;
    if (at->takesPart(kStreamWord) && at->fwd[kStreamWord] && !at->fwd[kStreamWord]->isSync) return nullptr;
  }
  return nullptr;
}

bool spanInList(RuleProgram& p, SyncNode* a, SyncNode* b, int list) {
  // Null ends give false before any mark is made from them, so callers can pass the nodes of an
  // empty word.
  return a && b && words::spanIsKey(p, chart::markAt(p, a), chart::markAt(p, b), list);
}

bool lastPass(const RuleProgram& p) { return p.analysisPass.value == p.analysisPassCount.value; }

bool beginsWithAnyOf(const Word& w, std::initializer_list<std::string_view> starts) {
  for (std::string_view s : starts)
    if (w.beginsWith(s)) return true;
  return false;
}

}  // namespace miravel::tts::words
