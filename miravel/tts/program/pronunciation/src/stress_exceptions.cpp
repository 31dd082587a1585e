// The root stress exceptions and special rules: re-, homographs, stress-pattern word lists, final stress,
// the secondary-final test and the initial secondary stress.
#include "miravel/tts/program/pronunciation/stress_exceptions.h"

#include <string_view>
#include <type_traits>
#include <vector>

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/pronunciation/phone_syllable_procedures.h"
#include "miravel/tts/program/pronunciation/root_ending_stress.h"
#include "miravel/tts/program/pronunciation/stress_placement.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/program/wordclass/services.h"
#include "stress_chart.h"
#include "stress_ending_table.h"

namespace miravel::tts {
namespace {

using namespace pron;

constexpr std::int32_t kReduced = names::value<"phone", "manner_of_artic", "red">;

// The root ends in one of the full final syllables: lon, tron, ale, ole, ule, yle, ade, ide, ode, ete,
// ite, ute, yte, ere, yre, ize, ove, orne, two consonant letters and ine, a consonant letter and eme, dome,
// drome, chrome, ague, ogue, or ai, au, ee, oi or oo and consonant letters. A final "ain" after a stressed
// syllable is said with a reduced vowel (certain, captain, mountain, villain): it is no full syllable.
bool endsInFullFinalSyllable(std::string_view root) {
  static constexpr std::string_view kEndings[] = {"lon", "tron", "ale",  "ole",   "ule",    "yle",  "ade", "ide",
                                                  "ode", "ete",  "ite",  "ute",   "yte",    "ere",  "yre", "ize",
                                                  "ove", "orne", "dome", "drome", "chrome", "ague", "ogue"};
  for (std::string_view e : kEndings)
    if (root.ends_with(e)) return true;
  const std::size_t n = root.size();
  if (root.ends_with("ine") && n >= 5 && consonantLetter(root[n - 4]) && consonantLetter(root[n - 5])) return true;
  if (root.ends_with("eme") && n >= 4 && consonantLetter(root[n - 4])) return true;
  std::size_t vowels = n;  // behind the last letter that is no consonant letter
  while (vowels > 0 && consonantLetter(root[vowels - 1])) --vowels;
  if (vowels == n || vowels < 2) return false;
  const std::string_view pair = root.substr(vowels - 2, 2);
  if (pair == "ai" && root.substr(vowels) == "n") return false;
  return pair == "ai" || pair == "au" || pair == "ee" || pair == "oi" || pair == "oo";
}

// The root's first two syllable ends from its start S.
struct RootSyllables {
  SyncNode* s;
  SyncNode* f;
  SyncNode* g;
};
RootSyllables rootSyllables(SyncNode* s) {
  SyncNode* f = syllableEndAfter(s);
  return {s, f, syllableEndAfter(f)};
}

void pattern(RuleProgram& p, int code) {
  MarkCell unused;
  ShortCell c(static_cast<std::int16_t>(code));
  stressByPatternCode(p, unused, c);
}

bool antepenultWithSchwa(RuleProgram& p) {
  MarkCell a, b;
  return stressAntepenultWithSchwa(p, a, b) == kProcSuccess;
}

// A homograph context test of the word classification on the current word; its use code.
using ContextTest = std::remove_reference_t<decltype(wordclass::testPrecedingVerb)>;
int evidence(RuleProgram& p, ContextTest& test) {
  assignVariable(p, p.homographEvidence, 0);
  MarkCell a = p.wordStartMark, b = p.wordEndMark;
  test(p, a, b);
  return p.homographEvidence.value;
}
// Several tests: each runs while the ones before it left 0; the last run decides.
int evidence(RuleProgram& p, std::initializer_list<ContextTest*> tests) {
  int code = 0;
  for (ContextTest* t : tests)
    if ((code = evidence(p, *t)) != 0) break;
  return code;
}

// The root's last phone replaced by s or z.
void lastPhoneBecomes(RuleProgram& p, std::int32_t name) {
  SyncNode* end = markNode(p, p.morphEndMark);
  TokenNode* last = end ? previousToken(end, kStreamPhone) : nullptr;
  const std::uint8_t key = static_cast<std::uint8_t>(name);
  if (last) replacePhone(p, last, &key, 1);
}

// The root's first syllable becomes one token with the value 1.
void firstSyllableOne(RuleProgram& p) {
  SyncNode* s = markNode(p, p.morphStartMark);
  replaceSyllables(p, s, syllableEndAfter(s), 1);
}

TokenNode* wordToken(RuleProgram& p) { return nextToken(markNode(p, p.wordStartMark), kStreamWord); }
std::int32_t categoryOf(RuleProgram& p, TokenNode* w) { return Word(p, w).field<"category">(); }
using chart::category;
std::string wordLetters(RuleProgram& p, const TokenNode* w) { return w ? lettersBetween(p, w->start, w->end) : ""; }

// The word passes the be-participle test of the word classification (a linking verb: seems, became).
bool linkingVerb(RuleProgram& p, const TokenNode* w) {
  MarkCell a = markAt(p, w->start), b = markAt(p, w->end);
  return wordclass::testBeParticiple(p, a, b) == kProcSuccess;
}

// The word's first letter is upper case.
bool capitalised(RuleProgram& p, const TokenNode* w) {
  TokenNode* first = w ? nextToken(w->start, kStreamInp) : nullptr;
  return first && fieldOf(p, first, chart::kInpLetcase) == names::value<"inp", "letcase", "upper">;
}

// The single-word homograph rules; false when the root is none of them.
bool singleWordRule(RuleProgram& p, const std::string& root) {
  auto& precedingVerb = wordclass::testPrecedingVerb;
  auto& nounUse = wordclass::testNounUse;
  auto& followingVerbOrNoun = wordclass::testFollowingVerbOrNoun;
  auto& neighbourClass = wordclass::testNeighbourWordClass;
  TokenNode* word = wordToken(p);
  TokenNode* before = word ? previousWordInPhrase(word->start) : nullptr;
  if (root == "torment") {
    pattern(p, evidence(p, precedingVerb) == 2 ? 4 : 3);
  } else if (root == "minute") {
    pattern(p, evidence(p, nounUse) == 3 ? 4 : 1);
  } else if (root == "invalid") {
    // Before a word of key list 243 the adjective (an invalid password), before one of key list 219
    // the noun's stress (an invalid child), after a linking verb the adjective (it seems invalid); then
    // the word's class and its use.
    TokenNode* after = word ? nextWordInPhrase(word->end) : nullptr;
    if (after && lettersInList(p, after->start, after->end, 243)) pattern(p, 4);
    else if (after && lettersInList(p, after->start, after->end, 219)) pattern(p, 1);
    else if (before && linkingVerb(p, before)) pattern(p, 4);
    else pattern(p, categoryOf(p, word) == category<"verb"> || evidence(p, nounUse) == 1 ? 1 : 4);
  } else if (root == "august") {
    // By its letter case: August, the month, on its first syllable; august, the adjective, on its second.
    pattern(p, capitalised(p, word) ? 1 : 2);
  } else if (root == "perfect") {
    pattern(p, evidence(p, followingVerbOrNoun) == 2 ? 2 : 1);
  } else if (root == "attribute") {
    if (evidence(p, precedingVerb) == 1) stressFromEndAlt(p, 2, 0);
    else firstSyllableOne(p);
  } else if (root == "refuse" || root == "misuse") {
    if (evidence(p, precedingVerb) == 1) {
      lastPhoneBecomes(p, phone<"s">);
      pattern(p, root == "refuse" ? 3 : 2);
    } else {
      pattern(p, 2);
    }
  } else if (root == "diffuse" || root == "effuse") {
    lastPhoneBecomes(p, evidence(p, followingVerbOrNoun) == 3 ? phone<"s"> : phone<"z">);
    pattern(p, 2);
  } else if (root == "suspect") {
    const int code = evidence(p, {&neighbourClass, &precedingVerb});
    pattern(p, code == 1 || code == 3 ? 3 : 2);
  } else if (root == "subject") {
    pattern(p, evidence(p, {&neighbourClass, &precedingVerb}) == 2 ? 2 : 1);
  } else if (root == "romance") {
    pattern(p, evidence(p, {&neighbourClass, &nounUse}) == 3 ? 3 : 2);
  } else if (root == "upset") {
    pattern(p, evidence(p, {&neighbourClass, &precedingVerb, &nounUse}) == 1 ? 3 : 2);
  } else if (root == "content") {
    // After "heart's" or "hearts'" the adjective's stress.
    const std::string b = wordLetters(p, before);
    if (b == "heart's" || b == "hearts'") {
      pattern(p, 2);
    } else {
      const int code = evidence(p, {&neighbourClass, &precedingVerb, &nounUse});
      pattern(p, code == 2 || code == 3 ? 2 : 3);
    }
  } else if (root == "complex" || root == "concrete") {
    SyncNode* s = markNode(p, p.morphStartMark);
    SyncNode* e = markNode(p, p.morphEndMark);
    const bool wholeWord = word && noTokenStartsBetween(p, s, word->start, kStreamMorph) &&
                           noTokenStartsBetween(p, e, word->end, kStreamMorph);
    if (!wholeWord) {
      pattern(p, evidence(p, nounUse) == 3 ? 2 : 3);
    } else {
      TokenNode* det =
          before && categoryOf(p, before) == category<"adv"> ? previousWordInPhrase(before->start) : before;
      if (!det || categoryOf(p, det) != category<"det">) det = before;
      TokenNode* after = word ? nextWordInPhrase(word->end) : nullptr;
      const bool determined = (det && (categoryOf(p, det) == category<"det"> || Word(p, det).is<"subcat", "poss">())) ||
                              (before && categoryOf(p, before) == category<"det">);
      if (determined ||
          (after && (categoryOf(p, after) == category<"noun"> || categoryOf(p, after) == category<"adj">)))
        pattern(p, 3);
      else pattern(p, evidence(p, nounUse) == 3 ? 2 : 3);
    }
  } else if (root == "separate") {
    if (evidence(p, followingVerbOrNoun) == 2) stressFromEndAlt(p, 2, 0);
    else pattern(p, 1);
  } else if (root == "allied") {
    pattern(p, categoryOf(p, word) == category<"adj"> || categoryOf(p, word) == category<"noun"> ? 3 : 2);
  } else if (root == "inside" || root == "outside") {
    // 3 for the adjective or noun, else 2.
    pattern(p, categoryOf(p, word) == category<"adj"> || categoryOf(p, word) == category<"noun"> ? 3 : 2);
  } else if (root == "overall") {
    stressFromEndAlt(p, 1, 0);
  } else {
    return false;
  }
  return true;
}

bool oneOfPhone(std::int32_t key) {
  for (std::int32_t k : {phone<"l">, phone<"r">, phone<"m">, phone<"s">, phone<"T">})
    if (k == key) return true;
  return false;
}

// A syllable boundary lies right at n: no token of `s` between n and the nearest syllable node after it.
bool boundaryAt(RuleProgram& p, SyncNode* n, int s) {
  SyncNode* b = nodeAtOrAfter(n, kStreamSyllable);
  return n && b && noTokenStartsBetween(p, n, b, s);
}

// The conditions under which a root whose first syllable is unstressed and whose second is not gets a
// secondary stress on its first syllable; `root` holds its letters from s.
bool initialSecondaryHolds(RuleProgram& p, SyncNode* s, const std::string& root) {
  SyncNode* e = markNode(p, p.morphEndMark);
  std::vector<TokenNode*> letters = tokensFrom(p, s, e, kStreamInp);
  auto boundaryAfterLetters = [&](std::size_t k) {
    return k > 0 && k <= letters.size() && boundaryAt(p, letters[k - 1]->end, kStreamInp);
  };
  auto at = [&](std::size_t k) { return k < root.size() ? root[k] : '\0'; };
  auto begins = [&](const char* w) { return root.rfind(w, 0) == 0; };
  // 1. Phones: A and l, n, m, z, p or k after the initial consonants, a boundary after it.
  std::vector<TokenNode*> phones = tokensFrom(p, s, e, kStreamPhone);
  std::size_t i = 0;
  while (i < phones.size() && isConsonant(p, phones[i])) ++i;
  if (i + 1 < phones.size() && keyOf(p, phones[i]) == phone<"A">) {
    const std::int32_t c = keyOf(p, phones[i + 1]);
    for (std::int32_t k : {phone<"l">, phone<"n">, phone<"m">, phone<"z">, phone<"p">, phone<"k">})
      if (c == k && boundaryAt(p, phones[i + 1]->end, kStreamPhone)) return true;
  }
  // 2. Letters after the initial consonants.
  std::size_t j = 0;
  while (j < root.size() && consonantLetter(root[j])) ++j;
  if (at(j) == 'a' && (at(j + 1) == 'u' || at(j + 1) == 'r' || at(j + 1) == 'l') && boundaryAfterLetters(j + 2))
    return true;
  if (vowelLetter(at(j)) && at(j + 1) == 'g' && boundaryAfterLetters(j + 2)) return true;
  // 3. "or", "on" at the start or after one consonant other than c.
  for (std::size_t k : {std::size_t{0}, std::size_t{1}}) {
    if (k == 1 && (!consonantLetter(at(0)) || at(0) == 'c')) continue;
    if (at(k) == 'o' && (at(k + 1) == 'r' || at(k + 1) == 'n') && boundaryAfterLetters(k + 2)) return true;
  }
  // 4.
  if (begins("trans") || begins("tech")) return true;
  // 5. Non-vowel letters, u or eu, then a consonant other than n, x, r before a vowel, or cr, br, tr, cl.
  std::size_t k = 0;
  while (k < root.size() && !vowelLetter(root[k])) ++k;
  if (k > 0) {
    std::size_t u = at(k) == 'u' ? k + 1 : (at(k) == 'e' && at(k + 1) == 'u' ? k + 2 : 0);
    if (u) {
      const char c = at(u), d = at(u + 1);
      if ((consonantLetter(c) && c != 'n' && c != 'x' && c != 'r' && vowelLetter(d)) ||
          ((c == 'c' || c == 'b' || c == 't') && d == 'r') || (c == 'c' && d == 'l'))
        return true;
    }
  }
  // 6. Consonants, a vowel, then x.
  if (j > 0 && vowelLetter(at(j)) && at(j + 1) == 'x') return true;
  // 7.
  if (p.rootSyllableCount.value == 4 && root.size() > 5) {
    const std::string tail = root.substr(root.size() - 5);
    const char c = root[root.size() - 6];
    if ((tail == "ivity" || tail == "ality") && consonantLetter(c) && c != 'r') return true;
  }
  // 8.
  return begins("cent") || begins("cens");
}

bool inList(RuleProgram& p, int list) {
  return lettersInList(p, markNode(p, p.morphStartMark), markNode(p, p.morphEndMark), list);
}

// "record" before a form of "be" and a word of key list 242 ("the record is high").
bool recordBeforeBeAndLevel(RuleProgram& p) {
  TokenNode* word = wordToken(p);
  TokenNode* next = word ? nextWordInPhrase(word->end) : nullptr;
  TokenNode* after = next ? nextWordInPhrase(next->end) : nullptr;
  if (!next || !after || categoryOf(p, next) != category<"aux"> || !Word(p, next).is<"subcat", "be">()) return false;
  return lettersInList(p, after->start, after->end, 242);
}

}  // namespace

int applyStressExceptions(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    if (p.rePrefixFlag.value == 1) {
      RootSyllables r = rootSyllables(markNode(p, rootStart));
      if (insertStressedAt(p, r.f, r.g, 1)) return kProcSuccess;
    }
    if (stressHomographs(p, rootStart, rootEnd) == kProcSuccess ||
        stressByWordList(p, rootStart, rootEnd) == kProcSuccess ||
        stressByWordPattern(p, rootStart, rootEnd) == kProcSuccess)
      return kProcSuccess;
    return kProcFailure;
  });
}

