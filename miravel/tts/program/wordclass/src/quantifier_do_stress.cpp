// Stress of quantifiers ("some of them", "I have some."), forms of "do" ("Do it.", "so do I", "a job to
// do.") and the stranded auxiliary of a comparison ("taller than he is").
#include "miravel/tts/program/wordclass/quantifier_do_stress.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/wordclass/auxiliary_verb_stress.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/program/wordclass/verbs_and_nouns.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_words.h"

namespace miravel::tts {
namespace {

using namespace unstressed;

bool itThisThat(RuleProgram& p, Word w) { return isAnyOf(p, w, {"it", "this", "that"}); }

// The span is a question: its phrase asks a wh-question, or it is a comma phrase that begins with a
// wh-word (after at most one conjunction, preposition or "so") before a wh-question.
bool questionSpan(RuleProgram& p, Word w) {
  const std::int32_t type = spanType(p);
  if (type == phr<"wh?">) return true;
  Word first = firstWord(w);
  if (isCat(p, first, {category<"conj">, category<"prep">}) || subcatOf(p, first) == subcat<"so">) first = after(first);
  return type == phr<","> && categoryOf(p, first) == category<"wh"> && nextPhraseType(p, w) == phr<"wh?">;
}

// Matches, leftwards from `last`, a required word and up to two optional ones before it that end at `last`:
// [required] [optional1]? [optional2]? with optional2 last when present. Gives the required word.
template <class Required, class Optional1, class Optional2>
Word groupEndingAt(Word last, Required required, Optional1 optional1, Optional2 optional2) {
  for (int mask = 0; mask < 4; ++mask) {
    Word x = last;
    bool ok = true;
    if (mask & 2) ok = optional2(x), x = before(x);
    if (ok && (mask & 1)) ok = optional1(x), x = before(x);
    if (ok && x && required(x)) return x;
  }
  return {};
}

}  // namespace

int stressQuantifier(RuleProgram& p, MarkCell&, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), a = after(w);
    if (categoryOf(p, w) != category<"quant">) return kProcFailure;
    auto stressed = [&] {
      give(p, w, p.midStress);
      return kProcSuccess;
    };
    const bool some = subcatOf(p, w) == subcat<"some">;
    if ((some && isSub(p, a, {subcat<"of">, subcat<"such">}) && atPhraseStart(w)) ||
        (is(p, w, "some") && subcatOf(p, a) == subcat<"such">))
      return stressed();  // some of them
    if (!is(p, w, "none") && subcatOf(p, b) == subcat<"be">) {
      Word x = before(b);
      if (categoryOf(p, x) == category<"not"> || isSub(p, x, {subcat<"modal">, subcat<"hav">})) x = before(x);
      if (is(p, x, "there")) {
        if (endsSpan(p, w, spanEnd)) give(p, w, p.stressFloor);  // There are some.
        return kProcSuccess;
      }
    }
    if (is(p, w, "none") && subcatOf(p, w) == subcat<"any"> && (negated(p, b) || subcatOf(p, b) == subcat<"neg">))
      return kProcSuccess;
    if (categoryOf(p, a) == category<"conj"> && categoryOf(p, after(a)) == category<"quant">) {
      give(p, w, p.midStress);
      give(p, after(a), p.midStress);  // the second stress goes to the second quantifier
      return kProcSuccess;
    }
    const bool closing = atPhraseEnd(w) || categoryOf(p, a) == category<"conj"> ||
                         (categoryOf(p, a) == category<"adv"> && subcatOf(p, a) != subcat<"ly">) ||
                         (categoryOf(p, a) == category<"prep"> && !isSub(p, a, {subcat<"foreign">, subcat<"of">}));
    if (closing && b) {
      give(p, w, is(p, w, "none") ? p.midStress : p.weakStress);
      const bool haveOrVerb =
          (subcatOf(p, b) == subcat<"hav"> && uncontracted(p, b)) || categoryOf(p, b) == category<"verb">;
      Word y = before(b);
      if (haveOrVerb && (!y || atPhraseStart(y) || isSub(p, y, {subcat<"modal">, subcat<"hav">}) ||
                         categoryOf(p, y) == category<"pro2"> || auxContraction(p, y) ||
                         categoryOf(p, y) == category<"not"> || subcatOf(p, y) == subcat<"inf">)) {
        give(p, b, p.midStress);  // I have some.
        resumeAt(p, b);
        if (subcatOf(p, b) == subcat<"hav"> && categoryOf(p, y) == category<"not">) give(p, y, p.weakStress);
      }
      return kProcSuccess;
    }
    if (is(p, b, "for") && is(p, a, "time")) return stressed();  // for some time
    if (is(p, w, "some") && ((isAnyOf(p, a, {"kind", "type", "sort"}) && subcatOf(p, after(a)) == subcat<"of">) ||
                             (categoryOf(p, a) == category<"noun"> && categoryOf(p, after(a)) == category<"postpos">)))
      return stressed();
    if (isAnyOf(p, w, {"some", "none"}) &&
        (!b || categoryOf(p, b) == category<"conj">)&&isCat(p, a, {category<"aux">, category<"verb">}))
      return stressed();
    if (beginsWith(p, w, "any")) return stressed();
    return kProcSuccess;
  });
}

