// The break priority of coordinators and the driver of the priority rules of function words.
#include "miravel/tts/program/wordclass/coordination_priority.h"

#include "classed_words.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/wordclass/clause_opener_priority.h"
#include "miravel/tts/program/wordclass/shared_phrase_tests.h"
#include "miravel/tts/program/wordclass/verb_pronoun_priority.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_spans.h"
#include "spans_and_letters.h"

namespace miravel::tts {
namespace {

using namespace words;

// Gives function words a break priority, which the setPriority rules leave in
// p.adjectiveBreakPriority. testAdjectivePhraseBreak drives them: it marks the neighbouring words,
// then tries the rules in a fixed order and stops at the first success. Success means that a rule
// has claimed the word, not that it gave a priority; setPriorityCoordinator often claims a
// coordinator and leaves the cell as it was. A 2 is written over any earlier value, while a 4
// yields to one. testCoordinationBreak stands apart and writes its result to the cell its caller
// passes.
void setPriority(RuleProgram& p, std::int16_t value) { assignVariable(p, p.adjectiveBreakPriority, value); }

// Priority 4, unless an earlier rule already gave one.
void lowPriority(RuleProgram& p) {
  if (p.adjectiveBreakPriority.value == 0) setPriority(p, 4);
}

bool linkingAdverb(RuleProgram& p, Word w) {
  if (!w) return false;
  // testLinkingAdverb takes mark cells by reference, so it gets local marks made from the word's
  // two ends instead of the shared marks in p.
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  return testLinkingAdverb(p, a, b) == kProcSuccess;
}

// Both words are there and have the same category, or one is undef and the other a noun.
bool alikeOrUndefNoun(Word a, Word b) {
  // Two absent words must not count as alike, so both are tested before their categories are
  // compared.
  if (!a || !b) return false;
  const std::int32_t x = a.field<"category">(), y = b.field<"category">();
  return x == y || (x == category<"undef"> && y == category<"noun">) ||
         (x == category<"noun"> && y == category<"undef">);
}

// "adj and det adj": true when the two determiners agree (both def or both indef).
bool determinersAgree(Word first, Word second) {
  return (first.holdsAnyOf<"subcat">({subcat<"def">}) && second.holdsAnyOf<"subcat">({subcat<"def">})) ||
         (first.holdsAnyOf<"subcat">({subcat<"indef">}) && second.holdsAnyOf<"subcat">({subcat<"indef">}));
}

// The rows for a coordinator that is neither "nor" nor "but".
void otherCoordinator(RuleProgram& p, Word w, Word prev, Word next, Word next2) {
  // Each row ends the search with a return: two() sets 2, lowPriority sets 4 if nothing is set,
  // and a bare return leaves the priority untouched.
  auto two = [&] { setPriority(p, 2); };
  if (w.beginsWith("whereas")) return two();
  if (next.holdsAnyOf<"subcat">({subcat<"be">}) && next.field<"contrac">() == contrac<"auxil">) return two();
  // A pronoun is settled inside this block, whose last return keeps it from the rows below. After
  // a noun, "and she sings" gets 2, because "she" is a singular subject and "sings" a singular
  // verb; "and they sing" gets nothing.
  if (next.holdsAnyOf<"category">({category<"pro">})) {
    if (next.holdsAnyOf<"subcat">({subcat<"obj">, subcat<"refl">})) return;
    if (next.beginsWith("it")) return two();
    // The test for prev itself is needed: without it, a missing word would pass as one that is
    // neither noun nor pronoun.
    if (prev && !prev.holdsAnyOf<"category">({category<"noun">, category<"pro">})) return two();
    if (prev.holdsAnyOf<"subcat">({subcat<"obj">})) return two();
    if (next.holdsAnyOf<"subcat">({subcat<"subj">}) && next.field<"number">() == number<"sg"> &&
        next2.holdsAnyOf<"category">({category<"aux">, category<"verb">}) && next2.field<"number">() == number<"sg">)
      return two();
    return;
  }
  if (linkingAdverb(p, next)) return two();
  if (prev.is("once") && words::spellsWordsAt(p, w.start(), "and for all")) return;
  // Skips one word after the coordinator: in "cats and their dogs" both "cats" and "dogs" are
  // nouns, so no priority is given. It stands before the rows that look at next alone, which could
  // otherwise give 2.
  if (alikeOrUndefNoun(prev, next2)) return;
  if (next.field<"contrac">() == contrac<"negat">) return two();
  if (next.holdsAnyOf<"subcat">({subcat<"as">}) ||
      next.holdsAnyOf<"category">({category<"aux">, category<"comp">, category<"prep">}) ||
      next.holdsAnyOf<"subcat">({subcat<"subord">}) || next.holdsAnyOf<"category">({category<"verb">, category<"wh">}))
    return two();
  // A next word of category verb has already left with 2, so this row sees "ed" words of other
  // categories. It must precede the next row, which would give 2 when prev is a verb.
  if (prev.holdsAnyOf<"subcat">({subcat<"ed">}) && next.holdsAnyOf<"subcat">({subcat<"ed">})) return lowPriority(p);
  if (prev.holdsAnyOf<"category">({category<"adv">, category<"aux">}) || prev.holdsAnyOf<"subcat">({subcat<"obj">}) ||
      prev.holdsAnyOf<"category">({category<"verb">}))
    return two();
  const Word prevDet = prev.previousInPhrase();
  if (prev.holdsAnyOf<"category">({category<"adj">}) && prevDet.holdsAnyOf<"category">({category<"det">}) &&
      w.is("and") && next.holdsAnyOf<"category">({category<"det">}) &&
      next2.holdsAnyOf<"category">({category<"adj">})) {
    if (determinersAgree(prevDet, next)) return;
    return two();
  }
  // An adjective or "ing" word expects a partner of its own kind. If another kind of word follows,
  // the coordinator joins something larger and gets 2; a missing next word does not count as
  // another kind.
  if ((prev.holdsAnyOf<"category">({category<"adj">}) || prev.holdsAnyOf<"subcat">({subcat<"ing">})) && next &&
      !next.holdsAnyOf<"category">({category<"adj">}) && !next.holdsAnyOf<"subcat">({subcat<"ing">}))
    return two();
  if (w.beginsWith("and")) {
    if (next.holdsAnyOf<"subcat">({subcat<"so">, subcat<"neg">, subcat<"quantif">})) return two();
    if (prev.holdsAnyOf<"subcat">({subcat<"num">}) && next.holdsAnyOf<"subcat">({subcat<"num">})) return;
    // Keeps a mixed number together: in "two and a half", prev is "two", next is "a", and next2 is
    // looked up in fractionWords.
    if (prev.holdsAnyOf<"subcat">({subcat<"num">}) && next.isAnyOf({"a", "an"}) && next2.inList(lists::fractionWords))
      return;
    return lowPriority(p);
  }
  if (w.beginsWith("or")) {
    // This has to come before the "neg" row, which would give 2 to any of these words that carry
    // that subcat.
    if (next.isAnyOf({"no", "not"})) return;
    if (next.holdsAnyOf<"subcat">({subcat<"neg">})) return two();
    if (next.holdsAnyOf<"subcat">({subcat<"quantif">}) && next.is("no")) return two();
    if (next.isAnyOf({"both", "fewer", "less", "more"})) return;
    if (next.holdsAnyOf<"subcat">({subcat<"so">})) {
      // Moves the shared word end over the next word, so that "or so" is passed as one piece. No
      // priority is set.
      assignMark(p, p.wordEndMark, chart::markAt(p, next.end()));
      return;
    }
    // Covers "one or another" and "one or the other"; in the second, next is "the" and the
    // category is checked on next2.
    if ((prev.holdsAnyOf<"category">({category<"pro2">}) || prev.holdsAnyOf<"subcat">({subcat<"one">})) &&
        (next.is("another") || next.holdsAnyOf<"category">({category<"other">}) ||
         (next.holdsAnyOf<"subcat">({subcat<"def">}) && next2.holdsAnyOf<"category">({category<"other">}))))
      return;
    return lowPriority(p);
  }
  lowPriority(p);
}

}  // namespace

int testCoordinationBreak(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd, ShortCell& priority) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = wordFrom(p, wordStart);
    if (!w || w.startsPhrase()) return kProcFailure;
    // A coordinator that ends the sentence has nothing after it to join.
    if (words::sameWordPosition(markNode(p, wordEnd), markNode(p, p.sentenceEndMark))) return kProcFailure;
    if (!w.holdsAnyOf<"subcat">({subcat<"coord">})) return kProcFailure;
    const Word next = w.nextInPhrase();
    // A lone "wh" word after the coordinator that closes the phrase counts like the coordinator
    // closing it.
    bool breaks = w.endsPhrase() || (next.holdsAnyOf<"category">({category<"wh">}) && next.endsPhrase());
    if (!breaks && w.isAnyOf({"and", "or", "nor"})) {
      // "apples, | pears and green plums": the word before begins its phrase, and the last word of the
      // phrase before, the word before the coordinator and the second word after it are of one class.
      const Word prev = w.previousInPhrase();
      const Word lastBefore = prev.previous();
      const Word next2 = nextInPhrase(w, 2);
      breaks = prev && prev.startsPhrase() && lastBefore && next2 &&
               !words::sameWordPosition(prev.start(), markNode(p, p.sentenceStartMark)) &&
               lastBefore.field<"category">() == prev.field<"category">() &&
               prev.field<"category">() == next2.field<"category">();
    }
    if (!breaks) return kProcFailure;
    // The cell is written on success alone; on failure the caller's value stands.
    assignVariable(p, priority, 1);
    return kProcSuccess;
  });
}

