// The stress placement procedures the letter-syllable stage and its root rules share.
#include "miravel/tts/program/pronunciation/stress_placement.h"

#include <initializer_list>

#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_chart.h"

namespace miravel::tts {
namespace {

using namespace pron;

constexpr std::int32_t kReduced = names::value<"phone", "manner_of_artic", "red">;

// Steps shared by both placements from the end: the stressed syllable A..B found and given `value`, then
// the root's first syllable 1 when the stressed one is its second and the value is 2. False without a
// vowel in the root.
bool placeFromEnd(RuleProgram& p, int value, int back, SyncNode*& a, SyncNode*& b) {
  MarkCell from = p.morphEndMark, s, e;
  if (findVowelSyllable(p, from, s, e) != kProcSuccess) return false;
  a = markNode(p, s);
  b = markNode(p, e);
  // A count beyond the word's first syllable stops there.
  for (int i = 0; i < back; ++i) {
    SyncNode* left = syllableStartBefore(p, a);
    if (!left) break;
    b = a;
    a = left;
  }
  insertStressedAt(p, a, b, value);
  SyncNode* rootStart = markNode(p, p.morphStartMark);
  SyncNode* firstEnd = syllableEndAfter(rootStart);
  if (value == 2 && firstEnd && noTokenStartsBetween(p, firstEnd, a, kStreamSyllable))
    replaceSyllables(p, rootStart, a, 1);
  return true;
}

bool atRootStart(RuleProgram& p, SyncNode* a) {
  SyncNode* rootStart = markNode(p, p.morphStartMark);
  return rootStart && noTokenStartsBetween(p, a, rootStart, kStreamSyllable);
}

bool oneOf(std::int32_t key, std::initializer_list<std::int32_t> keys) {
  for (std::int32_t k : keys)
    if (k == key) return true;
  return false;
}

bool reduced(RuleProgram& p, const TokenNode* t) {
  return t && isVowel(p, t) && fieldOf(p, t, kPhoneManner) == kReduced;
}

}  // namespace

int insertStressedSyllable(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& value) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* a = markNode(p, start);
    SyncNode* b = markNode(p, end);
    const int given = value.value;
    const int v = p.primaryStressPlaced.value == 1 ? 2 : given;
    if (replaceSyllables(p, a, b, v) || (v != given && replaceSyllables(p, a, b, given))) return kProcSuccess;
    return kProcFailure;
  });
}

int stressSyllableFromEnd(RuleProgram& p, ShortCell& value, ShortCell& back) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode *a = nullptr, *b = nullptr;
    int k = value.value;
    if (!placeFromEnd(p, k, back.value, a, b)) return kProcSuccess;
    if (!atRootStart(p, a)) {
      // The firm value is 1 only while no main stress stands.
      if (k == 1) replaceSyllables(p, a, b, p.primaryStressPlaced.value == 0 ? 1 : 2);
      return kProcSuccess;
    }
    k = k == 1 ? 2 : 1;
    if (p.syllableCount.value - back.value <= 2) return kProcSuccess;
    SyncNode* d = syllableStartBefore(p, a);
    SyncNode* s = syllableStartBefore(p, d);
    if (!s) return kProcSuccess;
    MarkCell md = markAt(p, d);
    if (testHeavySyllable(p, md) != kProcSuccess) {
      d = s;
      s = syllableStartBefore(p, s);
    }
    insertStressedAt(p, s, d, k);
    return kProcSuccess;
  });
}

int stressSyllableFromEndAlt(RuleProgram& p, ShortCell& value, ShortCell& back) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode *a = nullptr, *b = nullptr;
    int k = value.value;
    if (!placeFromEnd(p, k, back.value, a, b)) return kProcSuccess;
    k = k == 1 ? 2 : 1;
    if (atRootStart(p, a)) return kProcSuccess;
    SyncNode* end = syllableStartBefore(p, a);
    insertStressedAt(p, syllableStartBefore(p, end), end, k);
    return kProcSuccess;
  });
}

int stressByPatternCode(RuleProgram& p, MarkCell&, ShortCell& code) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* s = markNode(p, p.morphStartMark);
    SyncNode* f = syllableEndAfter(s);
    SyncNode* g = syllableEndAfter(f);
    switch (code.value) {
      case 1: insertStressedAt(p, s, f, 1); break;
      case 2: insertStressedAt(p, f, g, 1); break;
      case 3:
        insertStressedAt(p, s, f, 1);
        replaceSyllables(p, f, g, 2);
        break;
      case 4:
        replaceSyllables(p, s, f, 2);
        insertStressedAt(p, f, g, 1);
        break;
      default: break;
    }
    return kProcSuccess;
  });
}

int demoteSyllable(RuleProgram& p, MarkCell& m) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* n = markNode(p, m);
    TokenNode* t = n ? nextToken(n, kStreamSyllable) : nullptr;
    if (!t || !noTokenStartsBetween(p, t->start, n, kStreamSyllable) || keyOf(p, t) == 1) return kProcFailure;
    setTokenField(p, t, 0, 0);
    return kProcSuccess;
  });
}

