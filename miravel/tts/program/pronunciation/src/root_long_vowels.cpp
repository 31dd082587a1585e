// Long vowels in roots: yod before u and its merges, Y for stressed i and final y.
#include "miravel/tts/program/pronunciation/root_long_vowels.h"

#include <initializer_list>
#include <string>
#include <vector>

#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

// Rewrites the phones under the letters u, i and y of a root once its syllables carry stress
// values. adjustRootLongVowels goes through the root's letters from left to right and hands each
// u, i or y to its own rule, which checks letters, neighbouring phones and syllable stress before
// it writes anything. A rule reports failure when it leaves the letter alone. Stress has to be
// placed beforehand, since the rules read it from phones and syllables, and the driver puts the
// phone stress back after a rewrite.
SyncNode* rootStart(RuleProgram& p) { return markNode(p, p.morphStartMark); }
SyncNode* rootEnd(RuleProgram& p) { return markNode(p, p.morphEndMark); }
char letterBefore(RuleProgram& p, SyncNode* n, int back = 1) {
  // Fewer than `back` letters to the left give '\0'. With "abs" before n and back = 2, lettersUpTo
  // returns "bs" and the result is 'b'. The search does not stop at the root's start.
  const std::string s = lettersUpTo(p, n, back);
  return static_cast<int>(s.size()) == back ? static_cast<char>(s[0] | 0x20) : '\0';
}
// An empty string counts as all consonants, so the callers treat a vowel at the very start of the
// root like one after consonants only.
bool allConsonantLetters(const std::string& s) {
  for (char c : s)
    if (!consonantLetter(static_cast<char>(c | 0x20))) return false;
  return true;
}

}  // namespace

int adjustRootLongVowels(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* end = rootEnd(p);
    std::vector<TokenNode*> letters = tokensFrom(p, rootStart(p), end, kStreamInp);
    for (TokenNode* letter : letters) {
      TokenNode* first = tokenStartingAt(lastSyncRight(letter->start, kStreamPhone), kStreamPhone);
      // The stress is read before any rule runs, because a rule may replace the phone that holds
      // it.
      const std::int32_t stress = first ? fieldOf(p, first, kPhoneStress) : 0;
      MarkCell a = markAt(p, letter->start), b = markAt(p, letter->end);
      const char c = static_cast<char>(characterOf(p, letter) | 0x20);
      const bool changed = (c == 'u' && insertYodBeforeU(p, a, b) == kProcSuccess) ||
                           (c == 'i' && lengthenLetterI(p, a, b) == kProcSuccess) ||
                           (c == 'y' && lengthenFinalY(p, a, b) == kProcSuccess);
      // Each phone now between the letter's marks gets the old stress, so when one u has become y
      // and u both carry it. A consonant merged to the left of the letter lies outside this span.
      if (changed && first)
        for (TokenNode* t : tokensFrom(p, markNode(p, a), markNode(p, b), kStreamPhone))
          setTokenField(p, t, kPhoneStress, stress);
    }
    return kProcSuccess;
  });
}

