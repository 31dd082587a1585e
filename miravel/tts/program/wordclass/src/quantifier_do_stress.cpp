// Stress of quantifiers ("some of them", "I have some."), forms of "do" ("Do it.", "so do I", "a job to
// do.") and the stranded auxiliary of a comparison ("taller than he is").
#include "miravel/tts/program/wordclass/quantifier_do_stress.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/wordclass/auxiliary_verb_stress.h"
#include "miravel/tts/program/wordclass/verbs_and_nouns.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_words.h"

namespace miravel::tts {
namespace {

using namespace words;

bool itThisThat(Word w) { return w.isAnyOf({"it", "this", "that"}); }

// The span is a question: its phrase asks a wh-question, or it is a comma phrase that begins with a
// wh-word (after at most one conjunction, preposition or "so") before a wh-question.
bool questionSpan(RuleProgram& p, Word w) {
  const std::int32_t type = spanType(p);
  if (type == phr<"wh?">) return true;
  Word first = firstWord(w);
  if (first.holdsAnyOf<"category">({category<"conj">, category<"prep">}) || first.field<"subcat">() == subcat<"so">)
    first = first.nextInPhrase();
  return type == phr<","> && first.field<"category">() == category<"wh"> && nextPhraseType(p, w) == phr<"wh?">;
}

// Matches, leftwards from `last`, a required word and up to two optional ones before it that end at `last`:
// [required] [optional1]? [optional2]? with optional2 last when present. Gives the required word.
template <class Required, class Optional1, class Optional2>
Word groupEndingAt(Word last, Required required, Optional1 optional1, Optional2 optional2) {
  // The masks try the shorter groups first: 0 takes `last` itself as the required word, 1 puts
  // optional1 after it, 2 puts optional2 after it, 3 puts both. For "would have been", with "have"
  // accepted as optional1 and "been" as optional2, masks 0 to 2 fail and mask 3 steps back from
  // "been" over "have" to "would".
  for (int mask = 0; mask < 4; ++mask) {
    Word x = last;
    bool ok = true;
    if (mask & 2) ok = optional2(x), x = x.previousInPhrase();
    if (ok && (mask & 1)) ok = optional1(x), x = x.previousInPhrase();
    // Stepping left can run off the start of the phrase, so an empty word is refused before the
    // required test sees it.
    if (ok && x && required(x)) return x;
  }
  return {};
}

}  // namespace

// The cases are tried in order and the first that matches returns, so moving one changes which
// stress wins. Failure means just that the current word is no quantifier. Success doesn't promise
// a mark: several cases, and the fall-through at the end, return it with no stress given.
int stressQuantifier(RuleProgram& p, MarkCell&, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), a = w.nextInPhrase();
    if (w.field<"category">() != category<"quant">) return kProcFailure;
    auto stressed = [&] {
      give(p, w, p.midStress);
      return kProcSuccess;
    };
    const bool some = w.field<"subcat">() == subcat<"some">;
    // The subcat test needs the quantifier to open its phrase, while the spelled word "some"
    // before "such" matches anywhere in it.
    if ((some && a.holdsAnyOf<"subcat">({subcat<"of">, subcat<"such">}) && w.startsPhrase()) ||
        (w.is("some") && a.field<"subcat">() == subcat<"such">))
      return stressed();  // some of them
    if (!w.is("none") && b.field<"subcat">() == subcat<"be">) {
      // Looks for "there" to the left of the be-form, stepping over at most one "not", modal or
      // have-form. In "There have been some" b is "been", x moves from "have" to "there", and the
      // case matches. With "might have been" x stops at "might" and it does not.
      Word x = b.previousInPhrase();
      if (x.field<"category">() == category<"not"> || x.holdsAnyOf<"subcat">({subcat<"modal">, subcat<"hav">}))
        x = x.previousInPhrase();
      if (x.is("there")) {
        // The floor is given only at the end of the span. Elsewhere, as in "There are some books",
        // the case still returns success, so that no later test can stress the quantifier.
        if (endsSpan(p, w, spanEnd)) give(p, w, p.stressFloor);  // There are some.
        return kProcSuccess;
      }
    }
    // After a negative word this "none" is settled here without a mark. Otherwise the closing case
    // below could give it p.midStress.
    if (w.is("none") && w.field<"subcat">() == subcat<"any"> && (negated(b) || b.field<"subcat">() == subcat<"neg">))
      return kProcSuccess;
    if (a.field<"category">() == category<"conj"> && a.nextInPhrase().field<"category">() == category<"quant">) {
      give(p, w, p.midStress);
      give(p, a.nextInPhrase(), p.midStress);  // the second stress goes to the second quantifier
      return kProcSuccess;
    }
    // The quantifier stands without a noun of its own: it ends the phrase, or a conjunction, an
    // adverb outside the "ly" subcat or a preposition follows. An "of" is left out because the
    // quantifier then governs what comes after it.
    const bool closing =
        w.endsPhrase() || a.field<"category">() == category<"conj"> ||
        (a.field<"category">() == category<"adv"> && a.field<"subcat">() != subcat<"ly">) ||
        (a.field<"category">() == category<"prep"> && !a.holdsAnyOf<"subcat">({subcat<"foreign">, subcat<"of">}));
    if (closing && b) {
      give(p, w, w.is("none") ? p.midStress : p.weakStress);
      const bool haveOrVerb =
          (b.field<"subcat">() == subcat<"hav"> && uncontracted(b)) || b.field<"category">() == category<"verb">;
      Word y = b.previousInPhrase();
      if (haveOrVerb && (!y || y.startsPhrase() || y.holdsAnyOf<"subcat">({subcat<"modal">, subcat<"hav">}) ||
                         y.field<"category">() == category<"pro2"> || auxContraction(y) ||
                         y.field<"category">() == category<"not"> || y.field<"subcat">() == subcat<"inf">)) {
        give(p, b, p.midStress);  // I have some.
        resumeAt(p, b);
        if (b.field<"subcat">() == subcat<"hav"> && y.field<"category">() == category<"not">) give(p, y, p.weakStress);
      }
      return kProcSuccess;
    }
    if (b.is("for") && a.is("time")) return stressed();  // for some time
    if (w.is("some") &&
        ((a.isAnyOf({"kind", "type", "sort"}) && a.nextInPhrase().field<"subcat">() == subcat<"of">) ||
         (a.field<"category">() == category<"noun"> && a.nextInPhrase().field<"category">() == category<"postpos">)))
      return stressed();
    // "some" or "none" acting as the subject, as in "Some have" or "and none came". A word other
    // than a conjunction before it rules the case out.
    if (w.isAnyOf({"some", "none"}) && (!b || b.field<"category">() == category<"conj">)&&a.holdsAnyOf<"category">(
                                           {category<"aux">, category<"verb">}))
      return stressed();
    // This is a prefix test, so longer words such as "anything" match too if they are tagged as
    // quantifiers. Those that close a phrase after another word have already returned above with
    // p.weakStress.
    if (w.beginsWith("any")) return stressed();
    return kProcSuccess;
  });
}

