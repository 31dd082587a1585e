// The break priority around verbs, pronouns, "yet" and "than".
#include "miravel/tts/program/wordclass/verb_pronoun_priority.h"

#include <array>
#include <string_view>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/wordclass/homograph_tests.h"
#include "miravel/tts/program/wordclass/shared_phrase_tests.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_spans.h"
#include "phrase_words.h"

namespace miravel::tts {
namespace {

using namespace words;

void setPriority(RuleProgram& p, std::int16_t value) { assignVariable(p, p.adjectiveBreakPriority, value); }

bool beParticiple(RuleProgram& p, Word w) {
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  return testBeParticiple(p, a, b) == kProcSuccess;
}

// Two auxiliaries in a row. kAny: the row takes any first auxiliary; kOther: any the rows above did not
// name. A pair gets no priority when the second word spells one of `none` (or always, with `always`).
enum class First { kAny, kHav, kBe, kDoes, kOther };

struct AuxPairRow {
  std::int32_t second;  // the second auxiliary's subcat; -1: any other
  First first;
  std::array<std::string_view, 2> none;
  bool always;
};

constexpr std::array<AuxPairRow, 14> kAuxPairs{{
    {subcat<"modal">, First::kAny, {}, false},
    {subcat<"hav">, First::kHav, {"had"}, false},
    {subcat<"hav">, First::kDoes, {"have"}, false},
    {subcat<"hav">, First::kBe, {"having"}, false},
    {subcat<"hav">, First::kOther, {}, true},
    {subcat<"be">, First::kBe, {"being"}, false},
    {subcat<"be">, First::kDoes, {}, false},
    {subcat<"be">, First::kHav, {"been"}, false},
    {subcat<"be">, First::kOther, {}, true},
    {subcat<"does">, First::kDoes, {"do"}, false},
    {subcat<"does">, First::kHav, {"done"}, false},
    {subcat<"does">, First::kBe, {"done", "doing"}, false},
    {subcat<"does">, First::kOther, {}, true},
    {-1, First::kAny, {}, true},
}};

bool firstMatches(RuleProgram& p, Word w, First f) {
  switch (f) {
    case First::kAny:
    case First::kOther: return true;
    case First::kHav: return isSub(p, w, {subcat<"hav">});
    case First::kBe: return isSub(p, w, {subcat<"be">});
    case First::kDoes: return isSub(p, w, {subcat<"does">});
  }
  return false;
}

bool secondMatches(RuleProgram& p, Word w, std::int32_t wanted) {
  if (wanted >= 0) return isSub(p, w, {wanted});
  return !isSub(p, w, {subcat<"modal">, subcat<"hav">, subcat<"be">, subcat<"does">});
}

}  // namespace

int setPrioritySubjectPronoun(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p);
    if (!isSub(p, w, {subcat<"subj">, subcat<"subj_obj">}) && contracOf(p, w) != contrac<"auxil">) return kProcFailure;
    const Word prev = words::prev(p), prev2 = words::prev(p, 2), next = words::next(p);
    if (!prev2) return kProcSuccess;
    if (isCat(p, prev, {category<"pro">}) && isSub(p, prev, {subcat<"obj">, subcat<"subj_obj">})) {
      if (isCat(p, next, {category<"wh">}) || isSub(p, next, {subcat<"that">})) return kProcSuccess;
    } else {
      // "this he knew", unless a form of "be" comes before "this".
      if (is(p, prev, "this") && !isSub(p, prev2, {subcat<"be">})) setPriority(p, 2);
      return kProcSuccess;
    }
    if (isSub(p, prev2, {subcat<"be">}) && !is(p, prev2, "were")) return kProcSuccess;
    if (isCat(p, prev2, {category<"verb">}) && stemInList(p, prev2, lists::tellVerbs)) return kProcSuccess;
    if (beginsWith(p, prev2, "to")) {
      const Word prev3 = before(prev2);
      markWord(p, p.prevWord3StartMark, p.prevWord3EndMark, prev3);
      if (isCat(p, prev3, {category<"verb">}) && stemInList(p, prev3, lists::reportVerbs)) return kProcSuccess;
    }
    setPriority(p, 2);
    return kProcSuccess;
  });
}

