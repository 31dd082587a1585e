// Stress of pronouns, demonstratives and wh-words: "this one", "how come", "he and I", "everyone but me",
// "nor can you", "those who came", "what about him", "as is".
#include "miravel/tts/program/wordclass/pronoun_stress.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/wordclass/clause_auxiliary_stress.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_words.h"

namespace miravel::tts {
namespace {

using namespace unstressed;

bool pronounOf(RuleProgram& p, Word w, std::initializer_list<std::int32_t> subcats) {
  return categoryOf(p, w) == category<"pro"> && isSub(p, w, subcats);
}

bool thatWord(RuleProgram& p, Word w) { return subcatOf(p, w) == subcat<"that">; }

// testUnstressedNeighbours on the word; when it does not apply the word gets 3 all the same.
void stressAmongNeighbours(RuleProgram& p, Word w) {
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  if (testUnstressedNeighbours(p, a, b) != kProcSuccess) give(p, w, p.midStress);
}

// The word stands at the phrase start, or after at most one word there of the kinds the test allows.
template <class Allowed>
bool atStartOrAfterOne(Word w, Allowed allowed) {
  Word b = before(w);
  return !b || (atPhraseStart(b) && allowed(b));
}

}  // namespace

int stressOneContexts(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), b2 = before(b), a = after(w);
    if (subcatOf(p, w) != subcat<"one"> || stress(p, w) != 0 || !b) return kProcFailure;
    if (is(p, b, "this") && !is(p, a, "of")) {
      give(p, b, p.midStress);  // this one
      return kProcSuccess;
    }
    if (thatWord(p, b) && atPhraseEnd(w)) {
      give(p, b, p.midStress);
      return kProcSuccess;
    }
    if (!atPhraseEnd(w) || !b2) return kProcSuccess;
    // subject, an optional modal, a be-form, "one": I will be one.
    if (subcatOf(p, b) == subcat<"be">) {
      Word x = b2;
      if (subcatOf(p, x) == subcat<"modal"> && !auxContraction(p, x)) x = before(x);
      if (subjectLike(p, x) || categoryOf(p, x) == category<"dem">) {
        give(p, b2, p.midStress);
        return kProcSuccess;
      }
    }
    // subject, an optional negated do-form, a have-form, an optional "got", "one": I have got one.
    Word h = is(p, b, "got") ? b2 : b;
    if (aux(p, h, subcat<"hav">)) {
      Word x = before(h);
      if (subcatOf(p, x) == subcat<"does"> && negated(p, x)) x = before(x);
      if (subjectLike(p, x)) {
        give(p, b, p.midStress);
        return kProcSuccess;
      }
    }
    // a pronoun, an optional time word, "got", "one".
    if (is(p, b, "got")) {
      Word x = subcatOf(p, b2) == subcat<"tim"> ? before(b2) : b2;
      if (isCat(p, x, {category<"pro">, category<"pro2">})) give(p, b, p.midStress);
    }
    return kProcSuccess;
  });
}

int stressInitialDemonstrative(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p);
    const bool initialThis = is(p, w, "this") && atPhraseStart(w);
    if (initialThis) give(p, w, p.midStress);
    bool unstressedAfter = true;
    Word x = w;
    for (int k = 0; k < 3 && unstressedAfter; ++k) unstressedAfter = (x = after(x)) && stress(p, x) < 0;
    const bool leading = isCat(p, w, {category<"dem">, category<"quant">}) && stress(p, w) <= 0 && unstressedAfter &&
                         atStartOrAfterOne(w, [&](Word b) {
                           return isCat(p, b, {category<"conj">, category<"prep">, category<"comp">, category<"wh">});
                         });
    if (!initialThis && !leading) return kProcFailure;
    if (thatWord(p, w) && atPhraseStart(w) && previousPhraseType(p, w) == phr<",">) return kProcFailure;
    give(p, w, p.midStress);
    return kProcSuccess;
  });
}

