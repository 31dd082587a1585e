// Fixed expressions around a stressed word; each body settles the words of its expression.
#include "miravel/tts/program/wordclass/fixed_expressions.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_words.h"

namespace miravel::tts {
namespace {

using namespace words;

// The word opens its phrase, or only a conjunction or preposition stands before it there.
bool opensPhrase(RuleProgram& p, Word w) {
  Word b = before(w);
  return atPhraseStart(w) || (isCat(p, b, {category<"conj">, category<"prep">}) && atPhraseStart(b));
}

bool followedBy(RuleProgram& p, Word w, std::initializer_list<std::int32_t> categories) {
  return atPhraseEnd(w) || isCat(p, after(w), categories);
}

}  // namespace

int classifyEitherOr(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p);
    if (!isAnyOf(p, w, {"either", "neither"})) return kProcFailure;
    for (Word x = after(w, 2); x; x = after(x))
      if (isAnyOf(p, x, {"or", "nor"})) {
        setStress(p, w, p.stressFloor);
        break;
      }
    return kProcSuccess;
  });
}

int classifySoForth(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), so = prev(p), andWord = prev(p, 2);
    if (subcatOf(p, so) != subcat<"so"> || !is(p, andWord, "and") || !is(p, w, "forth") ||
        !(followedBy(p, w, {category<"conj">, category<"adv">}) || subcatOf(p, after(w)) == subcat<"lik">))
      return kProcFailure;
    resumeAt(p, andWord);
    setStress(p, so, p.midStress);
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

int classifyThingWord(RuleProgram& p, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), b2 = prev(p, 2), b3 = prev(p, 3);
    auto determiner = [&](Word x) { return subcatOf(p, x) == subcat<"def"> || categoryOf(p, x) == category<"dem">; };
    if (isAnyOf(p, w, {"thing", "things"}) && is(p, b, "of") && inList(p, b2, lists::kindWords) && determiner(b3)) {
      resumeAt(p, b3);
      setStress(p, b2, p.stressFloor);
      setStress(p, w, p.stressFloor);
      w.set<"annot", "str">();
      if (categoryOf(p, b3) == category<"dem"> && opensPhrase(p, b3)) setStress(p, b3, p.midStress);
      return kProcSuccess;
    }
    if (is(p, w, "things")) {
      if (atPhraseStart(w)) return kProcFailure;
      w.set<"category", "noun">();
      const bool last = endsSpan(p, w, spanEnd);
      if ((isBeForm(p, b) && last) || isAnyOf(p, b, {"all", "living"}) || categoryOf(p, b) == category<"adj"> ||
          isSub(p, b, {subcat<"poss">, subcat<"num">}) ||
          (categoryOf(p, b) == category<"dem"> && is(p, b2, "of") && is(p, b3, "one") && last))
        return kProcSuccess;
      setStress(p, w, p.stressFloor);
      Word bb = before(b);
      if (is(p, b, "some") && !last &&
          (atPhraseStart(b) || categoryOf(p, bb) == category<"conj"> || categoryOf(p, bb) == category<"wh"> ||
           subcatOf(p, bb) == subcat<"that">)) {
        resumeAt(p, b);
        setStress(p, b, p.midStress);
      }
      return kProcSuccess;
    }
    if (!is(p, w, "thing")) return kProcFailure;
    if (determiner(b) && endsSpan(p, w, spanEnd)) {
      setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (subcatOf(p, b2) == subcat<"def">) {
      resumeAt(p, b2);
      if (inList(p, b, lists::oddAdjectives)) return kProcSuccess;
      MarkCell xs = chart::markAt(p, b.start()), xe = chart::markAt(p, b.end());
      Word a = after(w);
      const bool verbFollows = (isBeForm(p, a) || isDoesForm(p, a) || subcatOf(p, a) == subcat<"modal">)&&contracOf(
                                   p, a) != contrac<"auxil">;
      if (wordclass::testLetterMorph(p, xs, xe) != kProcSuccess || verbFollows) setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    const bool expression =
        (is(p, b2, "such") && is(p, b, "a")) || (isAnyOf(p, b2, {"kind", "sort", "type"}) && is(p, b, "of"));
    if (expression || is(p, b, "other")) {
      resumeAt(p, expression ? b2 : b);
      setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int classifyOfPossessive(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p);
    if (subcatOf(p, prev(p)) != subcat<"of"> || !prev(p, 2) || stress(p, prev(p, 2)) < 3 ||
        categoryOf(p, w) != category<"pro"> || subcatOf(p, w) != subcat<"nomposs">)
      return kProcFailure;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

int classifyNameModifier(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), a = next(p);
    if (!a || (isAnyOf(p, w, {"north", "south"}) && inList(p, a, lists::placeWords))) return kProcFailure;
    if (!(inList(p, w, lists::titles) || inList(p, w, lists::nameModifiers)) || !capitalised(p, w) ||
        !capitalised(p, a))
      return kProcFailure;
    if (isAnyOf(p, w, {"first", "second", "prime", "vice"}) && !inList(p, a, lists::titles)) return kProcFailure;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

int classifyMatter(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), b2 = prev(p, 2), a = next(p);
    const bool haveAux =
        isHaveForm(p, b2) && categoryOf(p, b2) == category<"aux"> && contracOf(p, b2) != contrac<"negat">;
    if (isAnyOf(p, w, {"matter", "matters"}) &&
        (subcatOf(p, b) == subcat<"def"> || categoryOf(p, b) == category<"dem">)&&b2 &&
        ((stress(p, b2) >= 0 && !isBeForm(p, b2)) || haveAux || categoryOf(p, b2) == category<"prep">)) {
      resumeAt(p, b);
      if (is(p, b2, "for") && is(p, b, "that")) setStress(p, b, p.midStress);
      w.set<"category", "noun">();
      setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (is(p, w, "matters") && categoryOf(p, b) == category<"verb"> &&
        (isCat(p, a, {category<"verb">, category<"adv">, category<"adj">}) ||
         (categoryOf(p, a) == category<"prep"> && subcatOf(p, a) != subcat<"foreign">))) {
      w.set<"category", "noun">();
      setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int classifyTimeSpan(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), b2 = prev(p, 2);
    Word indefinite, first = w;
    if (subcatOf(p, b) == subcat<"indef"> && inList(p, w, lists::timeSpanWords)) {
      indefinite = b;
    } else if (subcatOf(p, b2) == subcat<"indef"> && b &&
               Word(p, chart::markAt(p, b.start()), chart::markAt(p, w.end())).inList(lists::timeSpanWords)) {
      indefinite = b2;
      first = b;
    } else {
      return kProcFailure;
    }
    Word a = after(w);
    const bool closes = followedBy(p, w, {category<"conj">, category<"adv">, category<"prep">});
    if (first == w && is(p, w, "little") &&
        (atPhraseEnd(w) || isCat(p, a, {category<"conj">, category<"adv">}) ||
         (categoryOf(p, a) == category<"prep"> && !is(p, a, "of")))) {
      setStress(p, w, p.stressFloor);
      resumeAt(p, indefinite);
      return kProcSuccess;
    }
    if (first != w && isAnyOf(p, first, {"short", "little"}) && is(p, w, "while")) {
      resumeAt(p, indefinite);
      if (closes) setStress(p, w, p.stressFloor);
      else if (categoryOf(p, a) == category<"postpos">) setStress(p, first, p.stressFloor);
      return kProcSuccess;
    }
    Word forWord = before(indefinite);
    if (first == w && is(p, w, "while") && is(p, forWord, "for") && closes) {
      resumeAt(p, forWord);
      setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    resumeAt(p, indefinite);
    return kProcSuccess;
  });
}

int classifyAfterPerceptionVerb(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), b2 = prev(p, 2);
    if (!isAnyOf(p, w, {"good", "well", "right"})) return kProcFailure;
    Word verb, between;
    if (inList(p, b, lists::perceptionVerbs)) {
      verb = b;
    } else if ((isCat(p, b, {category<"adv">, category<"dem">}) || isSub(p, b, {subcat<"so">, subcat<"too">})) &&
               inList(p, b2, lists::perceptionVerbs)) {
      verb = b2;
      between = b;
    }
    Word negation = before(verb);
    if (!verb || !(contracOf(p, negation) == contrac<"negat"> || categoryOf(p, negation) == category<"not">))
      return kProcFailure;
    resumeAt(p, verb);
    setStress(p, w, p.stressFloor);
    setStress(p, between, p.stressFloor);
    return kProcSuccess;
  });
}

