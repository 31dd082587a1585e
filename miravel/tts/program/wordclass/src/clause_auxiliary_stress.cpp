// Stress of auxiliaries at the edge of a clause: "Is it?", "I think he is.", "taller than he is.", "as we
// are.", "What is it?", "How many are there?", "could have been".
#include "miravel/tts/program/wordclass/clause_auxiliary_stress.h"

#include "miravel/tts/runtime/primitives.h"
#include "stress_words.h"

namespace miravel::tts {
namespace {

using namespace words;

bool questionType(std::int32_t t) { return t == phr<"?"> || t == phr<"??"> || t == phr<"wh?">; }

bool endsClause(Word w) { return w.endsPhrase() || w.nextInPhrase().field<"category">() == category<"conj">; }

// The subject before a be-form, over an optional have-form that is not negated: a subj, subj_obj or dem word.
Word subjectBefore(Word w) {
  Word s = w.previousInPhrase();
  if (plainAux(s, subcat<"hav">)) s = s.previousInPhrase();
  return subjectLike(s) || s.field<"category">() == category<"dem"> ? s : Word{};
}

// A word that may stand between a question word and its auxiliary: below 0 or a modal, but no negated
// have-form or modal.
bool questionFiller(Word w) {
  return (w.stressLevel() < 0 || w.field<"subcat">() == subcat<"modal">)&&!(
      negated(w) && w.holdsAnyOf<"subcat">({subcat<"hav">, subcat<"modal">}));
}

struct Question {
  Word aux;
  Word one;  // "one" of "which one", when form 2 matched
};

// Leftwards from the word before the auxiliary: an optional adverb, then fillers, up to the word where the
// question begins; `begins` says whether a word (and what follows it) begins the question.
template <class Begins>
bool questionBefore(Word aux, Begins begins) {
  Word x = aux.previousInPhrase();
  if (x.field<"category">() == category<"adv"> && !begins(x)) x = x.previousInPhrase();
  for (; x; x = x.previousInPhrase()) {
    if (begins(x)) return true;
    if (!questionFiller(x)) return false;
  }
  return false;
}

bool questionAux(Word w) { return aux(w) && !auxContraction(w); }

// The question pattern around the current word, or no auxiliary.
Question questionPattern(Word w) {
  if (!endsClause(w)) return {};
  // Form 1: the word right after its auxiliary (an adverb may stand between), a wh-word before them.
  Word x = w.previousInPhrase();
  if (x.field<"category">() == category<"adv"> && !questionAux(x)) x = x.previousInPhrase();
  if (w.stressLevel() < 0 && questionAux(x) &&
      questionBefore(x, [&](Word y) { return y.field<"category">() == category<"wh">; }))
    return {x, {}};
  // Form 2: the current word is the auxiliary or follows it over unstressed words and adverbs, and
  // "how many", "how much" or "which one" stands before the auxiliary.
  Word a = w;
  while (a && !questionAux(a)) {
    a = a.previousInPhrase();
    if (a && !questionAux(a) && !(a.stressLevel() < 0 || a.field<"category">() == category<"adv">)) return {};
  }
  if (!a) return {};
  Word one;
  auto counting = [&](Word f) {
    Word y = f.previousInPhrase();
    if ((y.is("how") && f.isAnyOf({"many", "much"})) || (y.is("which") && f.is("one"))) {
      one = f;
      return true;
    }
    return false;
  };
  if (questionBefore(a, counting)) return {a, one};
  return {};
}

bool rulesAfterBeing(RuleProgram& p, Word w, int& answer);

}  // namespace

int testUnstressedNeighbours(RuleProgram& p, MarkCell& wordStart, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = wordFrom(p, wordStart), b = w.previousInPhrase(), a = w.nextInPhrase();
    auto low = [&](Word x) { return x && x.stressLevel() <= 0; };
    if ((low(b) && low(b.previousInPhrase()) && low(a)) || (low(b) && low(a) && low(a.nextInPhrase()))) {
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressInvertedAuxiliary(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), a = w.nextInPhrase();
    if (!startsSpan(p, w, spanStart) || !aux(w) || auxContraction(w) || !a ||
        !(subjectLike(a) || a.field<"category">() == category<"there">) || !endsSpan(p, a, spanEnd))
      return kProcFailure;
    give(p, w, p.midStress);  // Is it?
    return kProcSuccess;
  });
}

int stressBeingAndBe(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase();
    if (w.is("being") && w.endsPhrase() && !aux(b, subcat<"be">)) {
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    int answer = kProcFailure;
    if (rulesAfterBeing(p, w, answer)) return answer;
    if (aux(w, subcat<"be">) && w.endsPhrase() && w.stressLevel() == p.reducedStress.value) {
      give(p, w, p.weakStress);  // the list goes on with the weak level
      return kProcFailure;
    }
    return kProcFailure;
  });
}

