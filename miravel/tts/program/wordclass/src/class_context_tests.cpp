// The context tests of the word-class resolution: noun, adjective and nominal contexts, the word after a
// sentence-initial "those", a determiner after the word.
#include "miravel/tts/program/wordclass/class_context_tests.h"

#include "classed_words.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/wordclass/homograph_tests.h"
#include "miravel/tts/program/wordclass/shared_word_tests.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

// Rules guarded by this test are held back until the final pass; in earlier passes their cues are
// not accepted.
bool lastPass(const RuleProgram& p) { return p.analysisPass.value == p.analysisPassCount.value; }

// A word after which a noun stands as the subject or object: a preposition, an auxiliary, a verb, an
// adverb, "there", a postposition, "that", or a pronoun that is not an object form.
bool isContinuing(const Word& w) {
  return w.is<"category", "prep", "aux", "verb", "adv", "there", "postpos">() || w.is<"subcat", "that">() ||
         (w.is<"category", "pro">() && !w.is<"subcat", "obj_poss", "obj">());
}

bool degreeWordBefore(RuleProgram& p) {
  MarkCell at = p.wordStartMark;
  return testDegreeWordBefore(p, at) == kProcSuccess;
}

bool beParticiple(RuleProgram& p, const Word& w) {
  MarkCell a = w.startMark(), b = w.endMark();
  // The word is checked before the call, so a missing neighbour gives false without running the
  // procedure.
  return w && testBeParticiple(p, a, b) == kProcSuccess;
}

// "X to X", "X upon X": the word and one with the same letters on the two sides of "to" or "upon".
bool doubledAround(RuleProgram& p, const Word& w, const Word& link, const Word& other) {
  // "face to face" qualifies, but "five to five" does not, since number words are refused on
  // either side.
  if (!link.is("to") && !link.is("upon")) return false;
  if (!other || w.is<"subcat", "num">() || other.is<"subcat", "num">()) return false;
  MarkCell a = w.startMark(), b = w.endMark(), c = other.startMark(), d = other.endMark();
  return text::compareSpanLetters(p, a, b, c, d) == kProcSuccess;
}

