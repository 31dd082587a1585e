// The subject-verb boundary test: the word's class and the classes of the words after it, inside its
// intonation phrase.
#include "miravel/tts/program/wordclass/subject_verb_boundary.h"

#include "miravel/tts/program/keys.h"
#include "miravel/tts/runtime/primitives.h"
#include "spans_and_letters.h"

namespace miravel::tts {
namespace {

using namespace words;

Word skipAdverbs(Word w) {
  while (w.field<"category">() == category<"adv">) w = w.nextInPhrase();
  return w;
}

// Holds when one of three patterns fits. Before them come two conditions: no hyphen directly after
// the word, and enough words before it in the phrase.
bool holds(RuleProgram& p, Word w) {
  if (characterAfter(p, w) == keys::inpKey('-')) return false;
  if (!previousInPhrase(w, 3)) return false;
  const bool nominal = w.holdsAnyOf<"category">({category<"noun">, category<"adj">, category<"undef">});
  if (nominal) {
    // The verb must have another word after it, and an auxiliary two: "man often walks home"
    // passes, while "man often walks" at the end of the phrase does not.
    Word v = skipAdverbs(w.nextInPhrase());
    if ((v.field<"category">() == category<"verb"> || v.field<"subcat">() == subcat<"ed">)&&v.nextInPhrase())
      return true;
    if (v.field<"category">() == category<"aux"> && nextInPhrase(v, 2)) return true;
  }
  if (w.field<"category">() == category<"verb">) {
    Word prep = w.nextInPhrase();
    Word object = prep.nextInPhrase();
    // Walks back from the verb to its subject: in "he has often looked at this", b passes "often"
    // and "has" and stops at "he".
    Word b = w.previousInPhrase();
    while (b.holdsAnyOf<"category">({category<"adv">, category<"aux">}) || b.field<"subcat">() == subcat<"neg">)
      b = b.previousInPhrase();
    if (prep.field<"category">() == category<"prep"> && object && object.field<"category">() != category<"verb"> &&
        b.field<"category">() == category<"pro"> && b.field<"subcat">() == subcat<"subj">)
      return true;
  }
  if (w.field<"category">() == category<"noun"> && w.nextInPhrase().field<"category">() != category<"noun">) {
    Word x = w.nextInPhrase();
    // The classes are skipped in this fixed order, one run each: after "boy", "the very old book"
    // reaches the noun, but "only the book" stops at "the".
    for (std::int32_t c : {category<"det">, category<"adv">, category<"adj">})
      while (x.field<"category">() == c) x = x.nextInPhrase();
    if (x.field<"category">() == category<"noun">) return true;
  }
  return false;
}

}  // namespace

int testSubjectVerbBoundary(RuleProgram& p, MarkCell& wordStart, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) { return holds(p, wordFrom(p, wordStart)) ? kProcSuccess : kProcFailure; });
}

}  // namespace miravel::tts
