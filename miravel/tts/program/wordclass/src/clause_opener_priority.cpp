// The break priority of clause openers and the modifier before them.
#include "miravel/tts/program/wordclass/clause_opener_priority.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/wordclass/shared_phrase_tests.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_spans.h"
#include "phrase_words.h"

namespace miravel::tts {
namespace {

using namespace words;

void setPriority(RuleProgram& p, std::int16_t value) { assignVariable(p, p.adjectiveBreakPriority, value); }

void moveEnd(RuleProgram& p, Word w) {
  if (w) assignMark(p, p.wordEndMark, chart::markAt(p, w.end()));
}

bool ingForm(RuleProgram& p, Word w) {
  return isCat(p, w, {category<"noun">, category<"verb">}) && isSub(p, w, {subcat<"ing">});
}

bool beBefore(RuleProgram& p, Word w) {
  MarkCell at = chart::markAt(p, w.start());
  return testBeBefore(p, at) == kProcSuccess;
}

bool nounPhraseAfter(RuleProgram& p, Word w) {
  MarkCell at = chart::markAt(p, w.end());
  return testNounPhraseStart(p, at) == kProcSuccess;
}

// A word of subcat be before `w`, directly or with an adverb between.
bool beFormBefore(RuleProgram& p, Word w) {
  const Word b = before(w);
  return isSub(p, b, {subcat<"be">}) || (isCat(p, b, {category<"adv">}) && isSub(p, before(b), {subcat<"be">}));
}

// Before `w`: any number of adjectives, each perhaps after an adverb; the first word before them.
Word beforeAdjectives(RuleProgram& p, Word w) {
  Word b = before(w);
  while (isCat(p, b, {category<"adj">})) {
    b = before(b);
    if (isCat(p, b, {category<"adv">}) && isCat(p, after(b), {category<"adj">})) b = before(b);
  }
  return b;
}

Word firstOfPhrase(Word w) {
  while (before(w)) w = before(w);
  return w;
}

}  // namespace

int setPrioritySubordinator(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p), prev = words::prev(p), next = words::next(p), next2 = words::next(p, 2);
    auto two = [&] {
      setPriority(p, 2);
      return kProcSuccess;
    };
    if ((endsWith(p, prev, "to") || endsWith(p, prev, "no")) && beginsWith(p, w, "whether")) return kProcSuccess;
    if (isSub(p, w, {subcat<"subord">})) return two();
    if (isSub(p, w, {subcat<"so">})) {
      if (isSub(p, next, {subcat<"that">})) {
        moveEnd(p, next);
        return two();
      }
      if (inList(p, next, lists::linkingAdverbs) || (next && nounPhraseAfter(p, w)) ||
          (next && phrased::spellsWordsAt(p, next.start(), "long as")))
        return two();
      return kProcSuccess;
    }
    if (isSub(p, w, {subcat<"as">})) {
      if (isSub(p, next2, {subcat<"as">})) moveEnd(p, after(next2) ? after(next2) : next2);
      else moveEnd(p, next);
      if (isSub(p, prev, {subcat<"such">})) return kProcSuccess;
      if (isSub(p, next, {subcat<"subord">})) {
        moveEnd(p, next);
        return beBefore(p, w) ? kProcSuccess : two();
      }
      if (isCat(p, next, {category<"prep">})) return two();
      if (isSub(p, next2, {subcat<"as">}) && (beginsWith(p, next, "long") || beginsWith(p, next, "soon")))
        return beBefore(p, w) ? kProcSuccess : two();
      return kProcSuccess;
    }
    if (is(p, w, "since")) {
      if (ingForm(p, next)) return two();
      if (isSub(p, next, {subcat<"as">}) || isCat(p, next, {category<"comp">}) || isSub(p, next, {subcat<"ing">}) ||
          isCat(p, next, {category<"prep">, category<"pro2">, category<"quant">}) ||
          isSub(p, next, {subcat<"so">, subcat<"subj">, subcat<"subord">}) || isCat(p, next, {category<"wh">}) ||
          inList(p, next, lists::linkingAdverbs))
        return two();
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int setPriorityPreposition(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p), prev = words::prev(p), next = words::next(p);
    if (!isCat(p, w, {category<"prep">})) return kProcFailure;
    auto give = [&](std::int16_t v) {
      setPriority(p, v);
      return kProcSuccess;
    };
    if (isCat(p, prev, {category<"not">}) || isSub(p, prev, {subcat<"be">})) return kProcSuccess;
    if (is(p, w, "except")) return isCat(p, next, {category<"comp">}) || is(p, next, "for") ? give(2) : kProcSuccess;
    if (prev && !isCat(p, prev, {category<"verb">}) && beginsWith(p, next, "whether")) return give(2);
    if (isCat(p, next, {category<"prep">}) || isCat(p, prev, {category<"prep">})) return kProcSuccess;
    if (is(p, w, "before")) {
      if (ingForm(p, next) || isSub(p, next, {subcat<"subj">}) || isCat(p, next, {category<"prep">, category<"pro2">}))
        return give(2);
      return kProcSuccess;
    }
    if (is(p, w, "after")) {
      if (endsWith(p, prev, "soon")) return kProcSuccess;
      if (ingForm(p, next) || isSub(p, next, {subcat<"subj">}) || isCat(p, next, {category<"prep">, category<"pro2">}))
        return give(2);
      if (isCat(p, next, {category<"wh">}) && ((prev && !isCat(p, prev, {category<"verb">})) || is(p, next, "what")))
        return give(2);
      return kProcSuccess;
    }
    if (isSub(p, w, {subcat<"of">}))
      return isCat(p, next, {category<"wh">}) || is(p, next, "whether") ? give(4) : kProcSuccess;
    if (is(p, w, "in")) {
      if (isCat(p, next, {category<"comp">})) return give(2);
      if (ingForm(p, next)) return give(3);
      if (next && phrased::spellsWordsAt(p, next.start(), "order to")) {
        moveEnd(p, after(next));
        return give(2);
      }
      return kProcSuccess;
    }
    if (isSub(p, w, {subcat<"inf">}))
      return isCat(p, prev, {category<"noun">, category<"adv">}) && !is(p, prev, "else") ? give(3) : kProcSuccess;
    if (is(p, w, "to")) return is(p, next, "not") ? give(2) : kProcSuccess;
    if (beginsWith(p, w, "by")) return ingForm(p, next) ? give(3) : kProcSuccess;
    if (beginsWith(p, w, "beyond")) return isCat(p, next, {category<"comp">}) ? give(2) : kProcSuccess;
    if (next && phrased::lettersBetween(p, w.start(), next.end()) == "on grounds") {
      moveEnd(p, next);
      return give(2);
    }
    if (phrased::spellsWordsAt(p, w.start(), "for the sake of")) {
      moveEnd(p, after(w, 3));
      return give(2);
    }
    return kProcSuccess;
  });
}