bool nounContext(RuleProgram& p) {
  const Word w = Word::current(p);
  // The plain neighbours may lie across a phrase boundary, while the InPhrase ones stay inside the
  // phrase. The rules below mix the two deliberately, so one cannot be swapped for the other.
  const Word before = w.previous(), beforeInPhrase = w.previousInPhrase();
  const Word after = w.next(), afterInPhrase = w.nextInPhrase();
  // The slot after the word is closed: either the phrase ends or a word follows that can come
  // after a noun. The quantifier, preposition and determiner rules share this condition.
  const bool boundaryOrContinuing = w.endsPhrase() || isContinuing(after);

  if (beforeInPhrase.is<"category", "quant">() && boundaryOrContinuing) return true;
  // "to" is left out because it may open an infinitive, as in "to walk is healthy", where the next
  // word alone would not show a noun.
  if (before.is<"category", "prep">() && !before.is("to") && !w.is<"subcat", "ing">() && boundaryOrContinuing)
    return true;
  // The determiner may stand directly before the word or one adjective away, as in "the long walk
  // is". This frame is strong enough to accept a wh-word after it too, or a conjunction with a
  // noun, verb, determiner or auxiliary behind it.
  if (beforeInPhrase.is<"category", "det">() ||
      (beforeInPhrase.is<"category", "adj">() && beforeInPhrase.previous().is<"category", "det">())) {
    if (boundaryOrContinuing || after.is<"category", "wh">() ||
        (after.is<"category", "conj">() && after.next().is<"category", "noun", "verb", "det", "aux">()))
      return true;
  }
  // An -ing word opening a phrase is the subject when a verb or auxiliary follows, with one adverb
  // allowed between: "In summer, swimming often is ...".
  if (before && w.startsPhrase() && w.is<"subcat", "ing">() &&
      (after.is<"category", "verb", "aux">() ||
       (after.is<"category", "adv">() && after.next().is<"category", "verb", "aux">())))
    return true;
  // A plural noun before the word is excluded, since in "dogs walk" the word may be its verb.
  if (((before.is<"category", "noun">() && !before.is<"number", "pl">()) || before.is<"category", "adj">() ||
       (before && w.startsPhrase())) &&
      after.is<"category", "verb", "aux">())
    return true;
  // "These walks": the plural demonstrative needs an "s" form here; testThoseContext covers the
  // same position without the "s".
  if (words::sentenceInitialDemonstrative(beforeInPhrase, chart::number<"pl">) && words::endsInSMorph(p, w))
    return true;
  if (after && (!afterInPhrase || after.is<"category", "conj">()) && degreeWordBefore(p)) return true;
  // An -ing word after "before" or "after" is a noun when what follows reads as the main verb. A
  // past form counts as such if it ends the phrase or has a determiner after it.
  if (w.is<"subcat", "ing">() &&
      ((after.is<"category", "verb">() && !after.is<"subcat", "ing", "ed">()) || after.is<"category", "aux">() ||
       (after.is<"subcat", "ed">() && !after.is<"category", "adj">() &&
        (after.endsPhrase() || after.next().is<"category", "det">()))) &&
      beforeInPhrase.is<"category", "prep">() && beforeInPhrase.is<"subcat", "non">() &&
      (beforeInPhrase.is("before") || beforeInPhrase.is("after")))
    return true;
  if (lastPass(p)) {
    if (degreeWordBefore(p) && !afterInPhrase.is<"category", "noun", "adj", "noun_adj", "quant", "conj">()) return true;
    if (before.is<"subcat", "of">()) return true;
    if (before.is<"subcat", "poss">() && after.is<"subcat", "ed">() && !after.is<"category", "adj", "noun">())
      return true;
  }
  // The possessive stands one adjective away, as in "his long walk", and the phrase must end with
  // the word.
  if (before.is<"category", "adj">() && before.previous().is<"subcat", "poss">() && w.endsPhrase()) return true;
  // For a word in "s" the answer is final here. "two walks" holds when "two" carries the num
  // subcategory and the plural that nounByList gives to number words.
  if (words::endsInSMorph(p, w))  // the doubled-word rule is not tried for such a word
    return (before.is<"subcat", "num">() && before.is<"number", "pl">()) || before.is<"subcat", "inf">() ||
           w.startsPhrase();
  // Tried in the first pass alone, and in both directions, because the word may be the first or
  // the second of the pair.
  if (p.analysisPass.value == 1 &&
      (doubledAround(p, w, after, after.next()) || doubledAround(p, w, before, before.previous())))
    return true;
  return false;
}

bool adjectiveContext(RuleProgram& p) {
  const Word w = Word::current(p);
  const Word before = w.previous(), beforeInPhrase = w.previousInPhrase();
  if (beforeInPhrase.is<"subcat", "very", "too", "so">()) return true;
  // "well-known": a hyphen right before the word, a noun or adjective before the hyphen.
  if (w.is<"subcat", "ed", "ing">() && words::characterBefore(p, w.start()) == "-" &&
      before.is<"category", "noun", "adj", "noun_adj">())
    return true;
  if (words::leftOverAdverbs(w).is<"subcat", "be">()) return true;
  // In earlier passes this cue needs a past form; the final pass accepts it below for other forms
  // as well.
  if (w.is<"subcat", "ed">() && before.is<"category", "verb">() && beParticiple(p, before)) return true;
  if (w.is<"subcat", "ed">() &&
      (before.is<"subcat", "inf">() || (before.is<"category", "quant">() && before.is<"subcat", "neg">())))
    return true;
  if (!lastPass(p)) return false;
  // One adverb is stepped over, so a cue word is found directly before the word or one place
  // further left.
  const Word cue = before.is<"category", "adv">() ? before.previous() : before;
  if (before.inList(lists::degreeCueWords) || cue.inList(lists::degreeCueWords)) return true;
  if (degreeWordBefore(p) &&
      (w.nextInPhrase().is<"category", "adj", "noun">() || w.nextInPhrase().is<"subcat", "num", "one">()))
    return true;
  if (before.is<"subcat", "be">()) return true;
  if (before.is<"category", "verb">() && beParticiple(p, before)) return true;
  // "the X Y of": with Y still unclassified in the last pass, the word between it and the
  // determiner is taken as an adjective.
  return beforeInPhrase.is<"category", "det">() && w.next().is<"category", "undef">() &&
         w.next().next().is<"subcat", "of">();
}

