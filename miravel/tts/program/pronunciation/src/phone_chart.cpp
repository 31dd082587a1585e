// Reading phones, words and positions from the chart, and editing tokens the rules have found.
#include "phone_chart.h"

#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::pron {

TokenNode* nextToken(SyncNode* n, int s) { return chart::tokenRight(nodeAtOrAfter(n, s), s); }

TokenNode* previousToken(SyncNode* n, int s) { return chart::tokenLeft(nodeAtOrBefore(n, s), s); }

bool before(RuleProgram& p, const SyncNode* a, const SyncNode* b) { return chartPrecedes(p, a, b); }

bool atOrBefore(RuleProgram& p, const SyncNode* a, const SyncNode* b) {
  return a && b && (a == b || chartPrecedes(p, a, b));
}

bool samePosition(RuleProgram& p, SyncNode* a, SyncNode* b, int s) {
  if (!a || !b) return false;
  if (before(p, b, a)) std::swap(a, b);
  for (SyncNode* m = a; m != b; m = m->chainNext)
    if (!m || tokenStartingAt(m, s)) return false;
  return true;
}

std::vector<TokenNode*> tokensFrom(RuleProgram& p, SyncNode* from, SyncNode* to, int s) {
  if (!from || !to || !before(p, from, to)) return {};
  return chart::tokensStartingFrom(from, to, s);
}

bool streamNodeBetween(RuleProgram& p, SyncNode* a, SyncNode* b, int s) {
  if (!atOrBefore(p, a, b)) return false;
  for (SyncNode* m = a;; m = m->chainNext) {
    if (!m) return false;
    if (m->takesPart(s)) return true;
    if (m == b) return false;
  }
}

std::int32_t fieldOf(const RuleProgram& p, const TokenNode* t, int field) {
  return t ? fieldGet(p.stream(t->stream), field, t->record) : -1;
}

bool isVowel(const RuleProgram& p, const TokenNode* t) {
  return t && t->stream == kStreamPhone && fieldOf(p, t, kPhoneClass) == names::value<"phone", "class", "vow">;
}

bool isConsonant(const RuleProgram& p, const TokenNode* t) {
  return t && t->stream == kStreamPhone && fieldOf(p, t, kPhoneClass) == names::value<"phone", "class", "con">;
}

unsigned char characterOf(const RuleProgram& p, const TokenNode* t) {
  std::int32_t k = t ? keyOf(p, t) : 0;
  return k > 0 && k <= 206 ? keys::kInpCodes[k - 1] : 0;
}

TokenNode* wordAt(RuleProgram& p, SyncNode* n) {
  TokenNode* w = tokenStartingAt(nodeAtOrBefore(n, kStreamWord), kStreamWord);
  return w && before(p, n, w->end) ? w : nullptr;
}

TokenNode* nextWordInPhrase(SyncNode* end) {
  for (SyncNode* m = end; m; m = m->chainNext) {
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

MarkCell markAt(RuleProgram& p, SyncNode* n) {
  MarkCell m;
  setMarkNode(p, m, n);
  return m;
}

bool moduleEnabled(const RuleProgram& p) { return p.moduleSelector.value == p.module1.value; }

bool defaultVariant(const RuleProgram& p) { return p.pronunciationVariant.value == p.defaultVariant.value; }

void setTokenField(RuleProgram& p, TokenNode* t, int field, std::int32_t value) {
  fieldSet(p.stream(t->stream), field, t->record, value);
}

TokenNode* replacePhone(RuleProgram& p, TokenNode* t, const std::uint8_t* keys, int count) {
  SyncNode* start = t->start;
  setSpanFromMarks(p, markAt(p, start), markAt(p, t->end));
  if (replaceKeys(p, kStreamPhone, count, keys, 0) != 0) return nullptr;
  return tokenStartingAt(start, kStreamPhone);
}

}  // namespace miravel::tts::pron
