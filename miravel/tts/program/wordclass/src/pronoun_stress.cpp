// Stress of pronouns, demonstratives and wh-words: "this one", "how come", "he and I", "everyone but me",
// "nor can you", "those who came", "what about him", "as is".
#include "miravel/tts/program/wordclass/pronoun_stress.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/wordclass/clause_auxiliary_stress.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_words.h"

namespace miravel::tts {
namespace {

using namespace words;

bool pronounOf(Word w, std::initializer_list<std::int32_t> subcats) {
  return w.field<"category">() == category<"pro"> && w.holdsAnyOf<"subcat">(subcats);
}

bool thatWord(Word w) { return w.field<"subcat">() == subcat<"that">; }

// testUnstressedNeighbours on the word; when it does not apply the word gets 3 all the same.
void stressAmongNeighbours(RuleProgram& p, Word w) {
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  if (testUnstressedNeighbours(p, a, b) != kProcSuccess) give(p, w, p.midStress);
}

// The word stands at the phrase start, or after at most one word there of the kinds the test allows.
template <class Allowed>
bool atStartOrAfterOne(Word w, Allowed allowed) {
  Word b = w.previousInPhrase();
  return !b || (b.startsPhrase() && allowed(b));
}

}  // namespace

int stressOneContexts(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), b2 = b.previousInPhrase(), a = w.nextInPhrase();
    if (w.field<"subcat">() != subcat<"one"> || w.stressLevel() != 0 || !b) return kProcFailure;
    if (b.is("this") && !a.is("of")) {
      give(p, b, p.midStress);  // this one
      return kProcSuccess;
    }
    if (thatWord(b) && w.endsPhrase()) {
      give(p, b, p.midStress);
      return kProcSuccess;
    }
    if (!w.endsPhrase() || !b2) return kProcSuccess;
    // subject, an optional modal, a be-form, "one": I will be one.
    if (b.field<"subcat">() == subcat<"be">) {
      Word x = b2;
      if (x.field<"subcat">() == subcat<"modal"> && !auxContraction(x)) x = x.previousInPhrase();
      if (subjectLike(x) || x.field<"category">() == category<"dem">) {
        give(p, b2, p.midStress);
        return kProcSuccess;
      }
    }
    // subject, an optional negated do-form, a have-form, an optional "got", "one": I have got one.
    Word h = b.is("got") ? b2 : b;
    if (aux(h, subcat<"hav">)) {
      Word x = h.previousInPhrase();
      if (x.field<"subcat">() == subcat<"does"> && negated(x)) x = x.previousInPhrase();
      if (subjectLike(x)) {
        give(p, b, p.midStress);
        return kProcSuccess;
      }
    }
    // a pronoun, an optional time word, "got", "one".
    if (b.is("got")) {
      Word x = b2.field<"subcat">() == subcat<"tim"> ? b2.previousInPhrase() : b2;
      if (x.holdsAnyOf<"category">({category<"pro">, category<"pro2">})) give(p, b, p.midStress);
    }
    return kProcSuccess;
  });
}

int stressInitialDemonstrative(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p);
    const bool initialThis = w.is("this") && w.startsPhrase();
    if (initialThis) give(p, w, p.midStress);
    bool unstressedAfter = true;
    Word x = w;
    for (int k = 0; k < 3 && unstressedAfter; ++k) unstressedAfter = (x = x.nextInPhrase()) && x.stressLevel() < 0;
    const bool leading =
        w.holdsAnyOf<"category">({category<"dem">, category<"quant">}) && w.stressLevel() <= 0 && unstressedAfter &&
        atStartOrAfterOne(w, [&](Word b) {
          return b.holdsAnyOf<"category">({category<"conj">, category<"prep">, category<"comp">, category<"wh">});
        });
    if (!initialThis && !leading) return kProcFailure;
    if (thatWord(w) && w.startsPhrase() && previousPhraseType(p, w) == phr<",">) return kProcFailure;
    give(p, w, p.midStress);
    return kProcSuccess;
  });
}

