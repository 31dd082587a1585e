// Pronoun case and function-word stress, run for every word before the annotation test.
#include "miravel/tts/program/wordclass/always_run_rules.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/runtime/primitives.h"
#include "spans_and_letters.h"

namespace miravel::tts {

using namespace words;

// Settles a pronoun that can be subject or object from its neighbours. Failure means it stays
// "subj_obj", not that anything went wrong.
int resolvePronounCase(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), before = Word::previous(p), after = Word::next(p);
    if (w.field<"subcat">() != subcat<"subj_obj">) {
      // Words that are not ambiguous pronouns pass through here too, and an open noun or adjective
      // class is settled as adjective.
      if (w.field<"category">() == category<"noun_adj">) w.set<"category", "adj">();
      return kProcSuccess;
    }
    // The auxiliary must be uncontracted and open the phrase, alone or after a conjunction, and
    // the phrase must be a question: "did you ...?" or "and did you ...?".
    auto auxiliaryOpensQuestion = [&] {
      if (before.field<"category">() != category<"aux"> || before.field<"contrac">() == contrac<"auxil">) return false;
      Word opener = before.startsPhrase() ? before : before.previousInPhrase();
      return (opener == before || (opener.field<"category">() == category<"conj"> && opener.startsPhrase())) &&
             phraseOf(p, w).asksQuestion();
    };
    // The subject tests come before the object test, so a phrase-final pronoun after a form of
    // "be" becomes a subject. After "than", "as", "does" or a verb, a verb must also follow: "than
    // you know".
    const bool subject =
        before.field<"subcat">() == subcat<"be"> || wordFrom(p, markNode(p, p.unitAnchorMark)) == w ||
        ((before.holdsAnyOf<"subcat">({subcat<"than">, subcat<"as">, subcat<"does">}) ||
          before.field<"category">() == category<"verb">)&&after.field<"category">() == category<"verb">) ||
        auxiliaryOpensQuestion();
    if (subject) {
      w.set<"subcat", "subj">();
      return kProcSuccess;
    }
    if (w.endsPhrase() && !phraseOf(p, w).asksQuestion()) {
      w.set<"subcat", "obj">();
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int adjustFunctionWordStress(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), before = Word::previous(p), after = Word::next(p);
    // A level above stressFloor is kept as it is; the rules below only adjust words at or under
    // it.
    if (w.stressLevel() > p.stressFloor.value) return kProcFailure;
    auto give = [&](const ShortCell& level) {
      setStress(p, w, level);
      return kProcSuccess;
    };
    const bool opensSpan =
        startsSpan(p, w, spanStart) || ((before.field<"category">() == category<"conj"> ||
                                         before.field<"subcat">() == subcat<"so">)&&startsSpan(p, before, spanStart));
    if (opensSpan && w.isAnyOf({"don't", "nor"})) return give(p.midStress);
    // Modifiers between "one" and its noun are skipped: in "one very good idea" the search stops
    // at "idea" and "one" gets midStress.
    if (w.is("one")) {
      Word x = after;
      while (x.holdsAnyOf<"category">({category<"adj">, category<"adv">, category<"other">})) x = x.nextInPhrase();
      if (x.field<"category">() == category<"noun">) return give(p.midStress);
    }
    if (w.is("or") && w.startsPhrase()) return give(p.weakStress);
    // The lists below apply only at the end of the span or before a conjunction, where a function
    // word has nothing to lean on.
    if (!endsSpan(p, w, spanEnd) && after.field<"category">() != category<"conj">) return kProcFailure;
    if (w.is("none") && !before.holdsAnyOf<"subcat">({subcat<"be">, subcat<"hav">})) return give(p.midStress);
    // A word found in more than one list takes the level of the first, so the order of these three
    // tests matters.
    if (w.inList(lists::whAndSubordinatorWords)) return give(p.midStress);
    if (w.inList(lists::modalAndAfterWords) && w.field<"category">() != category<"noun">) return give(p.stressFloor);
    if (w.inList(lists::weakFunctionWords)) {
      // "and" before another conjunction, as in "and if", keeps its level.
      if (w.isAnyOf({"and", "an'"}) && after.field<"category">() == category<"conj">) return kProcSuccess;
      return give(p.weakStress);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
