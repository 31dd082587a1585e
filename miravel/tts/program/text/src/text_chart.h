// Reading the text chart next to a position without moving the rules' cursor, the inp keys and character
// classes the text rules compare with, and small edits every text rule makes the same way.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/key_pool.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/program.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::textchart {

// Runs a text rule in its frame. It keeps none of its assignments for undoing: a procedure's saved values
// are dropped when its frame is left anyway, and a caller's statement that keeps them would otherwise fill
// the backtrack stack over a long text.
template <class Body>
int textProcedure(RuleProgram& p, Body&& body) {
  return runProcedure(p, [&](RuleFrame& f) {
    setStatement(p, 1);
    return body(f);
  });
}

// --- inp keys by character ---------------------------------------------------------------------------
constexpr int key(char c) { return keys::inpKey(static_cast<unsigned char>(c)); }
constexpr int kSpace = key(' ');
constexpr int kPeriod = key('.');
constexpr int kComma = key(',');
constexpr int kColon = key(':');
constexpr int kSemicolon = key(';');
constexpr int kQuestion = key('?');
constexpr int kExclamation = key('!');
constexpr int kHyphen = key('-');
constexpr int kApostrophe = key('\'');
constexpr int kDoubleQuote = key('"');
constexpr int kOpenParen = key('(');
constexpr int kCloseParen = key(')');
constexpr int kOpenBracket = key('[');
constexpr int kCloseBracket = key(']');
constexpr int kOpenBrace = key('{');
constexpr int kCloseBrace = key('}');
constexpr int kSlash = key('/');
constexpr int kBackslash = key('\\');
constexpr int kCaret = key('^');
constexpr int kBacktick = key('`');  // key 76; the alphabet's second backtick is key 84
constexpr int kBacktickSecond = 84;
constexpr int kAcute = key('\xB4');
constexpr int kOpenQuote = key('\x93');   // the opening typographic double quote
constexpr int kCloseQuote = key('\x94');  // the closing typographic double quote
constexpr int kEllipsis = key('\x85');
constexpr int kSoftHyphen = key('\xAD');
constexpr int kEnDash = key('\x96');
constexpr int kEmDash = key('\x97');
constexpr int kGap = 0;
constexpr int kDigitZero = key('0');

// The value 0 .. 9 of a digit key, or -1.
constexpr int digitOf(int k) { return k >= kDigitZero && k <= kDigitZero + 9 ? k - kDigitZero : -1; }
constexpr bool isDigitKey(int k) { return digitOf(k) >= 0; }

constexpr int kLetter = names::value<"inp", "character_type", "letter">;
constexpr int kPunct = names::value<"inp", "character_type", "punct">;
constexpr int kUndefinedType = names::value<"inp", "character_type", "undefined">;
constexpr int kUpper = names::value<"inp", "letcase", "upper">;
constexpr int kLower = names::value<"inp", "letcase", "lower">;
constexpr int kVowel = names::value<"inp", "letter_type", "vow">;
constexpr int kGlide = names::value<"inp", "letter_type", "glid">;

// --- tokens next to a node ---------------------------------------------------------------------------
// n moved onto stream s: n itself when it is a node of s, else the nearest node of s on its left (right).
inline SyncNode* alignedLeft(RuleProgram& p, SyncNode* n, int s) {
  if (!n || n->takesPart(s)) return n;
  ChartNode* found = chartFindNodeInStream(p, kSearchLeft, true, n, s);
  return found && found->isSync ? asSync(found) : nullptr;
}
inline SyncNode* alignedRight(RuleProgram& p, SyncNode* n, int s) {
  if (!n || n->takesPart(s)) return n;
  ChartNode* found = chartFindNodeInStream(p, kSearchRight, true, n, s);
  return found && found->isSync ? asSync(found) : nullptr;
}

// The inp key of the token right (left) of a node; -1 where there is none.
inline int keyRight(const RuleProgram& p, SyncNode* n) { return keyOf(p, tokenRight(n, kStreamInp)); }
inline int keyLeft(const RuleProgram& p, SyncNode* n) { return keyOf(p, tokenLeft(n, kStreamInp)); }

inline bool oneOf(int k, std::initializer_list<int> keys) {
  for (int x : keys)
    if (k == x) return true;
  return false;
}

inline bool isType(const RuleProgram& p, const TokenNode* t, int type) {
  return t && t->stream == kStreamInp && fieldOf(p, t, kInpCharType) == type;
}
inline bool isLetter(const RuleProgram& p, const TokenNode* t) { return isType(p, t, kLetter); }
inline bool isPunct(const RuleProgram& p, const TokenNode* t) { return isType(p, t, kPunct); }
// A lower-case letter as the reader left it (its letcase is lower).
inline bool isLowerLetter(const RuleProgram& p, const TokenNode* t) {
  return isLetter(p, t) && fieldOf(p, t, kInpLetcase) == kLower;
}
inline bool isUpperLetter(const RuleProgram& p, const TokenNode* t) {
  return isLetter(p, t) && fieldOf(p, t, kInpLetcase) == kUpper;
}

