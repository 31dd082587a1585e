// The break priority of clause openers and the modifier before them.
#include "miravel/tts/program/wordclass/clause_opener_priority.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/wordclass/shared_phrase_tests.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_spans.h"
#include "spans_and_letters.h"

namespace miravel::tts {
namespace {

using namespace words;

void setPriority(RuleProgram& p, std::int16_t value) { assignVariable(p, p.adjectiveBreakPriority, value); }

// A missing word leaves wordEndMark where it was, so callers can pass a neighbour without testing
// it first.
void moveEnd(RuleProgram& p, Word w) {
  if (w) assignMark(p, p.wordEndMark, chart::markAt(p, w.end()));
}

// Both conditions must hold: subcat ing alone is not enough, the word must also be tagged noun or
// verb.
bool ingForm(Word w) {
  return w.holdsAnyOf<"category">({category<"noun">, category<"verb">}) && w.holdsAnyOf<"subcat">({subcat<"ing">});
}

// Looks at the position where `w` starts. Any result of the test other than kProcSuccess counts as
// no.
bool beBefore(RuleProgram& p, Word w) {
  MarkCell at = chart::markAt(p, w.start());
  return testBeBefore(p, at) == kProcSuccess;
}

// The test starts at the end of `w`, so it judges what follows the word and not the word itself.
bool nounPhraseAfter(RuleProgram& p, Word w) {
  MarkCell at = chart::markAt(p, w.end());
  return testNounPhraseStart(p, at) == kProcSuccess;
}

// A word of subcat be before `w`, directly or with an adverb between.
bool beFormBefore(Word w) {
  const Word b = w.previousInPhrase();
  return b.holdsAnyOf<"subcat">({subcat<"be">}) ||
         (b.holdsAnyOf<"category">({category<"adv">}) && b.previousInPhrase().holdsAnyOf<"subcat">({subcat<"be">}));
}

// Before `w`: any number of adjectives, each perhaps after an adverb; the first word before them.
Word beforeAdjectives(Word w) {
  Word b = w.previousInPhrase();
  // For "the very big old X" with `w` at X: "old" is passed, then "big", then the adverb "very"
  // because an adjective follows it, and "the" is returned. Without the adverb step the walk would
  // stop at "very" and the caller would not see the determiner.
  while (b.holdsAnyOf<"category">({category<"adj">})) {
    b = b.previousInPhrase();
    if (b.holdsAnyOf<"category">({category<"adv">}) && b.nextInPhrase().holdsAnyOf<"category">({category<"adj">}))
      b = b.previousInPhrase();
  }
  return b;
}

Word firstOfPhrase(Word w) {
  while (w.previousInPhrase()) w = w.previousInPhrase();
  return w;
}

}  // namespace

// Handles words of subcat subord, so and as, and the word "since", with 2 as the one priority
// given. kProcFailure means the word is none of these. kProcSuccess without a new priority means
// that it was recognised but its context asks for no change, so success alone doesn't tell a
// caller that a priority was set.
int setPrioritySubordinator(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p), prev = Word::previous(p), next = Word::next(p), next2 = Word::next(p, 2);
    auto two = [&] {
      setPriority(p, 2);
      return kProcSuccess;
    };
    // Must come before the subord test, which would otherwise give 2 to a "whether" of that subcat
    // even after "to" or "no".
    if ((prev.endsWith("to") || prev.endsWith("no")) && w.beginsWith("whether")) return kProcSuccess;
    if (w.holdsAnyOf<"subcat">({subcat<"subord">})) return two();
    if (w.holdsAnyOf<"subcat">({subcat<"so">})) {
      // "so that" acts as one opener, so wordEndMark goes to the end of "that" before the priority
      // is set.
      if (next.holdsAnyOf<"subcat">({subcat<"that">})) {
        moveEnd(p, next);
        return two();
      }
      // Without "that", "so" gets 2 before a linking adverb, a noun phrase or "long as". The end
      // mark is not moved here, so for "so long as" it stays where it was.
      if (next.inList(lists::linkingAdverbs) || (next && nounPhraseAfter(p, w)) ||
          (next && words::spellsWordsAt(p, next.start(), "long as")))
        return two();
      return kProcSuccess;
    }
    if (w.holdsAnyOf<"subcat">({subcat<"as">})) {
      // For "as soon as possible" the second "as" is next2 and the end mark goes behind
      // "possible"; if the phrase ends at the second "as", it goes behind that. Otherwise it goes
      // behind the word after the first "as". This happens ahead of the tests below, so the mark
      // moves even when no priority is given.
      if (next2.holdsAnyOf<"subcat">({subcat<"as">})) moveEnd(p, next2.nextInPhrase() ? next2.nextInPhrase() : next2);
      else moveEnd(p, next);
      if (prev.holdsAnyOf<"subcat">({subcat<"such">})) return kProcSuccess;
      // A subordinator directly after "as" pulls the end mark back to its own end, overriding a
      // longer span chosen above. A form of be before "as" withholds the priority but not the
      // move.
      if (next.holdsAnyOf<"subcat">({subcat<"subord">})) {
        moveEnd(p, next);
        return beBefore(p, w) ? kProcSuccess : two();
      }
      if (next.holdsAnyOf<"category">({category<"prep">})) return two();
      // Only "long" and "soon" make an "as ... as" frame an opener. Other words in the middle fall
      // through to success with the priority unchanged.
      if (next2.holdsAnyOf<"subcat">({subcat<"as">}) && (next.beginsWith("long") || next.beginsWith("soon")))
        return beBefore(p, w) ? kProcSuccess : two();
      return kProcSuccess;
    }
    if (w.is("since")) {
      if (ingForm(next)) return two();
      // The word after "since" decides. If it has none of these marks, "since" still counts as
      // recognised but its priority is left alone.
      if (next.holdsAnyOf<"subcat">({subcat<"as">}) || next.holdsAnyOf<"category">({category<"comp">}) ||
          next.holdsAnyOf<"subcat">({subcat<"ing">}) ||
          next.holdsAnyOf<"category">({category<"prep">, category<"pro2">, category<"quant">}) ||
          next.holdsAnyOf<"subcat">({subcat<"so">, subcat<"subj">, subcat<"subord">}) ||
          next.holdsAnyOf<"category">({category<"wh">}) || next.inList(lists::linkingAdverbs))
        return two();
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

// The first matching test decides, so the general exclusions stand ahead of the rules for single
// prepositions. A word that isn't a preposition fails; a preposition with no matching rule
// succeeds and keeps the priority it had.
int setPriorityPreposition(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p), prev = Word::previous(p), next = Word::next(p);
    if (!w.holdsAnyOf<"category">({category<"prep">})) return kProcFailure;
    auto give = [&](std::int16_t v) {
      setPriority(p, v);
      return kProcSuccess;
    };
    // After "not" or a form of be no preposition gets a priority here, whatever the later rules
    // would give it.
    if (prev.holdsAnyOf<"category">({category<"not">}) || prev.holdsAnyOf<"subcat">({subcat<"be">}))
      return kProcSuccess;
    if (w.is("except"))
      return next.holdsAnyOf<"category">({category<"comp">}) || next.is("for") ? give(2) : kProcSuccess;
    // This comes before the rule for subcat of. With a noun before it, "of whether" gets 2 here;
    // with a verb before it, or with no word before it, the same pair goes on and gets 4 below.
    // `prev` is tested first because a missing word must not count as a non-verb.
    if (prev && !prev.holdsAnyOf<"category">({category<"verb">}) && next.beginsWith("whether")) return give(2);
    // Two prepositions in a row give neither a priority, so the rules below see only a preposition
    // with no other beside it.
    if (next.holdsAnyOf<"category">({category<"prep">}) || prev.holdsAnyOf<"category">({category<"prep">}))
      return kProcSuccess;
    if (w.is("before")) {
      if (ingForm(next) || next.holdsAnyOf<"subcat">({subcat<"subj">}) ||
          next.holdsAnyOf<"category">({category<"prep">, category<"pro2">}))
        return give(2);
      return kProcSuccess;
    }
    if (w.is("after")) {
      // Keeps "soon after" together; otherwise an ing form or a subject word after it would bring
      // priority 2.
      if (prev.endsWith("soon")) return kProcSuccess;
      if (ingForm(next) || next.holdsAnyOf<"subcat">({subcat<"subj">}) ||
          next.holdsAnyOf<"category">({category<"prep">, category<"pro2">}))
        return give(2);
      // Before a wh-word, "after" needs a preceding word that isn't a verb. "what" is exempt and
      // gets 2 even after a verb or with nothing before it.
      if (next.holdsAnyOf<"category">({category<"wh">}) &&
          ((prev && !prev.holdsAnyOf<"category">({category<"verb">})) || next.is("what")))
        return give(2);
      return kProcSuccess;
    }
    if (w.holdsAnyOf<"subcat">({subcat<"of">}))
      return next.holdsAnyOf<"category">({category<"wh">}) || next.is("whether") ? give(4) : kProcSuccess;
    if (w.is("in")) {
      if (next.holdsAnyOf<"category">({category<"comp">})) return give(2);
      if (ingForm(next)) return give(3);
      // The comparison starts at `next`, so "in" plus "order to" spells the whole opener. The end
      // mark then goes behind "to", the word after `next`.
      if (next && words::spellsWordsAt(p, next.start(), "order to")) {
        moveEnd(p, next.nextInPhrase());
        return give(2);
      }
      return kProcSuccess;
    }
    // After a noun or adverb the infinitive marker gets 3, but "else" is excluded, so "nothing
    // else to" keeps its priority. Both outcomes return, so the "to" rule below sees only a "to"
    // without subcat inf.
    if (w.holdsAnyOf<"subcat">({subcat<"inf">}))
      return prev.holdsAnyOf<"category">({category<"noun">, category<"adv">}) && !prev.is("else") ? give(3)
                                                                                                  : kProcSuccess;
    if (w.is("to")) return next.is("not") ? give(2) : kProcSuccess;
    if (w.beginsWith("by")) return ingForm(next) ? give(3) : kProcSuccess;
    if (w.beginsWith("beyond")) return next.holdsAnyOf<"category">({category<"comp">}) ? give(2) : kProcSuccess;
    if (next && words::lettersBetween(p, w.start(), next.end()) == "on grounds") {
      moveEnd(p, next);
      return give(2);
    }
    // "of" is the third word after "for", hence the 3: the end mark then covers all four words.
    if (words::spellsWordsAt(p, w.start(), "for the sake of")) {
      moveEnd(p, nextInPhrase(w, 3));
      return give(2);
    }
    return kProcSuccess;
  });
}

