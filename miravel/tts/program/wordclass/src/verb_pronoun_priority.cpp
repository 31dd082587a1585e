// The break priority around verbs, pronouns, "yet" and "than".
#include "miravel/tts/program/wordclass/verb_pronoun_priority.h"

#include <array>
#include <string_view>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/wordclass/homograph_tests.h"
#include "miravel/tts/program/wordclass/shared_phrase_tests.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_spans.h"
#include "spans_and_letters.h"

namespace miravel::tts {
namespace {

using namespace words;

// Every rule below writes the priority through this one call, so a rule that returns success
// without calling it leaves the variable at the value it already had.
void setPriority(RuleProgram& p, std::int16_t value) { assignVariable(p, p.adjectiveBreakPriority, value); }

// The participle test takes a pair of marks and not a Word, so the word's two ends are wrapped
// first. Any result other than kProcSuccess counts as no.
bool beParticiple(RuleProgram& p, Word w) {
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  return testBeParticiple(p, a, b) == kProcSuccess;
}

// Two auxiliaries in a row. kAny: the row takes any first auxiliary; kOther: any the rows above did not
// name. A pair gets no priority when the second word spells one of `none` (or always, with `always`).
enum class First { kAny, kHav, kBe, kDoes, kOther };

// A row applies when both its second and first columns match; only then are none and always read
// to decide between priority 2 and no change.
struct AuxPairRow {
  std::int32_t second;  // the second auxiliary's subcat; -1: any other
  First first;
  std::array<std::string_view, 2> none;
  bool always;
};

// The first row that matches decides, so each kOther row has to stay below the kHav, kBe and kDoes
// rows for the same second auxiliary. "has been" passes over the be rows for kBe and kDoes,
// matches the kHav row and gets nothing because "been" is listed there; "has be" would match the
// same row and get 2.
constexpr std::array<AuxPairRow, 14> kAuxPairs{{
    {subcat<"modal">, First::kAny, {}, false},
    {subcat<"hav">, First::kHav, {"had"}, false},
    {subcat<"hav">, First::kDoes, {"have"}, false},
    {subcat<"hav">, First::kBe, {"having"}, false},
    {subcat<"hav">, First::kOther, {}, true},
    {subcat<"be">, First::kBe, {"being"}, false},
    {subcat<"be">, First::kDoes, {}, false},
    {subcat<"be">, First::kHav, {"been"}, false},
    {subcat<"be">, First::kOther, {}, true},
    {subcat<"does">, First::kDoes, {"do"}, false},
    {subcat<"does">, First::kHav, {"done"}, false},
    {subcat<"does">, First::kBe, {"done", "doing"}, false},
    {subcat<"does">, First::kOther, {}, true},
    {-1, First::kAny, {}, true},
}};

// kOther tests nothing and accepts the same words as kAny. It means "other" only through its place
// in the table, after the rows that name a first auxiliary.
bool firstMatches(Word w, First f) {
  switch (f) {
    case First::kAny:
    case First::kOther: return true;
    case First::kHav: return w.holdsAnyOf<"subcat">({subcat<"hav">});
    case First::kBe: return w.holdsAnyOf<"subcat">({subcat<"be">});
    case First::kDoes: return w.holdsAnyOf<"subcat">({subcat<"does">});
  }
  return false;
}

// A negative value stands for a second word with none of the four subcats named here. With the
// modal row and the kOther rows this gives every second word a row. A subcat added to the table
// must be added to this list too, or the last row would also match it.
bool secondMatches(Word w, std::int32_t wanted) {
  if (wanted >= 0) return w.holdsAnyOf<"subcat">({wanted});
  return !w.holdsAnyOf<"subcat">({subcat<"modal">, subcat<"hav">, subcat<"be">, subcat<"does">});
}

}  // namespace

// Failure means only that the current word is not a pronoun of the wanted kind. Success is also
// returned when an exception applies and the priority was left alone, so a caller cannot read it
// as "a break was set".
int setPrioritySubjectPronoun(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p);
    // A word contracted with an auxiliary is let in even when it lacks both subject subcats.
    if (!w.holdsAnyOf<"subcat">({subcat<"subj">, subcat<"subj_obj">}) && w.field<"contrac">() != contrac<"auxil">)
      return kProcFailure;
    const Word prev = Word::previous(p), prev2 = Word::previous(p, 2), next = Word::next(p);
    // The rules below look two words back, so a pronoun with fewer words before it gets no
    // priority.
    if (!prev2) return kProcSuccess;
    // Only a pronoun that follows an object pronoun goes on to the exceptions further down; after
    // anything else, "this" is the one word that can still give a priority.
    if (prev.holdsAnyOf<"category">({category<"pro">}) &&
        prev.holdsAnyOf<"subcat">({subcat<"obj">, subcat<"subj_obj">})) {
      if (next.holdsAnyOf<"category">({category<"wh">}) || next.holdsAnyOf<"subcat">({subcat<"that">}))
        return kProcSuccess;
    } else {
      // "this he knew", unless a form of "be" comes before "this".
      if (prev.is("this") && !prev2.holdsAnyOf<"subcat">({subcat<"be">})) setPriority(p, 2);
      return kProcSuccess;
    }
    // "were" is left out of this exception, so a pronoun pair after it can still reach the
    // priority at the end.
    if (prev2.holdsAnyOf<"subcat">({subcat<"be">}) && !prev2.is("were")) return kProcSuccess;
    if (prev2.holdsAnyOf<"category">({category<"verb">}) && stemInList(p, prev2, lists::tellVerbs)) return kProcSuccess;
    if (prev2.beginsWith("to")) {
      const Word prev3 = prev2.previousInPhrase();
      // The marks for the third word back are set before the verb is tested, so they are updated
      // whether or not the exception then applies.
      markWord(p, p.prevWord3StartMark, p.prevWord3EndMark, prev3);
      if (prev3.holdsAnyOf<"category">({category<"verb">}) && stemInList(p, prev3, lists::reportVerbs))
        return kProcSuccess;
    }
    setPriority(p, 2);
    return kProcSuccess;
  });
}