// Accepts a phrase-final auxiliary that is not negated, finds the comparison word to its left,
// checks that the two form a known construction, then tries in turn a low verb, "would" after a
// subject, another modal and a subject pronoun. stressDoAndFocusWords goes on with its own tests
// after a failure, and it can, because no failing path has given a stress or called resumeAt.
int stressComparison(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p);
    if (!aux(w) || negated(w) || !w.endsPhrase()) return kProcFailure;
    auto comparisonWord = [&](Word x) {
      return x.holdsAnyOf<"subcat">({subcat<"than">, subcat<"as">, subcat<"subord">}) ||
             x.field<"category">() == category<"wh"> ||
             (x.field<"category">() == category<"prep"> && x.holdsAnyOf<"subcat">({subcat<"lik">, subcat<"non">}));
    };
    Word c;
    // The search starts two words back, so at least one word, such as the "he" of "than he is",
    // lies between. The comparison word nearest to the auxiliary wins.
    for (Word x = previousInPhrase(w, 2); x && !c; x = x.previousInPhrase())
      if (comparisonWord(x)) c = x;
    // A phrase that opens with the comparison word is refused. Past this line c1 is a real word,
    // which the two marks below depend on.
    if (!c || !c.previousInPhrase()) return kProcFailure;
    Word c1 = c.previousInPhrase(), c2 = c1.previousInPhrase();
    MarkCell s = chart::markAt(p, c1.start()), e = chart::markAt(p, c1.end());
    // In "taller than he is" c is "than" and c1 is "taller", whose span goes to the comparative
    // test. In "as tall as he is" c is the second "as", c1 is "tall" and c2 the first "as". A
    // conjunction qualifies only before a be-form or do-form.
    const bool construction =
        (c.field<"subcat">() == subcat<"than"> &&
         (wordclass::testComparativeContext(p, s, e) == kProcSuccess || c2.isAnyOf({"more", "less"}))) ||
        (c.field<"subcat">() == subcat<"as"> &&
         c1.holdsAnyOf<"category">({category<"adj">, category<"quant">, category<"undef">}) &&
         c2.field<"subcat">() == subcat<"as">) ||
        c.isAnyOf({"how", "what", "who", "whom", "why", "when", "where"}) ||
        c.field<"category">() == category<"prep"> ||
        (c.field<"category">() == category<"conj"> && w.holdsAnyOf<"subcat">({subcat<"be">, subcat<"does">}));
    if (!construction) return kProcFailure;
    Word next = c.nextInPhrase();
    // A verb after the word that follows the comparison word, unstressed up to the current word.
    for (Word v = next.nextInPhrase(); v; v = v.nextInPhrase()) {
      if (v.field<"category">() != category<"verb">) continue;
      bool low = true;
      // The walk runs from the verb through the current word inclusive, then an empty Word ends
      // it. One level of 0 or more anywhere on the way makes the verb fail.
      for (Word x = v; x && low; x = x == w ? Word{} : x.nextInPhrase()) low = x.stressLevel() < 0;
      if (low) {
        resumeAt(p, v);
        return kProcSuccess;
      }
      // Only the first verb is examined. If it fails, the tests below decide.
      break;
    }
    // The words between the comparison word and the group are all below 3.
    auto belowThreeUpTo = [&](Word g) {
      for (Word x = next; x && x != g; x = x.nextInPhrase())
        if (x.stressLevel() >= 3) return false;
      return true;
    };
    auto beOrHave = [&](Word x) { return x.holdsAnyOf<"subcat">({subcat<"be">, subcat<"hav">}); };
    auto have = [&](Word x) { return x.field<"subcat">() == subcat<"hav">; };
    Word would = groupEndingAt(
        w, [&](Word x) { return x.is("would") && x.previousInPhrase().field<"subcat">() == subcat<"subj">; }, have,
        beOrHave);
    if (would && belowThreeUpTo(would.previousInPhrase())) {
      give(p, would.previousInPhrase(), p.midStress);  // than I would have
      resumeAt(p, would.previousInPhrase());
      return kProcSuccess;
    }
    Word modal = groupEndingAt(
        w, [&](Word x) { return x.field<"subcat">() == subcat<"modal"> && !auxContraction(x); },
        [&](Word x) {
          return x.holdsAnyOf<"subcat">({subcat<"hav">, subcat<"inf">});
        },
        beOrHave);
    // Here the modal itself takes the stress, so it may not be a contraction, nor stand directly
    // after the comparison word, where no subject would separate them.
    if (modal && modal != next && belowThreeUpTo(modal)) {
      give(p, modal, p.midStress);  // than he could have
      resumeAt(p, modal);
      return kProcSuccess;
    }
    // Wh-words can succeed only through the verb, "would" and modal tests above. The pronoun test
    // is kept from them.
    if (c.field<"category">() == category<"wh">) return kProcFailure;
    if (next.field<"subcat">() == subcat<"subj"> || next.is("you")) {
      int between = 0;
      bool low = true, secondPronoun = false;
      for (Word x = next.nextInPhrase(); x && x != w; x = x.nextInPhrase()) {
        low = low && x.stressLevel() < 0;
        secondPronoun = ++between == 2 && x.field<"category">() == category<"pro">;
      }
      // The pronoun must be near the auxiliary, with nothing stressed between. One word between is
      // allowed; two are allowed only before a do-form and if the second is not a pronoun. In
      // "taller than he is" there are none, so "he" gets p.midStress and a "than" above 0 drops to
      // p.stressFloor.
      const bool close =
          low && (between <= 1 || (between <= 2 && !secondPronoun && w.field<"subcat">() == subcat<"does">));
      if (close) {
        if (next.is("it")) return kProcFailure;
        if (c.stressLevel() > 0) give(p, c, p.stressFloor);
        give(p, next, p.midStress);  // taller than he is
        resumeAt(p, next);
        return kProcSuccess;
      }
    }
    return kProcFailure;
  });
}