// The module selector is one of the given module numbers (it is 1 whenever the program runs).
inline bool moduleIs(const RuleProgram& p, std::initializer_list<int> modules) {
  return oneOf(p.moduleSelector.value, modules);
}

// n is at b or beyond it in chart order.
inline bool reached(RuleProgram& p, SyncNode* n, SyncNode* b) { return !n || !b || n == b || chartFollows(p, n, b); }

// The word tokens whose start lies from a up to b (a and b nodes of the chart).
template <class Body>
void forEachWord(RuleProgram& p, SyncNode* a, SyncNode* b, Body&& body) {
  SyncNode* n = alignedRight(p, a, kStreamWord);
  while (n && !reached(p, n, b)) {
    TokenNode* w = tokenRight(n, kStreamWord);
    if (!w || reached(p, w->start, b)) return;
    if (!body(w)) return;
    n = w->end;
  }
}

// --- the templates of the next word and its voice ------------------------------------------------------
// A field of wordTemplate (klattTemplate); set, it is saved first while a statement keeps its assignments.
inline std::int32_t wordTemplateField(const RuleProgram& p, int f) {
  return fieldGet(p.stream(kStreamWord), f, p.wordTemplate.rec);
}
inline void setWordTemplateField(RuleProgram& p, int f, std::int32_t v) {
  if (p.cursorBlock->undo) ruleSaveValue(p, p.wordTemplate);
  fieldSet(p.stream(kStreamWord), f, p.wordTemplate.rec, v);
}
inline std::int32_t klattTemplateField(const RuleProgram& p, int f) {
  return fieldGet(p.stream(kStreamKlatt), f, p.klattTemplate.rec);
}
inline void setKlattTemplateField(RuleProgram& p, int f, std::int32_t v) {
  if (p.cursorBlock->undo) ruleSaveValue(p, p.klattTemplate);
  fieldSet(p.stream(kStreamKlatt), f, p.klattTemplate.rec, v);
}

// --- variables ---------------------------------------------------------------------------------------
inline void putShort(RuleProgram& p, ShortCell& v, std::int32_t n) { assignVariable(p, v, n); }

// The node after the inp token right of n (following the sync nodes before it); null at the end.
inline SyncNode* afterToken(SyncNode* n, int s = kStreamInp) {
  TokenNode* t = tokenRight(n, s);
  return t ? t->end : nullptr;
}
inline SyncNode* beforeToken(SyncNode* n, int s = kStreamInp) {
  TokenNode* t = tokenLeft(n, s);
  return t ? t->start : nullptr;
}

// The digit right of n (0 .. 9), or -1.
inline int digitRight(const RuleProgram& p, SyncNode* n) { return digitOf(keyRight(p, n)); }
inline int digitLeft(const RuleProgram& p, SyncNode* n) { return digitOf(keyLeft(p, n)); }

// The node after the run of digits right of n (n itself when none follows); *count their number.
SyncNode* overDigits(const RuleProgram& p, SyncNode* n, int* count = nullptr);
// The node after `count` digits right of n; null when fewer follow.
SyncNode* afterDigits(const RuleProgram& p, SyncNode* n, int count);

// The inp tokens a..b replaced by keys (a and b stay where they are).
void replaceInp(RuleProgram& p, SyncNode* a, SyncNode* b, KeySeq keys);
// Typed inp keys inserted just before n (n stays after them).
void insertInp(RuleProgram& p, SyncNode* n, KeySeq typed);

// The keys of the inp tokens right of n match `text` one after another; *end (when given) the node
// after the last of them.
bool textRight(const RuleProgram& p, SyncNode* n, const char* text, SyncNode** end = nullptr);

// textRight for a text written in lower case, or for the same text all in capitals.
bool textRightEitherCase(const RuleProgram& p, SyncNode* n, const char* lower, SyncNode** end = nullptr);

// The number of inp tokens from a to b along the inp stream (0 when b is not reached from a).
int tokensBetween(SyncNode* a, SyncNode* b, int s = kStreamInp);

// Two gap characters just before b, which give a pause phone a place of its own: `inner` receives the node
// between them (the second ends at b), `outer` the start of the first.
void insertPausePlace(RuleProgram& p, const MarkCell& b, MarkCell& inner, MarkCell& outer);

// Binds the node of m into stream s (a runtime error when it cannot be bound).
void bindInto(RuleProgram& p, const MarkCell& m, int s);

// A fresh empty stretch just before n on stream s: the new node, which then stands on s between what was
// before n and n (the rules' "empty span at n").
SyncNode* freshNodeBefore(RuleProgram& p, SyncNode* n, int s);

}  // namespace miravel::tts::textchart