// The order of the tests carries the result. "not" after the wh-word gives 2 even to "who" and
// "which", which otherwise get nothing. Subcat ing is tested before category verb, since a word
// can hold both: after such a word the priority is 4, after another verb it is unchanged, and
// elsewhere it is 3.
int setPriorityWhWord(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p), prev = Word::previous(p), next = Word::next(p);
    if (!w.holdsAnyOf<"category">({category<"wh">})) return kProcFailure;
    if (prev.holdsAnyOf<"category">({category<"prep">})) return kProcSuccess;
    if (next.holdsAnyOf<"category">({category<"not">})) setPriority(p, 2);
    else if (w.beginsWith("who") || w.beginsWith("which")) return kProcSuccess;
    else if (prev.holdsAnyOf<"subcat">({subcat<"ing">})) setPriority(p, 4);
    else if (prev.holdsAnyOf<"category">({category<"verb">})) return kProcSuccess;
    else setPriority(p, 3);
    return kProcSuccess;
  });
}

int setPriorityThat(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p), prev = Word::previous(p), next = Word::next(p);
    if (!w.holdsAnyOf<"subcat">({subcat<"that">})) return kProcFailure;
    // "all that" and "now that" get no priority, even where "that" is tagged as a complementizer
    // or a noun stands before it.
    if (prev.endsWith("all") || prev.endsWith("now")) return kProcSuccess;
    bool two = w.holdsAnyOf<"category">({category<"comp">}) ||
               prev.holdsAnyOf<"category">({category<"noun">, category<"adj">, category<"noun_adj">}) ||
               (next.holdsAnyOf<"category">({category<"verb">}) && next.holdsAnyOf<"subcat">({subcat<"ing">}));
    // When the word before "that" has no known class, its left context stands in for the missing
    // tag. A determiner, demonstrative, quantifier or preposition before the adjectives suggests a
    // noun phrase.
    if (!two && prev.holdsAnyOf<"category">({category<"undef">})) {
      // "the big old X that", "in big X that", "so X that".
      const Word b = beforeAdjectives(prev);
      // `so` is simply the word before `prev`. In "so very X that" it is "very", and the last test
      // then looks one word further left to find the real "so".
      const Word so = prev.previousInPhrase();
      two =
          b.holdsAnyOf<"category">({category<"det">, category<"dem">, category<"quant">, category<"prep">}) ||
          so.holdsAnyOf<"subcat">({subcat<"so">}) ||
          (so.holdsAnyOf<"category">({category<"adv">}) && so.previousInPhrase().holdsAnyOf<"subcat">({subcat<"so">}));
    }
    if (two) setPriority(p, 2);
    return kProcSuccess;
  });
}

