// How the stress rules read and rewrite the chart.
#include "stress_chart.h"

#include "miravel/tts/program/pronunciation/stress_placement.h"

#include <cctype>
#include <vector>

#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::pron {

// Gives the stress and vowel rules a small set of calls for reading and changing letters,
// syllables and phones by node. The writing helpers turn nodes into marks or number cells, run the
// runtime primitives inside a procedure where a span is needed, and mostly report the outcome as a
// bool. The reading helpers answer a missing node with an empty string, a null pointer or -1.
// Letters taken between two nodes come back in lower case, while those counted off from one node
// keep the case they have in the chart.
std::string lettersBetween(RuleProgram& p, SyncNode* a, SyncNode* b) {
  if (!a || !b) return {};
  std::string s = inpLetters(p, a, b);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string rootLetters(RuleProgram& p) {
  return lettersBetween(p, markNode(p, p.morphStartMark), markNode(p, p.morphEndMark));
}

SyncNode* syllableStartBefore(RuleProgram& p, SyncNode* n) {
  TokenNode* t = n ? previousToken(n, kStreamSyllable) : nullptr;
  SyncNode* wordStart = markNode(p, p.wordStartMark);
  // A syllable that starts before the word does is refused, so a caller stepping backwards stops
  // at the word's first syllable.
  if (!t || (wordStart && before(p, t->start, wordStart))) return nullptr;
  return t->start;
}

SyncNode* syllableEndAfter(SyncNode* n) {
  TokenNode* t = n ? nextToken(n, kStreamSyllable) : nullptr;
  return t ? t->end : nullptr;
}

bool replaceSyllables(RuleProgram& p, SyncNode* a, SyncNode* b, int value) {
  // The span must run forwards and must not be empty; equal nodes are refused before anything is
  // written.
  if (!a || !b || !before(p, a, b)) return false;
  return runProcedure(p, [&](RuleFrame&) {
           setSpanFromMarks(p, markAt(p, a), markAt(p, b));
           ShortCell key(static_cast<std::int16_t>(value));
           return insertValueToken(p, kStreamSyllable, key, 0) == 0 ? kProcSuccess : kProcFailure;
         }) == kProcSuccess;
}

int syllableValueAt(RuleProgram& p, SyncNode* n) {
  TokenNode* t = n ? nextToken(n, kStreamSyllable) : nullptr;
  // The key of a syllable token is its stress value, so -1 for "no syllable" stays distinct from 0
  // for "unstressed".
  return t ? keyOf(p, t) : -1;
}

}  // namespace miravel::tts::pron

namespace miravel::tts::pron {

bool lettersInList(RuleProgram& p, SyncNode* a, SyncNode* b, int list) {
  if (!a || !b) return false;
  MarkCell ma = markAt(p, a), mb = markAt(p, b);
  return runProcedure(p, [&](RuleFrame&) {
           // spanInKeyList reports a match with 0, which becomes success here and true for the
           // caller.
           return spanInKeyList(p, kStreamInp, ma, mb, list) == 0 ? kProcSuccess : kProcFailure;
         }) == kProcSuccess;
}

}  // namespace miravel::tts::pron

namespace miravel::tts::pron {

bool insertStressedAt(RuleProgram& p, SyncNode* a, SyncNode* b, int value) {
  if (!a || !b) return false;
  MarkCell ma = markAt(p, a), mb = markAt(p, b);
  ShortCell v(static_cast<std::int16_t>(value));
  return insertStressedSyllable(p, ma, mb, v) == kProcSuccess;
}

void stressFromEnd(RuleProgram& p, int value, int back) {
  ShortCell k(static_cast<std::int16_t>(value)), n(static_cast<std::int16_t>(back));
  stressSyllableFromEnd(p, k, n);
}

void stressFromEndAlt(RuleProgram& p, int value, int back) {
  ShortCell k(static_cast<std::int16_t>(value)), n(static_cast<std::int16_t>(back));
  stressSyllableFromEndAlt(p, k, n);
}

}  // namespace miravel::tts::pron

