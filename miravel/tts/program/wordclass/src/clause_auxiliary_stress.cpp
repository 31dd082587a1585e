// Stress of auxiliaries at the edge of a clause: "Is it?", "I think he is.", "taller than he is.", "as we
// are.", "What is it?", "How many are there?", "could have been".
#include "miravel/tts/program/wordclass/clause_auxiliary_stress.h"

#include "miravel/tts/runtime/primitives.h"
#include "stress_words.h"

namespace miravel::tts {
namespace {

using namespace words;

bool questionType(std::int32_t t) { return t == phr<"?"> || t == phr<"??"> || t == phr<"wh?">; }

bool endsClause(RuleProgram&, Word w) { return atPhraseEnd(w) || after(w).field<"category">() == category<"conj">; }

// The subject before a be-form, over an optional have-form that is not negated: a subj, subj_obj or dem word.
Word subjectBefore(RuleProgram& p, Word w) {
  Word s = before(w);
  if (plainAux(p, s, subcat<"hav">)) s = before(s);
  return subjectLike(p, s) || s.field<"category">() == category<"dem"> ? s : Word{};
}

// A word that may stand between a question word and its auxiliary: below 0 or a modal, but no negated
// have-form or modal.
bool questionFiller(RuleProgram& p, Word w) {
  return (w.stressLevel() < 0 || w.field<"subcat">() == subcat<"modal">)&&!(
      negated(p, w) && w.holdsAnyOf<"subcat">({subcat<"hav">, subcat<"modal">}));
}

struct Question {
  Word aux;
  Word one;  // "one" of "which one", when form 2 matched
};

// Leftwards from the word before the auxiliary: an optional adverb, then fillers, up to the word where the
// question begins; `begins` says whether a word (and what follows it) begins the question.
template <class Begins>
bool questionBefore(RuleProgram& p, Word aux, Begins begins) {
  Word x = before(aux);
  if (x.field<"category">() == category<"adv"> && !begins(x)) x = before(x);
  for (; x; x = before(x)) {
    if (begins(x)) return true;
    if (!questionFiller(p, x)) return false;
  }
  return false;
}

bool questionAux(RuleProgram& p, Word w) { return aux(p, w) && !auxContraction(p, w); }

// The question pattern around the current word, or no auxiliary.
Question questionPattern(RuleProgram& p, Word w) {
  if (!endsClause(p, w)) return {};
  // Form 1: the word right after its auxiliary (an adverb may stand between), a wh-word before them.
  Word x = before(w);
  if (x.field<"category">() == category<"adv"> && !questionAux(p, x)) x = before(x);
  if (w.stressLevel() < 0 && questionAux(p, x) &&
      questionBefore(p, x, [&](Word y) { return y.field<"category">() == category<"wh">; }))
    return {x, {}};
  // Form 2: the current word is the auxiliary or follows it over unstressed words and adverbs, and
  // "how many", "how much" or "which one" stands before the auxiliary.
  Word a = w;
  while (a && !questionAux(p, a)) {
    a = before(a);
    if (a && !questionAux(p, a) && !(a.stressLevel() < 0 || a.field<"category">() == category<"adv">)) return {};
  }
  if (!a) return {};
  Word one;
  auto counting = [&](Word f) {
    Word y = before(f);
    if ((y.is("how") && f.isAnyOf({"many", "much"})) || (y.is("which") && f.is("one"))) {
      one = f;
      return true;
    }
    return false;
  };
  if (questionBefore(p, a, counting)) return {a, one};
  return {};
}

bool rulesAfterBeing(RuleProgram& p, Word w, int& answer);

}  // namespace

int testUnstressedNeighbours(RuleProgram& p, MarkCell& wordStart, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = wordFrom(p, wordStart), b = before(w), a = after(w);
    auto low = [&](Word x) { return x && x.stressLevel() <= 0; };
    if ((low(b) && low(before(b)) && low(a)) || (low(b) && low(a) && low(after(a)))) {
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressInvertedAuxiliary(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), a = after(w);
    if (!startsSpan(p, w, spanStart) || !aux(p, w) || auxContraction(p, w) || !a ||
        !(subjectLike(p, a) || a.field<"category">() == category<"there">) || !endsSpan(p, a, spanEnd))
      return kProcFailure;
    give(p, w, p.midStress);  // Is it?
    return kProcSuccess;
  });
}

