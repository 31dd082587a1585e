// Prepositions and particles: the shared rules first, then reflexives, "near", "before", "after", then one
// procedure per preposition. A procedure answers 94 only for a word that is not its own.
#include "miravel/tts/program/wordclass/preposition_rules.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/wordclass/arithmetic_and_time_words.h"
#include "miravel/tts/program/wordclass/coordinated_pairs.h"
#include "miravel/tts/program/wordclass/verbs_and_nouns.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_words.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace words;

bool plainAdverb(RuleProgram& p, Word w) {
  return categoryOf(p, w) == category<"adv"> && subcatOf(p, w) != subcat<"ly">;
}

// The word ends the phrase, or the word after it is a conjunction, a plain adverb or a "like" word (and,
// with `so`, a "so" word).
bool endsClause(RuleProgram& p, Word w, bool so) {
  Word a = after(w);
  return atPhraseEnd(w) || categoryOf(p, a) == category<"conj"> || plainAdverb(p, a) ||
         subcatOf(p, a) == subcat<"lik"> || (so && subcatOf(p, a) == subcat<"so">);
}

// Reading leftwards from the word, nouns, unclassified words and adjectives, then a determiner or a
// possessive: the word closes a noun group ("the story about").
bool afterNounGroup(RuleProgram& p, Word w) {
  Word x = before(w);
  if (!isCat(p, x, {category<"noun">, category<"undef">, category<"adj">})) return false;
  while (isCat(p, x, {category<"noun">, category<"undef">, category<"adj">})) x = before(x);
  return categoryOf(p, x) == category<"det"> || subcatOf(p, x) == subcat<"poss">;
}

bool beParticiple(RuleProgram& p, Word w) {
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  return w && wordclass::testBeParticiple(p, a, b) == kProcSuccess;
}

bool isPut(RuleProgram& p, Word w) {
  return isAnyOf(p, w, {"put", "puts", "putting"}) && subcatOf(p, before(w)) != subcat<"inf">;
}

bool notNounOrAdjective(RuleProgram& p, Word w) { return w && !isCat(p, w, {category<"noun">, category<"adj">}); }

// The phone and morph of "close" before "by": the adjective reading, said k l o s.
void sayCloseAsAdjective(RuleProgram& p, Word close) {
  replacePhones(p, close, keys::phones("k l o s"));
  MarkCell a = chart::markAt(p, close.start()), b = chart::markAt(p, close.end());
  stems::insertMorph(p, a, b, stems::kRoot, stems::phones<"dict">);
}

bool likeThisAfterNounGroup(RuleProgram& p, Word b) {
  auto headWord = [&](Word x) {
    return isCat(p, x, {category<"verb">, category<"undef">, category<"noun">}) || is(p, x, "it's") ||
           isDoesForm(p, x) || isSub(p, x, {subcat<"subj">, subcat<"subj_obj">});
  };
  auto opensPhraseFrom = [&](Word x) {
    while (categoryOf(p, x) == category<"adj">) x = before(x);
    if (!x) return true;
    if ((categoryOf(p, x) == category<"det"> && subcatOf(p, x) != subcat<"foreign">) ||
        categoryOf(p, x) == category<"conj">)
      x = before(x);
    return !x;
  };
  if (headWord(b) && opensPhraseFrom(before(b))) return true;
  Word c = before(b);
  return is(p, b, "it") && headWord(c) && opensPhraseFrom(before(c));
}

}  // namespace

