// Reading the text chart next to a position, and the small edits every text rule makes the same way.
#include "text_chart.h"

#include <string>

namespace miravel::tts::textchart {

// Keys are compared as they are, so capitals and small letters differ. On a mismatch *end is not
// written; an empty text matches at once and gives n itself.
bool textRight(const RuleProgram& p, SyncNode* n, const char* text, SyncNode** end) {
  for (const char* c = text; *c; ++c) {
    TokenNode* t = tokenRight(n, kStreamInp);
    if (!t || keyOf(p, t) != key(*c)) return false;
    n = t->end;
  }
  if (end) *end = n;
  return true;
}

// "mail" matches "mail" and "MAIL" but not "Mail". Characters outside a to z are the same in both
// tries.
bool textRightEitherCase(const RuleProgram& p, SyncNode* n, const char* lower, SyncNode** end) {
  if (textRight(p, n, lower, end)) return true;
  std::string upper(lower);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return textRight(p, n, upper.c_str(), end);
}

// Links between sync nodes are crossed without being counted. A result of 0 can mean that a and b
// are the same place or that b was not reached.
int tokensBetween(SyncNode* a, SyncNode* b, int s) {
  if (!a || !b || !a->takesPart(s)) return 0;
  int count = 0;
  for (SyncNode* n = a; n != b;) {
    ChartNode* link = n->fwd[s];
    if (!link) return 0;
    if (link->isSync) {
      n = asSync(link);
    } else {
      ++count;
      n = asToken(link)->end;
    }
  }
  return count;
}

SyncNode* overDigits(const RuleProgram& p, SyncNode* n, int* count) {
  int c = 0;
  for (TokenNode* t = tokenRight(n, kStreamInp); t && isDigitKey(keyOf(p, t)); t = tokenRight(n, kStreamInp)) {
    n = t->end;
    ++c;
  }
  if (count) *count = c;
  return n;
}

// More digits may follow: a count of 2 before "123" gives the node after the 2.
SyncNode* afterDigits(const RuleProgram& p, SyncNode* n, int count) {
  for (int i = 0; i < count; ++i) {
    TokenNode* t = tokenRight(n, kStreamInp);
    if (!t || !isDigitKey(keyOf(p, t))) return nullptr;
    n = t->end;
  }
  return n;
}

void replaceInp(RuleProgram& p, SyncNode* a, SyncNode* b, KeySeq keys) {
  MarkCell from = markAt(p, a), to = markAt(p, b);
  setSpan(p, from, to);
  replaceKeys(p, kStreamInp, keys.length, keys.data, 0);
}

void insertInp(RuleProgram& p, SyncNode* n, KeySeq typed) {
  MarkCell m = markAt(p, n);
  setSpanEnd(p, m);
  insertKeysAtEnd(p, kStreamInp, typed.length, typed.data, false);
}

void insertPausePlace(RuleProgram& p, const MarkCell& b, MarkCell& inner, MarkCell& outer) {
  static constexpr std::uint8_t kGapKey[] = {keys::kTypedBytes, kGap};
  // The second gap goes in before the first, at the node just stored in inner, which leaves the
  // order outer, gap, inner, gap, b.
  setSpanEnd(p, b);
  insertKeysAtEnd(p, kStreamInp, 2, kGapKey, false);
  storeSpanStart(p, inner);
  setSpanEnd(p, inner);
  insertKeysAtEnd(p, kStreamInp, 2, kGapKey, false);
  storeSpanStart(p, outer);
}

void bindInto(RuleProgram& p, const MarkCell& m, int s) {
  setSpanStart(p, m);
  bindSpanStartToStream(p, s);
}

SyncNode* freshNodeBefore(RuleProgram& p, SyncNode* n, int s) {
  MarkCell m;
  setMarkNode(p, m, n);
  setSpanEnd(p, m);
  // The list holds its leading marker and no key, so the insertion makes a node but no token; the
  // span start then stands on that node.
  static constexpr std::uint8_t kNothing[] = {keys::kTypedBytes};
  insertKeysAtEnd(p, s, 1, kNothing, false);
  return spanMarkNode(p, p.spanStart);
}

}  // namespace miravel::tts::textchart