int stressWhWord(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), a = after(w);
    auto stressed = [&] {
      give(p, w, p.midStress);
      return kProcSuccess;
    };
    if (categoryOf(p, b) == category<"prep"> && (beginsWith(p, w, "who") || beginsWith(p, w, "which")))
      return stressed();
    if (is(p, w, "what") && atPhraseStart(w)) return stressed();
    if (categoryOf(p, w) != category<"wh">) return kProcFailure;
    auto plainAdverb = [&](Word x) { return categoryOf(p, x) == category<"adv"> && subcatOf(p, x) != subcat<"ly">; };
    auto opener = [&](Word x) {
      return categoryOf(p, x) == category<"conj"> || isSub(p, x, {subcat<"lik">, subcat<"so">}) || plainAdverb(x);
    };
    auto second = [&](Word x) { return categoryOf(p, x) == category<"prep"> || plainAdverb(x); };
    // From the span start: an optional opener, then an optional preposition or adverb.
    bool early = !b;
    if (b && !before(b)) early = opener(b) || second(b);
    if (b && before(b) && !before(b, 2)) early = opener(before(b)) && second(b);
    const bool question = spanType(p) == phr<"wh?"> || lastPhraseType(p) == phr<"wh?">;
    if (!early || !question) return kProcFailure;
    if (is(p, w, "how") && !isAnyOf(p, a, {"come", "much", "many"})) return kProcSuccess;  // How are you
    return stressed();
  });
}

