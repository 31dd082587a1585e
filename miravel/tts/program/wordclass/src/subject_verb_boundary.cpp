// The subject-verb boundary test: the word's class and the classes of the words after it, inside its
// intonation phrase.
#include "miravel/tts/program/wordclass/subject_verb_boundary.h"

#include "miravel/tts/program/keys.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_words.h"

namespace miravel::tts {
namespace {

using namespace words;

Word skipAdverbs(RuleProgram& p, Word w) {
  while (categoryOf(p, w) == category<"adv">) w = after(w);
  return w;
}

bool holds(RuleProgram& p, Word w) {
  if (characterAfter(p, w) == keys::inpKey('-')) return false;
  if (!before(w, 3)) return false;
  const bool nominal = isCat(p, w, {category<"noun">, category<"adj">, category<"undef">});
  if (nominal) {
    Word v = skipAdverbs(p, after(w));
    if ((categoryOf(p, v) == category<"verb"> || subcatOf(p, v) == subcat<"ed">)&&after(v)) return true;
    if (categoryOf(p, v) == category<"aux"> && after(v, 2)) return true;
  }
  if (categoryOf(p, w) == category<"verb">) {
    Word prep = after(w);
    Word object = after(prep);
    Word b = before(w);
    while (isCat(p, b, {category<"adv">, category<"aux">}) || subcatOf(p, b) == subcat<"neg">) b = before(b);
    if (categoryOf(p, prep) == category<"prep"> && object && categoryOf(p, object) != category<"verb"> &&
        categoryOf(p, b) == category<"pro"> && subcatOf(p, b) == subcat<"subj">)
      return true;
  }
  if (categoryOf(p, w) == category<"noun"> && categoryOf(p, after(w)) != category<"noun">) {
    Word x = after(w);
    for (std::int32_t c : {category<"det">, category<"adv">, category<"adj">})
      while (categoryOf(p, x) == c) x = after(x);
    if (categoryOf(p, x) == category<"noun">) return true;
  }
  return false;
}

}  // namespace

int testSubjectVerbBoundary(RuleProgram& p, MarkCell& wordStart, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) { return holds(p, wordFrom(p, wordStart)) ? kProcSuccess : kProcFailure; });
}

}  // namespace miravel::tts
