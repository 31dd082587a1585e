// Stress of auxiliaries and "get": "I can't.", "might could", "to get at", "It always is.", "he will.",
// "I have to."
#include "miravel/tts/program/wordclass/auxiliary_verb_stress.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"
#include "stress_words.h"

namespace miravel::tts {
namespace {

using namespace unstressed;

bool modal(RuleProgram& p, Word w) { return subcatOf(p, w) == subcat<"modal">; }

// "wh" or "h", one vowel letter or "y", any consonants, then "ever" ending the word: whatever, whoever.
bool everWord(RuleProgram& p, Word w) {
  if (!w) return false;
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  stems::Stem s(p, a, &b, true);
  std::size_t i = s.startsWith("wh") ? 2 : s.startsWith("h") ? 1 : 0;
  if (i == 0 || !s.isVowelOrGlide(i)) return false;
  for (++i; i < s.size() && s.isConsonant(i) && !s.startsWith("ever", i);) ++i;
  return i + 4 == s.size() && s.startsWith("ever", i);
}

// The group of auxiliaries the current word begins runs to the phrase end.
bool finalAuxiliaryGroup(RuleProgram& p, Word w) {
  Word a = after(w);
  if (modal(p, w) && !auxContraction(p, w) && plainAux(p, a, subcat<"hav">)) {  // could have (been)
    Word x = after(a);
    if (plainAux(p, x, subcat<"be">) || plainAux(p, x, subcat<"does">)) x = after(x);
    if (!x) return true;
  }
  if (aux(p, w) && isSub(p, w, {subcat<"modal">, subcat<"does">})) {  // will (be), did
    Word x = plainAux(p, a, subcat<"be">) ? after(a) : a;
    if (!x) return true;
  }
  return false;
}

}  // namespace

int stressNegatedAuxiliary(RuleProgram& p, MarkCell& spanStart) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w);
    if (!aux(p, w) || !negated(p, w) || !isSub(p, w, {subcat<"modal">, subcat<"does">})) return kProcFailure;
    auto leading = [&] {
      if (startsSpan(p, b, spanStart)) return true;
      Word c = before(b);
      return startsSpan(p, c, spanStart) && isCat(p, c, {category<"conj">, category<"comp">});
    };
    if (!(isSub(p, b, {subcat<"subj">, subcat<"one">}) || (subcatOf(p, b) == subcat<"subj_obj"> && leading())))
      return kProcFailure;
    give(p, w, p.midStress);  // I can't
    resumeAt(p, b);
    return kProcSuccess;
  });
}

int stressAuxiliaryPair(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w);
    const bool pair = (modal(p, w) && modal(p, b)) ||                                        // might could
                      (aux(p, w) && modal(p, b) && !isAnyOf(p, w, {"be", "do", "have"})) ||  //
                      (aux(p, w) && aux(p, b, subcat<"be">) && !endsWith(p, w, "done") && !endsWith(p, w, "ing")) ||
                      (aux(p, w) && aux(p, b, subcat<"hav">) && !beginsWith(p, w, "had") && !beginsWith(p, w, "done") &&
                       !beginsWith(p, w, "been"));
    if (!pair) return kProcFailure;
    give(p, b, p.midStress);
    resumeAt(p, b);
    return kProcSuccess;
  });
}