int insertYodBeforeU(RuleProgram& p, MarkCell& letterStart, MarkCell& letterEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* u0 = markNode(p, letterStart);
    SyncNode* u1 = markNode(p, letterEnd);
    TokenNode* u = phoneAt(u0);
    if (p.syllableCount.value == 1 || !u1 || !isPhone(p, u, phone<"u">)) return kProcFailure;
    // In the default variant a u with no vowel letter before it in the root stays as it is, and so
    // does a u that opens the root.
    if (defaultVariant(p) && allConsonantLetters(lettersBetween(p, rootStart(p), u0))) return kProcFailure;
    const std::string after = lettersBetween(p, u1, rootEnd(p));
    if (after.size() == 1 && consonantLetter(after[0])) return kProcFailure;
    TokenNode* prev = previousToken(u0, kStreamPhone);
    TokenNode* next1 = nextToken(u->end, kStreamPhone);
    TokenNode* next2 = next1 ? nextToken(next1->end, kStreamPhone) : nullptr;
    // Between a consonant other than n and a cluster of two consonants the u stays plain.
    if (prev && isConsonant(p, prev) && !isPhone(p, prev, phone<"n">) && next1 && next2 && isConsonant(p, next1) &&
        isConsonant(p, next2))
      return kProcFailure;
    if (lettersUpTo(p, u0, 3) == "fuk") return kProcFailure;
    // The syllable of the u unstressed after a stressed one, or 2 after 1.
    SyncNode* s = nodeAtOrBefore(u0, kStreamSyllable);
    TokenNode* here = s ? tokenStartingAt(lastSyncRight(s, kStreamSyllable), kStreamSyllable) : nullptr;
    TokenNode* before = s ? previousToken(s, kStreamSyllable) : nullptr;
    const int v = here ? keyOf(p, here) : -1;
    const int b = before ? keyOf(p, before) : -1;
    // A missing syllable before gives b = -1, which passes as non-zero, while a missing syllable
    // here gives v = -1 and fails. The pairs 1-0, 2-0 and 1-2 pass; 0-0 and 2-1 do not.
    if (!((b != 0 && v == 0) || (b == 1 && v == 2))) return kProcFailure;
    const char l1 = letterBefore(p, u0);
    TokenNode* beforePrev = prev ? previousToken(prev->start, kStreamPhone) : nullptr;
    // These phones can take a y after them. For l and n that holds only when no consonant stands
    // before them, so a cluster ending in l or n is left out.
    const bool glideable =
        prev && (isOneOf(p, prev,
                         {phone<"b">, phone<"p">, phone<"d">, phone<"t">, phone<"F">, phone<"?">, phone<"k">,
                          phone<"g">, phone<"f">, phone<"v">, phone<"m">}) ||
                 (isOneOf(p, prev, {phone<"l">, phone<"n">}) && !(beforePrev && isConsonant(p, beforePrev))));
    // The u must not end the morph (a final "e" after it is allowed: then it does not).
    if (glideable && !after.empty()) {
      SyncNode* c0 = prev->start;
      // The letter decides here, not the phone: the consonant before the u is replaced by the
      // merged sound, and the u itself stays untouched.
      if (l1 == 't') return writePhones(p, c0, u0, {phone<"C">}) ? kProcSuccess : kProcFailure;
      if (l1 == 'd') return writePhones(p, c0, u0, {phone<"J">}) ? kProcSuccess : kProcFailure;
      if ((defaultVariant(p) && isPhone(p, prev, phone<"l">)) || isPhone(p, prev, phone<"n">)) {
        // The l or n closes the syllable before; the u's syllable starts with y.
        const std::int32_t liquid = keyOf(p, prev);
        if (!before || !here || !writePhones(p, c0, u0, {liquid, phone<"y">})) return kProcFailure;
        TokenNode* moved = tokenStartingAt(lastSyncRight(c0, kStreamPhone), kStreamPhone);
        // The syllable boundary moves from before the consonant to after it, and both stress
        // values are kept. With b = 1 and v = 0, the 1 now runs through the l or n and the 0
        // begins at the y.
        SyncNode* from = before->start;
        SyncNode* to = here->end;
        if (moved && noTokenStartsBetween(p, c0, s, kStreamPhone)) splitSyllables(p, from, moved->end, to, b, v);
        return kProcSuccess;
      }
      return writePhones(p, u0, u1, {phone<"y">, phone<"u">}) ? kProcSuccess : kProcFailure;
    }
    // For "ure" after a single s, e3 steps over the r and the e. The merge needs a morph boundary
    // right there, so a longer morph that merely contains "ure" is not changed.
    if (l1 == 's' && letterBefore(p, u0, 2) != 's' && lettersFrom(p, u0, 3) == "ure" && prev) {
      SyncNode* e3 = u1;
      for (int i = 0; i < 2; ++i)
        if (TokenNode* t = nextToken(e3, kStreamInp)) e3 = t->end;
      SyncNode* m = nodeAtOrAfter(e3, kStreamMorph);
      if (m && noTokenStartsBetween(p, e3, m, kStreamInp))
        return writePhones(p, prev->start, u0, {phone<"Z">}) ? kProcSuccess : kProcFailure;
    }
    const std::string next = lettersFrom(p, u1, 1);
    // A root that ends in u gets here because `after` is empty. lettersFrom reads on past the
    // root's end, so the first letter of a following morph can satisfy this test.
    if (l1 == 't' && prev && (next == "r" || next == "l" || next == "n" || next == "a") && v == 0)
      return writePhones(p, prev->start, u0, {phone<"C">}) ? kProcSuccess : kProcFailure;
    return kProcFailure;
  });
}