namespace {

// Rules 2 to 5 of the be-form at the phrase end; false when none of them decided.
bool rulesAfterBeing(RuleProgram& p, Word w, int& answer) {
  if (!plainAux(w, subcat<"be">) || !w.endsPhrase()) return false;
  answer = kProcSuccess;
  if (Word s = subjectBefore(w)) {
    Word m = s.previousInPhrase();
    if (m.field<"subcat">() == subcat<"modal"> && uncontracted(m)) {
      give(p, w, p.midStress);  // could it be
      resumeAt(p, m);
      return true;
    }
    for (int k = 1; k <= 3; ++k) {
      Word y = previousInPhrase(s, k);
      if (y && y.stressLevel() >= 0 && y.previousInPhrase().is("how")) {
        resumeAt(p, y.previousInPhrase());  // how big it is
        return true;
      }
    }
    if (m.field<"category">() == category<"adj">) return true;
  }
  Word b = w.previousInPhrase();
  Word s = subjectLike(b) ? b : Word{};
  if (!s && (b.field<"category">() == category<"adv"> || b.is("sure")) && subjectLike(b.previousInPhrase()))
    s = b.previousInPhrase();
  if (s) {
    give(p, w, p.midStress);  // I think he is; he sure is
    resumeAt(p, s);
    return true;
  }
  answer = kProcFailure;
  return false;
}

}  // namespace

int stressAuxiliaryInComparison(RuleProgram& p, MarkCell&, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p);
    if (!w.endsPhrase()) return kProcFailure;
    auto subjectWord = [&](Word x) {
      return x &&
             (subjectLike(x) || x.field<"category">() == category<"dem"> ||
              (x.field<"category">() == category<"pro"> && x.field<"subcat">() == subcat<"be">)) &&
             x.stressLevel() < 0;
    };
    Word subject, first;
    if (plainAux(w, subcat<"be">)) {  // shape A: than he is
      Word s = w.previousInPhrase();
      if (plainAux(s, subcat<"hav">)) s = s.previousInPhrase();
      Word f = s.previousInPhrase();
      if (subjectWord(s) && ((f.field<"subcat">() == subcat<"hav"> && uncontracted(f)) ||
                             (negated(f) && f.holdsAnyOf<"subcat">({subcat<"hav">, subcat<"modal">})) ||
                             f.holdsAnyOf<"subcat">({subcat<"than">, subcat<"as">})))
        subject = s, first = f;
    }
    if (!first &&
        (subjectLike(w) || w.field<"category">() == category<"dem">)&&w.stressLevel() < 0) {  // shape B: than could he
      Word f = w.previousInPhrase();
      if ((aux(f, subcat<"be">) || f.field<"subcat">() == subcat<"modal">)&&uncontracted(f)) subject = w, first = f;
    }
    if (!first) return kProcFailure;
    resumeAt(p, first);
    const std::int32_t type = spanType(p);
    if (first.isAnyOf({"be", "been"})) return kProcSuccess;
    if ((first.isAnyOf({"than", "as"}) && subject.is("it")) ||
        (first.field<"subcat">() == subcat<"as"> && subjectLike(first.nextInPhrase()))) {
      give(p, w, p.midStress);  // as we are
      return kProcSuccess;
    }
    Word spanFirst = firstWord(w);
    if (first != spanFirst.nextInPhrase() && (first.field<"category">() == category<"dem"> ||
                                              first.field<"subcat">() == subcat<"that">)&&questionType(type)) {
      give(p, subject, p.stressFloor);
      return kProcSuccess;
    }
    if (first.field<"subcat">() == subcat<"than"> || subject.field<"subcat">() == subcat<"that"> ||
        subject.field<"category">() == category<"dem">) {
      give(p, subject, p.midStress);  // taller than he is
      return kProcSuccess;
    }
    if (aux(first, subcat<"be">) && subject.holdsAnyOf<"category">({category<"pro">, category<"dem">}) &&
        !questionType(type)) {
      Word opener = spanFirst;
      if (opener.holdsAnyOf<"category">({category<"conj">, category<"prep">}) ||
          opener.field<"subcat">() == subcat<"so">)
        opener = opener.nextInPhrase();
      const bool whClause =
          type == phr<","> && opener.field<"category">() == category<"wh"> && nextPhraseType(p, w) == phr<"wh?">;
      if (!whClause) {
        give(p, subject, p.midStress);
        return kProcSuccess;
      }
    }
    if (stressAuxiliaryInQuestion(p, spanEnd) == kProcSuccess) return kProcSuccess;
    if (first.previousInPhrase().stressLevel() >= 3) return kProcSuccess;
    give(p, first, p.midStress);
    return kProcSuccess;
  });
}

