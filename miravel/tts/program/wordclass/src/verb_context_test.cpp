// The verb-reading test: twenty-two rules on the words around the current word, the first that holds
// deciding.
#include "miravel/tts/program/wordclass/verb_context_test.h"

#include "classed_words.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

// The answer of a rule: it holds, it does not (the next rule is tried), or it ends the test with failure.
enum class Verdict { verb, next, notVerb };

// A false condition becomes next, not notVerb, so the rule that uses this can confirm the verb
// reading but cannot end the test with a refusal.
Verdict holds(bool b) { return b ? Verdict::verb : Verdict::next; }

// Rules guarded by this wait for the final pass, so their weaker evidence counts only once the
// earlier passes have gone by.
bool lastPass(const RuleProgram& p) { return p.analysisPass.value == p.analysisPassCount.value; }

// A word of category there is no obstacle when a noun or a preposition stands before it.
bool blockingThere(const Word& w) {
  // In "there has been", nothing suitable stands before "there", so it blocks; in "the man there
  // was seen", the noun before it lifts the block.
  return w.is<"category", "there">() && !w.previous().is<"category", "noun", "prep">();
}

// Rule 21: an infinitive marker after a verb; the verb's stem in the list of verbs that take "to".
Verdict afterVerbAndTo(RuleProgram& p, const Word& w) {
  // One adverb may split the marker from the word: in "hope to soon leave" the marker becomes "to"
  // and the verb "hope". A second adverb makes the rule pass.
  Word marker = w.previous();
  if (marker.is<"category", "adv">()) marker = marker.previous();
  const Word verb = marker.previous();
  if (!marker.is<"subcat", "inf">() || !verb.is<"category", "verb">()) return Verdict::next;
  // Both marks start at the verb's end. The result of the call is not checked: if it leaves
  // stemEnd in place, the lookup below takes the whole verb.
  MarkCell verbEnd = verb.endMark(), stemEnd = verbEnd;
  wordclass::testMorphType(p, stemEnd, verbEnd);
  // This is the one place that answers notVerb. A verb outside the list ends the whole test, so
  // the final rule after this one is not tried.
  return words::spanIsKey(p, verb.startMark(), stemEnd, lists::toInfinitiveVerbs) ? Verdict::verb : Verdict::notVerb;
}

// Falling through gives next, so an -ed word that matches nothing here can still be read as a verb
// by the later, general rules.
Verdict edForm(RuleProgram& p, const Word& w) {
  if (!w.is<"subcat", "ed">()) return Verdict::next;
  const Word left = words::leftOverAdverbs(w);
  if (left.is<"subcat", "subj">() && left.startsPhrase()) return Verdict::verb;
  // An auxiliary before the form, as in "was quickly taken", makes it a verb unless a
  // demonstrative or a blocking "there" precedes the auxiliary, as in "there was used ...".
  if (left.is<"category", "aux">()) {
    const Word beforeAux = left.previous();
    if (!beforeAux.is<"category", "dem">() && !blockingThere(beforeAux)) return Verdict::verb;
  }
  const Word beforeInPhrase = w.previousInPhrase();
  if (beforeInPhrase.is<"category", "noun", "noun_adj">() && beforeInPhrase.previous().is<"subcat", "poss">())
    return Verdict::verb;
  // Catches ", asked Mary" in the first pass. Some word must precede, so a form that opens the
  // whole text does not match.
  if (p.analysisPass.value == 1 && w.previous() && w.startsPhrase() &&
      (w.next().is<"subcat", "proper">() || w.next().is<"category", "pro">()))
    return Verdict::verb;
  if (w.is<"category", "verb_adj">() &&
      ((w.endsPhrase() && w.next().is<"category", "comp">()) || w.next().is<"subcat", "obj_poss", "obj">()))
    return Verdict::verb;
  return Verdict::next;
}