// A determiner that is not foreign, or a possessive.
bool determinerOrPossessive(const Word& w) {
  return (w.is<"category", "det">() && !w.is<"subcat", "foreign">()) || w.is<"subcat", "poss">();
}

// What holds here speaks for a nominal and against a finite verb: the word follows a determiner,
// possessive, preposition or the like, as in "the walk" or "my only walk". Read success in that
// sense when changing a rule.
bool verbContext(RuleProgram& p) {
  const Word w = Word::current(p);
  const Word before = w.previous(), beforeInPhrase = w.previousInPhrase();
  if (determinerOrPossessive(beforeInPhrase) ||
      (before.is<"subcat", "only">() && determinerOrPossessive(before.previous())))
    return true;
  if (beforeInPhrase.is<"category", "prep">() && !beforeInPhrase.is<"subcat", "foreign", "inf">()) return true;
  // An auxiliary or infinitive "to" takes the bare verb, so a form in "s" after it is not that
  // verb.
  if (words::endsInSMorph(p, w) && (before.is<"category", "aux">() || before.is<"subcat", "inf">())) return true;
  if (beforeInPhrase.is<"category", "quant">() && !beforeInPhrase.is("none")) {
    // Most quantifiers settle it at once. "each" may also follow its subject, so "each walks",
    // "are each", "have each" and "can each" leave the verb reading open and give false, while
    // plain "each walk" gives true.
    if (!beforeInPhrase.is("each")) return true;
    if (words::endsInSMorph(p, w)) return false;
    const Word beforeEach = beforeInPhrase.previous();
    if ((beforeEach.is<"subcat", "be">() && !beforeEach.is<"number", "sg">()) ||
        beforeEach.is<"subcat", "hav", "modal">())
      return false;
    return true;
  }
  // "This walk" holds, but "This walks" does not, because the "s" fits a verb with "this" as its
  // subject.
  if (words::sentenceInitialDemonstrative(beforeInPhrase, chart::number<"sg">) && !words::endsInSMorph(p, w))
    return true;
  // An -ing form is excepted, since "is walking" is a verb group.
  if (before.is<"subcat", "be">() && !w.is<"subcat", "ing">()) return true;
  // A modal that opens the chunk can be a question's, with its subject and not its verb next.
  return beforeInPhrase.is<"subcat", "modal">() &&
         chart::noTokenStartsOnChainBetween(beforeInPhrase.start(), markNode(p, p.unitAnchorMark),
                                            kStreamInp);  // at the chunk's start
}

}  // namespace

int testNounContext(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    return nounContext(p) ? kProcSuccess : kProcFailure;
  });
}

int testAdjectiveContext(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    return adjectiveContext(p) ? kProcSuccess : kProcFailure;
  });
}

int testVerbContext(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    return verbContext(p) ? kProcSuccess : kProcFailure;
  });
}

int testThoseContext(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    // This is the complement of the plural demonstrative rule in nounContext: "Those walk"
    // succeeds here and "Those walks" there.
    const Word w = Word::current(p);
    return words::sentenceInitialDemonstrative(w.previousInPhrase(), chart::number<"pl">) && !words::endsInSMorph(p, w)
               ? kProcSuccess
               : kProcFailure;
  });
}

int testDeterminerAfter(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    // The search stays within the phrase, so in "walk the dog" the determiner counts, but one
    // beyond a phrase boundary does not.
    const Word after = Word::current(p).nextInPhrase();
    return after.is<"category", "det", "quant">() || after.is<"subcat", "poss">() ? kProcSuccess : kProcFailure;
  });
}

}  // namespace miravel::tts