int stressBeingAndBe(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w);
    if (w.is("being") && atPhraseEnd(w) && !aux(p, b, subcat<"be">)) {
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    int answer = kProcFailure;
    if (rulesAfterBeing(p, w, answer)) return answer;
    if (aux(p, w, subcat<"be">) && atPhraseEnd(w) && w.stressLevel() == p.reducedStress.value) {
      give(p, w, p.weakStress);  // the list goes on with the weak level
      return kProcFailure;
    }
    return kProcFailure;
  });
}

namespace {

// Rules 2 to 5 of the be-form at the phrase end; false when none of them decided.
bool rulesAfterBeing(RuleProgram& p, Word w, int& answer) {
  if (!plainAux(p, w, subcat<"be">) || !atPhraseEnd(w)) return false;
  answer = kProcSuccess;
  if (Word s = subjectBefore(p, w)) {
    Word m = before(s);
    if (m.field<"subcat">() == subcat<"modal"> && uncontracted(p, m)) {
      give(p, w, p.midStress);  // could it be
      resumeAt(p, m);
      return true;
    }
    for (int k = 1; k <= 3; ++k) {
      Word y = before(s, k);
      if (y && y.stressLevel() >= 0 && before(y).is("how")) {
        resumeAt(p, before(y));  // how big it is
        return true;
      }
    }
    if (m.field<"category">() == category<"adj">) return true;
  }
  Word b = before(w);
  Word s = subjectLike(p, b) ? b : Word{};
  if (!s && (b.field<"category">() == category<"adv"> || b.is("sure")) && subjectLike(p, before(b))) s = before(b);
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
    Word w = current(p);
    if (!atPhraseEnd(w)) return kProcFailure;
    auto subjectWord = [&](Word x) {
      return x &&
             (subjectLike(p, x) || x.field<"category">() == category<"dem"> ||
              (x.field<"category">() == category<"pro"> && x.field<"subcat">() == subcat<"be">)) &&
             x.stressLevel() < 0;
    };
    Word subject, first;
    if (plainAux(p, w, subcat<"be">)) {  // shape A: than he is
      Word s = before(w);
      if (plainAux(p, s, subcat<"hav">)) s = before(s);
      Word f = before(s);
      if (subjectWord(s) && ((f.field<"subcat">() == subcat<"hav"> && uncontracted(p, f)) ||
                             (negated(p, f) && f.holdsAnyOf<"subcat">({subcat<"hav">, subcat<"modal">})) ||
                             f.holdsAnyOf<"subcat">({subcat<"than">, subcat<"as">})))
        subject = s, first = f;
    }
    if (!first && (subjectLike(p, w) || w.field<"category">() == category<"dem">)&&w.stressLevel() <
                      0) {  // shape B: than could he
      Word f = before(w);
      if ((aux(p, f, subcat<"be">) || f.field<"subcat">() == subcat<"modal">)&&uncontracted(p, f))
        subject = w, first = f;
    }
    if (!first) return kProcFailure;
    resumeAt(p, first);
    const std::int32_t type = spanType(p);
    if (first.isAnyOf({"be", "been"})) return kProcSuccess;
    if ((first.isAnyOf({"than", "as"}) && subject.is("it")) ||
        (first.field<"subcat">() == subcat<"as"> && subjectLike(p, after(first)))) {
      give(p, w, p.midStress);  // as we are
      return kProcSuccess;
    }
    Word spanFirst = firstWord(w);
    if (first != after(spanFirst) && (first.field<"category">() == category<"dem"> ||
                                      first.field<"subcat">() == subcat<"that">)&&questionType(type)) {
      give(p, subject, p.stressFloor);
      return kProcSuccess;
    }
    if (first.field<"subcat">() == subcat<"than"> || subject.field<"subcat">() == subcat<"that"> ||
        subject.field<"category">() == category<"dem">) {
      give(p, subject, p.midStress);  // taller than he is
      return kProcSuccess;
    }
    if (aux(p, first, subcat<"be">) && subject.holdsAnyOf<"category">({category<"pro">, category<"dem">}) &&
        !questionType(type)) {
      Word opener = spanFirst;
      if (opener.holdsAnyOf<"category">({category<"conj">, category<"prep">}) ||
          opener.field<"subcat">() == subcat<"so">)
        opener = after(opener);
      const bool whClause =
          type == phr<","> && opener.field<"category">() == category<"wh"> && nextPhraseType(p, w) == phr<"wh?">;
      if (!whClause) {
        give(p, subject, p.midStress);
        return kProcSuccess;
      }
    }
    if (stressAuxiliaryInQuestion(p, spanEnd) == kProcSuccess) return kProcSuccess;
    if (before(first).stressLevel() >= 3) return kProcSuccess;
    give(p, first, p.midStress);
    return kProcSuccess;
  });
}