int classifyPreposition(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    classifyWeakPreposition(p, spanStart, spanEnd, p.wordStartMark, p.wordEndMark);
    if (classifyCoordinatedPair(p) == kProcSuccess) return kProcSuccess;
    Word w = current(p), b = prev(p), a = next(p);
    if (subcatOf(p, b) == subcat<"refl"> &&
        (atPhraseEnd(w) || (categoryOf(p, a) == category<"conj"> && atPhraseEnd(a)))) {
      classifyReflexiveContext(p, p.prevWord3StartMark, p.prevWord2StartMark, p.prevWord2EndMark, p.prevWordStartMark,
                               p.prevWordEndMark, p.wordEndMark);
      if (stress(p, b) < 0) setStress(p, w, p.midStress);
      else if (stress(p, w) > 0) setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (is(p, w, "near")) {
      if (!inList(p, b, lists::comeAndGetVerbs) &&
          (categoryOf(p, a) == category<"det"> || subcatOf(p, a) == subcat<"poss"> ||
           categoryOf(p, a) == category<"pro2">))
        setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (is(p, w, "before")) return kProcSuccess;
    if (is(p, w, "after")) {
      auto closes = [&](Word x) {
        return !x || isCat(p, x, {category<"conj">, category<"prep">}) || subcatOf(p, x) == subcat<"inf">;
      };
      const bool closesAfterPronoun = categoryOf(p, a) == category<"pro"> && closes(after(a));
      if (isAnyOf(p, b, {"ever", "look", "looks", "looked", "looking"}) ||
          (isAnyOf(p, b, {"came", "come", "comes", "coming"}) && subcatOf(p, a) != subcat<"indef">) ||
          (isBeForm(p, b) && (closes(a) || closesAfterPronoun)) ||
          (categoryOf(p, b) == category<"verb"> && closesAfterPronoun))
        setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    for (auto rule : {+[](RuleProgram&q, MarkCell&e) { return classifyLike(q, e); },
                      +[](RuleProgram&q, MarkCell&) { return classifyUpDown(q); },
                      +[](RuleProgram&q, MarkCell&) { return classifyOut(q); },
                      +[](RuleProgram&q, MarkCell&) { return classifyPrepositionBeforeWeak(q); },
                      +[](RuleProgram&q, MarkCell&e) { return classifyAbout(q, e); },
                      +[](RuleProgram&q, MarkCell&e) { return classifyOn(q, e); },
                      +[](RuleProgram&q, MarkCell&) { return classifyByPreposition(q); },
                      +[](RuleProgram&q, MarkCell&) { return classifyIn(q); },
                      +[](RuleProgram&q, MarkCell&) { return classifyWith(q); }})
      if (rule(p, spanEnd) == kProcSuccess) return kProcSuccess;
    return kProcFailure;
  });
}

int classifyLike(RuleProgram& p, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), b2 = prev(p, 2), a = next(p);
    if (subcatOf(p, w) != subcat<"lik">) return kProcFailure;
    if (is(p, a, "this") && atPhraseEnd(a) && likeThisAfterNounGroup(p, b)) {
      setStress(p, a, p.midStress);
      if (subcatOf(p, b) == subcat<"subj_obj"> && isDoesForm(p, b2)) {
        resumeAt(p, b2);
        setStress(p, b2, categoryOf(p, before(b2)) == category<"noun"> ? p.stressFloor : p.midStress);
      }
      return kProcSuccess;
    }
    if ((categoryOf(p, b) == category<"pro"> || subcatOf(p, b) == subcat<"quantif">)&&isDoesForm(p, b2) &&
        categoryOf(p, a) == category<"dem"> && atPhraseEnd(a)) {
      resumeAt(p, b);
      setStress(p, a, p.midStress);
      return kProcSuccess;
    }
    if ((isBeForm(p, b) || categoryOf(p, b) == category<"not">)&&(
            isSub(p, a, {subcat<"subj">, subcat<"obj">, subcat<"subj_obj">, subcat<"one">}) ||
            categoryOf(p, a) == category<"dem">)) {
      resumeAt(p, b);
      const bool notLike = categoryOf(p, b) == category<"not">;
      Word afterX = after(a);
      if (notLike && isBeForm(p, b2) && contracOf(p, b2) != contrac<"negat"> &&
          (atPhraseEnd(a) || (subcatOf(p, afterX) == subcat<"inf"> && atPhraseEnd(afterX)))) {
        setStress(p, w, p.midStress);
        setStress(p, b, p.stressFloor);
      } else if (notLike && (atPhraseStart(b) || (categoryOf(p, b2) == category<"conj"> && atPhraseStart(b2))) &&
                 categoryOf(p, a) == category<"dem"> && atPhraseEnd(a)) {
        setStress(p, a, p.midStress);
      } else {
        setStress(p, w, p.stressFloor);
      }
      return kProcSuccess;
    }
    if ((isCat(p, b, {category<"undef">, category<"verb">, category<"pro2">, category<"adv">})) &&
        ((categoryOf(p, a) == category<"pro"> && contracOf(p, a) != contrac<"auxil">) ||
         categoryOf(p, a) == category<"dem"> || subcatOf(p, a) == subcat<"so">)&&atPhraseEnd(a)) {
      if (is(p, a, "it") && stemInList(p, b, lists::commonVerbs)) resumeAt(p, b);
      else if (beParticiple(p, b)) {
        if (subcatOf(p, a) == subcat<"so"> || subcatOf(p, b2) != subcat<"inf">) setStress(p, a, p.midStress);
      } else if (isCat(p, b, {category<"pro2">, category<"adv">})) {
        resumeAt(p, b);
        setStress(p, a, p.midStress);
      }
      return kProcSuccess;
    }
    if (beParticiple(p, b)) return kProcSuccess;
    if (isBeForm(p, b) &&
        (atPhraseEnd(w) || isCat(p, a, {category<"conj">, category<"prep">}) || subcatOf(p, a) == subcat<"inf">)) {
      setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    if (isCat(p, b, {category<"verb">, category<"noun">}) || isBeForm(p, b) ||
        isSub(p, b, {subcat<"obj">, subcat<"quantif">}) ||
        (categoryOf(p, b) == category<"dem"> && numberOf(p, b) == number<"sg">))
      return kProcSuccess;
    setStress(p, w, p.midStress);
    w.set<"category", "verb">();
    w.set<"subcat", "non">();
    classifyGetVerb(p, spanEnd);
    return kProcSuccess;
  });
}

