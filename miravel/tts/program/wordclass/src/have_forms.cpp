// The have-form pass: the words of the span from left to right, each have-form weighed against the words
// around it; the first rule that matches settles it.
#include "miravel/tts/program/wordclass/have_forms.h"

#include "miravel/tts/program/keys.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_words.h"

namespace miravel::tts {
namespace {

using namespace words;

bool isUnnegatedHaveAux(RuleProgram& p, Word w) {
  return categoryOf(p, w) == category<"aux"> && subcatOf(p, w) == subcat<"hav"> && contracOf(p, w) != contrac<"negat">;
}

bool subjectBetween(RuleProgram& p, Word w) {
  return isSub(p, w, {subcat<"subj">, subcat<"subj_obj">}) || categoryOf(p, w) == category<"dem">;
}

// The word after (x1) holds, or it is not a subject and the word after that (x2) holds.
template <class Test>
bool nextOrOneLater(RuleProgram& p, Word x1, Test&& test) {
  return test(x1) || (x1 && !subjectBetween(p, x1) && test(after(x1)));
}

// The have-form gets -2 (true) or stays as it is (false).
bool reduces(RuleProgram& p, Word w, Word x1) {
  Word x2 = after(x1);
  Word b = before(w);
  if (categoryOf(p, b) == category<"wh"> && x2 &&
      ((categoryOf(p, x1) == category<"det"> && subcatOf(p, x1) != subcat<"foreign">) ||
       categoryOf(p, x1) == category<"dem"> || isSub(p, x1, {subcat<"poss">, subcat<"subj">, subcat<"subj_obj">}) ||
       categoryOf(p, x1) == category<"noun">))
    return true;
  if (isUnnegatedHaveAux(p, x1) || (subcatOf(p, x1) != subcat<"inf"> && isUnnegatedHaveAux(p, x2))) return true;
  auto isNot = [&](Word x) { return categoryOf(p, x) == category<"not">; };
  if (isNot(x1) || (x1 && !isSub(p, x1, {subcat<"inf">}) && !subjectBetween(p, x1) && isNot(x2))) return true;
  if (nextOrOneLater(p, x1, [&](Word x) { return isBeForm(p, x) && endsWith(p, x, "been"); })) return true;
  if (nextOrOneLater(p, x1, [&](Word x) { return isDoesForm(p, x) && endsWith(p, x, "done"); })) return true;
  return nextOrOneLater(p, x1, [&](Word x) {
    return isCat(p, x, {category<"verb">, category<"verb_adj">}) && subcatOf(p, x) == subcat<"ed">;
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
      if (categoryOf(p, w) != category<"aux"> || subcatOf(p, w) != subcat<"hav"> || contracOf(p, w) == contrac<"negat">)
        continue;
      Word x1 = after(w);
      if (startsSpan(p, w, spanStart) || !x1 || is(p, w, "having")) continue;
      if (is(p, w, "have") && is(p, x1, "to") && inpLetters(p, w.start(), x1.end()) == "have to") {
        if (subcatOf(p, x1) == subcat<"inf"> || endsSpan(p, x1, spanEnd)) replacePhones(p, w, keys::phones("h A f"));
        continue;
      }
      if (reduces(p, w, x1)) setStress(p, w, p.reducedStress);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
