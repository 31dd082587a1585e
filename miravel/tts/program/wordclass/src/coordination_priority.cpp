// The break priority of coordinators and the driver of the priority rules of function words.
#include "miravel/tts/program/wordclass/coordination_priority.h"

#include "classed_words.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/wordclass/clause_opener_priority.h"
#include "miravel/tts/program/wordclass/shared_phrase_tests.h"
#include "miravel/tts/program/wordclass/verb_pronoun_priority.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_spans.h"
#include "phrase_words.h"

namespace miravel::tts {
namespace {

using namespace words;

void setPriority(RuleProgram& p, std::int16_t value) { assignVariable(p, p.adjectiveBreakPriority, value); }

// Priority 4, unless an earlier rule already gave one.
void lowPriority(RuleProgram& p) {
  if (p.adjectiveBreakPriority.value == 0) setPriority(p, 4);
}

bool linkingAdverb(RuleProgram& p, Word w) {
  if (!w) return false;
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  return testLinkingAdverb(p, a, b) == kProcSuccess;
}

// Both words are there and have the same category, or one is undef and the other a noun.
bool alikeOrUndefNoun(RuleProgram& p, Word a, Word b) {
  if (!a || !b) return false;
  const std::int32_t x = categoryOf(p, a), y = categoryOf(p, b);
  return x == y || (x == category<"undef"> && y == category<"noun">) ||
         (x == category<"noun"> && y == category<"undef">);
}

// "adj and det adj": true when the two determiners agree (both def or both indef).
bool determinersAgree(RuleProgram& p, Word first, Word second) {
  return (isSub(p, first, {subcat<"def">}) && isSub(p, second, {subcat<"def">})) ||
         (isSub(p, first, {subcat<"indef">}) && isSub(p, second, {subcat<"indef">}));
}

// The rows for a coordinator that is neither "nor" nor "but".
void otherCoordinator(RuleProgram& p, Word w, Word prev, Word next, Word next2) {
  auto two = [&] { setPriority(p, 2); };
  if (beginsWith(p, w, "whereas")) return two();
  if (isSub(p, next, {subcat<"be">}) && contracOf(p, next) == contrac<"auxil">) return two();
  if (isCat(p, next, {category<"pro">})) {
    if (isSub(p, next, {subcat<"obj">, subcat<"refl">})) return;
    if (beginsWith(p, next, "it")) return two();
    if (prev && !isCat(p, prev, {category<"noun">, category<"pro">})) return two();
    if (isSub(p, prev, {subcat<"obj">})) return two();
    if (isSub(p, next, {subcat<"subj">}) && numberOf(p, next) == number<"sg"> &&
        isCat(p, next2, {category<"aux">, category<"verb">}) && numberOf(p, next2) == number<"sg">)
      return two();
    return;
  }
  if (linkingAdverb(p, next)) return two();
  if (is(p, prev, "once") && phrased::spellsWordsAt(p, w.start(), "and for all")) return;
  if (alikeOrUndefNoun(p, prev, next2)) return;
  if (contracOf(p, next) == contrac<"negat">) return two();
  if (isSub(p, next, {subcat<"as">}) || isCat(p, next, {category<"aux">, category<"comp">, category<"prep">}) ||
      isSub(p, next, {subcat<"subord">}) || isCat(p, next, {category<"verb">, category<"wh">}))
    return two();
  if (isSub(p, prev, {subcat<"ed">}) && isSub(p, next, {subcat<"ed">})) return lowPriority(p);
  if (isCat(p, prev, {category<"adv">, category<"aux">}) || isSub(p, prev, {subcat<"obj">}) ||
      isCat(p, prev, {category<"verb">}))
    return two();
  const Word prevDet = before(prev);
  if (isCat(p, prev, {category<"adj">}) && isCat(p, prevDet, {category<"det">}) && is(p, w, "and") &&
      isCat(p, next, {category<"det">}) && isCat(p, next2, {category<"adj">})) {
    if (determinersAgree(p, prevDet, next)) return;
    return two();
  }
  if ((isCat(p, prev, {category<"adj">}) || isSub(p, prev, {subcat<"ing">})) && next &&
      !isCat(p, next, {category<"adj">}) && !isSub(p, next, {subcat<"ing">}))
    return two();
  if (beginsWith(p, w, "and")) {
    if (isSub(p, next, {subcat<"so">, subcat<"neg">, subcat<"quantif">})) return two();
    if (isSub(p, prev, {subcat<"num">}) && isSub(p, next, {subcat<"num">})) return;
    if (isSub(p, prev, {subcat<"num">}) && isAnyOf(p, next, {"a", "an"}) && inList(p, next2, lists::fractionWords))
      return;
    return lowPriority(p);
  }
  if (beginsWith(p, w, "or")) {
    if (isAnyOf(p, next, {"no", "not"})) return;
    if (isSub(p, next, {subcat<"neg">})) return two();
    if (isSub(p, next, {subcat<"quantif">}) && is(p, next, "no")) return two();
    if (isAnyOf(p, next, {"both", "fewer", "less", "more"})) return;
    if (isSub(p, next, {subcat<"so">})) {
      assignMark(p, p.wordEndMark, chart::markAt(p, next.end()));
      return;
    }
    if ((isCat(p, prev, {category<"pro2">}) || isSub(p, prev, {subcat<"one">})) &&
        (is(p, next, "another") || isCat(p, next, {category<"other">}) ||
         (isSub(p, next, {subcat<"def">}) && isCat(p, next2, {category<"other">}))))
      return;
    return lowPriority(p);
  }
  lowPriority(p);
}

}  // namespace

int testCoordinationBreak(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd, ShortCell& priority) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = wordFrom(p, wordStart);
    if (!w || atPhraseStart(w)) return kProcFailure;
    if (phrased::sameWordPosition(markNode(p, wordEnd), markNode(p, p.sentenceEndMark))) return kProcFailure;
    if (!isSub(p, w, {subcat<"coord">})) return kProcFailure;
    const Word next = after(w);
    bool breaks = atPhraseEnd(w) || (isCat(p, next, {category<"wh">}) && atPhraseEnd(next));
    if (!breaks && isAnyOf(p, w, {"and", "or", "nor"})) {
      // "apples, | pears and green plums": the word before begins its phrase, and the last word of the
      // phrase before, the word before the coordinator and the second word after it are of one class.
      const Word prev = before(w);
      const Word lastBefore = prev.previous();
      const Word next2 = after(w, 2);
      breaks = prev && atPhraseStart(prev) && lastBefore && next2 &&
               !phrased::sameWordPosition(prev.start(), markNode(p, p.sentenceStartMark)) &&
               categoryOf(p, lastBefore) == categoryOf(p, prev) && categoryOf(p, prev) == categoryOf(p, next2);
    }
    if (!breaks) return kProcFailure;
    assignVariable(p, priority, 1);
    return kProcSuccess;
  });
}