int stressByWordList(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* s = markNode(p, rootStart);
    SyncNode* e = markNode(p, rootEnd);
    RootSyllables r = rootSyllables(s);
    if (lettersInList(p, s, e, 423)) {
      insertStressedAt(p, r.f, r.g, 1);
    } else if (lettersInList(p, s, e, 424)) {
      replaceSyllables(p, s, r.f, 1);
      replaceSyllables(p, r.f, r.g, 1);
    } else if (lettersInList(p, s, e, 425)) {
      replaceSyllables(p, s, r.f, 1);
      replaceSyllables(p, r.g, nodeAtOrAfter(e, kStreamSyllable), 1);
    } else if (lettersInList(p, s, e, 426)) {
      replaceSyllables(p, s, r.f, 1);
      replaceSyllables(p, r.f, r.g, 2);
    } else if (lettersInList(p, s, e, 427)) {
      replaceSyllables(p, s, r.f, 2);
      insertStressedAt(p, r.f, r.g, 1);
    } else {
      return kProcFailure;
    }
    return kProcSuccess;
  });
}

int stressByWordPattern(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* s = markNode(p, rootStart);
    SyncNode* e = markNode(p, rootEnd);
    struct Row {
      int list;
      bool alternate;
      int value, back;
    };
    static constexpr Row kRows[] = {{428, true, 1, 0},  {429, true, 2, 0},  {430, true, 1, 1},  {431, true, 2, 1},
                                    {432, true, 1, 2},  {433, false, 1, 0}, {434, false, 2, 0}, {435, false, 1, 1},
                                    {436, false, 1, 2}, {437, false, 2, 1}};
    for (const Row& r : kRows)
      if (lettersInList(p, s, e, r.list)) {
        (r.alternate ? stressFromEndAlt : stressFromEnd)(p, r.value, r.back);
        return kProcSuccess;
      }
    if (lettersInList(p, s, e, 438)) {
      insertStressedAt(p, s, syllableEndAfter(s), 1);
      return kProcSuccess;
    }
    if (lettersBetween(p, s, e) == "amphitheater") {
      stressFromEndAlt(p, 2, 2);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressHomographs(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    const std::string root = lettersBetween(p, markNode(p, rootStart), markNode(p, rootEnd));
    auto& precedingVerb = wordclass::testPrecedingVerb;
    auto& followingVerbOrNoun = wordclass::testFollowingVerbOrNoun;
    if (inList(p, 416)) {
      pattern(p, evidence(p, precedingVerb) == 2 ? 2 : 3);
    } else if (inList(p, 417)) {
      if (root == "record" && recordBeforeBeAndLevel(p)) {
        // The "record" rule: the noun's stress in the default variant only.
        if (defaultVariant(p)) pattern(p, 1);
      } else {
        pattern(p, evidence(p, precedingVerb) == 2 ? 2 : 1);
      }
    } else if (inList(p, 418)) {
      TokenNode* word = wordToken(p);
      TokenNode* before = word ? previousWordInPhrase(word->start) : nullptr;
      const std::string b = wordLetters(p, before);
      if (evidence(p, precedingVerb) == 1 ||
          (root == "increase" && (b == "percent" || b == "dollar" || b == "dollars")))
        pattern(p, 3);
      else pattern(p, 2);
    } else if (inList(p, 419)) {
      pattern(p, evidence(p, precedingVerb) == 1 ? 3 : 4);
    } else if (inList(p, 420)) {
      if (evidence(p, precedingVerb) == 2) stressFromEndAlt(p, 2, 0);
      else firstSyllableOne(p);
    } else if (inList(p, 421)) {
      if (evidence(p, followingVerbOrNoun) == 2) stressFromEndAlt(p, 2, 0);
      else antepenultWithSchwa(p);
    } else if (inList(p, 422)) {
      const bool second =
          root.rfind("al", 0) == 0 || root.rfind("as", 0) == 0 || root.rfind("de", 0) == 0 || root.rfind("du", 0) == 0;
      if (evidence(p, followingVerbOrNoun) == 3 || (second && evidence(p, precedingVerb) == 1)) antepenultWithSchwa(p);
      else stressFromEndAlt(p, 2, 0);
    } else if (!singleWordRule(p, root)) {
      return kProcFailure;
    }
    return kProcSuccess;
  });
}

