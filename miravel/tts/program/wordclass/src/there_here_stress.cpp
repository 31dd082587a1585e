// Stress of "there" and "here": "up there", "is up there", "There is a house", "Yes, there is.", "put it
// there", "get it there", "come here", "Mary is there.", "way there".
#include "miravel/tts/program/wordclass/there_here_stress.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_words.h"

namespace miravel::tts {
namespace {

using namespace unstressed;

bool beWord(RuleProgram& p, Word w) { return subcatOf(p, w) == subcat<"be">; }

// Only prepositional groups (a preposition, an optional determiner or quantifier, adjectives, a noun) stand
// before the word, from the phrase start or from a conjunction, wh-word or complementiser.
bool onlyPrepositionalGroupsBefore(RuleProgram& p, Word w) {
  for (Word x = before(w);;) {
    if (!x || isCat(p, x, {category<"conj">, category<"wh">, category<"comp">})) return true;
    if (categoryOf(p, x) != category<"noun">) return false;
    x = before(x);
    while (categoryOf(p, x) == category<"adj">) x = before(x);
    if (isCat(p, x, {category<"det">, category<"quant">})) x = before(x);
    if (categoryOf(p, x) != category<"prep">) return false;
    x = before(x);
  }
}

// "there" and a be-form that ends its clause: there is. / there isn't any. The be-form, or none.
Word closingBeForm(RuleProgram& p, Word w, Word& negation) {
  Word x = after(w);
  if (isSub(p, x, {subcat<"modal">, subcat<"hav">})) x = after(x);
  if (isCat(p, x, {category<"not">, category<"adv">})) {
    if (categoryOf(p, x) == category<"not">) negation = x;
    x = after(x);
  }
  if (!aux(p, x, subcat<"be">)) return {};
  auto closes = [&](Word y) {
    Word z = after(y);
    return !y || categoryOf(p, y) == category<"conj"> ||
           (categoryOf(p, y) == category<"adv"> && subcatOf(p, y) != subcat<"ly"> && !z) ||
           (categoryOf(p, y) == category<"prep"> && stress(p, y) < 0 && !z);
  };
  Word y = after(x);
  if (closes(y)) return x;
  if (categoryOf(p, y) == category<"quant"> && subcatOf(p, y) != subcat<"neg"> && stress(p, y) <= 0 && closes(after(y)))
    return x;
  return {};
}

// The only one there: leftwards at most one unstressed word that is no "one", one or more "one" words or
// stressed words, "only", and a definite article.
bool afterTheOnlyOne(RuleProgram& p, Word w) {
  auto oneOrStressed = [&](Word x) { return x && (subcatOf(p, x) == subcat<"one"> || stress(p, x) > 0); };
  for (int skip = 0; skip <= 1; ++skip) {
    Word x = before(w);
    if (skip) {
      if (!x || stress(p, x) > 0 || subcatOf(p, x) == subcat<"one">) continue;
      x = before(x);
    }
    if (!oneOrStressed(x)) continue;
    while (oneOrStressed(before(x))) x = before(x);
    x = before(x);
    if (subcatOf(p, x) == subcat<"only"> && subcatOf(p, before(x)) == subcat<"def">) return true;
  }
  return false;
}

}  // namespace

int stressThere(RuleProgram& p, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = before(w), b2 = before(b), a = after(w);
    if (categoryOf(p, w) != category<"there">) return kProcFailure;
    // The words after it up to the span end are all unstressed (or there are none).
    bool spanEndFlag = true;
    for (Word x = w; x && !endsSpan(p, x, spanEnd);) {
      x = after(x);
      spanEndFlag = spanEndFlag && stress(p, x) <= 0;
    }
    auto settle = [&](Word x) { resumeAt(p, x); };
    const bool there = is(p, w, "there");
    // Rule 1: a particle before it is unstressed.
    const bool particle = inList(p, b, lists::particleWords);
    if (particle) give(p, b, p.stressFloor);
    if (there && !(onlyPrepositionalGroupsBefore(p, w) && aux(p, a))) give(p, w, p.stressFloor);
    if (!particle && there) {
      Word negation;
      if (Word be = closingBeForm(p, w, negation)) {
        give(p, be, p.midStress);  // Yes, there is.
        if (negation) give(p, negation, p.weakStress);
        return kProcSuccess;
      }
    }
    {
      Word x = a;
      if (isSub(p, x, {subcat<"modal">, subcat<"hav">})) x = after(x);
      if (categoryOf(p, x) == category<"not">) x = after(x);
      if (beWord(p, x) && categoryOf(p, after(x)) == category<"quant">) return kProcFailure;  // there are some
    }
    if (!b) return kProcSuccess;
    if (is(p, b, "right")) {
      give(p, w, p.midStress);
      settle(b);
      return kProcSuccess;
    }
    if (wordclass::classifyCoordinatedPair(p) == kProcSuccess) return kProcSuccess;
    if (categoryOf(p, b) == category<"not"> || (beWord(p, b) && negated(p, b)) ||
        categoryOf(p, b) == category<"pro2"> || isAnyOf(p, b, {"but", "to"})) {
      const bool kept = subcatOf(p, b) == subcat<"coord"> && there &&
                        (isCat(p, a, {category<"aux">, category<"verb">}) || beWord(p, w));
      if (!kept) give(p, w, p.midStress);
      if (categoryOf(p, b) == category<"not">) give(p, b, p.weakStress);
      settle(b);
      return kProcSuccess;
    }
    if (objectLike(p, b) && isAnyOf(p, b2, {"get", "gets", "got", "gotten"})) {
      give(p, b2, p.midStress);  // get it there
      settle(b2);
      return kProcSuccess;
    }
    if (is(p, b, "be") || (is(p, b, "been") && there)) {
      give(p, b, p.midStress);
      settle(b);
      return kProcSuccess;
    }
    if (spanEndFlag) {
      Word noun = beWord(p, b) && categoryOf(p, b2) == category<"noun">                            ? b2
                  : (categoryOf(p, b) == category<"noun"> && beWord(p, b) && auxContraction(p, b)) ? b
                                                                                                   : Word{};
      if (noun && categoryOf(p, before(noun)) != category<"det"> && capitalised(p, noun))
        return kProcSuccess;  // Mary is there.
    }
    if (isAnyOf(p, b, {"in", "out"})) {
      if (is(p, b, "out") && beWord(p, b2)) {
        give(p, b, p.midStress);  // is out there
        settle(b2);
        return kProcSuccess;
      }
      Word b3 = before(b2);
      if (categoryOf(p, b2) == category<"pro2"> ||
          (subcatOf(p, b2) == subcat<"tim"> && (beWord(p, b3) || categoryOf(p, b3) == category<"pro2">))) {
        give(p, b, p.midStress);
        settle(categoryOf(p, b2) == category<"pro2"> ? b2 : b3);
        return kProcSuccess;
      }
      if (b2 && (stress(p, b2) >= 3 || subcatOf(p, b2) == subcat<"does">)) {
        settle(b);
        return kProcSuccess;
      }
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    if (spanEndFlag && beWord(p, b)) {
      give(p, w, p.midStress);
      settle(b);
      return kProcSuccess;
    }
    if (beWord(p, b2)) {
      give(p, w, p.midStress);  // is up there
      settle(b2);
      return kProcSuccess;
    }
    if (spanEndFlag && objectLike(p, b2)) {
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    {
      // A put- or get-word, its object, up to two prepositions: put it there, put it in there.
      Word x = b;
      for (int k = 0; k < 2 && categoryOf(p, x) == category<"prep">; ++k) x = before(x);
      if (objectLike(p, x) && inList(p, before(x), lists::putAndGetVerbs)) {
        give(p, w, p.midStress);
        settle(before(x));
        return kProcSuccess;
      }
    }
    if (is(p, w, "here") && isAnyOf(p, b, {"come", "came"})) {
      if (!(!spanEndFlag && categoryOf(p, a) == category<"prep">)) {
        give(p, b, p.weakStress);  // come here
        give(p, w, p.midStress);
        settle(b);
      }
      return kProcSuccess;
    }
    if ((subjectLike(p, b) || categoryOf(p, b) == category<"dem">)&&aux(p, b2, subcat<"be">) && uncontracted(p, b2) &&
        (endsSpan(p, w, spanEnd) || (is(p, a, "for") && endsSpan(p, a, spanEnd))) && spanType(p) == phr<"wh?">) {
      give(p, w, p.midStress);  // Is he there?
      settle(b2);
      return kProcSuccess;
    }
    if (is(p, b, "way")) {
      give(p, b, p.stressFloor);  // way there
      give(p, w, p.midStress);
      settle(b);
      return kProcSuccess;
    }
    if (spanEndFlag && afterTheOnlyOne(p, w)) return kProcSuccess;
    if (particle) {
      give(p, w, p.stressFloor);  // up there.
      settle(b);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
