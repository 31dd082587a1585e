// Stress of "there" and "here": "up there", "is up there", "There is a house", "Yes, there is.", "put it
// there", "get it there", "come here", "Mary is there.", "way there".
#include "miravel/tts/program/wordclass/there_here_stress.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/runtime/primitives.h"
#include "stress_words.h"

namespace miravel::tts {
namespace {

using namespace words;

bool beWord(Word w) { return w.field<"subcat">() == subcat<"be">; }

// Only prepositional groups (a preposition, an optional determiner or quantifier, adjectives, a noun) stand
// before the word, from the phrase start or from a conjunction, wh-word or complementiser.
bool onlyPrepositionalGroupsBefore(Word w) {
  for (Word x = w.previousInPhrase();;) {
    if (!x || x.holdsAnyOf<"category">({category<"conj">, category<"wh">, category<"comp">})) return true;
    if (x.field<"category">() != category<"noun">) return false;
    x = x.previousInPhrase();
    while (x.field<"category">() == category<"adj">) x = x.previousInPhrase();
    if (x.holdsAnyOf<"category">({category<"det">, category<"quant">})) x = x.previousInPhrase();
    if (x.field<"category">() != category<"prep">) return false;
    x = x.previousInPhrase();
  }
}

// "there" and a be-form that ends its clause: there is. / there isn't any. The be-form, or none.
Word closingBeForm(Word w, Word& negation) {
  Word x = w.nextInPhrase();
  if (x.holdsAnyOf<"subcat">({subcat<"modal">, subcat<"hav">})) x = x.nextInPhrase();
  if (x.holdsAnyOf<"category">({category<"not">, category<"adv">})) {
    if (x.field<"category">() == category<"not">) negation = x;
    x = x.nextInPhrase();
  }
  if (!aux(x, subcat<"be">)) return {};
  auto closes = [&](Word y) {
    Word z = y.nextInPhrase();
    return !y || y.field<"category">() == category<"conj"> ||
           (y.field<"category">() == category<"adv"> && y.field<"subcat">() != subcat<"ly"> && !z) ||
           (y.field<"category">() == category<"prep"> && y.stressLevel() < 0 && !z);
  };
  Word y = x.nextInPhrase();
  if (closes(y)) return x;
  if (y.field<"category">() == category<"quant"> && y.field<"subcat">() != subcat<"neg"> && y.stressLevel() <= 0 &&
      closes(y.nextInPhrase()))
    return x;
  return {};
}

// The only one there: leftwards at most one unstressed word that is no "one", one or more "one" words or
// stressed words, "only", and a definite article.
bool afterTheOnlyOne(Word w) {
  auto oneOrStressed = [&](Word x) { return x && (x.field<"subcat">() == subcat<"one"> || x.stressLevel() > 0); };
  for (int skip = 0; skip <= 1; ++skip) {
    Word x = w.previousInPhrase();
    if (skip) {
      if (!x || x.stressLevel() > 0 || x.field<"subcat">() == subcat<"one">) continue;
      x = x.previousInPhrase();
    }
    if (!oneOrStressed(x)) continue;
    while (oneOrStressed(x.previousInPhrase())) x = x.previousInPhrase();
    x = x.previousInPhrase();
    if (x.field<"subcat">() == subcat<"only"> && x.previousInPhrase().field<"subcat">() == subcat<"def">) return true;
  }
  return false;
}

}  // namespace

int stressThere(RuleProgram& p, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = w.previousInPhrase(), b2 = b.previousInPhrase(), a = w.nextInPhrase();
    if (w.field<"category">() != category<"there">) return kProcFailure;
    // The words after it up to the span end are all unstressed (or there are none).
    bool spanEndFlag = true;
    for (Word x = w; x && !endsSpan(p, x, spanEnd);) {
      x = x.nextInPhrase();
      spanEndFlag = spanEndFlag && x.stressLevel() <= 0;
    }
    auto settle = [&](Word x) { resumeAt(p, x); };
    const bool there = w.is("there");
    // Rule 1: a particle before it is unstressed.
    const bool particle = b.inList(lists::particleWords);
    if (particle) give(p, b, p.stressFloor);
    if (there && !(onlyPrepositionalGroupsBefore(w) && aux(a))) give(p, w, p.stressFloor);
    if (!particle && there) {
      Word negation;
      if (Word be = closingBeForm(w, negation)) {
        give(p, be, p.midStress);  // Yes, there is.
        if (negation) give(p, negation, p.weakStress);
        return kProcSuccess;
      }
    }
    {
      Word x = a;
      if (x.holdsAnyOf<"subcat">({subcat<"modal">, subcat<"hav">})) x = x.nextInPhrase();
      if (x.field<"category">() == category<"not">) x = x.nextInPhrase();
      if (beWord(x) && x.nextInPhrase().field<"category">() == category<"quant">)
        return kProcFailure;  // there are some
    }
    if (!b) return kProcSuccess;
    if (b.is("right")) {
      give(p, w, p.midStress);
      settle(b);
      return kProcSuccess;
    }
    if (wordclass::classifyCoordinatedPair(p) == kProcSuccess) return kProcSuccess;
    if (b.field<"category">() == category<"not"> || (beWord(b) && negated(b)) ||
        b.field<"category">() == category<"pro2"> || b.isAnyOf({"but", "to"})) {
      const bool kept = b.field<"subcat">() == subcat<"coord"> && there &&
                        (a.holdsAnyOf<"category">({category<"aux">, category<"verb">}) || beWord(w));
      if (!kept) give(p, w, p.midStress);
      if (b.field<"category">() == category<"not">) give(p, b, p.weakStress);
      settle(b);
      return kProcSuccess;
    }
    if (objectLike(b) && b2.isAnyOf({"get", "gets", "got", "gotten"})) {
      give(p, b2, p.midStress);  // get it there
      settle(b2);
      return kProcSuccess;
    }
    if (b.is("be") || (b.is("been") && there)) {
      give(p, b, p.midStress);
      settle(b);
      return kProcSuccess;
    }
    if (spanEndFlag) {
      Word noun = beWord(b) && b2.field<"category">() == category<"noun">                         ? b2
                  : (b.field<"category">() == category<"noun"> && beWord(b) && auxContraction(b)) ? b
                                                                                                  : Word{};
      if (noun && noun.previousInPhrase().field<"category">() != category<"det"> && noun.capitalised())
        return kProcSuccess;  // Mary is there.
    }
    if (b.isAnyOf({"in", "out"})) {
      if (b.is("out") && beWord(b2)) {
        give(p, b, p.midStress);  // is out there
        settle(b2);
        return kProcSuccess;
      }
      Word b3 = b2.previousInPhrase();
      if (b2.field<"category">() == category<"pro2"> ||
          (b2.field<"subcat">() == subcat<"tim"> && (beWord(b3) || b3.field<"category">() == category<"pro2">))) {
        give(p, b, p.midStress);
        settle(b2.field<"category">() == category<"pro2"> ? b2 : b3);
        return kProcSuccess;
      }
      if (b2 && (b2.stressLevel() >= 3 || b2.field<"subcat">() == subcat<"does">)) {
        settle(b);
        return kProcSuccess;
      }
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    if (spanEndFlag && beWord(b)) {
      give(p, w, p.midStress);
      settle(b);
      return kProcSuccess;
    }
    if (beWord(b2)) {
      give(p, w, p.midStress);  // is up there
      settle(b2);
      return kProcSuccess;
    }
    if (spanEndFlag && objectLike(b2)) {
      give(p, w, p.midStress);
      return kProcSuccess;
    }
    {
      // A put- or get-word, its object, up to two prepositions: put it there, put it in there.
      Word x = b;
      for (int k = 0; k < 2 && x.field<"category">() == category<"prep">; ++k) x = x.previousInPhrase();
      if (objectLike(x) && x.previousInPhrase().inList(lists::putAndGetVerbs)) {
        give(p, w, p.midStress);
        settle(x.previousInPhrase());
        return kProcSuccess;
      }
    }
    if (w.is("here") && b.isAnyOf({"come", "came"})) {
      if (!(!spanEndFlag && a.field<"category">() == category<"prep">)) {
        give(p, b, p.weakStress);  // come here
        give(p, w, p.midStress);
        settle(b);
      }
      return kProcSuccess;
    }
    if ((subjectLike(b) || b.field<"category">() == category<"dem">)&&aux(b2, subcat<"be">) && uncontracted(b2) &&
        (endsSpan(p, w, spanEnd) || (a.is("for") && endsSpan(p, a, spanEnd))) && spanType(p) == phr<"wh?">) {
      give(p, w, p.midStress);  // Is he there?
      settle(b2);
      return kProcSuccess;
    }
    if (b.is("way")) {
      give(p, b, p.stressFloor);  // way there
      give(p, w, p.midStress);
      settle(b);
      return kProcSuccess;
    }
    if (spanEndFlag && afterTheOnlyOne(w)) return kProcSuccess;
    if (particle) {
      give(p, w, p.stressFloor);  // up there.
      settle(b);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