int stressByRootEnding(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    if (inList(p, 439)) {
      stressFinal(p);
      return kProcSuccess;
    }
    switch (applyStressTable(p, "rootEnding")) {
      case TableResult::placed: return kProcSuccess;
      case TableResult::failed: return kProcFailure;
      case TableResult::noRow: break;
    }
    const TableResult r = applyStressTable(p, p.originClass.value == 3 ? "frenchEnding" : "otherEnding");
    return r == TableResult::placed ? kProcSuccess : kProcFailure;
  });
}

int testSecondaryFinal(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const std::string root = rootLetters(p);
    auto endsIn = [&](const char* e) {
      const std::string s(e);
      return root.size() >= s.size() && root.compare(root.size() - s.size(), s.size(), s) == 0;
    };
    if (p.classicalOrigin.value == 1) return kProcSuccess;
    if (p.originClass.value == 2 && endsIn("jas")) return kProcSuccess;
    if (inList(p, 441)) return kProcFailure;
    SyncNode* end = markNode(p, p.morphEndMark);
    SyncNode* start = markNode(p, p.morphStartMark);
    TokenNode* last = end ? previousToken(end, kStreamPhone) : nullptr;
    while (last && isConsonant(p, last) && start && before(p, start, last->start))
      last = previousToken(last->start, kStreamPhone);
    if (last && isVowel(p, last) && fieldOf(p, last, kPhoneManner) == kReduced) return kProcFailure;
    if (inList(p, 440)) return kProcSuccess;
    if (endsIn("ile")) {
      SyncNode* lastStart = syllableStartBefore(p, markNode(p, p.rootSyllableEnd));
      return p.rootSyllableCount.value >= 3 && syllableValueAt(p, syllableStartBefore(p, lastStart)) == 0
                 ? kProcSuccess
                 : kProcFailure;
    }
    TokenNode* final = end ? previousToken(end, kStreamPhone) : nullptr;
    TokenNode* penult = final ? previousToken(final->start, kStreamPhone) : nullptr;
    if (final && (keyOf(p, final) == phone<"u"> ||
                  (penult && keyOf(p, penult) == phone<"u"> && isConsonant(p, final) && !oneOfPhone(keyOf(p, final)))))
      return kProcSuccess;
    // Exactly the listed endings of a full final syllable.
    return endsInFullFinalSyllable(root) ? kProcSuccess : kProcFailure;
  });
}

int stressInitialSecondary(RuleProgram& p, MarkCell& rootStart) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* s = markNode(p, rootStart);
    SyncNode* f = syllableEndAfter(s);
    if (syllableValueAt(p, s) != 0) return kProcSuccess;
    if (f && syllableEndAfter(f) && syllableValueAt(p, f) == 0) return kProcSuccess;
    if (lettersInList(p, s, markNode(p, p.morphEndMark), 442)) return kProcFailure;
    const std::string root = lettersBetween(p, s, markNode(p, p.morphEndMark));
    if (p.forceInitialSecondary.value == 1 || initialSecondaryHolds(p, s, root)) {
      replaceSyllables(p, s, f, 2);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

}  // namespace miravel::tts