int classifyUpDown(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), b2 = prev(p, 2), a = next(p);
    if (!isAnyOf(p, w, {"up", "down"})) return kProcFailure;
    const bool up = is(p, w, "up");
    auto settle = [&](const ShortCell* level) {
      if (level) setStress(p, w, *level);
      return kProcSuccess;
    };
    if (inList(p, b, lists::upObjectWords)) {
      resumeAt(p, b);
      const bool particleVerb =
          (up && isAnyOf(p, b, {"heat", "light", "power", "sign", "heats", "lights", "powers", "signs"})) ||
          is(p, b, "walk");
      const bool freeAfter = !a || !(categoryOf(p, a) == category<"conj"> || subcatOf(p, a) == subcat<"lik"> ||
                                     categoryOf(p, a) == category<"adv">);
      if (particleVerb && freeAfter)
        return settle(isCat(p, b, {category<"noun">, category<"adj">, category<"noun_adj">}) ? &p.stressFloor
                                                                                             : nullptr);
      return settle(&p.stressFloor);
    }
    if (!up && (categoryOf(p, a) == category<"det"> || subcatOf(p, a) == subcat<"poss"> ||
                contracOf(p, a) == contrac<"contr">)&&!stemInList(p, b, lists::upVerbs))
      return settle(&p.stressFloor);
    if (!isAnyOf(p, a, {"to", "on", "stairs"})) return settle(nullptr);
    if (!up && is(p, a, "on")) return settle(nullptr);
    if (!b) return settle(&p.stressFloor);
    if (isSub(p, b, {subcat<"subj">, subcat<"obj">, subcat<"subj_obj">}) ||
        isCat(p, b, {category<"conj">, category<"not">}) || isBeForm(p, b)) {
      resumeAt(p, b);
      return settle(nullptr);
    }
    if (is(p, b, "check") && up && is(p, a, "on")) return settle(nullptr);
    if (up && is(p, a, "to")) {
      Word object = after(a);
      if (isAnyOf(p, b, {"own", "face"}) ||
          (categoryOf(p, b) == category<"verb"> && categoryOf(p, object) == category<"pro"> &&
           subcatOf(p, object) == subcat<"obj"> && atPhraseEnd(object)))
        return settle(nullptr);
    }
    if (is(p, b, "way") && is(p, b2, "the")) {
      resumeAt(p, b2);
      return settle(nullptr);
    }
    if (stemInList(p, b, lists::upVerbs)) return settle(nullptr);
    return settle(&p.stressFloor);
  });
}