int classifyThisWay(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), dem = prev(p), v = prev(p, 2);
    const bool beForm = isCat(p, v, {category<"aux">, category<"pro">}) && isBeForm(p, v);
    if (!is(p, w, "way") || !isAnyOf(p, dem, {"this", "that"}) || !atPhraseEnd(w) ||
        !(beForm || isCat(p, v, {category<"verb">, category<"undef">})))
      return kProcFailure;
    resumeAt(p, v);
    MarkCell vs = chart::markAt(p, v.start()), ve = chart::markAt(p, v.end());
    if (beginsWith(p, v, "be") || beginsWith(p, v, "am") || wordclass::testBeParticiple(p, vs, ve) == kProcSuccess ||
        (subcatOf(p, v) == subcat<"ed"> && isBeForm(p, before(v)))) {
      setStress(p, v, p.midStress);
    } else if (inList(p, v, lists::motionAndBeWords)) {
      setStress(p, dem, p.midStress);
      if (stress(p, v) > 0) setStress(p, v, p.stressFloor);
    } else {
      return kProcFailure;
    }
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

int classifyAtLeast(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), at = prev(p), b = prev(p, 2);
    if (!is(p, at, "at") || !is(p, w, "least") || !atPhraseEnd(w)) return kProcFailure;
    resumeAt(p, at);
    setStress(p, w, p.stressFloor);
    if ((categoryOf(p, b) == category<"pro"> && subcatOf(p, b) == subcat<"obj">) ||
        isSub(p, b, {subcat<"subj_obj">, subcat<"one">}))
      setStress(p, b, p.midStress);
    return kProcSuccess;
  });
}

int classifyEachOther(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), each = prev(p);
    if (!is(p, each, "each") || categoryOf(p, w) != category<"other">) return kProcFailure;
    resumeAt(p, each);
    setStress(p, each, p.stressFloor);
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
