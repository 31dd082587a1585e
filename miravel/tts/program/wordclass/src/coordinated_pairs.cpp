// Coordinated pairs and weak prepositions.
#include "miravel/tts/program/wordclass/coordinated_pairs.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_words.h"

namespace miravel::tts {
namespace {

using namespace words;

bool isPro(RuleProgram& p, Word w, std::int32_t s) {
  return categoryOf(p, w) == category<"pro"> && subcatOf(p, w) == s;
}

bool isModal(RuleProgram& p, Word w, std::int32_t c) {
  return categoryOf(p, w) == category<"aux"> && subcatOf(p, w) == subcat<"modal"> && contracOf(p, w) == c;
}

bool pairs(RuleProgram& p, Word a, Word b) {
  if (categoryOf(p, a) == category<"there"> && categoryOf(p, b) == category<"there"> && beginsWith(p, a, "h") &&
      beginsWith(p, b, "t"))
    return true;
  if (isPro(p, a, subcat<"subj">) && isPro(p, b, subcat<"subj">)) return true;
  if (is(p, b, "you") && isPro(p, a, subcat<"subj">)) return true;
  if (isPro(p, a, subcat<"obj">) && isPro(p, b, subcat<"obj">) && !a.sameLetters(b)) return true;
  Word beforeA = before(a);
  if (is(p, a, "you") && (!beforeA || isCat(p, beforeA, {category<"conj">, category<"prep">})) &&
      categoryOf(p, b) == category<"pro"> && isAnyOf(p, b, {"i", "me"}))
    return true;
  if ((subcatOf(p, b) == subcat<"poss"> || is(p, b, "her")) && isSub(p, a, {subcat<"poss">, subcat<"nomposs">}))
    return true;
  if (categoryOf(p, a) == category<"dem"> && a.is<"subcat", "non">() && a.is<"contrac", "no">() &&
      categoryOf(p, b) == category<"dem"> && atPhraseEnd(b))
    return true;
  if (categoryOf(p, a) == category<"prep"> && categoryOf(p, b) == category<"prep"> && subcatOf(p, a) != subcat<"lik"> &&
      subcatOf(p, b) != subcat<"lik"> && subcatOf(p, b) != subcat<"inf">)
    return true;
  for (std::int32_t c : {contrac<"auxil">, contrac<"no">, contrac<"negat">})
    if (isModal(p, a, c) && isModal(p, b, c)) return true;
  return false;
}

// The rules after the "into"/"onto" test; each either gives a level or keeps W as it is.
void weighWeakPreposition(RuleProgram& p, Word w, MarkCell& spanStart, MarkCell& spanEnd) {
  constexpr int kHyphen = keys::inpKey('-');
  Word b = before(w), a = after(w);
  auto give = [&](Word x, const ShortCell& level) { setStress(p, x, level); };
  const bool unstressedBefore = b && stress(p, b) < 0, unstressedAfter = a && stress(p, a) < 0;
  if (characterBefore(p, w) == kHyphen && letterBefore(p, w, 2) &&
      !(characterAfter(p, w) == kHyphen && letterAfter(p, w, 2)))
    return give(w, p.stressFloor);
  if (isAnyOf(p, w, {"to", "for", "in", "at"}) && is(p, a, "it")) return give(w, p.weakStress);
  if (isAnyOf(p, w, {"at", "in"}) && unstressedBefore && unstressedAfter) return give(w, p.weakStress);
  if (is(p, w, "at") && atPhraseStart(w)) return give(w, p.weakStress);
  if (is(p, w, "as")) {
    if ((isAnyOf(p, b, {"is", "was"}) && unstressedAfter) || isAnyOf(p, a, {"of", "in"}) || endsSpan(p, w, spanEnd))
      give(w, p.weakStress);
    return;
  }
  if (isAnyOf(p, a, {"being", "having", "doing"})) return;
  const bool clauseGoesOn =
      (categoryOf(p, a) == category<"prep"> && !isSub(p, a, {subcat<"lik">, subcat<"foreign">})) ||
      categoryOf(p, a) == category<"conj"> || (categoryOf(p, a) == category<"adv"> && subcatOf(p, a) != subcat<"ly">) ||
      (categoryOf(p, a) == category<"verb"> && subcatOf(p, a) != subcat<"ing">) ||
      (categoryOf(p, a) == category<"aux"> &&
       isSub(p, a, {subcat<"be">, subcat<"hav">, subcat<"does">, subcat<"modal">}));
  if (!endsSpan(p, w, spanEnd) && !clauseGoesOn) return;
  if (isAnyOf(p, a, {"once", "just"})) return;
  if (subcatOf(p, w) == subcat<"inf"> || (is(p, w, "to") && categoryOf(p, a) == category<"verb">)) return;
  if (is(p, w, "to") && isAnyOf(p, b, {"came", "come", "comes", "coming"})) {
    if (phraseType(p, wordFrom(p, spanStart)) != names::value<"inton_phr", "type", "wh?">) give(w, p.midStress);
    return;
  }
  if (is(p, w, "for") && isAnyOf(p, a, {"now", "awhile", "once", "quite"})) return give(a, p.midStress);
  if (is(p, w, "from")) return give(w, p.weakStress);
  give(w, p.stressFloor);
}

}  // namespace

int classifyCoordinatedPair(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), first = prev(p, 2);
    if (!markNode(p, p.prevWord2StartMark) || !isAnyOf(p, prev(p), {"and", "or", "nor"}) || !pairs(p, first, w))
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
    if (!w || !(categoryOf(p, w) == category<"prep"> || subcatOf(p, w) == subcat<"as">) ||
        stress(p, w) != p.reducedStress.value)
      return kProcFailure;
    markWord(p, p.prevWordStartMark, p.prevWordEndMark, before(w));
    if (isAnyOf(p, w, {"into", "onto"}) && classifyVerbAfterPreposition(p) == kProcSuccess) {
      setStress(p, w, p.weakStress);
      return kProcSuccess;
    }
    weighWeakPreposition(p, w, spanStart, spanEnd);
    return kProcSuccess;
  });
}

int classifyVerbAfterPreposition(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p);
    if (!b || categoryOf(p, b) == category<"noun">) return kProcFailure;
    if ((beginsWith(p, w, "i") && stemInList(p, b, lists::iPrepositionVerbs)) ||
        (beginsWith(p, w, "o") && stemInList(p, b, lists::oPrepositionVerbs))) {
      b.set<"category", "verb">();
      setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    if (isCat(p, b, {category<"aux">, category<"not">, category<"pro">}) || isBeForm(p, b)) {
      setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

}  // namespace miravel::tts
