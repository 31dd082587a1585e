// Reading the chart around a rule set's match.
#include "set_chart.h"

#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::sets {

namespace {

// Looks at the inp tokens beside a sync node, leaving the chart and the marks as they are. The
// helpers that walk return the node they reached, so a caller can feed one result into the next.
// The key tests take a bare key, while the letter tests take a token, because case may also sit in
// its letcase field.
constexpr int kUpper = names::value<"inp", "letcase", "upper">;

}  // namespace

int keyRight(RuleProgram& p, SyncNode* n) { return chart::keyOrZero(p, tokenRight(n, kStreamInp)); }
int keyLeft(RuleProgram& p, SyncNode* n) { return chart::keyOrZero(p, tokenLeft(n, kStreamInp)); }

SyncNode* stepRight(SyncNode* n) {
  TokenNode* t = tokenRight(n, kStreamInp);
  return t ? t->end : nullptr;
}

SyncNode* stepLeft(SyncNode* n) {
  TokenNode* t = tokenLeft(n, kStreamInp);
  return t ? t->start : nullptr;
}

// Two ranges joined, so the test does not need A to Z to lie in alphabetical key order.
bool isUpperKey(int k) { return (k >= key('A') && k <= key('U')) || (k >= key('B') && k <= key('Z')); }
bool isLowerKey(int k) { return (k >= key('a') && k <= key('u')) || (k >= key('b') && k <= key('z')); }
bool isDigitKey(int k) { return k >= key('0') && k <= key('9'); }
bool isLetterKey(int k) { return isUpperKey(k) || isLowerKey(k); }

// A token with key a and letcase upper counts as upper here and fails isLowerLetter.
bool isUpperLetter(RuleProgram& p, const TokenNode* t) {
  int k = chart::keyOrZero(p, t);
  return isUpperKey(k) || (isLowerKey(k) && chart::fieldOrZero(p, t, kInpLetcase) == kUpper);
}

bool isLowerLetter(RuleProgram& p, const TokenNode* t) {
  return isLowerKey(chart::keyOrZero(p, t)) && chart::fieldOrZero(p, t, kInpLetcase) != kUpper;
}

// An empty text matches at once and gives back n itself.
SyncNode* matchRight(RuleProgram& p, SyncNode* n, std::string_view text) {
  for (char c : text) {
    TokenNode* t = tokenRight(n, kStreamInp);
    if (!t || chart::keyOrZero(p, t) != key(c)) return nullptr;
    n = t->end;
  }
  return n;
}

SyncNode* matchLeft(RuleProgram& p, SyncNode* n, std::string_view text) {
  // Compares from the last character back: for un, the n must stand right before the node, then
  // the u.
  for (auto it = text.rbegin(); it != text.rend(); ++it) {
    TokenNode* t = tokenLeft(n, kStreamInp);
    if (!t || chart::keyOrZero(p, t) != key(*it)) return nullptr;
    n = t->start;
  }
  return n;
}

SyncNode* skipBlanks(RuleProgram& p, SyncNode* n, int* blanks) {
  int count = 0;
  while (n && keyRight(p, n) == key(' ')) {
    n = stepRight(n);
    ++count;
  }
  if (blanks) *blanks = count;
  return n;
}

SyncNode* skipPeriodAndBlanks(RuleProgram& p, SyncNode* n, bool needBlank) {
  if (keyRight(p, n) == key('.')) n = stepRight(n);
  int blanks = 0;
  n = skipBlanks(p, n, &blanks);
  // With needBlank, a period without a blank after it gives null; otherwise the result is the node
  // after the period.
  return needBlank && blanks == 0 ? nullptr : n;
}

std::string lettersRight(RuleProgram& p, SyncNode* n, SyncNode** end) {
  std::string out;
  const StreamDesc& inp = p.stream(kStreamInp);
  while (TokenNode* t = tokenRight(n, kStreamInp)) {
    int k = chart::keyOrZero(p, t);
    if (!isLetterKey(k)) break;
    // Takes the key's name, so a capital stored as a lower-case key comes out in lower case.
    out += inp.fields[0].valueNames[k];
    n = t->end;
  }
  if (end) *end = n;
  return out;
}

TokenNode* wordBefore(SyncNode* n) { return tokenLeft(n, kStreamWord); }
TokenNode* wordAfter(SyncNode* n) { return tokenRight(n, kStreamWord); }

}  // namespace miravel::tts::sets