int stressAuxiliaryInQuestion(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase();
    if (Question q = questionPattern(w); q.aux) {
      auto subjectOrThere = [&](Word s) { return subjectLike(s) || s.field<"category">() == category<"there">; };
      // The last of the words before the auxiliary, over an optional have-form.
      Word h = (q.aux).previousInPhrase();
      if (h.field<"subcat">() == subcat<"hav">) h = h.previousInPhrase();
      Word h2 = h.previousInPhrase(), h3 = h2.previousInPhrase();
      if (w.is("you") && b.is("are") && b.previousInPhrase().is("how") && spanType(p) == phr<"wh?">)
        give(p, w, p.midStress);  // How are you?
      else if (h.is("should") && subjectOrThere(h2) && h3.is("why")) give(p, h, p.midStress);
      else if (subjectOrThere(h) && h2.is("should") && h3.is("why")) give(p, h2, p.midStress);  // why should I have
      else give(p, q.aux, p.midStress);                                                         // What is it?
      if (q.one && (q.one).field<"subcat">() == subcat<"one">) give(p, q.one, p.midStress);     // which one is it
      return kProcSuccess;
    }
    const bool beOrHave = w.holdsAnyOf<"subcat">({subcat<"be">, subcat<"hav">}) && endsClause(w);
    if (beOrHave && b.field<"subcat">() == subcat<"inf"> &&
        (b.previousInPhrase().field<"subcat">() == subcat<"quantif"> ||
         b.previousInPhrase().field<"category">() == category<"noun">)) {
      give(p, w, p.midStress);  // enough to have
      resumeAt(p, b);
      return kProcSuccess;
    }
    if (beOrHave && subjectLike(b) &&
        (b.previousInPhrase().field<"category">() == category<"quant"> ||
         b.previousInPhrase().field<"subcat">() == subcat<"quantif">)) {
      give(p, w, p.midStress);  // all we have
      resumeAt(p, b);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressAuxiliaryInClause(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), b2 = b.previousInPhrase(), a = w.nextInPhrase();
    // What a day it is!
    if (plainAux(w, subcat<"be">) &&
        (!a || a.holdsAnyOf<"category">({category<"prep">, category<"conj">, category<"wh">}))) {
      Word s = b;
      if (s.holdsAnyOf<"subcat">({subcat<"modal">, subcat<"hav">}) && uncontracted(s)) s = s.previousInPhrase();
      Word heavy = s.previousInPhrase();
      if ((subjectLike(s) || (s.field<"category">() == category<"pro"> && s.field<"subcat">() == subcat<"modal">)) &&
          heavy && heavy.stressLevel() > 0) {
        for (int k = 1; k <= 3; ++k) {
          Word x = previousInPhrase(heavy, k), y = x.previousInPhrase();
          if (x.is("what") && (!y || (y.startsPhrase() && (y.field<"category">() == category<"conj"> ||
                                                           y.field<"subcat">() == subcat<"tim">)))) {
            give(p, x, p.midStress);
            give(p, w, p.stressFloor);
            resumeAt(p, s);
            return kProcSuccess;
          }
        }
      }
    }
    // A pronoun or be-form after a have-form: could have been, what have you.
    const bool afterHave =
        plainAux(b, subcat<"hav">) && b2 && b2.stressLevel() < 0 &&
        (objectLike(w) || (w.field<"category">() == category<"dem"> && w.field<"subcat">() != subcat<"that">) ||
         w.field<"subcat">() == subcat<"be">)&&w.stressLevel() < 0 &&
        endsClause(w);
    if (afterHave) {
      resumeAt(p, b2);
      const bool be = w.field<"subcat">() == subcat<"be">;
      if (stressAuxiliaryInQuestion(p, spanEnd) == kProcSuccess) return kProcSuccess;
      if (b2.field<"subcat">() == subcat<"modal"> && !auxContraction(b2) && be) {
        Word m = b2.previousInPhrase();
        give(p, !m || m.stressLevel() < 0 ? b2 : w, p.midStress);  // could have been
        return kProcSuccess;
      }
      if ((b2.field<"category">() == category<"wh"> || b2.field<"subcat">() == subcat<"that">)&&be) {
        give(p, w, p.midStress);
        return kProcSuccess;
      }
      if (spanType(p) == phr<","> && be) return kProcSuccess;
      if (stressAuxiliaryInComparison(p, spanStart, spanEnd) == kProcSuccess) return kProcSuccess;
      give(p, b, p.midStress);
      return kProcSuccess;
    }
    if (b && (b.stressLevel() <= 0 || b.is("never")) && plainAux(w, subcat<"hav">)) {
      Word x = a.field<"category">() == category<"prep"> && a.stressLevel() < 0 ? a.nextInPhrase() : a;
      if (x.holdsAnyOf<"category">({category<"pro">, category<"dem">}) && x.endsPhrase()) {
        resumeAt(p, b);
        give(p, w, p.midStress);
        return kProcSuccess;
      }
    }
    if (aux(b) && negated(b) && w.field<"subcat">() == subcat<"hav"> && w.endsPhrase()) {
      resumeAt(p, b);
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

}  // namespace miravel::tts