int stressAuxiliaryInQuestion(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w);
    if (Question q = questionPattern(p, w); q.aux) {
      auto subjectOrThere = [&](Word s) { return subjectLike(p, s) || s.field<"category">() == category<"there">; };
      // The last of the words before the auxiliary, over an optional have-form.
      Word h = before(q.aux);
      if (h.field<"subcat">() == subcat<"hav">) h = before(h);
      Word h2 = before(h), h3 = before(h2);
      if (w.is("you") && b.is("are") && before(b).is("how") && spanType(p) == phr<"wh?">)
        give(p, w, p.midStress);  // How are you?
      else if (h.is("should") && subjectOrThere(h2) && h3.is("why")) give(p, h, p.midStress);
      else if (subjectOrThere(h) && h2.is("should") && h3.is("why")) give(p, h2, p.midStress);  // why should I have
      else give(p, q.aux, p.midStress);                                                         // What is it?
      if (q.one && (q.one).field<"subcat">() == subcat<"one">) give(p, q.one, p.midStress);     // which one is it
      return kProcSuccess;
    }
    const bool beOrHave = w.holdsAnyOf<"subcat">({subcat<"be">, subcat<"hav">}) && endsClause(p, w);
    if (beOrHave && b.field<"subcat">() == subcat<"inf"> &&
        (before(b).field<"subcat">() == subcat<"quantif"> || before(b).field<"category">() == category<"noun">)) {
      give(p, w, p.midStress);  // enough to have
      resumeAt(p, b);
      return kProcSuccess;
    }
    if (beOrHave && subjectLike(p, b) &&
        (before(b).field<"category">() == category<"quant"> || before(b).field<"subcat">() == subcat<"quantif">)) {
      give(p, w, p.midStress);  // all we have
      resumeAt(p, b);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressAuxiliaryInClause(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), b2 = before(b), a = after(w);
    // What a day it is!
    if (plainAux(p, w, subcat<"be">) &&
        (!a || a.holdsAnyOf<"category">({category<"prep">, category<"conj">, category<"wh">}))) {
      Word s = b;
      if (s.holdsAnyOf<"subcat">({subcat<"modal">, subcat<"hav">}) && uncontracted(p, s)) s = before(s);
      Word heavy = before(s);
      if ((subjectLike(p, s) || (s.field<"category">() == category<"pro"> && s.field<"subcat">() == subcat<"modal">)) &&
          heavy && heavy.stressLevel() > 0) {
        for (int k = 1; k <= 3; ++k) {
          Word x = before(heavy, k), y = before(x);
          if (x.is("what") && (!y || (atPhraseStart(y) && (y.field<"category">() == category<"conj"> ||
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
        plainAux(p, b, subcat<"hav">) && b2 && b2.stressLevel() < 0 &&
        (objectLike(p, w) || (w.field<"category">() == category<"dem"> && w.field<"subcat">() != subcat<"that">) ||
         w.field<"subcat">() == subcat<"be">)&&w.stressLevel() < 0 &&
        endsClause(p, w);
    if (afterHave) {
      resumeAt(p, b2);
      const bool be = w.field<"subcat">() == subcat<"be">;
      if (stressAuxiliaryInQuestion(p, spanEnd) == kProcSuccess) return kProcSuccess;
      if (b2.field<"subcat">() == subcat<"modal"> && !auxContraction(p, b2) && be) {
        Word m = before(b2);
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
    if (b && (b.stressLevel() <= 0 || b.is("never")) && plainAux(p, w, subcat<"hav">)) {
      Word x = a.field<"category">() == category<"prep"> && a.stressLevel() < 0 ? after(a) : a;
      if (x.holdsAnyOf<"category">({category<"pro">, category<"dem">}) && atPhraseEnd(x)) {
        resumeAt(p, b);
        give(p, w, p.midStress);
        return kProcSuccess;
      }
    }
    if (aux(p, b) && negated(p, b) && w.field<"subcat">() == subcat<"hav"> && atPhraseEnd(w)) {
      resumeAt(p, b);
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

}  // namespace miravel::tts
