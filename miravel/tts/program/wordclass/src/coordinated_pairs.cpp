// Coordinated pairs and weak prepositions.
#include "miravel/tts/program/wordclass/coordinated_pairs.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/runtime/primitives.h"
#include "spans_and_letters.h"

namespace miravel::tts {
namespace {

using namespace words;

// Sets the stress of words joined by "and", "or" or "nor", and weighs prepositions that stand at
// the reduced level. classifyCoordinatedPair takes the words on both sides of the coordinator and
// lets pairs decide from their category, subcat and spelling. classifyWeakPreposition first sends
// "into" and "onto" through classifyVerbAfterPreposition; what is not settled there goes to
// weighWeakPreposition, where the first matching test decides. The procedures read their words
// through the shared marks of RuleProgram, so those marks must be in place before a call.
bool isPro(Word w, std::int32_t s) { return w.field<"category">() == category<"pro"> && w.field<"subcat">() == s; }

bool isModal(Word w, std::int32_t c) {
  return w.field<"category">() == category<"aux"> && w.field<"subcat">() == subcat<"modal"> &&
         w.field<"contrac">() == c;
}

bool pairs(Word a, Word b) {
  if (a.field<"category">() == category<"there"> && b.field<"category">() == category<"there"> && a.beginsWith("h") &&
      b.beginsWith("t"))
    return true;
  if (isPro(a, subcat<"subj">) && isPro(b, subcat<"subj">)) return true;
  if (b.is("you") && isPro(a, subcat<"subj">)) return true;
  // Unlike the subject rows above, this one needs different spellings: "him or them" is a pair,
  // "him and him" is not.
  if (isPro(a, subcat<"obj">) && isPro(b, subcat<"obj">) && !a.sameLetters(b)) return true;
  Word beforeA = a.previousInPhrase();
  // What stands before "you" decides: "for you and me" passes because "for" is a preposition,
  // while a verb before "you" blocks this row.
  if (a.is("you") && (!beforeA || beforeA.holdsAnyOf<"category">({category<"conj">, category<"prep">})) &&
      b.field<"category">() == category<"pro"> && b.isAnyOf({"i", "me"}))
    return true;
  if ((b.field<"subcat">() == subcat<"poss"> || b.is("her")) &&
      a.holdsAnyOf<"subcat">({subcat<"poss">, subcat<"nomposs">}))
    return true;
  // The second demonstrative must close the phrase, so "this and that" can pair but "this and that
  // book" cannot.
  if (a.field<"category">() == category<"dem"> && a.is<"subcat", "non">() && a.is<"contrac", "no">() &&
      b.field<"category">() == category<"dem"> && b.endsPhrase())
    return true;
  if (a.field<"category">() == category<"prep"> && b.field<"category">() == category<"prep"> &&
      a.field<"subcat">() != subcat<"lik"> && b.field<"subcat">() != subcat<"lik"> &&
      b.field<"subcat">() != subcat<"inf">)
    return true;
  // Both modals must share one contraction class: "can or will" pairs, "can or won't" does not.
  for (std::int32_t c : {contrac<"auxil">, contrac<"no">, contrac<"negat">})
    if (isModal(a, c) && isModal(b, c)) return true;
  return false;
}

// The rules after the "into"/"onto" test; each either gives a level or keeps W as it is.
void weighWeakPreposition(RuleProgram& p, Word w, MarkCell& spanStart, MarkCell& spanEnd) {
  constexpr int kHyphen = keys::inpKey('-');
  Word b = w.previousInPhrase(), a = w.nextInPhrase();
  auto give = [&](Word x, const ShortCell& level) { setStress(p, x, level); };
  const bool unstressedBefore = b && b.stressLevel() < 0, unstressedAfter = a && a.stressLevel() < 0;
  // A hyphen with a letter on its far side ties the word to what precedes it, as "in" in
  // "built-in". In "mother-in-law" the same holds on the right too, so this rule steps aside.
  if (characterBefore(p, w) == kHyphen && letterBefore(p, w, 2) &&
      !(characterAfter(p, w) == kHyphen && letterAfter(p, w, 2)))
    return give(w, p.stressFloor);
  if (w.isAnyOf({"to", "for", "in", "at"}) && a.is("it")) return give(w, p.weakStress);
  if (w.isAnyOf({"at", "in"}) && unstressedBefore && unstressedAfter) return give(w, p.weakStress);
  if (w.is("at") && w.startsPhrase()) return give(w, p.weakStress);
  // "as" is settled here whether or not it gets a level; the return keeps it from the general
  // rules below.
  if (w.is("as")) {
    if ((b.isAnyOf({"is", "was"}) && unstressedAfter) || a.isAnyOf({"of", "in"}) || endsSpan(p, w, spanEnd))
      give(w, p.weakStress);
    return;
  }
  if (a.isAnyOf({"being", "having", "doing"})) return;
  // These followers cannot be the object of the preposition, so it counts as stranded even inside
  // the span. An "ly" adverb or an "ing" verb may still belong to its object and is left out.
  const bool clauseGoesOn =
      (a.field<"category">() == category<"prep"> && !a.holdsAnyOf<"subcat">({subcat<"lik">, subcat<"foreign">})) ||
      a.field<"category">() == category<"conj"> ||
      (a.field<"category">() == category<"adv"> && a.field<"subcat">() != subcat<"ly">) ||
      (a.field<"category">() == category<"verb"> && a.field<"subcat">() != subcat<"ing">) ||
      (a.field<"category">() == category<"aux"> &&
       a.holdsAnyOf<"subcat">({subcat<"be">, subcat<"hav">, subcat<"does">, subcat<"modal">}));
  if (!endsSpan(p, w, spanEnd) && !clauseGoesOn) return;
  if (a.isAnyOf({"once", "just"})) return;
  if (w.field<"subcat">() == subcat<"inf"> || (w.is("to") && a.field<"category">() == category<"verb">)) return;
  if (w.is("to") && b.isAnyOf({"came", "come", "comes", "coming"})) {
    // The phrase type is read at spanStart, not at the preposition. In a "wh?" phrase the word
    // keeps its level, and the return bars the fallback.
    if (phraseOf(p, wordFrom(p, spanStart)).type() != names::value<"inton_phr", "type", "wh?">) give(w, p.midStress);
    return;
  }
  // The level goes to the following word here: in "for now" it is "now" that gets midStress, and
  // "for" keeps what it had.
  if (w.is("for") && a.isAnyOf({"now", "awhile", "once", "quite"})) return give(a, p.midStress);
  if (w.is("from")) return give(w, p.weakStress);
  give(w, p.stressFloor);
}

}  // namespace

int classifyCoordinatedPair(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), first = Word::previous(p, 2);
    if (!markNode(p, p.prevWord2StartMark) || !Word::previous(p).isAnyOf({"and", "or", "nor"}) || !pairs(first, w))
      return kProcFailure;
    resumeAt(p, first);
    setStress(p, w, p.midStress);
    setStress(p, first, p.midStress);
    return kProcSuccess;
  });
}