int stressComparison(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p);
    if (!aux(p, w) || negated(p, w) || !atPhraseEnd(w)) return kProcFailure;
    auto comparisonWord = [&](Word x) {
      return isSub(p, x, {subcat<"than">, subcat<"as">, subcat<"subord">}) || categoryOf(p, x) == category<"wh"> ||
             (categoryOf(p, x) == category<"prep"> && isSub(p, x, {subcat<"lik">, subcat<"non">}));
    };
    Word c;
    for (Word x = before(w, 2); x && !c; x = before(x))
      if (comparisonWord(x)) c = x;
    if (!c || !before(c)) return kProcFailure;
    Word c1 = before(c), c2 = before(c1);
    MarkCell s = chart::markAt(p, c1.start()), e = chart::markAt(p, c1.end());
    const bool construction =
        (subcatOf(p, c) == subcat<"than"> &&
         (wordclass::testComparativeContext(p, s, e) == kProcSuccess || isAnyOf(p, c2, {"more", "less"}))) ||
        (subcatOf(p, c) == subcat<"as"> && isCat(p, c1, {category<"adj">, category<"quant">, category<"undef">}) &&
         subcatOf(p, c2) == subcat<"as">) ||
        isAnyOf(p, c, {"how", "what", "who", "whom", "why", "when", "where"}) || categoryOf(p, c) == category<"prep"> ||
        (categoryOf(p, c) == category<"conj"> && isSub(p, w, {subcat<"be">, subcat<"does">}));
    if (!construction) return kProcFailure;
    Word next = after(c);
    // A verb after the word that follows the comparison word, unstressed up to the current word.
    for (Word v = after(next); v; v = after(v)) {
      if (categoryOf(p, v) != category<"verb">) continue;
      bool low = true;
      for (Word x = v; x && low; x = x == w ? Word{} : after(x)) low = stress(p, x) < 0;
      if (low) {
        resumeAt(p, v);
        return kProcSuccess;
      }
      break;
    }
    // The words between the comparison word and the group are all below 3.
    auto belowThreeUpTo = [&](Word g) {
      for (Word x = next; x && x != g; x = after(x))
        if (stress(p, x) >= 3) return false;
      return true;
    };
    auto beOrHave = [&](Word x) { return isSub(p, x, {subcat<"be">, subcat<"hav">}); };
    auto have = [&](Word x) { return subcatOf(p, x) == subcat<"hav">; };
    Word would = groupEndingAt(
        w, [&](Word x) { return is(p, x, "would") && subcatOf(p, before(x)) == subcat<"subj">; }, have, beOrHave);
    if (would && belowThreeUpTo(before(would))) {
      give(p, before(would), p.midStress);  // than I would have
      resumeAt(p, before(would));
      return kProcSuccess;
    }
    Word modal = groupEndingAt(
        w, [&](Word x) { return subcatOf(p, x) == subcat<"modal"> && !auxContraction(p, x); },
        [&](Word x) {
          return isSub(p, x, {subcat<"hav">, subcat<"inf">});
        },
        beOrHave);
    if (modal && modal != next && belowThreeUpTo(modal)) {
      give(p, modal, p.midStress);  // than he could have
      resumeAt(p, modal);
      return kProcSuccess;
    }
    if (categoryOf(p, c) == category<"wh">) return kProcFailure;
    if (subcatOf(p, next) == subcat<"subj"> || is(p, next, "you")) {
      int between = 0;
      bool low = true, secondPronoun = false;
      for (Word x = after(next); x && x != w; x = after(x)) {
        low = low && stress(p, x) < 0;
        secondPronoun = ++between == 2 && categoryOf(p, x) == category<"pro">;
      }
      const bool close = low && (between <= 1 || (between <= 2 && !secondPronoun && subcatOf(p, w) == subcat<"does">));
      if (close) {
        if (is(p, next, "it")) return kProcFailure;
        if (stress(p, c) > 0) give(p, c, p.stressFloor);
        give(p, next, p.midStress);  // taller than he is
        resumeAt(p, next);
        return kProcSuccess;
      }
    }
    return kProcFailure;
  });
}

