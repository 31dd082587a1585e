// How the stress rules read and rewrite the chart: the current root's letters, the syllable tokens
// around a position inside the word, and one syllable token put in place of those between two nodes.
#pragma once

#include <initializer_list>
#include <string>

#include "phone_chart.h"

namespace miravel::tts::pron {

// The letters from a to b, lower case.
std::string lettersBetween(RuleProgram& p, SyncNode* a, SyncNode* b);
// The current root's letters (morphStartMark to morphEndMark), lower case.
std::string rootLetters(RuleProgram& p);
inline bool vowelLetter(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }
inline bool consonantLetter(char c) { return c >= 'a' && c <= 'z' && !vowelLetter(c) && c != 'y'; }

// The start of the syllable token that ends at n (over the empty stretches of the syllable stream); null
// when there is none or it begins left of wordStartMark.
SyncNode* syllableStartBefore(RuleProgram& p, SyncNode* n);
// The end of the syllable token that begins at n (or the first one after it); null when there is none.
SyncNode* syllableEndAfter(SyncNode* n);
// One syllable token with key `value` in place of the syllable tokens from a to b. False when the chart
// refuses (also for an empty span).
bool replaceSyllables(RuleProgram& p, SyncNode* a, SyncNode* b, int value);
// The key of the syllable token that begins at n (or the first one after it); -1 when there is none.
int syllableValueAt(RuleProgram& p, SyncNode* n);

}  // namespace miravel::tts::pron

namespace miravel::tts::pron {

// The letters from a to b are a key of the key list.
bool lettersInList(RuleProgram& p, SyncNode* a, SyncNode* b, int list);
// insertStressedSyllable between two nodes; false without them or when it fails.
bool insertStressedAt(RuleProgram& p, SyncNode* a, SyncNode* b, int value);
// stressSyllableFromEnd / stressSyllableFromEndAlt with plain numbers.
void stressFromEnd(RuleProgram& p, int value, int back);
void stressFromEndAlt(RuleProgram& p, int value, int back);

}  // namespace miravel::tts::pron

namespace miravel::tts::pron {

// The syllable tokens from s to t replaced by two, s..mid with `left` and mid..t with `right` (mid becomes a
// syllable boundary). False when the chart refuses.
bool splitSyllables(RuleProgram& p, SyncNode* s, SyncNode* mid, SyncNode* t, int left, int right);
// The node of the syllable stream at n's position (no phone or letter between them), null when n is no
// syllable boundary.
SyncNode* syllableBoundaryAt(RuleProgram& p, SyncNode* n);

}  // namespace miravel::tts::pron

namespace miravel::tts::pron {

// Up to `count` letters right after n / right before n, as written.
std::string lettersFrom(RuleProgram& p, SyncNode* n, int count);
std::string lettersUpTo(RuleProgram& p, SyncNode* n, int count);

}  // namespace miravel::tts::pron

namespace miravel::tts::pron {

// The phone token is `name` / one of `names`.
bool isPhone(RuleProgram& p, const TokenNode* t, std::int32_t name);
bool isOneOf(RuleProgram& p, const TokenNode* t, std::initializer_list<std::int32_t> names);
// The phone token that begins at n (over the empty stretches of the phone stream), null when none.
TokenNode* phoneAt(SyncNode* n);
// The phones `names` in place of those from a to b; false when the chart refuses.
bool writePhones(RuleProgram& p, SyncNode* a, SyncNode* b, std::initializer_list<std::int32_t> names);
// One phone in place of the token t (a new token with its name's default fields).
void rewritePhone(RuleProgram& p, TokenNode* t, std::int32_t name);

// Walks the phone tokens from `from` up to `to`: step(position, token) handles the token at a position and
// returns the position to go on from (null to stop); a position without a token goes on after the next one.
template <class Step>
void walkPhones(RuleProgram& p, SyncNode* from, SyncNode* to, Step&& step) {
  SyncNode* at = lastSyncRight(nodeAtOrAfter(from, kStreamPhone), kStreamPhone);
  SyncNode* limit = lastSyncRight(nodeAtOrAfter(to, kStreamPhone), kStreamPhone);
  while (at && limit && before(p, at, limit)) {
    TokenNode* t = tokenStartingAt(at, kStreamPhone);
    if (!t) {
      TokenNode* next = nextToken(at, kStreamPhone);
      if (!next) return;
      at = next->end;
      continue;
    }
    SyncNode* e = step(at, t);
    if (!e || noTokenStartsBetween(p, e, limit, kStreamPhone)) return;
    at = lastSyncRight(e, kStreamPhone);
  }
}

}  // namespace miravel::tts::pron
