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
  if (isCat(p, first, {cat<"conj">, cat<"prep">}) || subcat(p, first) == sub<"so">) first = after(first);
  return type == phr<","> && category(p, first) == cat<"wh"> && nextPhraseType(p, w) == phr<"wh?">;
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
    if (category(p, w) != cat<"quant">) return kProcFailure;
    auto stressed = [&] {
      give(p, w, p.midStress);
      return kProcSuccess;
    };
    const bool some = subcat(p, w) == sub<"some">;
    if ((some && isSub(p, a, {sub<"of">, sub<"such">}) && atPhraseStart(w)) ||
        (is(p, w, "some") && subcat(p, a) == sub<"such">))
      return stressed();  // some of them
    if (!is(p, w, "none") && subcat(p, b) == sub<"be">) {
      Word x = before(b);
      if (category(p, x) == cat<"not"> || isSub(p, x, {sub<"modal">, sub<"hav">})) x = before(x);
      if (is(p, x, "there")) {
        if (endsSpan(p, w, spanEnd)) give(p, w, p.stressFloor);  // There are some.
        return kProcSuccess;
      }
    }
    if (is(p, w, "none") && subcat(p, w) == sub<"any"> && (negated(p, b) || subcat(p, b) == sub<"neg">))
      return kProcSuccess;
    if (category(p, a) == cat<"conj"> && category(p, after(a)) == cat<"quant">) {
      give(p, w, p.midStress);
      give(p, after(a), p.midStress);  // W16: the second stress goes to the second quantifier
      return kProcSuccess;
    }
    const bool closing = atPhraseEnd(w) || category(p, a) == cat<"conj"> ||
                         (category(p, a) == cat<"adv"> && subcat(p, a) != sub<"ly">) ||
                         (category(p, a) == cat<"prep"> && !isSub(p, a, {sub<"foreign">, sub<"of">}));
    if (closing && b) {
      give(p, w, is(p, w, "none") ? p.midStress : p.weakStress);
      const bool haveOrVerb = (subcat(p, b) == sub<"hav"> && uncontracted(p, b)) || category(p, b) == cat<"verb">;
      Word y = before(b);
      if (haveOrVerb &&
          (!y || atPhraseStart(y) || isSub(p, y, {sub<"modal">, sub<"hav">}) || category(p, y) == cat<"pro2"> ||
           auxContraction(p, y) || category(p, y) == cat<"not"> || subcat(p, y) == sub<"inf">)) {
        give(p, b, p.midStress);  // I have some.
        resumeAt(p, b);
        if (subcat(p, b) == sub<"hav"> && category(p, y) == cat<"not">) give(p, y, p.weakStress);
      }
      return kProcSuccess;
    }
    if (is(p, b, "for") && is(p, a, "time")) return stressed();  // for some time
    if (is(p, w, "some") && ((isAnyOf(p, a, {"kind", "type", "sort"}) && subcat(p, after(a)) == sub<"of">) ||
                             (category(p, a) == cat<"noun"> && category(p, after(a)) == cat<"postpos">)))
      return stressed();
    if (isAnyOf(p, w, {"some", "none"}) &&
        (!b || category(p, b) == cat<"conj">)&&isCat(p, a, {cat<"aux">, cat<"verb">}))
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
      return isSub(p, x, {sub<"than">, sub<"as">, sub<"subord">}) || category(p, x) == cat<"wh"> ||
             (category(p, x) == cat<"prep"> && isSub(p, x, {sub<"lik">, sub<"non">}));
    };
    Word c;
    for (Word x = before(w, 2); x && !c; x = before(x))
      if (comparisonWord(x)) c = x;
    if (!c || !before(c)) return kProcFailure;
    Word c1 = before(c), c2 = before(c1);
    MarkCell s = chart::markAt(p, c1.start()), e = chart::markAt(p, c1.end());
    const bool construction =
        (subcat(p, c) == sub<"than"> &&
         (wordclass::testComparativeContext(p, s, e) == kProcSuccess || isAnyOf(p, c2, {"more", "less"}))) ||
        (subcat(p, c) == sub<"as"> && isCat(p, c1, {cat<"adj">, cat<"quant">, cat<"undef">}) &&
         subcat(p, c2) == sub<"as">) ||
        isAnyOf(p, c, {"how", "what", "who", "whom", "why", "when", "where"}) || category(p, c) == cat<"prep"> ||
        (category(p, c) == cat<"conj"> && isSub(p, w, {sub<"be">, sub<"does">}));
    if (!construction) return kProcFailure;
    Word next = after(c);
    // A verb after the word that follows the comparison word, unstressed up to the current word.
    for (Word v = after(next); v; v = after(v)) {
      if (category(p, v) != cat<"verb">) continue;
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
    auto beOrHave = [&](Word x) { return isSub(p, x, {sub<"be">, sub<"hav">}); };
    auto have = [&](Word x) { return subcat(p, x) == sub<"hav">; };
    Word would = groupEndingAt(
        w, [&](Word x) { return is(p, x, "would") && subcat(p, before(x)) == sub<"subj">; }, have, beOrHave);
    if (would && belowThreeUpTo(before(would))) {
      give(p, before(would), p.midStress);  // than I would have
      resumeAt(p, before(would));
      return kProcSuccess;
    }
    Word modal = groupEndingAt(
        w, [&](Word x) { return subcat(p, x) == sub<"modal"> && !auxContraction(p, x); },
        [&](Word x) {
          return isSub(p, x, {sub<"hav">, sub<"inf">});
        },
        beOrHave);
    if (modal && modal != next && belowThreeUpTo(modal)) {
      give(p, modal, p.midStress);  // than he could have
      resumeAt(p, modal);
      return kProcSuccess;
    }
    if (category(p, c) == cat<"wh">) return kProcFailure;
    if (subcat(p, next) == sub<"subj"> || is(p, next, "you")) {
      int between = 0;
      bool low = true, secondPronoun = false;
      for (Word x = after(next); x && x != w; x = after(x)) {
        low = low && stress(p, x) < 0;
        secondPronoun = ++between == 2 && category(p, x) == cat<"pro">;
      }
      const bool close = low && (between <= 1 || (between <= 2 && !secondPronoun && subcat(p, w) == sub<"does">));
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
    if (subcat(p, w) != sub<"does">) return kProcFailure;
    if (negated(p, w) || isSub(p, a, {sub<"so">, sub<"too">})) return kProcFailure;
    if (stressComparison(p, spanEnd) == kProcSuccess) return kProcSuccess;
    // The infinitive marker before the do-form (over a be-form: to be done).
    Word marker = subcat(p, b) == sub<"inf">                                   ? b
                  : (plainAux(p, b, sub<"be">) && subcat(p, b2) == sub<"inf">) ? b2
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
        (itThisThat(p, a) && endsSpan(p, a, spanEnd)) || (category(p, a) == cat<"pro2"> && atPhraseEnd(a));
    if (!beginsWith(p, w, "done") &&
        (isAnyOf(p, b, {"as", "too", "nor", "neither", "so", "seldom"}) || (is(p, b, "only") && is(p, b2, "not")))) {
      resumeAt(p, b);
      if (!objectAtEnd) return kProcSuccess;  // so do I
    }
    if (!beginsWith(p, w, "done") && !beginsWith(p, w, "doing") &&
        isCat(p, b, {cat<"adj">, cat<"adv">, cat<"quant">}) && subcat(p, b2) == sub<"so"> && a) {
      resumeAt(p, b2);
      const bool endsWithObject =
          (itThisThat(p, a) && atPhraseEnd(a)) || (category(p, a) == cat<"pro2"> && atPhraseEnd(a));
      if (!endsWithObject) return kProcSuccess;
    }
    if (is(p, w, "do") && atPhraseStart(w) &&
        (category(p, a) == cat<"wh"> || is(p, a, "it") || category(p, a) == cat<"dem">)) {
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
    if (category(p, a) == cat<"not">) return kProcSuccess;
    if (is(p, w, "done")) {
      Word x = a;
      Word preposition = category(p, x) == cat<"prep"> && category(p, after(x)) == cat<"there"> ? x : Word{};
      if (preposition) x = after(after(x));
      const bool gotDone = (objectLike(p, b) || isCat(p, b, {cat<"dem">, cat<"pro2">})) &&
                           isAnyOf(p, b2, {"get", "gets", "got", "gotten"});
      constexpr int kHyphen = keys::inpKey('-'), kBlank = keys::inpKey(' ');
      const int joint = characterBefore(p, w);
      const bool wellDone = isAnyOf(p, b, {"well", "lot", "bit"}) && (joint == kHyphen || joint == kBlank);
      if (gotDone || wellDone) {
        if (gotDone) resumeAt(p, b2);
        give(p, w, p.midStress);  // get it done, well done
        if (preposition && stress(p, preposition) >= 0) give(p, preposition, p.stressFloor);
        if (category(p, b) == cat<"pro2">) give(p, b, p.stressFloor);
        return kProcSuccess;
      }
    }
    const bool question = questionSpan(p, w);
    if ((atPhraseEnd(w) || category(p, a) == cat<"conj">)&&!question) {
      bool clause = subcat(p, b) == sub<"than">;
      for (Word x = b; x && !clause; x = before(x)) {
        const bool subject = isCat(p, x, {cat<"noun">, cat<"undef">}) ||
                             (category(p, x) == cat<"pro"> && (subjectLike(p, x) || auxContraction(p, x)));
        if (!subject) continue;
        for (Word y = before(x); y && !clause; y = before(y)) clause = category(p, y) == cat<"wh">;
        break;
      }
      if (clause) {
        give(p, w, p.midStress);  // what the others do
        return kProcSuccess;
      }
      Word m = (plainAux(p, b, sub<"be">) || plainAux(p, b, sub<"hav">)) ? b2 : b;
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
        if (category(p, x) == cat<"wh"> && subcat(p, x) != sub<"does">) wh = x;
        else if (isCat(p, x, {cat<"aux">, cat<"verb">})) break;
      }
      bool otherWh = false;
      for (Word x = before(wh); x && !otherWh; x = before(x)) otherWh = category(p, x) == cat<"wh">;
      if (wh && !otherWh && !((subjectLike(p, a) || category(p, a) == cat<"dem">)&&endsSpan(p, a, spanEnd)))
        return kProcSuccess;
    }
    const bool opening = !b || (atPhraseStart(b) && (subcat(p, b) == sub<"coord"> || is(p, b, "now")));
    if (opening && subjectLike(p, a) && !(is(p, a, "it") && endsSpan(p, a, spanEnd))) return kProcSuccess;  // do you
    give(p, w, p.midStress);
    if (category(p, b) == cat<"noun"> && a && !isCat(p, a, {cat<"conj">, cat<"verb">}) && !atPhraseEnd(a))
      classifyGetVerb(p, spanEnd);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