// The tests run from the nearest neighbours outwards and the first that applies ends the
// procedure. An -ing verb is refused with failure unless it also holds the aux category.
int setPriorityVerb(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p), prev = Word::previous(p), next = Word::next(p);
    const bool aux = w.holdsAnyOf<"category">({category<"aux">});
    if (!aux && !(w.holdsAnyOf<"category">({category<"verb">}) && !w.holdsAnyOf<"subcat">({subcat<"ing">})))
      return kProcFailure;
    auto two = [&] {
      setPriority(p, 2);
      return kProcSuccess;
    };
    // This has to come before the pair rule: a previous word that holds both verb and aux gives
    // priority 2 here and never reaches the pair table.
    if (aux && prev.holdsAnyOf<"category">({category<"verb">})) return two();
    if (aux && prev.holdsAnyOf<"category">({category<"aux">})) {
      setPriorityAuxPair(p);
      return kProcSuccess;
    }
    // An -ed or -ing verb just before this one calls for a break, unless it belongs to a form of
    // "be" by the participle test.
    if (prev.holdsAnyOf<"category">({category<"verb">}) && prev.holdsAnyOf<"subcat">({subcat<"ed">, subcat<"ing">}) &&
        !beParticiple(p, prev))
      return two();
    if (w.is("save") && next.holdsAnyOf<"category">({category<"comp">})) return two();
    // Auxiliaries are exempt from this exit, so one that is followed by its verb can still reach
    // the preposition search.
    if (!aux && next.holdsAnyOf<"category">({category<"verb">, category<"aux">})) return kProcSuccess;
    // Since the previous word is not a preposition past this point, any preposition found below
    // has at least one word between it and the verb, and the span tested at the end is not empty.
    if (!prev || prev.holdsAnyOf<"category">({category<"prep">, category<"pro">, category<"dem">})) return kProcSuccess;
    Word prep = prev;
    while (prep && !prep.holdsAnyOf<"category">({category<"prep">})) prep = prep.previousInPhrase();
    if (!prep) return kProcSuccess;
    // A preposition straight after a verb or auxiliary belongs to an earlier predicate, as in "sat
    // in the garden", so no break is set.
    if (prep.previousInPhrase().holdsAnyOf<"category">({category<"verb">, category<"aux">})) return kProcSuccess;
    // Two words on from "of" is the verb itself, so exactly one word lies between them. "plenty of
    // people know" stops here, while "plenty of young people know" goes on to the noun phrase
    // test.
    if (prep.is("of") && nextInPhrase(prep, 2).start() == w.start()) return kProcSuccess;
    if (prep.inList(lists::timePrepositions)) return kProcSuccess;
    // "the man with glasses | is": the words between the preposition and the verb are a noun phrase.
    MarkCell from = chart::markAt(p, prep.end()), to = chart::markAt(p, w.start());
    if (testNounPhraseSpan(p, from, to) == kProcSuccess) return two();
    return kProcSuccess;
  });
}