int testAdjectivePhraseBreak(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p);
    if (!w || w.holdsAnyOf<"category">({category<"adj">, category<"det">, category<"noun">, category<"noun_adj">,
                                        category<"postpos">, category<"pro2">}))
      return kProcFailure;
    ShortCell two(2);
    // The marks come before the rules, which read their neighbours through Word::previous and
    // Word::next; setPriorityCoordinator needs one word before and two after.
    text::markNeighbourWords(p, two, two);
    if (setPriorityBeTo(p) == kProcSuccess) return kProcSuccess;
    // The order is the precedence, as the first success ends the loop. A success in this group
    // also goes on to extendPriorityToModifier, which the "be to" rule above and the group below
    // do not use.
    for (int (*rule)(RuleProgram&) :
         {setPrioritySubordinator, setPriorityPreposition, setPriorityWhWord, setPriorityThat, setPriorityNot})
      if (rule(p) == kProcSuccess) {
        extendPriorityToModifier(p);
        return kProcSuccess;
      }
    // The second group needs at least three more words in the phrase. "and green plums" at the end
    // of a phrase has two after "and", so setPriorityCoordinator is not tried.
    if (!nextInPhrase(w, 3)) return kProcFailure;
    for (int (*rule)(RuleProgram&) :
         {setPriorityCoordinator, setPrioritySubjectPronoun, setPriorityVerb, setPriorityYet, setPriorityThan})
      if (rule(p) == kProcSuccess) return kProcSuccess;
    return kProcFailure;
  });
}

