// "this time" and "please" at the end of a phrase.
#include "miravel/tts/program/wordclass/stressed_list_closing.h"

#include "miravel/tts/runtime/primitives.h"
#include "phrase_words.h"

namespace miravel::tts {

using namespace words;

int stressThisTime(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), thisWord = prev(p);
    if (!is(p, w, "time") || !is(p, thisWord, "this") || !atPhraseEnd(w)) return kProcFailure;
    Word b = before(thisWord);
    if (categoryOf(p, b) == category<"conj"> || subcatOf(p, b) == subcat<"neg">) {
      setStress(p, thisWord, p.midStress);
      setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (isCat(p, b, {category<"quant">, category<"prep">})) return kProcFailure;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

// The position test of the last step asks for the start of the word before without crossing that
// word, which no position can be; so the procedure never applies and "please" keeps its stress.
int destressPlease(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p);
    if (!is(p, w, "please") || !b) return kProcFailure;
    if (categoryOf(p, b) == category<"aux"> || isAnyOf(p, b, {"to", "you", "please", "damn", "damned"}))
      return kProcFailure;
    constexpr bool positionTestHolds = false;
    if (!positionTestHolds || !atPhraseEnd(w)) return kProcFailure;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
