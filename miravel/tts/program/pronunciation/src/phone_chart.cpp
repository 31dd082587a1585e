// Reading phones, words and positions from the chart, and editing tokens the rules have found.
#include "phone_chart.h"

#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::pron {

// Gives the pronunciation rules their basic view of the chart: neighbouring tokens, node order,
// characters, adjacent words and small token edits. Searches first move to the nearest node on the
// wanted stream, since a chart node need not take part in all of them. Finding nothing is reported
// as null, zero, false or an empty list, which lets callers chain these lookups with simple tests.
TokenNode* nextToken(SyncNode* n, int s) { return chart::tokenRight(nodeAtOrAfter(n, s), s); }

TokenNode* previousToken(SyncNode* n, int s) { return chart::tokenLeft(nodeAtOrBefore(n, s), s); }

bool before(RuleProgram& p, const SyncNode* a, const SyncNode* b) { return chartPrecedes(p, a, b); }

bool atOrBefore(RuleProgram& p, const SyncNode* a, const SyncNode* b) {
  return a && b && (a == b || chartPrecedes(p, a, b));
}

std::vector<TokenNode*> tokensFrom(RuleProgram& p, SyncNode* from, SyncNode* to, int s) {
  // Null ends or a range that does not run forward give an empty list, so callers can loop without
  // checking first.
  if (!from || !to || !before(p, from, to)) return {};
  return chart::tokensStartingFrom(from, to, s);
}

bool streamNodeBetween(RuleProgram& p, SyncNode* a, SyncNode* b, int s) {
  if (!atOrBefore(p, a, b)) return false;
  for (SyncNode* m = a;; m = m->chainNext) {
    if (!m) return false;
    // The stream is tested before the end of the range, which is how b itself is included.
    if (m->takesPart(s)) return true;
    if (m == b) return false;
  }
}

unsigned char characterOf(const RuleProgram& p, const TokenNode* t) {
  std::int32_t k = t ? keyOf(p, t) : 0;
  // Keys count from 1, so key 1 reads entry 0 and key 206 reads entry 205. The range check must
  // come before the table access.
  return k > 0 && k <= 206 ? keys::kInpCodes[k - 1] : 0;
}

TokenNode* nextWordInPhrase(SyncNode* end) {
  for (SyncNode* m = end; m; m = m->chainNext) {
    // The phrase boundary is tested before the word at the same node, so a word that opens a new
    // phrase is not returned.
    if (m->takesPart(kStreamIntonPhr)) return nullptr;
    if (TokenNode* w = tokenStartingAt(m, kStreamWord)) return w;
  }
  return nullptr;
}

TokenNode* previousWordInPhrase(SyncNode* start) {
  for (SyncNode* m = start; m; m = m->chainPrev) {
    if (m->takesPart(kStreamIntonPhr)) return nullptr;
    if (TokenNode* w = tokenEndingAt(m, kStreamWord); w && m != start) return w;
  }
  return nullptr;
}

bool moduleEnabled(const RuleProgram& p) { return p.moduleSelector.value == p.module1.value; }

bool defaultVariant(const RuleProgram& p) { return p.pronunciationVariant.value == p.defaultVariant.value; }

void setTokenField(RuleProgram& p, TokenNode* t, int field, std::int32_t value) {
  fieldSet(p.stream(t->stream), field, t->record, value);
}

TokenNode* replacePhone(RuleProgram& p, TokenNode* t, const std::uint8_t* keys, int count) {
  // The start node is saved first because the old token is being replaced. Callers must go on with
  // the returned token, not with t.
  SyncNode* start = t->start;
  setSpanFromMarks(p, markAt(p, start), markAt(p, t->end));
  if (replaceKeys(p, kStreamPhone, count, keys, 0) != 0) return nullptr;
  return tokenStartingAt(start, kStreamPhone);
}

}  // namespace miravel::tts::pron