int stressDoAndFocusWords(RuleProgram& p, MarkCell&, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), b2 = before(b), a = after(w);
    if (subcatOf(p, w) != subcat<"does">) return kProcFailure;
    if (negated(p, w) || isSub(p, a, {subcat<"so">, subcat<"too">})) return kProcFailure;
    if (stressComparison(p, spanEnd) == kProcSuccess) return kProcSuccess;
    // The infinitive marker before the do-form (over a be-form: to be done).
    Word marker = subcatOf(p, b) == subcat<"inf">                                      ? b
                  : (plainAux(p, b, subcat<"be">) && subcatOf(p, b2) == subcat<"inf">) ? b2
                                                                                       : Word{};
    if (marker && before(marker)) {
      resumeAt(p, marker);
      Word task = before(marker);
      if (endsWith(p, task, "work") || endsWith(p, task, "job") || endsWith(p, task, "task") ||
          endsWith(p, task, "assignment"))
        return kProcSuccess;                                            // a job to do
      give(p, w, a && stress(p, a) > 0 ? p.stressFloor : p.midStress);  // to do
      return kProcSuccess;
    }
    const bool objectAtEnd =
        (itThisThat(p, a) && endsSpan(p, a, spanEnd)) || (categoryOf(p, a) == category<"pro2"> && atPhraseEnd(a));
    if (!beginsWith(p, w, "done") &&
        (isAnyOf(p, b, {"as", "too", "nor", "neither", "so", "seldom"}) || (is(p, b, "only") && is(p, b2, "not")))) {
      resumeAt(p, b);
      if (!objectAtEnd) return kProcSuccess;  // so do I
    }
    if (!beginsWith(p, w, "done") && !beginsWith(p, w, "doing") &&
        isCat(p, b, {category<"adj">, category<"adv">, category<"quant">}) && subcatOf(p, b2) == subcat<"so"> && a) {
      resumeAt(p, b2);
      const bool endsWithObject =
          (itThisThat(p, a) && atPhraseEnd(a)) || (categoryOf(p, a) == category<"pro2"> && atPhraseEnd(a));
      if (!endsWithObject) return kProcSuccess;
    }
    if (is(p, w, "do") && atPhraseStart(w) &&
        (categoryOf(p, a) == category<"wh"> || is(p, a, "it") || categoryOf(p, a) == category<"dem">)) {
      give(p, w, p.midStress);  // Do it.
      return kProcSuccess;
    }
    if (!beginsWith(p, w, "done") && is(p, b, "always") && itThisThat(p, a) && endsSpan(p, a, spanEnd)) {
      resumeAt(p, b);
      return kProcSuccess;
    }
    if (inList(p, a, lists::indefinitePronounWords)) {
      give(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (categoryOf(p, a) == category<"not">) return kProcSuccess;
    if (is(p, w, "done")) {
      Word x = a;
      Word preposition =
          categoryOf(p, x) == category<"prep"> && categoryOf(p, after(x)) == category<"there"> ? x : Word{};
      if (preposition) x = after(after(x));
      const bool gotDone = (objectLike(p, b) || isCat(p, b, {category<"dem">, category<"pro2">})) &&
                           isAnyOf(p, b2, {"get", "gets", "got", "gotten"});
      constexpr int kHyphen = keys::inpKey('-'), kBlank = keys::inpKey(' ');
      const int joint = characterBefore(p, w);
      const bool wellDone = isAnyOf(p, b, {"well", "lot", "bit"}) && (joint == kHyphen || joint == kBlank);
      if (gotDone || wellDone) {
        if (gotDone) resumeAt(p, b2);
        give(p, w, p.midStress);  // get it done, well done
        if (preposition && stress(p, preposition) >= 0) give(p, preposition, p.stressFloor);
        if (categoryOf(p, b) == category<"pro2">) give(p, b, p.stressFloor);
        return kProcSuccess;
      }
    }
    const bool question = questionSpan(p, w);
    if ((atPhraseEnd(w) || categoryOf(p, a) == category<"conj">)&&!question) {
      bool clause = subcatOf(p, b) == subcat<"than">;
      for (Word x = b; x && !clause; x = before(x)) {
        const bool subject = isCat(p, x, {category<"noun">, category<"undef">}) ||
                             (categoryOf(p, x) == category<"pro"> && (subjectLike(p, x) || auxContraction(p, x)));
        if (!subject) continue;
        for (Word y = before(x); y && !clause; y = before(y)) clause = categoryOf(p, y) == category<"wh">;
        break;
      }
      if (clause) {
        give(p, w, p.midStress);  // what the others do
        return kProcSuccess;
      }
      Word m = (plainAux(p, b, subcat<"be">) || plainAux(p, b, subcat<"hav">)) ? b2 : b;
      if (inList(p, m, lists::modalAndFrequencyWords)) {
        give(p, w, p.midStress);
        return kProcSuccess;
      }
      if (stressModalWithCertainty(p, spanEnd) == kProcSuccess) return kProcSuccess;
      give(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (question) {
      Word wh;
      for (Word x = b; x && !wh; x = before(x)) {
        if (categoryOf(p, x) == category<"wh"> && subcatOf(p, x) != subcat<"does">) wh = x;
        else if (isCat(p, x, {category<"aux">, category<"verb">})) break;
      }
      bool otherWh = false;
      for (Word x = before(wh); x && !otherWh; x = before(x)) otherWh = categoryOf(p, x) == category<"wh">;
      if (wh && !otherWh && !((subjectLike(p, a) || categoryOf(p, a) == category<"dem">)&&endsSpan(p, a, spanEnd)))
        return kProcSuccess;
    }
    const bool opening = !b || (atPhraseStart(b) && (subcatOf(p, b) == subcat<"coord"> || is(p, b, "now")));
    if (opening && subjectLike(p, a) && !(is(p, a, "it") && endsSpan(p, a, spanEnd))) return kProcSuccess;  // do you
    give(p, w, p.midStress);
    if (categoryOf(p, b) == category<"noun"> && a && !isCat(p, a, {category<"conj">, category<"verb">}) &&
        !atPhraseEnd(a))
      classifyGetVerb(p, spanEnd);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