int classifyOut(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), a = next(p), x = next(p, 2);
    if (!is(p, w, "out")) return kProcFailure;
    if (inList(p, b, lists::outObjectWords)) {
      setStress(p, w, p.weakStress);
      return kProcSuccess;
    }
    if (subcatOf(p, a) != subcat<"of">) return kProcSuccess;
    if (isSub(p, b, {subcat<"obj">, subcat<"subj_obj">, subcat<"refl">}) || isBeForm(p, b) ||
        stemInList(p, b, lists::outVerbs))
      return kProcSuccess;
    if (b && stress(p, b) <= 0 && x && stress(p, x) <= 0 && atPhraseEnd(x)) return kProcSuccess;
    if (categoryOf(p, x) == category<"there">) return kProcSuccess;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

int classifyPrepositionBeforeWeak(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), a = next(p);
    if (categoryOf(p, w) != category<"prep"> || !w.is<"subcat", "non">() || categoryOf(p, a) != category<"prep"> ||
        stress(p, a) >= 0)
      return kProcFailure;
    if (!isAnyOf(p, w, {"from", "for", "at", "with"}) && !is(p, a, "about")) setStress(p, w, p.midStress);
    return kProcSuccess;
  });
}

int classifyAbout(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), b2 = prev(p, 2), b3 = prev(p, 3), a = next(p);
    if (!is(p, w, "about")) return kProcFailure;
    if (endsClause(p, w, true) && !afterNounGroup(p, w)) {
      if (!is(p, a, "whether") && !stemInList(p, b, lists::talkVerbs) &&
          !(b && stress(p, b) >= 0 && subcatOf(p, b2) == subcat<"inf">))
        setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    if (is(p, b, "all") && !(a && stress(p, a) > 0)) {
      setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    Word afterX = after(a);
    if (subcatOf(p, b3) == subcat<"modal"> && contracOf(p, b3) == contrac<"negat"> && isDoesForm(p, b2) &&
        b2.is<"contrac", "no">() && categoryOf(p, b) == category<"pro2"> &&
        (categoryOf(p, a) == category<"dem"> || isSub(p, a, {subcat<"obj">, subcat<"subj_obj">})) &&
        !isCat(p, afterX, {category<"noun">, category<"undef">})) {
      resumeAt(p, b3);
      setStress(p, w, p.midStress);
    }
    return kProcSuccess;
  });
}