int stressWhWord(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), a = w.nextInPhrase();
    auto stressed = [&] {
      give(p, w, p.midStress);
      return kProcSuccess;
    };
    if (b.field<"category">() == category<"prep"> && (w.beginsWith("who") || w.beginsWith("which"))) return stressed();
    if (w.is("what") && w.startsPhrase()) return stressed();
    if (w.field<"category">() != category<"wh">) return kProcFailure;
    auto plainAdverb = [&](Word x) {
      return x.field<"category">() == category<"adv"> && x.field<"subcat">() != subcat<"ly">;
    };
    auto opener = [&](Word x) {
      return x.field<"category">() == category<"conj"> || x.holdsAnyOf<"subcat">({subcat<"lik">, subcat<"so">}) ||
             plainAdverb(x);
    };
    auto second = [&](Word x) { return x.field<"category">() == category<"prep"> || plainAdverb(x); };
    // From the span start: an optional opener, then an optional preposition or adverb.
    bool early = !b;
    if (b && !b.previousInPhrase()) early = opener(b) || second(b);
    if (b && b.previousInPhrase() && !previousInPhrase(b, 2)) early = opener(b.previousInPhrase()) && second(b);
    const bool question = spanType(p) == phr<"wh?"> || lastPhraseType(p) == phr<"wh?">;
    if (!early || !question) return kProcFailure;
    if (w.is("how") && !a.isAnyOf({"come", "much", "many"})) return kProcSuccess;  // How are you
    return stressed();
  });
}

