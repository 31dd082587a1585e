// The have-form pass: the words of the span from left to right, each have-form weighed against the words
// around it; the first rule that matches settles it.
#include "miravel/tts/program/wordclass/have_forms.h"

#include "miravel/tts/program/keys.h"
#include "miravel/tts/runtime/primitives.h"
#include "spans_and_letters.h"

namespace miravel::tts {
namespace {

using namespace words;

bool isUnnegatedHaveAux(Word w) {
  return w.field<"category">() == category<"aux"> && w.field<"subcat">() == subcat<"hav"> &&
         w.field<"contrac">() != contrac<"negat">;
}

bool subjectBetween(Word w) {
  return w.holdsAnyOf<"subcat">({subcat<"subj">, subcat<"subj_obj">}) || w.field<"category">() == category<"dem">;
}

// The word after (x1) holds, or it is not a subject and the word after that (x2) holds.
template <class Test>
bool nextOrOneLater(Word x1, Test&& test) {
  return test(x1) || (x1 && !subjectBetween(x1) && test(x1.nextInPhrase()));
}

// The have-form gets -2 (true) or stays as it is (false).
bool reduces(Word w, Word x1) {
  Word x2 = x1.nextInPhrase();
  Word b = w.previousInPhrase();
  if (b.field<"category">() == category<"wh"> && x2 &&
      ((x1.field<"category">() == category<"det"> && x1.field<"subcat">() != subcat<"foreign">) ||
       x1.field<"category">() == category<"dem"> ||
       x1.holdsAnyOf<"subcat">({subcat<"poss">, subcat<"subj">, subcat<"subj_obj">}) ||
       x1.field<"category">() == category<"noun">))
    return true;
  if (isUnnegatedHaveAux(x1) || (x1.field<"subcat">() != subcat<"inf"> && isUnnegatedHaveAux(x2))) return true;
  auto isNot = [&](Word x) { return x.field<"category">() == category<"not">; };
  if (isNot(x1) || (x1 && !x1.holdsAnyOf<"subcat">({subcat<"inf">}) && !subjectBetween(x1) && isNot(x2))) return true;
  if (nextOrOneLater(x1, [&](Word x) { return x.is<"subcat", "be">() && x.endsWith("been"); })) return true;
  if (nextOrOneLater(x1, [&](Word x) { return x.is<"subcat", "does">() && x.endsWith("done"); })) return true;
  return nextOrOneLater(x1, [&](Word x) {
    return x.holdsAnyOf<"category">({category<"verb">, category<"verb_adj">}) && x.field<"subcat">() == subcat<"ed">;
  });
}

}  // namespace

int reduceHaveForms(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SyncNode* from = markNode(p, spanStart);
    SyncNode* to = markNode(p, spanEnd);
    while (from && !from->takesPart(kStreamWord)) from = from->chainNext;
    for (Word w = wordFrom(p, from); w && to && chartPrecedes(p, w.start(), to); w = wordFrom(p, w.end())) {
      markWord(p, p.wordStartMark, p.wordEndMark, w);
      if (w.field<"category">() != category<"aux"> || w.field<"subcat">() != subcat<"hav"> ||
          w.field<"contrac">() == contrac<"negat">)
        continue;
      Word x1 = w.nextInPhrase();
      if (startsSpan(p, w, spanStart) || !x1 || w.is("having")) continue;
      if (w.is("have") && x1.is("to") && inpLetters(p, w.start(), x1.end()) == "have to") {
        if (x1.field<"subcat">() == subcat<"inf"> || endsSpan(p, x1, spanEnd))
          replacePhones(p, w, keys::phones("h A f"));
        continue;
      }
      if (reduces(w, x1)) setStress(p, w, p.reducedStress);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