// This also runs from setPriorityVerb, which has checked that both words are auxiliaries. There is
// no such check here, and the result is success whether or not a priority was set.
int setPriorityAuxPair(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p), prev = Word::previous(p);
    for (const AuxPairRow& row : kAuxPairs) {
      if (!secondMatches(w, row.second) || !firstMatches(prev, row.first)) continue;
      // With "might have", the first word is neither hav, does nor be, so the kOther row applies
      // and always suppresses the priority. With "is having" the kBe row matches and its listed
      // word suppresses it.
      const bool none = row.always || w.isAnyOf({row.none[0], row.none[1]});
      if (!none) setPriority(p, 2);
      return kProcSuccess;
    }
    return kProcSuccess;
  });
}

int setPriorityYet(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p), prev = Word::previous(p), next = Word::next(p);
    if (!w.is("yet")) return kProcFailure;
    // This is set before the exit below, so a following "not" keeps its priority 2 even when the
    // previous word is a form of "be" or a negation.
    if (next.holdsAnyOf<"category">({category<"not">})) setPriority(p, 2);
    if (prev.holdsAnyOf<"subcat">({subcat<"be">, subcat<"neg">}) || prev.holdsAnyOf<"category">({category<"not">}) ||
        prev.field<"contrac">() == contrac<"negat">)
      return kProcSuccess;
    // The noun phrase test starts from the end of "yet", so it looks at what follows the word and
    // not at the word itself.
    MarkCell end = chart::markAt(p, w.end());
    if (next.inList(lists::linkingAdverbs) || testNounPhraseStart(p, end) == kProcSuccess) setPriority(p, 2);
    return kProcSuccess;
  });
}

// Success with no write is possible here as well: "than" before a word that fits none of the three
// cases leaves the priority unchanged.
int setPriorityThan(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p), next = Word::next(p);
    if (w.holdsAnyOf<"subcat">({subcat<"than">})) {
      // The order matters for a next word that fits several cases: an auxiliary gives 3 before the
      // wh and subordinator test can give 2.
      if (next.holdsAnyOf<"category">({category<"aux">})) setPriority(p, 3);
      else if (next.holdsAnyOf<"category">({category<"wh">}) || next.holdsAnyOf<"subcat">({subcat<"subord">}) ||
               next.is("while"))
        setPriority(p, 2);
      else if (next.holdsAnyOf<"subcat">({subcat<"def">}) && next.nextInPhrase().beginsWith("one")) setPriority(p, 3);
      return kProcSuccess;
    }
    if (words::spellsWordsAt(p, w.start(), "rather than") || words::spellsWordsAt(p, w.start(), "no matter")) {
      setPriority(p, 2);
      // The word's end mark moves to the end of the second word, so the marked word covers both
      // words of the phrase.
      if (const Word second = w.nextInPhrase()) assignMark(p, p.wordEndMark, chart::markAt(p, second.end()));
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

}  // namespace miravel::tts
