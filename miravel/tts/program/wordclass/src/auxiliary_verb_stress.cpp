// Stress of auxiliaries and "get": "I can't.", "might could", "to get at", "It always is.", "he will.",
// "I have to."
#include "miravel/tts/program/wordclass/auxiliary_verb_stress.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"
#include "stress_words.h"

namespace miravel::tts {
namespace {

using namespace words;

// Looks at the subcategory alone, so a pronoun with a contracted modal also passes. Callers that
// need a real auxiliary must add aux or uncontracted.
bool modal(Word w) { return w.field<"subcat">() == subcat<"modal">; }

// "wh" or "h", one vowel letter or "y", any consonants, then "ever" ending the word: whatever, whoever.
bool everWord(RuleProgram& p, Word w) {
  if (!w) return false;
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  words::Stem s(p, a, &b, true);
  // For "whatever" i starts at 2, "a" moves it to 3 and "t" to 4, where "ever" begins; 4 + 4
  // equals the length 8, so it matches. "whoever" has no consonant to skip and matches with 3 + 4
  // = 7.
  std::size_t i = s.startsWith("wh") ? 2 : s.startsWith("h") ? 1 : 0;
  if (i == 0 || !s.isVowelOrGlide(i)) return false;
  for (++i; i < s.size() && s.isConsonant(i) && !s.startsWith("ever", i);) ++i;
  return i + 4 == s.size() && s.startsWith("ever", i);
}

// The group of auxiliaries the current word begins runs to the phrase end.
bool finalAuxiliaryGroup(Word w) {
  // Steps over the auxiliaries that may follow. An empty word after them means that the phrase has
  // ended and the group is final.
  Word a = w.nextInPhrase();
  // In "could have been" x is "been", is skipped, and nothing is left, so the result is true. In
  // "could have been there" the word "there" remains and this branch does not match.
  if (modal(w) && !auxContraction(w) && plainAux(a, subcat<"hav">)) {  // could have (been)
    Word x = a.nextInPhrase();
    if (plainAux(x, subcat<"be">) || plainAux(x, subcat<"does">)) x = x.nextInPhrase();
    if (!x) return true;
  }
  if (aux(w) && w.holdsAnyOf<"subcat">({subcat<"modal">, subcat<"does">})) {  // will (be), did
    Word x = plainAux(a, subcat<"be">) ? a.nextInPhrase() : a;
    if (!x) return true;
  }
  return false;
}

}  // namespace

int stressNegatedAuxiliary(RuleProgram& p, MarkCell& spanStart) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase();
    if (!aux(w) || !negated(w) || !w.holdsAnyOf<"subcat">({subcat<"modal">, subcat<"does">})) return kProcFailure;
    // A pronoun that could also be an object is trusted as subject only at the start of the span,
    // or second after a conjunction or complementizer: "and you can't".
    auto leading = [&] {
      if (startsSpan(p, b, spanStart)) return true;
      Word c = b.previousInPhrase();
      return startsSpan(p, c, spanStart) && c.holdsAnyOf<"category">({category<"conj">, category<"comp">});
    };
    // A clear subject or "one" is accepted at any place; only the ambiguous pronoun needs the
    // position test.
    if (!(b.holdsAnyOf<"subcat">({subcat<"subj">, subcat<"one">}) ||
          (b.field<"subcat">() == subcat<"subj_obj"> && leading())))
      return kProcFailure;
    give(p, w, p.midStress);  // I can't
    resumeAt(p, b);
    return kProcSuccess;
  });
}

int stressAuxiliaryPair(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase();
    // The exclusions keep out ordinary verb groups such as "will have", "is being" or "have been",
    // where the first auxiliary needs no stress.
    const bool pair =
        (modal(w) && modal(b)) ||                                    // might could
        (aux(w) && modal(b) && !w.isAnyOf({"be", "do", "have"})) ||  //
        (aux(w) && aux(b, subcat<"be">) && !w.endsWith("done") && !w.endsWith("ing")) ||
        (aux(w) && aux(b, subcat<"hav">) && !w.beginsWith("had") && !w.beginsWith("done") && !w.beginsWith("been"));
    if (!pair) return kProcFailure;
    // The stress goes to the first of the two; the current word keeps its level.
    give(p, b, p.midStress);
    resumeAt(p, b);
    return kProcSuccess;
  });
}