int setPriorityWhWord(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p), prev = words::prev(p), next = words::next(p);
    if (!isCat(p, w, {category<"wh">})) return kProcFailure;
    if (isCat(p, prev, {category<"prep">})) return kProcSuccess;
    if (isCat(p, next, {category<"not">})) setPriority(p, 2);
    else if (beginsWith(p, w, "who") || beginsWith(p, w, "which")) return kProcSuccess;
    else if (isSub(p, prev, {subcat<"ing">})) setPriority(p, 4);
    else if (isCat(p, prev, {category<"verb">})) return kProcSuccess;
    else setPriority(p, 3);
    return kProcSuccess;
  });
}

int setPriorityThat(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p), prev = words::prev(p), next = words::next(p);
    if (!isSub(p, w, {subcat<"that">})) return kProcFailure;
    if (endsWith(p, prev, "all") || endsWith(p, prev, "now")) return kProcSuccess;
    bool two = isCat(p, w, {category<"comp">}) ||
               isCat(p, prev, {category<"noun">, category<"adj">, category<"noun_adj">}) ||
               (isCat(p, next, {category<"verb">}) && isSub(p, next, {subcat<"ing">}));
    if (!two && isCat(p, prev, {category<"undef">})) {
      // "the big old X that", "in big X that", "so X that".
      const Word b = beforeAdjectives(p, prev);
      const Word so = before(prev);
      two = isCat(p, b, {category<"det">, category<"dem">, category<"quant">, category<"prep">}) ||
            isSub(p, so, {subcat<"so">}) || (isCat(p, so, {category<"adv">}) && isSub(p, before(so), {subcat<"so">}));
    }
    if (two) setPriority(p, 2);
    return kProcSuccess;
  });
}

int setPriorityNot(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p), prev = words::prev(p), next = words::next(p);
    if (!isCat(p, w, {category<"not">})) return kProcFailure;
    if (isCat(p, prev, {category<"aux">})) return kProcSuccess;
    if (isCat(p, next, {category<"prep">}) && !isSub(p, next, {subcat<"inf">})) {
      setPriority(p, 3);
    } else if (isCat(p, next, {category<"prep">}) && isSub(p, next, {subcat<"inf">})) {
      if (isCat(p, prev, {category<"adj">, category<"noun">, category<"noun_adj">, category<"pro">})) {
        const Word first = firstOfPhrase(w);
        const bool clause = isSub(p, first, {subcat<"subord">, subcat<"as">}) || isCat(p, first, {category<"wh">}) ||
                            beginsWith(p, first, "since");
        if (!clause) setPriority(p, 3);
      }
    } else if (isAnyOf(p, next, {"even", "just", "only"})) {
      setPriority(p, 2);
    }
    return kProcSuccess;
  });
}

int extendPriorityToModifier(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = current(p);
    const Word prev = before(w);
    if (!prev) return kProcSuccess;
    const bool opener = isCat(p, w, {category<"wh">}) || isSub(p, w, {subcat<"subord">}) || beginsWith(p, w, "so") ||
                        beginsWith(p, w, "since");
    if (opener && isSub(p, prev, {subcat<"ly">}) && inList(p, prev, lists::exactnessAdverbs)) {
      const Word degree = before(prev);
      if (endsWith(p, degree, "very") || endsWith(p, degree, "rather") || endsWith(p, degree, "really") ||
          endsWith(p, degree, "quite"))
        return kProcSuccess;
      if (isCat(p, degree, {category<"adv">})) assignMark(p, p.wordStartMark, chart::markAt(p, prev.start()));
      else setPriority(p, 0);
      return kProcSuccess;
    }
    Word s = w;
    if (inList(p, prev, lists::focusingAdverbs) || (is(p, prev, "right") && !isCat(p, prev, {category<"noun">})))
      s = prev;
    else if (is(p, prev, "part") && is(p, before(prev), "in")) s = before(prev);
    if (isCat(p, before(s), {category<"not">})) s = before(s);
    if (beFormBefore(p, s)) {
      setPriority(p, 0);
      return kProcSuccess;
    }
    if (s.start() != w.start() && p.adjectiveBreakPriority.value == 0 && !isCat(p, w, {category<"prep">}) &&
        !isSub(p, w, {subcat<"as">, subcat<"neg">}))
      setPriority(p, 2);
    assignMark(p, p.wordStartMark, chart::markAt(p, s.start()));
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