int destressCoordinatedPronoun(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), b2 = before(b), a = after(w);
    if (pronounOf(p, w, {subcat<"subj">}) && subcatOf(p, a) == subcat<"coord"> && !beginsWith(p, a, "but")) {
      give(p, w, p.stressFloor);  // he and I
      return kProcSuccess;
    }
    if (pronounOf(p, w, {subcat<"subj">, subcat<"obj">, subcat<"subj_obj">}) && subcatOf(p, b) == subcat<"coord">) {
      int wordsBefore = 0;
      for (Word x = before(b); x && wordsBefore <= 4; x = before(x)) ++wordsBefore;
      if (wordsBefore <= 4) {
        resumeAt(p, b);
        if (beginsWith(p, b2, "some") || !beginsWith(p, b, "but") || beginsWith(p, w, "it") ||
            categoryOf(p, b2) != category<"pro2">)
          return kProcFailure;
        give(p, w, p.stressFloor);  // everyone but me
        return kProcSuccess;
      }
    }
    if (pronounOf(p, w, {subcat<"obj">, subcat<"subj_obj">}) && is(p, b, "to") &&
        isAnyOf(p, b2, {"according", "thanks"})) {
      if (is(p, w, "it") || (is(p, w, "her") && isCat(p, a, {category<"noun">, category<"adj">, category<"undef">})))
        return kProcFailure;
      give(p, w, p.stressFloor);  // according to him
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressSomePronoun(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), b2 = before(b), a = after(w);
    auto somePronoun = [&](Word x) { return categoryOf(p, x) == category<"pro2"> && beginsWith(p, x, "some"); };
    if (!somePronoun(w)) return kProcFailure;
    auto stressed = [&](Word settled) {
      give(p, w, p.midStress);
      resumeAt(p, settled);
      return kProcSuccess;
    };
    if (is(p, b, "really")) return stressed(b);  // really something
    if (!b || categoryOf(p, b) == category<"conj">) return stressed(w);
    if (is(p, a, "else") && (is(p, b, "there's") || (is(p, b, "is") && is(p, b2, "there"))))
      return stressed(is(p, b, "is") ? b2 : b);
    if (is(p, b, "or") && somePronoun(b2)) return stressed(w);
    MarkCell s = chart::markAt(p, w.start()), e = chart::markAt(p, w.end());
    if (testUnstressedNeighbours(p, s, e) == kProcSuccess) return kProcSuccess;
    const bool verbBefore = categoryOf(p, b) == category<"verb"> ||
                            (isSub(p, b, {subcat<"be">, subcat<"does">, subcat<"hav">}) && uncontracted(p, b));
    if (verbBefore && (atPhraseEnd(w) || categoryOf(p, a) == category<"conj">)) {
      give(p, b, p.midStress);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressThatThose(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), b2 = before(b), a = after(w);
    if ((isCat(p, w, {category<"dem">}) || subcatOf(p, w) == subcat<"subj"> || is(p, w, "you")) && atPhraseEnd(w) &&
        aux(p, b) && uncontracted(p, b) && isAnyOf(p, b2, {"as", "so", "or", "either", "neither", "nor"})) {
      give(p, b, p.weakStress);  // nor can you
      give(p, w, p.midStress);
      resumeAt(p, b2);
      return kProcSuccess;
    }
    if (thatWord(p, b) && categoryOf(p, w) == category<"dem"> && isCat(p, a, {category<"verb">, category<"aux">})) {
      resumeAt(p, b);
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    // A be-form before the word is an auxiliary here, so that "what's that?" (a wh-word with subcat be)
    // reaches the question rule below.
    const bool opening =
        (categoryOf(p, w) == category<"dem"> || thatWord(p, w)) &&
        (!b || subcatOf(p, b) == subcat<"than"> ||
         (categoryOf(p, b) == category<"adv"> && subcatOf(p, b) != subcat<"ly">) || subcatOf(p, b) == subcat<"so"> ||
         (categoryOf(p, b) == category<"prep"> && subcatOf(p, b) != subcat<"lik">) ||
         categoryOf(p, b) == category<"conj"> || aux(p, b, subcat<"be">));
    if (opening) {
      if (!a) {
        if (!isAnyOf(p, b, {"than", "as"})) return kProcFailure;
        give(p, w, p.midStress);
        return kProcSuccess;
      }
      const bool afterPreposition = (!b || subcatOf(p, b) == subcat<"than">)&&categoryOf(p, a) == category<"prep">;
      const bool relative = !thatWord(p, w) && (beginsWith(p, a, "that") || beginsWith(p, a, "who"));  // those who
      const bool beforeVerb =
          !thatWord(p, w) && !(subcatOf(p, b) == subcat<"than"> || categoryOf(p, b) == category<"prep">)&&isCat(
                                 p, a, {category<"verb">, category<"aux">});
      if (afterPreposition || is(p, a, "which") || relative || beforeVerb ||
          (is(p, w, "those") && subcatOf(p, a) == subcat<"ed">)) {
        stressAmongNeighbours(p, w);
        return kProcSuccess;
      }
      return kProcFailure;
    }
    const bool whBe = (categoryOf(p, b) == category<"wh"> && subcatOf(p, b) == subcat<"be">) ||
                      (subcatOf(p, b) == subcat<"be"> && uncontracted(p, b) && categoryOf(p, b2) == category<"wh">);
    if (whBe && categoryOf(p, w) == category<"dem"> && atPhraseEnd(w) && spanType(p) == phr<"wh?">) {
      give(p, w, p.midStress);  // what's that?
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressPronounAfterNot(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w);
    if (categoryOf(p, b) != category<"not"> || !isCat(p, w, {category<"pro">, category<"dem">}) || !atPhraseEnd(w))
      return kProcFailure;
    give(p, w, p.midStress);
    resumeAt(p, b);
    return kProcSuccess;
  });
}

int stressObjectPronoun(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), b2 = before(b), b3 = before(b2), a = after(w);
    const bool objectOrDem = objectLike(p, w) || categoryOf(p, w) == category<"dem">;
    if (isAnyOf(p, b2, {"what", "how"}) && is(p, b, "about") && objectOrDem && atPhraseEnd(w)) {
      resumeAt(p, b);
      if (is(p, w, "it") || (thatWord(p, w) && is(p, b2, "how") && spanType(p) != phr<"wh?">))
        give(p, b, p.midStress);     // what about it
      else give(p, w, p.midStress);  // what about him
      return kProcSuccess;
    }
    if ((subcatOf(p, w) == subcat<"obj"> || categoryOf(p, w) == category<"dem"> || is(p, w, "you")) &&
        is(p, b, "for") && stress(p, b) <= 0 && atPhraseEnd(w) && !is(p, w, "it")) {
      resumeAt(p, b);
      give(p, w, p.midStress);
      if (subcatOf(p, b3) == subcat<"does"> && isAnyOf(p, b2, {"it", "this", "things", "something"})) {
        give(p, b3, p.midStress);  // do it for you
        resumeAt(p, b3);
      }
      return kProcSuccess;
    }
    if (subcatOf(p, w) == subcat<"subj">) {
      Word x = categoryOf(p, a) == category<"there"> ? after(a) : a;
      const std::int32_t type = spanType(p);
      if ((!x || thatWord(p, x) || categoryOf(p, x) == category<"wh">)&&(type == phr<"."> || type == phr<",">)) {
        give(p, w, p.midStress);
        return kProcSuccess;
      }
    }
    if (subcatOf(p, b) == subcat<"coord"> && beginsWith(p, b, "but")) {
      const bool obj = subcatOf(p, w) == subcat<"obj">;
      if (((categoryOf(p, w) == category<"dem"> || is(p, w, "you")) && atPhraseEnd(w)) ||
          (obj && !isCat(p, a, {category<"noun">, category<"adj">, category<"undef">})) ||
          (obj && inList(p, a, lists::timeAdverbs))) {
        give(p, w, p.midStress);
        return kProcSuccess;
      }
    }
    // A preposition of level 0 or below before the pronoun, and before it (over an optional pronoun) a
    // conjunction, "than" or an unstressed word that is no pronoun.
    Word y = categoryOf(p, b2) == category<"pro"> ? before(b2) : b2;
    const bool prepositional =
        categoryOf(p, b) == category<"prep"> && stress(p, b) <= 0 && y &&
        (categoryOf(p, y) == category<"conj"> || subcatOf(p, y) == subcat<"than"> ||
         (stress(p, y) <= 0 && categoryOf(p, y) != category<"pro">)) &&
        !(categoryOf(p, b2) == category<"prep"> || categoryOf(p, b2) == category<"aux">)&&objectOrDem && atPhraseEnd(w);
    if (prepositional) {
      if (isCat(p, b2, {category<"pro">, category<"dem">, category<"pro2">})) return kProcSuccess;
      if (subcatOf(p, b2) == subcat<"coord"> &&
          (categoryOf(p, b3) == category<"prep"> ||
           (categoryOf(p, b3) == category<"pro"> && categoryOf(p, before(b3)) == category<"prep"> &&
            w.sameLetters(b3)))) {
        give(p, b, p.midStress);  // to and from him
        return kProcSuccess;
      }
      if (subcatOf(p, b) == subcat<"of"> && subcatOf(p, b2) == subcat<"some">) {
        give(p, b2, p.midStress);  // some of them
        return kProcSuccess;
      }
      give(p, beginsWith(p, w, "it") ? b : w, p.midStress);
      return kProcSuccess;
    }
    if (subcatOf(p, w) == subcat<"hav"> &&
        (stress(p, b) < 0 || (categoryOf(p, b) == category<"verb"> && auxContraction(p, b))) &&
        (objectLike(p, a) || categoryOf(p, a) == category<"dem">)&&atPhraseEnd(a)) {
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int stressAsIs(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w);
    if (!is(p, w, "is") || !is(p, b, "as") || !atPhraseEnd(w)) return kProcFailure;
    give(p, b, p.stressFloor);
    give(p, w, p.midStress);
    resumeAt(p, b);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