// Tries the contexts in turn and returns at the first that stresses the verb. A form of "get" that
// fits none is still claimed, with its level unchanged.
int stressGetForm(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), a = w.nextInPhrase();
    if (!w.isAnyOf({"get", "got", "gets", "gotten"})) return kProcFailure;
    auto stressed = [&] {
      give(p, w, p.midStress);
      return kProcSuccess;
    };
    const bool objectOrDem = objectLike(a) || a.field<"category">() == category<"dem">;
    if (subjectLike(b) && (w.endsPhrase() || (objectOrDem && a.endsPhrase()))) return stressed();  // I got it
    if (a.is("at")) {
      // The search begins before b because b itself has to be the noun in this pattern, as in
      // "what the man got at the ...". That pattern is not stressed here but goes on to the tests
      // below.
      bool whatBefore = false;
      for (Word x = b.previousInPhrase(); x && !whatBefore; x = x.previousInPhrase()) whatBefore = x.is("what");
      Word t = a.nextInPhrase();
      if (!(b.field<"category">() == category<"noun"> && whatBefore &&
            (t.holdsAnyOf<"category">({category<"det">, category<"noun">}) || t.field<"subcat">() == subcat<"poss">)))
        return stressed();  // to get at
    }
    // After an adjective or participle with "to", one preposition and one object may follow "get".
    // If the phrase then ends, the verb is stressed: "hard to get", "hard to get it".
    if (w.endsWith("get") && b.field<"subcat">() == subcat<"inf"> &&
        (b.previousInPhrase().field<"category">() == category<"adj"> ||
         b.previousInPhrase().field<"subcat">() == subcat<"ed">)) {
      Word x = a;
      Word preposition =
          x.field<"category">() == category<"prep"> && x.field<"subcat">() != subcat<"foreign"> ? x : Word{};
      if (preposition) x = x.nextInPhrase();
      if (objectLike(x)) x = x.nextInPhrase();
      if (!x) {
        give(p, w, p.midStress);  // hard to get
        // The preposition is raised along with the verb, as in "hard to get by", but "at" and "to"
        // stay as they are.
        if (preposition && !preposition.isAnyOf({"at", "to"})) give(p, preposition, p.midStress);
        return kProcSuccess;
      }
    }
    // With a weak word or a verb before it and a pronoun after it, "get" carries the stress,
    // provided the object ends the phrase or a conjunction, adverb or preposition follows.
    if (b && (b.stressLevel() < 0 || b.field<"category">() == category<"verb">)&&objectOrDem &&
        (a.endsPhrase() ||
         a.nextInPhrase().holdsAnyOf<"category">({category<"conj">, category<"adv">, category<"prep">})))
      return stressed();
    // "get there" or "get to it" is stressed only if nothing remains after the optional object; a
    // further word leaves x non-empty and the test fails.
    if (a.is("there") || a.field<"subcat">() == subcat<"inf"> ||
        (a.field<"category">() == category<"prep"> && a.stressLevel() <= 0)) {
      Word x = a.nextInPhrase();
      if (objectLike(x) || x.field<"category">() == category<"dem">) x = x.nextInPhrase();
      if (!x) return stressed();
    }
    if (b && b.stressLevel() < 0 && w.endsPhrase()) return stressed();
    if (w.endsWith("get") && markNode(p, p.unitAnchorMark) == w.start()) return stressed();
    return kProcSuccess;
  });
}