Verdict ingForm(RuleProgram& p, const Word& w) {
  if (!w.is<"subcat", "ing">()) return Verdict::next;
  const Word before = w.previous(), beforeInPhrase = w.previousInPhrase();
  const Word after = w.next(), afterInPhrase = w.nextInPhrase();
  if (afterInPhrase.is<"subcat", "inf", "ing">() && words::leftOverAdverbs(w).is<"subcat", "be">())
    return Verdict::verb;
  // A plain noun after the form leaves "to building sites" open, while a possessive or a proper
  // name, as in "to seeing Mary", settles the verb.
  if (beforeInPhrase.is<"category", "prep">() && beforeInPhrase.is("to") &&
      (!after.is<"category", "noun">() || after.is<"subcat", "poss", "proper">()))
    return Verdict::verb;
  if (afterInPhrase.is<"category", "pro">() && afterInPhrase.is<"subcat", "obj_poss", "subj_obj">())
    return Verdict::verb;
  // Two auxiliaries are needed: "has been running" passes with "been" next to the word and "has"
  // as aux2. In "there has been fighting", the "there" before aux2 blocks the rule.
  if (lastPass(p) && beforeInPhrase.is<"category", "aux">() && !beforeInPhrase.is<"subcat", "hav">()) {
    const Word aux2 = beforeInPhrase.previous();
    if (aux2.is<"category", "aux">() && !blockingThere(aux2.previous())) return Verdict::verb;
  }
  if (beforeInPhrase.is<"category", "noun">() && !beforeInPhrase.is<"subcat", "poss">() &&
      after.is<"category", "det">())
    return Verdict::verb;
  if (beforeInPhrase.is<"category", "prep">() && beforeInPhrase.is<"subcat", "non">() &&
      (beforeInPhrase.is("before") || beforeInPhrase.is("after") || beforeInPhrase.is("about")))
    return Verdict::verb;
  // After "by", either the following word shows the form has its own complement, or the word
  // before "by" exists and is no -ed form, which keeps "made by hunting" out of the second
  // alternative.
  if (before.is("by") && (afterInPhrase.is<"category", "prep", "det", "pro", "wh", "adv">() ||
                          (before.previous() && !before.previous().is<"subcat", "ed">())))
    return Verdict::verb;
  if (before.is<"subcat", "inf">() && before.previous().is<"category", "verb">()) return Verdict::verb;
  return Verdict::next;
}