// After an auxiliary the negation belongs to the verb and nothing is set. Otherwise the following
// word decides: 3 before an ordinary preposition, 3 before an infinitive marker only under further
// conditions, and 2 before "even", "just" or "only".
int setPriorityNot(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p), prev = Word::previous(p), next = Word::next(p);
    if (!w.holdsAnyOf<"category">({category<"not">})) return kProcFailure;
    if (prev.holdsAnyOf<"category">({category<"aux">})) return kProcSuccess;
    if (next.holdsAnyOf<"category">({category<"prep">}) && !next.holdsAnyOf<"subcat">({subcat<"inf">})) {
      setPriority(p, 3);
    } else if (next.holdsAnyOf<"category">({category<"prep">}) && next.holdsAnyOf<"subcat">({subcat<"inf">})) {
      if (prev.holdsAnyOf<"category">({category<"adj">, category<"noun">, category<"noun_adj">, category<"pro">})) {
        // "not to" gets its 3 only if the phrase doesn't already begin with a clause opener. With
        // "since" or a wh-word at its start, the priority is left unchanged.
        const Word first = firstOfPhrase(w);
        const bool clause = first.holdsAnyOf<"subcat">({subcat<"subord">, subcat<"as">}) ||
                            first.holdsAnyOf<"category">({category<"wh">}) || first.beginsWith("since");
        if (!clause) setPriority(p, 3);
      }
    } else if (next.isAnyOf({"even", "just", "only"})) {
      setPriority(p, 2);
    }
    return kProcSuccess;
  });
}