int testAdjectivePhraseBreak(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p);
    if (!w || isCat(p, w,
                    {category<"adj">, category<"det">, category<"noun">, category<"noun_adj">, category<"postpos">,
                     category<"pro2">}))
      return kProcFailure;
    ShortCell two(2);
    text::markNeighbourWords(p, two, two);
    if (setPriorityBeTo(p) == kProcSuccess) return kProcSuccess;
    for (int (*rule)(RuleProgram&) :
         {setPrioritySubordinator, setPriorityPreposition, setPriorityWhWord, setPriorityThat, setPriorityNot})
      if (rule(p) == kProcSuccess) {
        extendPriorityToModifier(p);
        return kProcSuccess;
      }
    if (!after(w, 3)) return kProcFailure;
    for (int (*rule)(RuleProgram&) :
         {setPriorityCoordinator, setPrioritySubjectPronoun, setPriorityVerb, setPriorityYet, setPriorityThan})
      if (rule(p) == kProcSuccess) return kProcSuccess;
    return kProcFailure;
  });
}

int setPriorityBeTo(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p), prev = words::prev(p);
    if (!isSub(p, prev, {subcat<"be">}) || !endsWith(p, prev, "be") || !isCat(p, w, {category<"prep">}) ||
        !isSub(p, w, {subcat<"inf">}))
      return kProcFailure;
    setPriority(p, 2);
    return kProcSuccess;
  });
}

int setPriorityCoordinator(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p);
    if (!isSub(p, w, {subcat<"coord">})) return kProcFailure;
    const Word prev = words::prev(p), next = words::next(p), next2 = words::next(p, 2);
    if (beginsWith(p, w, "nor")) {
      if (isCat(p, next, {category<"aux">, category<"verb">}) || linkingAdverb(p, next)) setPriority(p, 2);
      else lowPriority(p);
      return kProcSuccess;
    }
    if (!beginsWith(p, w, "but")) {
      otherCoordinator(p, w, prev, next, next2);
      return kProcSuccess;
    }
    auto both = [&](std::int32_t c) { return isCat(p, prev, {c}) && isCat(p, next, {c}); };
    if (isSub(p, prev, {subcat<"be">, subcat<"hav">})) return kProcSuccess;
    if (isCat(p, prev, {category<"verb">}) && isAnyOf(p, next, {"a", "an", "one", "little", "few"}))
      return kProcSuccess;
    if (isCat(p, next, {category<"pro">}) && isSub(p, next, {subcat<"obj">, subcat<"refl">})) return kProcSuccess;
    if (both(category<"adv">)) return kProcSuccess;
    if (both(category<"prep">) || both(category<"adj">)) {
      lowPriority(p);
      return kProcSuccess;
    }
    if (isCat(p, prev, {category<"noun">}) && isCat(p, before(prev), {category<"quant">})) return kProcSuccess;
    if (isCat(p, prev, {category<"pro2">}) && !beginsWith(p, prev, "some")) return kProcSuccess;
    if (endsWith(p, prev, "everywhere") || endsWith(p, prev, "anywhere") || endsWith(p, prev, "nowhere") ||
        endsWith(p, prev, "all"))
      return kProcSuccess;
    setPriority(p, 2);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