// The rules run in a fixed order and the first answer other than next returns, so moving a rule
// changes which evidence wins.
Verdict verbReading(RuleProgram& p) {
  const Word w = Word::current(p);
  // next and previous can cross a phrase boundary, while the InPhrase variants stay inside the
  // phrase. The rules mix them on purpose, so they are not interchangeable.
  const Word before = w.previous(), beforeInPhrase = w.previousInPhrase();
  const Word after = w.next(), afterInPhrase = w.nextInPhrase();
  const Word left = words::leftOverAdverbs(w);

  if (afterInPhrase.is<"category", "pro">() && afterInPhrase.is<"subcat", "obj", "refl">()) return Verdict::verb;
  // An imperative before its object: the word opens the phrase, or only a "please" opening it stands before.
  const bool opensCommand = w.startsPhrase() || (beforeInPhrase.is("please") && beforeInPhrase.startsPhrase());
  if (!w.is<"subcat", "proper">() && opensCommand && afterInPhrase.is<"category", "det">()) return Verdict::verb;
  if (Verdict v = edForm(p, w); v != Verdict::next) return v;
  // "..., and then take the ...": a determiner after the word, a conjunction opening the phrase before it.
  if (after) {
    Word right = afterInPhrase;
    while (right.is<"category", "adv", "not">()) right = right.nextInPhrase();
    if ((right.is<"category", "det", "quant">() || right.is<"subcat", "poss">()) && left.is<"category", "conj">()) {
      // In "and then take the bread", left is already "and". The loop then moves over adverbs or a
      // "not" standing before the conjunction, and the rule holds only if that whole run opens the
      // phrase.
      Word edge = left;
      while (edge.previousInPhrase().is<"category", "adv", "not">()) edge = edge.previousInPhrase();
      if (edge.startsPhrase()) return Verdict::verb;
    }
  }
  // "They only walk" is a verb, but "the only walk" and "his only walk" are left to later rules.
  if (beforeInPhrase.is<"subcat", "only">()) {
    const Word beforeOnly = beforeInPhrase.previous();
    if (!beforeOnly.is<"category", "det">() && !beforeOnly.is<"subcat", "poss">()) return Verdict::verb;
  }
  const Word modal = beforeInPhrase.is<"category", "adv">() ? beforeInPhrase.previous() : beforeInPhrase;
  if (modal.is<"subcat", "modal">() && modal.is<"contrac", "auxil">() && !modal.is<"category", "wh">())
    return Verdict::verb;
  if (left.is<"category", "aux">() && left.is<"subcat", "modal">()) return Verdict::verb;
  // Covers both spellings: "doesn't walk" has the negation inside the auxiliary, and "does not
  // walk" has a separate "not" after an uncontracted one.
  if ((beforeInPhrase.is<"category", "aux">() && beforeInPhrase.is<"subcat", "does">() &&
       beforeInPhrase.is<"contrac", "negat">()) ||
      (beforeInPhrase.is<"category", "not">() && beforeInPhrase.previous().is<"category", "aux">() &&
       beforeInPhrase.previous().is<"subcat", "does">() && beforeInPhrase.previous().is<"contrac", "no">()))
    return Verdict::verb;
  // "They often walk" holds. A form of "be" before the subject, as in "is he ...", shows a
  // question whose verb may already be "be", so the rule steps aside.
  if ((left.is<"subcat", "subj">() || left.is("who")) &&
      !(left.previous().is<"category", "aux">() && left.previous().is<"subcat", "be">()))
    return Verdict::verb;
  auto doesAux = [](const Word& x) { return x.is<"category", "aux">() && x.is<"subcat", "does">(); };
  if (doesAux(left) || (left.is<"subcat", "subj_obj">() && doesAux(left.previous()))) return Verdict::verb;
  if ((left.is<"category", "verb">() && left.is<"contrac", "auxil">()) ||
      (left.is<"subcat", "obj", "subj_obj">() && left.previous().is("let")))
    return Verdict::verb;
  if (Verdict v = ingForm(p, w); v != Verdict::next) return v;
  // The -s ending agrees with a singular subject, as in "this works", which is why both
  // alternatives ask for a singular word.
  if (words::endsInSMorph(p, w) && (words::sentenceInitialDemonstrative(beforeInPhrase, chart::number<"sg">) ||
                                    (before.is<"category", "pro2">() && before.is<"number", "sg">())))
    return Verdict::verb;
  if (before.is<"category", "adv", "not">() && before.previous().is<"category", "prep">() && before.previous().is("to"))
    return Verdict::verb;
  // With a coordinator the rule looks one word further: in "to come and go", the verb after "and"
  // confirms that "come" is a verb too.
  if (before.is<"category", "prep">() && before.is("to") &&
      (after.is<"category", "adv", "not", "verb">() || after.is<"subcat", "subord">() ||
       (after.is<"subcat", "coord">() && after.next().is<"category", "verb">())))
    return Verdict::verb;
  // An infinitive has no -s ending, so "to walks" is excluded here and in the last-pass rule after
  // this one.
  if (beforeInPhrase.is<"subcat", "inf">() && !w.is<"subcat", "proper", "poss">() && !words::endsInSMorph(p, w) &&
      (w.endsPhrase() || after.is<"subcat", "that", "poss">() || after.is<"category", "det", "prep">()))
    return Verdict::verb;
  if (lastPass(p) && before.is("to") && !w.is<"subcat", "proper", "poss">() &&
      afterInPhrase.is<"category", "noun", "adj", "noun_adj">() && !words::endsInSMorph(p, w))
    return Verdict::verb;
  if (w.is<"category", "verb_adj">() && before.is<"category", "noun">() && !after.is("by")) {
    // The noun group is traced back to its start: in "the old man separated", group goes from
    // "man" over "old" to "the". The rule holds only if the group opens the phrase, so that it can
    // serve as the subject.
    Word group = before;
    while (group.previousInPhrase().is<"category", "adj">()) group = group.previousInPhrase();
    if (group.previousInPhrase().is<"category", "det">()) group = group.previousInPhrase();
    if (group.startsPhrase()) return Verdict::verb;
  }
  if (w.is<"category", "verb_adj">() && w.endsPhrase() &&
      ((before.is<"category", "noun_adj">() && before.previous().is<"category", "det">()) ||
       before.is<"subcat", "proper">()))
    return Verdict::verb;
  if (w.is<"category", "pro2">() && !w.is<"subcat", "poss">() &&
      !(left.is<"category", "aux", "verb">() || left.is<"subcat", "be">()) && !after.is<"subcat", "proper">() &&
      !after.next().is<"category", "verb", "aux">())
    return Verdict::verb;
  if (Verdict v = afterVerbAndTo(p, w); v != Verdict::next) return v;
  return holds(lastPass(p) && after.is<"subcat", "subj_obj">() && !after.is<"category", "wh">());
}

}  // namespace

// Next and notVerb both come out as kProcFailure, so the caller cannot tell a refusal from the
// case where no rule held. The reading is reported through the result, and the word's class fields
// are not set here.
int resolveWordClassByContext(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    return verbReading(p) == Verdict::verb ? kProcSuccess : kProcFailure;
  });
}

}  // namespace miravel::tts