int classifyWeakPreposition(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd, MarkCell& word, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = wordFrom(p, word);
    if (!w || !(w.field<"category">() == category<"prep"> || w.field<"subcat">() == subcat<"as">) ||
        w.stressLevel() != p.reducedStress.value)
      return kProcFailure;
    // classifyVerbAfterPreposition takes no word as argument and asks Word::previous, so the
    // previous word is marked before the call.
    markWord(p, p.prevWordStartMark, p.prevWordEndMark, w.previousInPhrase());
    if (w.isAnyOf({"into", "onto"}) && classifyVerbAfterPreposition(p) == kProcSuccess) {
      setStress(p, w, p.weakStress);
      return kProcSuccess;
    }
    weighWeakPreposition(p, w, spanStart, spanEnd);
    return kProcSuccess;
  });
}

int classifyVerbAfterPreposition(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = Word::previous(p);
    // The noun test must come before the list tests, since a list match rewrites the category of
    // the previous word to verb.
    if (!b || b.field<"category">() == category<"noun">) return kProcFailure;
    if ((w.beginsWith("i") && stemInList(p, b, lists::iPrepositionVerbs)) ||
        (w.beginsWith("o") && stemInList(p, b, lists::oPrepositionVerbs))) {
      b.set<"category", "verb">();
      setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    if (b.holdsAnyOf<"category">({category<"aux">, category<"not">, category<"pro">}) || b.is<"subcat", "be">()) {
      setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

}  // namespace miravel::tts