int lengthenLetterI(RuleProgram& p, MarkCell& letterStart, MarkCell& letterEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* i0 = markNode(p, letterStart);
    SyncNode* i1 = markNode(p, letterEnd);
    TokenNode* v = phoneAt(i0);
    // The i must be a stressed vowel phone and the letter's only phone: a second phone starting
    // before i1 rules it out.
    if (p.syllableCount.value == 1 || !v || !i1 || fieldOf(p, v, kPhoneStress) == 0 || !isVowel(p, v) ||
        !noTokenStartsBetween(p, v->end, i1, kStreamPhone))
      return kProcFailure;
    const std::string head = lettersBetween(p, rootStart(p), i0);
    const std::string after = lettersBetween(p, i1, rootEnd(p));
    if (head.size() == 1 && consonantLetter(head[0]) && after.rfind("or", 0) == 0) return kProcFailure;
    // The letters of the root are of no other origin than the plain one.
    if (p.originClass.value != 0 && p.originClass.value != 1) return kProcFailure;
    TokenNode* next = nextToken(i1, kStreamPhone);
    SyncNode* we = markNode(p, p.wordEndMark);
    // A phone at or beyond the word's end does not count as following.
    if (next && we && atOrBefore(p, we, next->start)) next = nullptr;
    if (next && isVowel(p, next) && !isPhone(p, next, phone<"i">)) {
      const std::string around = lettersUpTo(p, i0, 1) + "i" + lettersFrom(p, i1, 1);
      const std::string root = head + "i" + after;
      bool onlyOneVowelAfter = allConsonantLetters(head) && after.size() == 1 && vowelLetter(after[0]);
      const std::string next2 = lettersFrom(p, i1, 2);
      // An exception here does not end the rule; control falls through to the test for a
      // root-initial i below.
      if (around != "pia" && root.rfind("lian", 0) != 0 && !onlyOneVowelAfter && next2 != "as" && next2 != "os") {
        const std::uint8_t key = static_cast<std::uint8_t>(phone<"Y">);
        replacePhone(p, v, &key, 1);
        return kProcSuccess;
      }
    }
    // A root that opens with i, a consonant letter and a vowel letter takes Y unless a listed
    // beginning follows the i. For "item", `after` is "tem", which matches none of them, so the
    // phone is rewritten; an `after` that starts with "ter" fails.
    if (head.empty() && after.size() >= 2 && consonantLetter(after[0]) && vowelLetter(after[1])) {
      for (const char* no : {"m", "n", "deo", "dio", "ter"})
        if (after.rfind(no, 0) == 0) return kProcFailure;
      const std::uint8_t key = static_cast<std::uint8_t>(phone<"Y">);
      replacePhone(p, v, &key, 1);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int lengthenFinalY(RuleProgram& p, MarkCell& letterStart, MarkCell& letterEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* y0 = markNode(p, letterStart);
    SyncNode* y1 = markNode(p, letterEnd);
    // The y has to be the root's last letter and follow a consonant letter.
    if (p.syllableCount.value == 1 || !y0 || !y1 || !noTokenStartsBetween(p, y1, rootEnd(p), kStreamInp) ||
        !consonantLetter(letterBefore(p, y0)))
      return kProcFailure;
    SyncNode* s = nodeAtOrBefore(y0, kStreamSyllable);
    TokenNode* here = s ? tokenStartingAt(lastSyncRight(s, kStreamSyllable), kStreamSyllable) : nullptr;
    TokenNode* before = s ? previousToken(s, kStreamSyllable) : nullptr;
    // Only a rise in stress onto the y counts: syllable values 0 then 1 or 2 give Y, while 1 then
    // 0 leaves the phone alone.
    if (!here || !before || keyOf(p, before) != 0 || keyOf(p, here) == 0) return kProcFailure;
    return writePhones(p, y0, y1, {phone<"Y">}) ? kProcSuccess : kProcFailure;
  });
}

}  // namespace miravel::tts