namespace miravel::tts::pron {

bool splitSyllables(RuleProgram& p, SyncNode* s, SyncNode* mid, SyncNode* t, int left, int right) {
  // mid has to lie strictly inside the span, or one of the two new syllables would be empty.
  if (!s || !mid || !t || !before(p, s, mid) || !before(p, mid, t)) return false;
  const bool bound = runProcedure(p, [&](RuleFrame&) {
                       setSpanFromMarks(p, markAt(p, s), markAt(p, t));
                       // The order matters: the old syllables are cleared first, then mid is bound
                       // to the syllable stream so that it can serve as a boundary, and only then
                       // are the two parts written. With left = 1 and right = 0 the result is a 1
                       // from s to mid and a 0 from mid to t.
                       if (spanDelete(p, kStreamSyllable, markAt(p, s), markAt(p, t)) != 0) return kProcFailure;
                       setSpanStart(p, markAt(p, mid));
                       bindSpanStartToStream(p, kStreamSyllable);
                       return kProcSuccess;
                     }) == kProcSuccess;
  return bound && replaceSyllables(p, s, mid, left) && replaceSyllables(p, mid, t, right);
}

SyncNode* syllableBoundaryAt(RuleProgram& p, SyncNode* n) {
  SyncNode* b = nodeAtOrAfter(n, kStreamSyllable);
  // The boundary returned may be another node than n, further right, as long as no phone or letter
  // starts between them.
  if (!n || !b || !noTokenStartsBetween(p, n, b, kStreamPhone) || !noTokenStartsBetween(p, n, b, kStreamInp))
    return nullptr;
  return b;
}

}  // namespace miravel::tts::pron

namespace miravel::tts::pron {

// Returns fewer than count letters when the stream runs out, so callers that compare with a fixed
// string fail cleanly on a short rest. Root and word ends do not stop it.
std::string lettersFrom(RuleProgram& p, SyncNode* n, int count) {
  std::string out;
  for (TokenNode* t = n ? nextToken(n, kStreamInp) : nullptr; t && count-- > 0; t = nextToken(t->end, kStreamInp))
    out += static_cast<char>(characterOf(p, t));
  return out;
}

std::string lettersUpTo(RuleProgram& p, SyncNode* n, int count) {
  std::string out;
  for (TokenNode* t = n ? previousToken(n, kStreamInp) : nullptr; t && count-- > 0;
       t = previousToken(t->start, kStreamInp))
    out.insert(out.begin(), static_cast<char>(characterOf(p, t)));
  return out;
}

}  // namespace miravel::tts::pron

namespace miravel::tts::pron {

// A null token matches no phone, so callers may pass a missing neighbour directly.
bool isPhone(RuleProgram& p, const TokenNode* t, std::int32_t name) { return t && keyOf(p, t) == name; }

bool isOneOf(RuleProgram& p, const TokenNode* t, std::initializer_list<std::int32_t> names) {
  for (std::int32_t n : names)
    if (isPhone(p, t, n)) return true;
  return false;
}

TokenNode* phoneAt(SyncNode* n) { return n ? tokenStartingAt(lastSyncRight(n, kStreamPhone), kStreamPhone) : nullptr; }

// Replaces whatever phones lie between a and b with the named ones, and the counts may differ, as
// when one u becomes y and u. Look tokens of that span up again afterwards instead of using
// earlier pointers.
bool writePhones(RuleProgram& p, SyncNode* a, SyncNode* b, std::initializer_list<std::int32_t> names) {
  std::vector<std::uint8_t> keys;
  for (std::int32_t n : names) keys.push_back(static_cast<std::uint8_t>(n));
  return runProcedure(p, [&](RuleFrame&) {
           setSpanFromMarks(p, markAt(p, a), markAt(p, b));
           return replaceKeys(p, kStreamPhone, static_cast<int>(keys.size()), keys.data(), 0) == 0 ? kProcSuccess
                                                                                                   : kProcFailure;
         }) == kProcSuccess;
}

void rewritePhone(RuleProgram& p, TokenNode* t, std::int32_t name) {
  const std::uint8_t key = static_cast<std::uint8_t>(name);
  replacePhone(p, t, &key, 1);
}

}  // namespace miravel::tts::pron
