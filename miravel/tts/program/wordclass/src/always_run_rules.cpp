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
    if (subcat(p, w) != sub<"subj_obj">) {
      if (category(p, w) == cat<"noun_adj">) set<"category", "adj">(p, w);
      return kProcSuccess;
    }
    auto auxiliaryOpensQuestion = [&] {
      if (category(p, before) != cat<"aux"> || contrac(p, before) == contr<"auxil">) return false;
      Word opener = atPhraseStart(before) ? before : words::before(before);
      return (opener == before || (category(p, opener) == cat<"conj"> && atPhraseStart(opener))) && inQuestion(p, w);
    };
    const bool subject = subcat(p, before) == sub<"be"> || wordFrom(markNode(p, p.unitAnchorMark)) == w ||
                         ((isSub(p, before, {sub<"than">, sub<"as">, sub<"does">}) ||
                           category(p, before) == cat<"verb">)&&category(p, after) == cat<"verb">) ||
                         auxiliaryOpensQuestion();
    if (subject) {
      set<"subcat", "subj">(p, w);
      return kProcSuccess;
    }
    if (atPhraseEnd(w) && !inQuestion(p, w)) {
      set<"subcat", "obj">(p, w);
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
        startsSpan(p, w, spanStart) ||
        ((category(p, before) == cat<"conj"> || subcat(p, before) == sub<"so">)&&startsSpan(p, before, spanStart));
    if (opensSpan && isAnyOf(p, w, {"don't", "nor"})) return give(p.midStress);
    if (is(p, w, "one")) {
      Word x = after;
      while (isCat(p, x, {cat<"adj">, cat<"adv">, cat<"other">})) x = words::after(x);
      if (category(p, x) == cat<"noun">) return give(p.midStress);
    }
    if (is(p, w, "or") && atPhraseStart(w)) return give(p.weakStress);
    if (!endsSpan(p, w, spanEnd) && category(p, after) != cat<"conj">) return kProcFailure;
    if (is(p, w, "none") && !isSub(p, before, {sub<"be">, sub<"hav">})) return give(p.midStress);
    if (inList(p, w, lists::whAndSubordinatorWords)) return give(p.midStress);
    if (inList(p, w, lists::modalAndAfterWords) && category(p, w) != cat<"noun">) return give(p.stressFloor);
    if (inList(p, w, lists::weakFunctionWords)) {
      if (isAnyOf(p, w, {"and", "an'"}) && category(p, after) == cat<"conj">) return kProcSuccess;
      return give(p.weakStress);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
