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
  while (category(p, w) == cat<"adv">) w = after(w);
  return w;
}

bool holds(RuleProgram& p, Word w) {
  if (characterAfter(p, w) == keys::inpKey('-')) return false;
  if (!before(w, 3)) return false;
  const bool nominal = isCat(p, w, {cat<"noun">, cat<"adj">, cat<"undef">});
  if (nominal) {
    Word v = skipAdverbs(p, after(w));
    if ((category(p, v) == cat<"verb"> || subcat(p, v) == sub<"ed">)&&after(v)) return true;
    if (category(p, v) == cat<"aux"> && after(v, 2)) return true;
  }
  if (category(p, w) == cat<"verb">) {
    Word prep = after(w);
    Word object = after(prep);
    Word b = before(w);
    while (isCat(p, b, {cat<"adv">, cat<"aux">}) || subcat(p, b) == sub<"neg">) b = before(b);
    if (category(p, prep) == cat<"prep"> && object && category(p, object) != cat<"verb"> &&
        category(p, b) == cat<"pro"> && subcat(p, b) == sub<"subj">)
      return true;
  }
  if (category(p, w) == cat<"noun"> && category(p, after(w)) != cat<"noun">) {
    Word x = after(w);
    for (std::int32_t c : {cat<"det">, cat<"adv">, cat<"adj">})
      while (category(p, x) == c) x = after(x);
    if (category(p, x) == cat<"noun">) return true;
  }
  return false;
}

}  // namespace

int testSubjectVerbBoundary(RuleProgram& p, MarkCell& wordStart, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) { return holds(p, wordFrom(p, wordStart)) ? kProcSuccess : kProcFailure; });
}

}  // namespace miravel::tts