int classifyOn(RuleProgram& p, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), b2 = prev(p, 2), a = next(p);
    if (!is(p, w, "on")) return kProcFailure;
    auto stressOn = [&] {
      setStress(p, w, p.midStress);
      return kProcSuccess;
    };
    if (is(p, b, "going")) {
      if (endsSpan(p, w, spanEnd) || is(p, a, "there")) return stressOn();
      if (!((a && stress(p, a) >= 0) || categoryOf(p, a) == category<"det"> || subcatOf(p, a) == subcat<"poss">))
        return stressOn();
    }
    if (is(p, b2, "and") && is(p, b, "so") && endsClause(p, w, false)) {
      resumeAt(p, b2);
      if (!isAnyOf(p, a, {"just", "very"})) {
        setStress(p, b, p.midStress);
        setStress(p, w, p.stressFloor);
      }
      return kProcSuccess;
    }
    if (endsClause(p, w, true) && !afterNounGroup(p, w)) {
      if (is(p, a, "whether") || !b || stemInList(p, b, lists::talkVerbs)) return kProcSuccess;
      auto verbOpensPhrase = [&] {
        if (!isCat(p, b, {category<"verb">, category<"undef">})) return false;
        Word x = before(b);
        if (categoryOf(p, x) == category<"noun"> || isSub(p, x, {subcat<"subj">, subcat<"subj_obj">})) x = before(x);
        if (categoryOf(p, x) == category<"det">) x = before(x);
        return !x;
      };
      if (verbOpensPhrase() || inList(p, b, lists::onVerbs)) return stressOn();
      const std::string verb = letters(p, b);
      if ((isAnyOf(p, b, {"go", "goes", "going"}) || (verb.size() == 4 && verb.starts_with("go"))) &&
          (isSub(p, a, {subcat<"lik">, subcat<"so">}) || plainAdverb(p, a)))
        return stressOn();
      if (isSub(p, b, {subcat<"obj">, subcat<"subj_obj">}) && notNounOrAdjective(p, b2) &&
          (isPut(p, b2) || stemInList(p, b2, lists::onObjectVerbs))) {
        resumeAt(p, b);
        return stressOn();
      }
      if (is(p, b, "back")) return stressOn();
      return kProcSuccess;
    }
    if (is(p, b2, "from") && is(p, b, "then")) return stressOn();
    return kProcSuccess;
  });
}

int classifyByPreposition(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), b2 = prev(p, 2), a = next(p);
    if (!is(p, w, "by") || !b) return kProcFailure;
    const bool byVerb = (atPhraseEnd(w) || isCat(p, a, {category<"conj">}) || plainAdverb(p, a) ||
                         isSub(p, a, {subcat<"inf">, subcat<"lik">, subcat<"subj">})) &&
                        stemInList(p, b, lists::byVerbs);
    Word right = is(p, b, "right") ? b : (is(p, b, "on") && is(p, b2, "right") ? b2 : Word{});
    const bool rightBy = right && !isDoesForm(p, before(right)) &&
                         (atPhraseEnd(w) || isCat(p, a, {category<"conj">, category<"adv">}) ||
                          isSub(p, a, {subcat<"lik">, subcat<"obj">, subcat<"subj_obj">}));
    if (byVerb || rightBy) {
      setStress(p, w, p.midStress);
      if (is(p, b, "close")) sayCloseAsAdjective(p, b);
    }
    return kProcSuccess;
  });
}

int classifyIn(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), b2 = prev(p, 2), a = next(p);
    if (!is(p, w, "in")) return kProcFailure;
    auto stressIn = [&] {
      setStress(p, w, p.midStress);
      return kProcSuccess;
    };
    if (is(p, b, "outside") && (atPhraseEnd(w) || categoryOf(p, a) == category<"conj">)) return stressIn();
    if (isHaveForm(p, b2) && b && stress(p, b) <= 0 && is(p, a, "it") && atPhraseEnd(a)) {
      resumeAt(p, b2);
      return stressIn();
    }
    if (endsClause(p, w, false) && b) {
      if (notNounOrAdjective(p, b) && stemInList(p, b, lists::inVerbs)) return stressIn();
      if (isSub(p, b, {subcat<"obj">, subcat<"subj_obj">}) && notNounOrAdjective(p, b2) &&
          (stemInList(p, b2, lists::inObjectVerbs) || isPut(p, b2))) {
        resumeAt(p, b);
        return stressIn();
      }
      return kProcSuccess;
    }
    if ((atPhraseStart(w) || (categoryOf(p, b) == category<"conj"> && atPhraseStart(b))) &&
        categoryOf(p, a) == category<"verb"> && subcatOf(p, a) != subcat<"ing">)
      return stressIn();
    return kProcSuccess;
  });
}

int classifyWith(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), a = next(p);
    if (!is(p, w, "with")) return kProcFailure;
    if (isBeForm(p, b) && contracOf(p, b) != contrac<"auxil"> && isSub(p, a, {subcat<"obj">, subcat<"subj_obj">}) &&
        atPhraseEnd(a)) {
      resumeAt(p, b);
      setStress(p, w, p.midStress);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