int setPriorityBeTo(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p), prev = Word::previous(p);
    // The spelling test narrows the "be" class to words ending in "be": "be to" passes, "is to"
    // and "was to" do not.
    if (!prev.holdsAnyOf<"subcat">({subcat<"be">}) || !prev.endsWith("be") ||
        !w.holdsAnyOf<"category">({category<"prep">}) || !w.holdsAnyOf<"subcat">({subcat<"inf">}))
      return kProcFailure;
    setPriority(p, 2);
    return kProcSuccess;
  });
}

int setPriorityCoordinator(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p);
    if (!w.holdsAnyOf<"subcat">({subcat<"coord">})) return kProcFailure;
    const Word prev = Word::previous(p), next = Word::next(p), next2 = Word::next(p, 2);
    if (w.beginsWith("nor")) {
      if (next.holdsAnyOf<"category">({category<"aux">, category<"verb">}) || linkingAdverb(p, next)) setPriority(p, 2);
      else lowPriority(p);
      return kProcSuccess;
    }
    if (!w.beginsWith("but")) {
      // Success is returned even when no row set a priority, so the driver does not offer a
      // coordinator to the later rules.
      otherCoordinator(p, w, prev, next, next2);
      return kProcSuccess;
    }
    auto both = [&](std::int32_t c) { return prev.holdsAnyOf<"category">({c}) && next.holdsAnyOf<"category">({c}); };
    // From here to the last row, "but" is claimed without a priority where it means "only" or
    // "except" or links two close words, as in "slowly but surely". Two adjectives, as in "small
    // but strong", get 4 unless a value is set; what remains gets 2.
    if (prev.holdsAnyOf<"subcat">({subcat<"be">, subcat<"hav">})) return kProcSuccess;
    if (prev.holdsAnyOf<"category">({category<"verb">}) && next.isAnyOf({"a", "an", "one", "little", "few"}))
      return kProcSuccess;
    if (next.holdsAnyOf<"category">({category<"pro">}) && next.holdsAnyOf<"subcat">({subcat<"obj">, subcat<"refl">}))
      return kProcSuccess;
    if (both(category<"adv">)) return kProcSuccess;
    if (both(category<"prep">) || both(category<"adj">)) {
      lowPriority(p);
      return kProcSuccess;
    }
    if (prev.holdsAnyOf<"category">({category<"noun">}) &&
        prev.previousInPhrase().holdsAnyOf<"category">({category<"quant">}))
      return kProcSuccess;
    // Words beginning with "some" are let through, so they can still reach the 2 at the end.
    if (prev.holdsAnyOf<"category">({category<"pro2">}) && !prev.beginsWith("some")) return kProcSuccess;
    if (prev.endsWith("everywhere") || prev.endsWith("anywhere") || prev.endsWith("nowhere") || prev.endsWith("all"))
      return kProcSuccess;
    setPriority(p, 2);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