// Failure is returned only when the word is no do-form, is negated, or stands before "so" or
// "too". After that each path returns success, often without a mark, which leaves the do-form as
// it was. The order of the tests carries meaning: idioms and fixed frames come before the general
// phrase-final, question and default cases.
int stressDoAndFocusWords(RuleProgram& p, MarkCell&, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), b2 = b.previousInPhrase(), a = w.nextInPhrase();
    if (w.field<"subcat">() != subcat<"does">) return kProcFailure;
    if (negated(w) || a.holdsAnyOf<"subcat">({subcat<"so">, subcat<"too">})) return kProcFailure;
    // This has to come first. In "taller than he does" the phrase-final case below would otherwise
    // mark the do-form instead of the subject.
    if (stressComparison(p, spanEnd) == kProcSuccess) return kProcSuccess;
    // The infinitive marker before the do-form (over a be-form: to be done).
    Word marker = b.field<"subcat">() == subcat<"inf">                                   ? b
                  : (plainAux(b, subcat<"be">) && b2.field<"subcat">() == subcat<"inf">) ? b2
                                                                                         : Word{};
    // A marker that opens the phrase has no word before it to test, so "To do" at the start goes
    // on to the later cases.
    if (marker && marker.previousInPhrase()) {
      resumeAt(p, marker);
      Word task = marker.previousInPhrase();
      // These are suffix tests, so "homework" counts as well as "work". The noun carries the
      // stress and the do-form gets none.
      if (task.endsWith("work") || task.endsWith("job") || task.endsWith("task") || task.endsWith("assignment"))
        return kProcSuccess;                                               // a job to do
      // A stressed word after the do-form pushes it down to the floor; with nothing stressed next
      // to it, it takes p.midStress.
      give(p, w, a && a.stressLevel() > 0 ? p.stressFloor : p.midStress);  // to do
      return kProcSuccess;
    }
    const bool objectAtEnd =
        (itThisThat(a) && endsSpan(p, a, spanEnd)) || (a.field<"category">() == category<"pro2"> && a.endsPhrase());
    if (!w.beginsWith("done") &&
        (b.isAnyOf({"as", "too", "nor", "neither", "so", "seldom"}) || (b.is("only") && b2.is("not")))) {
      resumeAt(p, b);
      // In "so do I" the word after "do" is no closing object, so the case ends without a mark.
      // With one, as in "as do it", control falls through to the later tests, though resumeAt has
      // already been called.
      if (!objectAtEnd) return kProcSuccess;  // so do I
    }
    // Covers inversions such as "so often do they", where b is "often" and b2 is "so". An object
    // pronoun that ends the phrase sends control on, as in the case above.
    if (!w.beginsWith("done") && !w.beginsWith("doing") &&
        b.holdsAnyOf<"category">({category<"adj">, category<"adv">, category<"quant">}) &&
        b2.field<"subcat">() == subcat<"so"> && a) {
      resumeAt(p, b2);
      const bool endsWithObject =
          (itThisThat(a) && a.endsPhrase()) || (a.field<"category">() == category<"pro2"> && a.endsPhrase());
      if (!endsWithObject) return kProcSuccess;
    }
    if (w.is("do") && w.startsPhrase() &&
        (a.field<"category">() == category<"wh"> || a.is("it") || a.field<"category">() == category<"dem">)) {
      give(p, w, p.midStress);  // Do it.
      return kProcSuccess;
    }
    if (!w.beginsWith("done") && b.is("always") && itThisThat(a) && endsSpan(p, a, spanEnd)) {
      resumeAt(p, b);
      return kProcSuccess;
    }
    if (a.inList(lists::indefinitePronounWords)) {
      give(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (a.field<"category">() == category<"not">) return kProcSuccess;
    if (w.is("done")) {
      Word x = a;
      Word preposition =
          x.field<"category">() == category<"prep"> && x.nextInPhrase().field<"category">() == category<"there">
              ? x
              : Word{};
      if (preposition) x = x.nextInPhrase().nextInPhrase();
      const bool gotDone = (objectLike(b) || b.holdsAnyOf<"category">({category<"dem">, category<"pro2">})) &&
                           b2.isAnyOf({"get", "gets", "got", "gotten"});
      constexpr int kHyphen = keys::inpKey('-'), kBlank = keys::inpKey(' ');
      // The character before "done" must be a hyphen or a blank, so "well-done" and "well done"
      // match but a comma between the words does not.
      const int joint = characterBefore(p, w);
      const bool wellDone = b.isAnyOf({"well", "lot", "bit"}) && (joint == kHyphen || joint == kBlank);
      if (gotDone || wellDone) {
        if (gotDone) resumeAt(p, b2);
        give(p, w, p.midStress);  // get it done, well done
        if (preposition && preposition.stressLevel() >= 0) give(p, preposition, p.stressFloor);
        if (b.field<"category">() == category<"pro2">) give(p, b, p.stressFloor);
        return kProcSuccess;
      }
    }
    const bool question = questionSpan(p, w);
    if ((w.endsPhrase() || a.field<"category">() == category<"conj">)&&!question) {
      bool clause = b.field<"subcat">() == subcat<"than">;
      // Finds the nearest subject to the left and asks whether a wh-word stands anywhere before
      // it. In "what the others do" that is "others" with "what" before it. Subjects further left
      // are not tried.
      for (Word x = b; x && !clause; x = x.previousInPhrase()) {
        const bool subject = x.holdsAnyOf<"category">({category<"noun">, category<"undef">}) ||
                             (x.field<"category">() == category<"pro"> && (subjectLike(x) || auxContraction(x)));
        if (!subject) continue;
        for (Word y = x.previousInPhrase(); y && !clause; y = y.previousInPhrase())
          clause = y.field<"category">() == category<"wh">;
        break;
      }
      if (clause) {
        give(p, w, p.midStress);  // what the others do
        return kProcSuccess;
      }
      // Steps over one be-form or have-form, so that in "must have done" the word looked up in the
      // list is "must".
      Word m = (plainAux(b, subcat<"be">) || plainAux(b, subcat<"hav">)) ? b2 : b;
      if (m.inList(lists::modalAndFrequencyWords)) {
        give(p, w, p.midStress);
        return kProcSuccess;
      }
      if (stressModalWithCertainty(p, spanEnd) == kProcSuccess) return kProcSuccess;
      give(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (question) {
      Word wh;
      // Looks left for the wh-word and gives up at an auxiliary or verb. In "What do you do?" the
      // first "do" finds "what" and returns unmarked; the second meets the first "do", finds none
      // and reaches the p.midStress below.
      for (Word x = b; x && !wh; x = x.previousInPhrase()) {
        if (x.field<"category">() == category<"wh"> && x.field<"subcat">() != subcat<"does">) wh = x;
        else if (x.holdsAnyOf<"category">({category<"aux">, category<"verb">})) break;
      }
      bool otherWh = false;
      for (Word x = wh.previousInPhrase(); x && !otherWh; x = x.previousInPhrase())
        otherWh = x.field<"category">() == category<"wh">;
      // A subject that ends the span leaves nothing after it to carry the stress, so the do-form
      // is then not let off here.
      if (wh && !otherWh && !((subjectLike(a) || a.field<"category">() == category<"dem">)&&endsSpan(p, a, spanEnd)))
        return kProcSuccess;
    }
    const bool opening = !b || (b.startsPhrase() && (b.field<"subcat">() == subcat<"coord"> || b.is("now")));
    if (opening && subjectLike(a) && !(a.is("it") && endsSpan(p, a, spanEnd))) return kProcSuccess;  // do you
    give(p, w, p.midStress);
    if (b.field<"category">() == category<"noun"> && a &&
        !a.holdsAnyOf<"category">({category<"conj">, category<"verb">}) && !a.endsPhrase())
      classifyGetVerb(p, spanEnd);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