int setPriorityVerb(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p), prev = words::prev(p), next = words::next(p);
    const bool aux = isCat(p, w, {category<"aux">});
    if (!aux && !(isCat(p, w, {category<"verb">}) && !isSub(p, w, {subcat<"ing">}))) return kProcFailure;
    auto two = [&] {
      setPriority(p, 2);
      return kProcSuccess;
    };
    if (aux && isCat(p, prev, {category<"verb">})) return two();
    if (aux && isCat(p, prev, {category<"aux">})) {
      setPriorityAuxPair(p);
      return kProcSuccess;
    }
    if (isCat(p, prev, {category<"verb">}) && isSub(p, prev, {subcat<"ed">, subcat<"ing">}) && !beParticiple(p, prev))
      return two();
    if (is(p, w, "save") && isCat(p, next, {category<"comp">})) return two();
    if (!aux && isCat(p, next, {category<"verb">, category<"aux">})) return kProcSuccess;
    if (!prev || isCat(p, prev, {category<"prep">, category<"pro">, category<"dem">})) return kProcSuccess;
    Word prep = prev;
    while (prep && !isCat(p, prep, {category<"prep">})) prep = before(prep);
    if (!prep) return kProcSuccess;
    if (isCat(p, before(prep), {category<"verb">, category<"aux">})) return kProcSuccess;
    if (is(p, prep, "of") && after(prep, 2).start() == w.start()) return kProcSuccess;
    if (inList(p, prep, lists::timePrepositions)) return kProcSuccess;
    // "the man with glasses | is": the words between the preposition and the verb are a noun phrase.
    MarkCell from = chart::markAt(p, prep.end()), to = chart::markAt(p, w.start());
    if (testNounPhraseSpan(p, from, to) == kProcSuccess) return two();
    return kProcSuccess;
  });
}

int setPriorityAuxPair(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p), prev = words::prev(p);
    for (const AuxPairRow& row : kAuxPairs) {
      if (!secondMatches(p, w, row.second) || !firstMatches(p, prev, row.first)) continue;
      const bool none = row.always || isAnyOf(p, w, {row.none[0], row.none[1]});
      if (!none) setPriority(p, 2);
      return kProcSuccess;
    }
    return kProcSuccess;
  });
}

int setPriorityYet(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p), prev = words::prev(p), next = words::next(p);
    if (!is(p, w, "yet")) return kProcFailure;
    if (isCat(p, next, {category<"not">})) setPriority(p, 2);
    if (isSub(p, prev, {subcat<"be">, subcat<"neg">}) || isCat(p, prev, {category<"not">}) ||
        contracOf(p, prev) == contrac<"negat">)
      return kProcSuccess;
    MarkCell end = chart::markAt(p, w.end());
    if (inList(p, next, lists::linkingAdverbs) || testNounPhraseStart(p, end) == kProcSuccess) setPriority(p, 2);
    return kProcSuccess;
  });
}

int setPriorityThan(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p), next = words::next(p);
    if (isSub(p, w, {subcat<"than">})) {
      if (isCat(p, next, {category<"aux">})) setPriority(p, 3);
      else if (isCat(p, next, {category<"wh">}) || isSub(p, next, {subcat<"subord">}) || is(p, next, "while"))
        setPriority(p, 2);
      else if (isSub(p, next, {subcat<"def">}) && beginsWith(p, after(next), "one")) setPriority(p, 3);
      return kProcSuccess;
    }
    if (phrased::spellsWordsAt(p, w.start(), "rather than") || phrased::spellsWordsAt(p, w.start(), "no matter")) {
      setPriority(p, 2);
      if (const Word second = after(w)) assignMark(p, p.wordEndMark, chart::markAt(p, second.end()));
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

}  // namespace miravel::tts