int stressModalBeforePreposition(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p);
    // The modal must be a word of its own, because a contracted one would put the stress on its
    // host.
    if (!modal(w) || !uncontracted(w) || w.nextInPhrase().field<"category">() != category<"prep">) return kProcFailure;
    give(p, w, p.midStress);
    return kProcSuccess;
  });
}

int stressBeAtPhraseEnd(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase();
    if (!w.holdsAnyOf<"subcat">({subcat<"be">, subcat<"hav">, subcat<"modal">}) || !uncontracted(w) ||
        !b.isAnyOf({"always", "never", "ever"}))
      return kProcFailure;
    // Only plain forms of "be" and "have" may follow, so "it always has been" passes and "it
    // always is good" fails.
    for (Word x = w.nextInPhrase(); x; x = x.nextInPhrase())
      if (!(plainAux(x, subcat<"be">) || plainAux(x, subcat<"hav">))) return kProcFailure;
    // Only the first auxiliary of the group is raised, and the adverb before it keeps its level.
    give(p, w, p.midStress);  // it always is
    resumeAt(p, b);
    return kProcSuccess;
  });
}

int stressAuxiliaryBeforeComma(RuleProgram& p, MarkCell&, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p);
    // Both this span and the next phrase must be of the comma type, so the word stands before an
    // inserted phrase, as in "he is, however, ...". "if" qualifies too.
    if (!endsSpan(p, w, spanEnd) || spanType(p) != phr<","> || nextPhraseType(p, w) != phr<","> ||
        !(aux(w) || (auxContraction(w) && w.field<"category">() != category<"pro2">) || w.is("if")))
      return kProcFailure;
    give(p, w, p.midStress);
    return kProcSuccess;
  });
}

int stressModalWithCertainty(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), b2 = b.previousInPhrase();
    if (!b || !finalAuxiliaryGroup(w)) return kProcFailure;
    if (b2.inList(lists::certaintyWords) || everWord(p, b2)) {
      resumeAt(p, b2);  // I'm sure he will: the three words keep their levels
      return kProcSuccess;
    }
    // Here the word before the auxiliary takes the stress, and the auxiliary keeps its level.
    if (b.field<"category">() == category<"pro2"> ||
        (b.field<"category">() == category<"dem"> && b.field<"subcat">() != subcat<"that">)) {
      give(p, b, p.midStress);
      resumeAt(p, b);
      return kProcSuccess;
    }
    auto subject = [&](Word x) { return x.holdsAnyOf<"subcat">({subcat<"subj">, subcat<"subj_obj">, subcat<"one">}); };
    // One adverb may stand between subject and auxiliary. In "he probably will" s is "he", so the
    // walk passes over the adverb as well.
    Word s = subject(b) ? b : (b.field<"category">() == category<"adv"> && subject(b2)) ? b2 : Word{};
    // Without a subject pronoun, a coordinating word directly before the auxiliary serves instead,
    // as in "and will".
    if (!s && b.field<"subcat">() == subcat<"coord">) s = b;
    if (!s) return kProcFailure;
    give(p, w, p.midStress);  // he will
    resumeAt(p, s);
    return kProcSuccess;
  });
}

int stressHaveTo(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), to = w.nextInPhrase();
    if (!plainAux(w, subcat<"hav">) || !to.is("to")) return kProcFailure;
    // After "to" an optional "have" and then an optional "be" are skipped. "have to", "have to be"
    // and "have to have been" leave nothing over and qualify; "have to go" leaves "go" and fails.
    Word x = to.nextInPhrase(), have = plainAux(x, subcat<"hav">) ? x : Word{};
    if (have) x = x.nextInPhrase();
    if (plainAux(x, subcat<"be">)) x = x.nextInPhrase();
    if (x) return kProcFailure;
    give(p, w, p.midStress);  // I have to
    // A stressed second "have" is lowered so that it does not compete with the first, which has
    // just received midStress.
    if (to.nextInPhrase().field<"subcat">() == subcat<"hav"> && to.nextInPhrase().stressLevel() > 0)
      give(p, to.nextInPhrase(), p.reducedStress);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
