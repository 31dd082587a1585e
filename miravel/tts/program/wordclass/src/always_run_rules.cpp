// Pronoun case and function-word stress, run for every word before the annotation test.
#include "miravel/tts/program/wordclass/always_run_rules.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_words.h"

namespace miravel::tts {

using namespace words;

int resolvePronounCase(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), before = prev(p), after = next(p);
    if (subcatOf(p, w) != subcat<"subj_obj">) {
      if (categoryOf(p, w) == category<"noun_adj">) w.set<"category", "adj">();
      return kProcSuccess;
    }
    auto auxiliaryOpensQuestion = [&] {
      if (categoryOf(p, before) != category<"aux"> || contracOf(p, before) == contrac<"auxil">) return false;
      Word opener = atPhraseStart(before) ? before : words::before(before);
      return (opener == before || (categoryOf(p, opener) == category<"conj"> && atPhraseStart(opener))) &&
             inQuestion(p, w);
    };
    const bool subject = subcatOf(p, before) == subcat<"be"> || wordFrom(p, markNode(p, p.unitAnchorMark)) == w ||
                         ((isSub(p, before, {subcat<"than">, subcat<"as">, subcat<"does">}) ||
                           categoryOf(p, before) == category<"verb">)&&categoryOf(p, after) == category<"verb">) ||
                         auxiliaryOpensQuestion();
    if (subject) {
      w.set<"subcat", "subj">();
      return kProcSuccess;
    }
    if (atPhraseEnd(w) && !inQuestion(p, w)) {
      w.set<"subcat", "obj">();
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int adjustFunctionWordStress(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), before = prev(p), after = next(p);
    if (stress(p, w) > p.stressFloor.value) return kProcFailure;
    auto give = [&](const ShortCell& level) {
      setStress(p, w, level);
      return kProcSuccess;
    };
    const bool opensSpan =
        startsSpan(p, w, spanStart) || ((categoryOf(p, before) == category<"conj"> ||
                                         subcatOf(p, before) == subcat<"so">)&&startsSpan(p, before, spanStart));
    if (opensSpan && isAnyOf(p, w, {"don't", "nor"})) return give(p.midStress);
    if (is(p, w, "one")) {
      Word x = after;
      while (isCat(p, x, {category<"adj">, category<"adv">, category<"other">})) x = words::after(x);
      if (categoryOf(p, x) == category<"noun">) return give(p.midStress);
    }
    if (is(p, w, "or") && atPhraseStart(w)) return give(p.weakStress);
    if (!endsSpan(p, w, spanEnd) && categoryOf(p, after) != category<"conj">) return kProcFailure;
    if (is(p, w, "none") && !isSub(p, before, {subcat<"be">, subcat<"hav">})) return give(p.midStress);
    if (inList(p, w, lists::whAndSubordinatorWords)) return give(p.midStress);
    if (inList(p, w, lists::modalAndAfterWords) && categoryOf(p, w) != category<"noun">) return give(p.stressFloor);
    if (inList(p, w, lists::weakFunctionWords)) {
      if (isAnyOf(p, w, {"and", "an'"}) && categoryOf(p, after) == category<"conj">) return kProcSuccess;
      return give(p.weakStress);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