int testHeavySyllable(RuleProgram& p, MarkCell& boundary) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* m = markNode(p, boundary);
    if (!m) return kProcSuccess;
    TokenNode* before1 = m->takesPart(kStreamPhone) ? previousToken(m, kStreamPhone) : nullptr;
    TokenNode* before2 = before1 ? previousToken(before1->start, kStreamPhone) : nullptr;
    TokenNode* after1 = m->takesPart(kStreamPhone) ? nextToken(m, kStreamPhone) : nullptr;
    TokenNode* after2 = after1 ? nextToken(after1->end, kStreamPhone) : nullptr;
    auto is = [&](const TokenNode* t, std::int32_t name) { return t && keyOf(p, t) == name; };
    // 1. x r, then a consonant that ends its morph before "al".
    if (is(before1, phone<"r">) && is(before2, phone<"x">) && after1 && isConsonant(p, after1) &&
        after1->end->takesPart(kStreamMorph) && after1->end->takesPart(kStreamInp)) {
      SyncNode* e = after1->end;
      TokenNode* l1 = nextToken(e, kStreamInp);
      TokenNode* l2 = l1 ? nextToken(l1->end, kStreamInp) : nullptr;
      if (l1 && l2 && characterOf(p, l1) == 'a' && characterOf(p, l2) == 'l') return kProcSuccess;
    }
    // 2. The letters after M close the syllable when they are two different consonant letters, the second
    //    not l, r or h (a stop and a liquid, or ph, th, ch, begins the next syllable), not before y. A single
    //    consonant before a vowel (com.pa.ny, his.to.ry) and a doubled one leave it to the vowel rules.
    if (m->takesPart(kStreamInp)) {
      TokenNode* l1 = nextToken(m, kStreamInp);
      TokenNode* l2 = l1 ? nextToken(l1->end, kStreamInp) : nullptr;
      TokenNode* l3 = l2 ? nextToken(l2->end, kStreamInp) : nullptr;
      auto c = [&](TokenNode* t) { return t ? static_cast<char>(characterOf(p, t) | 0x20) : '\0'; };
      if (consonantLetter(c(l1)) && consonantLetter(c(l2)) && c(l2) != c(l1) && !oneOf(c(l2), {'l', 'r', 'h'}) &&
          c(l3) != 'y')
        return kProcSuccess;
    }
    if (!before1) return kProcSuccess;
    // 3. Short and reduced vowels, also before r; the long vowels that count as light.
    auto shortVowel = [&](const TokenNode* t) {
      return t && (oneOf(keyOf(p, t), {phone<"I">, phone<"U">, phone<"E">}) || reduced(p, t));
    };
    if (shortVowel(before1) || (is(before1, phone<"r">) && shortVowel(before2))) return kProcFailure;
    if (oneOf(keyOf(p, before1), {phone<"A">, phone<"H">, phone<"R">, phone<"i">, phone<"a">, phone<"a@">, phone<"u">}))
      return kProcFailure;
    // 4. and 5. Two vowels meet.
    if (isVowel(p, before1) && after1 && isVowel(p, after1)) return kProcFailure;
    if (isVowel(p, before1) && before2 && isVowel(p, before2)) return kProcFailure;
    // 6. o before r and a vowel.
    if (is(before1, phone<"o">) && is(after1, phone<"r">) && after2 && isVowel(p, after2)) return kProcFailure;
    return kProcSuccess;
  });
}

int testLetterRun(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const std::string s = rootLetters(p);
    for (const char* opening : {"ad",  "asc", "com", "con", "col", "cor", "em",  "en",  "ex",  "de",   "per",  "re",
                                "pre", "pro", "ob",  "il",  "in",  "im",  "dis", "div", "sub", "susp", "sust", "sur"})
      if (s.rfind(opening, 0) == 0) return kProcSuccess;
    for (const char* opening : {"a", "o", "su"}) {
      const std::size_t n = std::string(opening).size();
      if (s.rfind(opening, 0) == 0 && s.size() > n && consonantLetter(s[n]) && (s.size() == n + 1 || s[n + 1] != s[n]))
        return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressAntepenultWithSchwa(RuleProgram& p, MarkCell&, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* end = markNode(p, p.morphEndMark);
    TokenNode* last = end ? previousToken(end, kStreamPhone) : nullptr;
    TokenNode* t = last ? previousToken(last->start, kStreamPhone) : nullptr;
    if (!t || keyOf(p, t) != phone<"e">) return kProcFailure;
    const std::uint8_t schwa = static_cast<std::uint8_t>(phone<"X">);
    if (!replacePhone(p, t, &schwa, 1)) return kProcFailure;
    ShortCell one(1), two(2);
    return stressSyllableFromEndAlt(p, one, two);
  });
}

}  // namespace miravel::tts