int stressGetForm(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), a = after(w);
    if (!isAnyOf(p, w, {"get", "got", "gets", "gotten"})) return kProcFailure;
    auto stressed = [&] {
      give(p, w, p.midStress);
      return kProcSuccess;
    };
    const bool objectOrDem = objectLike(p, a) || categoryOf(p, a) == category<"dem">;
    if (subjectLike(p, b) && (atPhraseEnd(w) || (objectOrDem && atPhraseEnd(a)))) return stressed();  // I got it
    if (is(p, a, "at")) {
      bool whatBefore = false;
      for (Word x = before(b); x && !whatBefore; x = before(x)) whatBefore = is(p, x, "what");
      Word t = after(a);
      if (!(categoryOf(p, b) == category<"noun"> && whatBefore &&
            (isCat(p, t, {category<"det">, category<"noun">}) || subcatOf(p, t) == subcat<"poss">)))
        return stressed();  // to get at
    }
    if (endsWith(p, w, "get") && subcatOf(p, b) == subcat<"inf"> &&
        (categoryOf(p, before(b)) == category<"adj"> || subcatOf(p, before(b)) == subcat<"ed">)) {
      Word x = a;
      Word preposition = categoryOf(p, x) == category<"prep"> && subcatOf(p, x) != subcat<"foreign"> ? x : Word{};
      if (preposition) x = after(x);
      if (objectLike(p, x)) x = after(x);
      if (!x) {
        give(p, w, p.midStress);  // hard to get
        if (preposition && !isAnyOf(p, preposition, {"at", "to"})) give(p, preposition, p.midStress);
        return kProcSuccess;
      }
    }
    if (b && (stress(p, b) < 0 || categoryOf(p, b) == category<"verb">)&&objectOrDem &&
        (atPhraseEnd(a) || isCat(p, after(a), {category<"conj">, category<"adv">, category<"prep">})))
      return stressed();
    if (is(p, a, "there") || subcatOf(p, a) == subcat<"inf"> ||
        (categoryOf(p, a) == category<"prep"> && stress(p, a) <= 0)) {
      Word x = after(a);
      if (objectLike(p, x) || categoryOf(p, x) == category<"dem">) x = after(x);
      if (!x) return stressed();
    }
    if (b && stress(p, b) < 0 && atPhraseEnd(w)) return stressed();
    if (endsWith(p, w, "get") && markNode(p, p.unitAnchorMark) == w.start()) return stressed();
    return kProcSuccess;
  });
}

int stressModalBeforePreposition(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p);
    if (!modal(p, w) || !uncontracted(p, w) || categoryOf(p, after(w)) != category<"prep">) return kProcFailure;
    give(p, w, p.midStress);
    return kProcSuccess;
  });
}

int stressBeAtPhraseEnd(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w);
    if (!isSub(p, w, {subcat<"be">, subcat<"hav">, subcat<"modal">}) || !uncontracted(p, w) ||
        !isAnyOf(p, b, {"always", "never", "ever"}))
      return kProcFailure;
    for (Word x = after(w); x; x = after(x))
      if (!(plainAux(p, x, subcat<"be">) || plainAux(p, x, subcat<"hav">))) return kProcFailure;
    give(p, w, p.midStress);  // it always is
    resumeAt(p, b);
    return kProcSuccess;
  });
}

int stressAuxiliaryBeforeComma(RuleProgram& p, MarkCell&, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p);
    if (!endsSpan(p, w, spanEnd) || spanType(p) != phr<","> || nextPhraseType(p, w) != phr<","> ||
        !(aux(p, w) || (auxContraction(p, w) && categoryOf(p, w) != category<"pro2">) || is(p, w, "if")))
      return kProcFailure;
    give(p, w, p.midStress);
    return kProcSuccess;
  });
}

int stressModalWithCertainty(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), b2 = before(b);
    if (!b || !finalAuxiliaryGroup(p, w)) return kProcFailure;
    if (inList(p, b2, lists::certaintyWords) || everWord(p, b2)) {
      resumeAt(p, b2);  // I'm sure he will: the three words keep their levels
      return kProcSuccess;
    }
    if (categoryOf(p, b) == category<"pro2"> ||
        (categoryOf(p, b) == category<"dem"> && subcatOf(p, b) != subcat<"that">)) {
      give(p, b, p.midStress);
      resumeAt(p, b);
      return kProcSuccess;
    }
    auto subject = [&](Word x) { return isSub(p, x, {subcat<"subj">, subcat<"subj_obj">, subcat<"one">}); };
    Word s = subject(b) ? b : (categoryOf(p, b) == category<"adv"> && subject(b2)) ? b2 : Word{};
    if (!s && subcatOf(p, b) == subcat<"coord">) s = b;
    if (!s) return kProcFailure;
    give(p, w, p.midStress);  // he will
    resumeAt(p, s);
    return kProcSuccess;
  });
}

int stressHaveTo(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), to = after(w);
    if (!plainAux(p, w, subcat<"hav">) || !is(p, to, "to")) return kProcFailure;
    Word x = after(to), have = plainAux(p, x, subcat<"hav">) ? x : Word{};
    if (have) x = after(x);
    if (plainAux(p, x, subcat<"be">)) x = after(x);
    if (x) return kProcFailure;
    give(p, w, p.midStress);  // I have to
    if (subcatOf(p, after(to)) == subcat<"hav"> && stress(p, after(to)) > 0) give(p, after(to), p.reducedStress);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