int destressCoordinatedPronoun(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), b2 = b.previousInPhrase(), a = w.nextInPhrase();
    if (pronounOf(w, {subcat<"subj">}) && a.field<"subcat">() == subcat<"coord"> && !a.beginsWith("but")) {
      give(p, w, p.stressFloor);  // he and I
      return kProcSuccess;
    }
    if (pronounOf(w, {subcat<"subj">, subcat<"obj">, subcat<"subj_obj">}) && b.field<"subcat">() == subcat<"coord">) {
      int wordsBefore = 0;
      for (Word x = b.previousInPhrase(); x && wordsBefore <= 4; x = x.previousInPhrase()) ++wordsBefore;
      if (wordsBefore <= 4) {
        resumeAt(p, b);
        if (b2.beginsWith("some") || !b.beginsWith("but") || w.beginsWith("it") ||
            b2.field<"category">() != category<"pro2">)
          return kProcFailure;
        give(p, w, p.stressFloor);  // everyone but me
        return kProcSuccess;
      }
    }
    if (pronounOf(w, {subcat<"obj">, subcat<"subj_obj">}) && b.is("to") && b2.isAnyOf({"according", "thanks"})) {
      if (w.is("it") ||
          (w.is("her") && a.holdsAnyOf<"category">({category<"noun">, category<"adj">, category<"undef">})))
        return kProcFailure;
      give(p, w, p.stressFloor);  // according to him
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressSomePronoun(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), b2 = b.previousInPhrase(), a = w.nextInPhrase();
    auto somePronoun = [&](Word x) { return x.field<"category">() == category<"pro2"> && x.beginsWith("some"); };
    if (!somePronoun(w)) return kProcFailure;
    auto stressed = [&](Word settled) {
      give(p, w, p.midStress);
      resumeAt(p, settled);
      return kProcSuccess;
    };
    if (b.is("really")) return stressed(b);  // really something
    if (!b || b.field<"category">() == category<"conj">) return stressed(w);
    if (a.is("else") && (b.is("there's") || (b.is("is") && b2.is("there")))) return stressed(b.is("is") ? b2 : b);
    if (b.is("or") && somePronoun(b2)) return stressed(w);
    MarkCell s = chart::markAt(p, w.start()), e = chart::markAt(p, w.end());
    if (testUnstressedNeighbours(p, s, e) == kProcSuccess) return kProcSuccess;
    const bool verbBefore = b.field<"category">() == category<"verb"> ||
                            (b.holdsAnyOf<"subcat">({subcat<"be">, subcat<"does">, subcat<"hav">}) && uncontracted(b));
    if (verbBefore && (w.endsPhrase() || a.field<"category">() == category<"conj">)) {
      give(p, b, p.midStress);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressThatThose(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), b2 = b.previousInPhrase(), a = w.nextInPhrase();
    if ((w.holdsAnyOf<"category">({category<"dem">}) || w.field<"subcat">() == subcat<"subj"> || w.is("you")) &&
        w.endsPhrase() && aux(b) && uncontracted(b) && b2.isAnyOf({"as", "so", "or", "either", "neither", "nor"})) {
      give(p, b, p.weakStress);  // nor can you
      give(p, w, p.midStress);
      resumeAt(p, b2);
      return kProcSuccess;
    }
    if (thatWord(b) && w.field<"category">() == category<"dem"> &&
        a.holdsAnyOf<"category">({category<"verb">, category<"aux">})) {
      resumeAt(p, b);
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    // A be-form before the word is an auxiliary here, so that "what's that?" (a wh-word with subcat be)
    // reaches the question rule below.
    const bool opening = (w.field<"category">() == category<"dem"> || thatWord(w)) &&
                         (!b || b.field<"subcat">() == subcat<"than"> ||
                          (b.field<"category">() == category<"adv"> && b.field<"subcat">() != subcat<"ly">) ||
                          b.field<"subcat">() == subcat<"so"> ||
                          (b.field<"category">() == category<"prep"> && b.field<"subcat">() != subcat<"lik">) ||
                          b.field<"category">() == category<"conj"> || aux(b, subcat<"be">));
    if (opening) {
      if (!a) {
        if (!b.isAnyOf({"than", "as"})) return kProcFailure;
        give(p, w, p.midStress);
        return kProcSuccess;
      }
      const bool afterPreposition =
          (!b || b.field<"subcat">() == subcat<"than">)&&a.field<"category">() == category<"prep">;
      const bool relative = !thatWord(w) && (a.beginsWith("that") || a.beginsWith("who"));  // those who
      const bool beforeVerb =
          !thatWord(w) &&
          !(b.field<"subcat">() == subcat<"than"> ||
            b.field<"category">() == category<"prep">)&&a.holdsAnyOf<"category">({category<"verb">, category<"aux">});
      if (afterPreposition || a.is("which") || relative || beforeVerb ||
          (w.is("those") && a.field<"subcat">() == subcat<"ed">)) {
        stressAmongNeighbours(p, w);
        return kProcSuccess;
      }
      return kProcFailure;
    }
    const bool whBe =
        (b.field<"category">() == category<"wh"> && b.field<"subcat">() == subcat<"be">) ||
        (b.field<"subcat">() == subcat<"be"> && uncontracted(b) && b2.field<"category">() == category<"wh">);
    if (whBe && w.field<"category">() == category<"dem"> && w.endsPhrase() && spanType(p) == phr<"wh?">) {
      give(p, w, p.midStress);  // what's that?
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressPronounAfterNot(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase();
    if (b.field<"category">() != category<"not"> || !w.holdsAnyOf<"category">({category<"pro">, category<"dem">}) ||
        !w.endsPhrase())
      return kProcFailure;
    give(p, w, p.midStress);
    resumeAt(p, b);
    return kProcSuccess;
  });
}

int stressObjectPronoun(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), b2 = b.previousInPhrase(), b3 = b2.previousInPhrase(),
         a = w.nextInPhrase();
    const bool objectOrDem = objectLike(w) || w.field<"category">() == category<"dem">;
    if (b2.isAnyOf({"what", "how"}) && b.is("about") && objectOrDem && w.endsPhrase()) {
      resumeAt(p, b);
      if (w.is("it") || (thatWord(w) && b2.is("how") && spanType(p) != phr<"wh?">))
        give(p, b, p.midStress);     // what about it
      else give(p, w, p.midStress);  // what about him
      return kProcSuccess;
    }
    if ((w.field<"subcat">() == subcat<"obj"> || w.field<"category">() == category<"dem"> || w.is("you")) &&
        b.is("for") && b.stressLevel() <= 0 && w.endsPhrase() && !w.is("it")) {
      resumeAt(p, b);
      give(p, w, p.midStress);
      if (b3.field<"subcat">() == subcat<"does"> && b2.isAnyOf({"it", "this", "things", "something"})) {
        give(p, b3, p.midStress);  // do it for you
        resumeAt(p, b3);
      }
      return kProcSuccess;
    }
    if (w.field<"subcat">() == subcat<"subj">) {
      Word x = a.field<"category">() == category<"there"> ? a.nextInPhrase() : a;
      const std::int32_t type = spanType(p);
      if ((!x || thatWord(x) || x.field<"category">() == category<"wh">)&&(type == phr<"."> || type == phr<",">)) {
        give(p, w, p.midStress);
        return kProcSuccess;
      }
    }
    if (b.field<"subcat">() == subcat<"coord"> && b.beginsWith("but")) {
      const bool obj = w.field<"subcat">() == subcat<"obj">;
      if (((w.field<"category">() == category<"dem"> || w.is("you")) && w.endsPhrase()) ||
          (obj && !a.holdsAnyOf<"category">({category<"noun">, category<"adj">, category<"undef">})) ||
          (obj && a.inList(lists::timeAdverbs))) {
        give(p, w, p.midStress);
        return kProcSuccess;
      }
    }
    // A preposition of level 0 or below before the pronoun, and before it (over an optional pronoun) a
    // conjunction, "than" or an unstressed word that is no pronoun.
    Word y = b2.field<"category">() == category<"pro"> ? b2.previousInPhrase() : b2;
    const bool prepositional =
        b.field<"category">() == category<"prep"> && b.stressLevel() <= 0 && y &&
        (y.field<"category">() == category<"conj"> || y.field<"subcat">() == subcat<"than"> ||
         (y.stressLevel() <= 0 && y.field<"category">() != category<"pro">)) &&
        !(b2.field<"category">() == category<"prep"> || b2.field<"category">() == category<"aux">)&&objectOrDem &&
        w.endsPhrase();
    if (prepositional) {
      if (b2.holdsAnyOf<"category">({category<"pro">, category<"dem">, category<"pro2">})) return kProcSuccess;
      if (b2.field<"subcat">() == subcat<"coord"> &&
          (b3.field<"category">() == category<"prep"> ||
           (b3.field<"category">() == category<"pro"> &&
            b3.previousInPhrase().field<"category">() == category<"prep"> && w.sameLetters(b3)))) {
        give(p, b, p.midStress);  // to and from him
        return kProcSuccess;
      }
      if (b.field<"subcat">() == subcat<"of"> && b2.field<"subcat">() == subcat<"some">) {
        give(p, b2, p.midStress);  // some of them
        return kProcSuccess;
      }
      give(p, w.beginsWith("it") ? b : w, p.midStress);
      return kProcSuccess;
    }
    if (w.field<"subcat">() == subcat<"hav"> &&
        (b.stressLevel() < 0 || (b.field<"category">() == category<"verb"> && auxContraction(b))) &&
        (objectLike(a) || a.field<"category">() == category<"dem">)&&a.endsPhrase()) {
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressAsIs(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase();
    if (!w.is("is") || !b.is("as") || !w.endsPhrase()) return kProcFailure;
    give(p, b, p.stressFloor);
    give(p, w, p.midStress);
    resumeAt(p, b);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