// Expects the opener's priority to be settled already, because it reads adjectiveBreakPriority and
// may raise it, clear it to 0 or leave it. Its other effect is to move wordStartMark left over the
// modifiers that belong to the opener. Without a preceding word there is nothing to do.
int extendPriorityToModifier(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    // The opener alone: the rule that gave the priority may have moved wordEndMark past it (so that, as a).
    const Word w = wordFrom(p, p.wordStartMark);
    const Word prev = w.previousInPhrase();
    if (!prev) return kProcSuccess;
    const bool opener = w.holdsAnyOf<"category">({category<"wh">}) || w.holdsAnyOf<"subcat">({subcat<"subord">}) ||
                        w.beginsWith("so") || w.beginsWith("since");
    // An exactness adverb in -ly is judged by the word before it. "very", "rather", "really" and
    // "quite" leave everything as it is, another adverb draws the start mark back to the -ly word,
    // and anything else, including no word at all, clears the priority.
    if (opener && prev.holdsAnyOf<"subcat">({subcat<"ly">}) && prev.inList(lists::exactnessAdverbs)) {
      const Word degree = prev.previousInPhrase();
      if (degree.endsWith("very") || degree.endsWith("rather") || degree.endsWith("really") || degree.endsWith("quite"))
        return kProcSuccess;
      if (degree.holdsAnyOf<"category">({category<"adv">}))
        assignMark(p, p.wordStartMark, chart::markAt(p, prev.start()));
      else setPriority(p, 0);
      return kProcSuccess;
    }
    Word s = w;
    // `s` becomes the first word of the modified opener. "right" counts only when it isn't tagged
    // noun, and "part" only after "in", in which case `s` is "in".
    if (prev.inList(lists::focusingAdverbs) || (prev.is("right") && !prev.holdsAnyOf<"category">({category<"noun">})))
      s = prev;
    else if (prev.is("part") && prev.previousInPhrase().is("in")) s = prev.previousInPhrase();
    // Runs after the modifier step so that both can be taken in: for "not in part because", `s`
    // goes from "because" to "in" and then to "not".
    if (s.previousInPhrase().holdsAnyOf<"category">({category<"not">})) s = s.previousInPhrase();
    // Tested from the widened start, so a form of be before "not" or before the modifier is found
    // too. The priority is cleared and wordStartMark stays put.
    if (beFormBefore(s)) {
      setPriority(p, 0);
      return kProcSuccess;
    }
    // A modifier can give priority 2 to an opener that had 0. A nonzero priority is kept, and
    // prepositions and words of subcat as or neg are left out, though their start mark still moves
    // below.
    if (s.start() != w.start() && p.adjectiveBreakPriority.value == 0 &&
        !w.holdsAnyOf<"category">({category<"prep">}) && !w.holdsAnyOf<"subcat">({subcat<"as">, subcat<"neg">}))
      setPriority(p, 2);
    assignMark(p, p.wordStartMark, chart::markAt(p, s.start()));
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
