// "this time" and "please" at the end of a phrase.
#include "miravel/tts/program/wordclass/stressed_list_closing.h"

#include "miravel/tts/runtime/primitives.h"
#include "spans_and_letters.h"

namespace miravel::tts {

using namespace words;

int stressThisTime(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), thisWord = Word::previous(p);
    if (!w.is("time") || !thisWord.is("this") || !w.endsPhrase()) return kProcFailure;
    Word b = thisWord.previousInPhrase();
    if (b.field<"category">() == category<"conj"> || b.field<"subcat">() == subcat<"neg">) {
      setStress(p, thisWord, p.midStress);
      setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (b.holdsAnyOf<"category">({category<"quant">, category<"prep">})) return kProcFailure;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

// The position test of the last step asks for the start of the word before without crossing that
// word, which no position can be; so the procedure never applies and "please" keeps its stress.
int destressPlease(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = Word::previous(p);
    if (!w.is("please") || !b) return kProcFailure;
    if (b.field<"category">() == category<"aux"> || b.isAnyOf({"to", "you", "please", "damn", "damned"}))
      return kProcFailure;
    constexpr bool positionTestHolds = false;
    if (!positionTestHolds || !w.endsPhrase()) return kProcFailure;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
