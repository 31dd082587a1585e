// Prepositions and particles: the shared rules first, then reflexives, "near", "before", "after", then one
// procedure per preposition. A procedure answers 94 only for a word that is not its own.
#include "miravel/tts/program/wordclass/preposition_rules.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/wordclass/arithmetic_and_time_words.h"
#include "miravel/tts/program/wordclass/coordinated_pairs.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/program/wordclass/verbs_and_nouns.h"
#include "miravel/tts/runtime/primitives.h"
#include "phrase_words.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace words;

bool plainAdverb(RuleProgram& p, Word w) { return category(p, w) == cat<"adv"> && subcat(p, w) != sub<"ly">; }

// The word ends the phrase, or the word after it is a conjunction, a plain adverb or a "like" word (and,
// with `so`, a "so" word).
bool endsClause(RuleProgram& p, Word w, bool so) {
  Word a = after(w);
  return atPhraseEnd(w) || category(p, a) == cat<"conj"> || plainAdverb(p, a) || subcat(p, a) == sub<"lik"> ||
         (so && subcat(p, a) == sub<"so">);
}

// Reading leftwards from the word, nouns, unclassified words and adjectives, then a determiner or a
// possessive: the word closes a noun group ("the story about").
bool afterNounGroup(RuleProgram& p, Word w) {
  Word x = before(w);
  if (!isCat(p, x, {cat<"noun">, cat<"undef">, cat<"adj">})) return false;
  while (isCat(p, x, {cat<"noun">, cat<"undef">, cat<"adj">})) x = before(x);
  return category(p, x) == cat<"det"> || subcat(p, x) == sub<"poss">;
}

bool beParticiple(RuleProgram& p, Word w) {
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  return w && wordclass::testBeParticiple(p, a, b) == kProcSuccess;
}

bool isPut(RuleProgram& p, Word w) {
  return isAnyOf(p, w, {"put", "puts", "putting"}) && subcat(p, before(w)) != sub<"inf">;
}

bool notNounOrAdjective(RuleProgram& p, Word w) { return w && !isCat(p, w, {cat<"noun">, cat<"adj">}); }

// The phone and morph of "close" before "by": the adjective reading, said k l o s.
void sayCloseAsAdjective(RuleProgram& p, Word close) {
  replacePhones(p, close, keys::phones("k l o s"));
  MarkCell a = chart::markAt(p, close.start()), b = chart::markAt(p, close.end());
  stems::insertMorph(p, a, b, stems::kRoot, stems::phones<"dict">);
}

bool likeThisAfterNounGroup(RuleProgram& p, Word b) {
  auto headWord = [&](Word x) {
    return isCat(p, x, {cat<"verb">, cat<"undef">, cat<"noun">}) || is(p, x, "it's") || isDoesForm(p, x) ||
           isSub(p, x, {sub<"subj">, sub<"subj_obj">});
  };
  auto opensPhraseFrom = [&](Word x) {
    while (category(p, x) == cat<"adj">) x = before(x);
    if (!x) return true;
    if ((category(p, x) == cat<"det"> && subcat(p, x) != sub<"foreign">) || category(p, x) == cat<"conj">)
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
    if (subcat(p, b) == sub<"refl"> && (atPhraseEnd(w) || (category(p, a) == cat<"conj"> && atPhraseEnd(a)))) {
      classifyReflexiveContext(p, p.prevWord3StartMark, p.prevWord2StartMark, p.prevWord2EndMark, p.prevWordStartMark,
                               p.prevWordEndMark, p.wordEndMark);
      if (stress(p, b) < 0) setStress(p, w, p.midStress);
      else if (stress(p, w) > 0) setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (is(p, w, "near")) {
      if (!inList(p, b, lists::comeAndGetVerbs) &&
          (category(p, a) == cat<"det"> || subcat(p, a) == sub<"poss"> || category(p, a) == cat<"pro2">))
        setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (is(p, w, "before")) return kProcSuccess;
    if (is(p, w, "after")) {
      auto closes = [&](Word x) { return !x || isCat(p, x, {cat<"conj">, cat<"prep">}) || subcat(p, x) == sub<"inf">; };
      const bool closesAfterPronoun = category(p, a) == cat<"pro"> && closes(after(a));
      if (isAnyOf(p, b, {"ever", "look", "looks", "looked", "looking"}) ||
          (isAnyOf(p, b, {"came", "come", "comes", "coming"}) && subcat(p, a) != sub<"indef">) ||
          (isBeForm(p, b) && (closes(a) || closesAfterPronoun)) ||
          (category(p, b) == cat<"verb"> && closesAfterPronoun))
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
    if (subcat(p, w) != sub<"lik">) return kProcFailure;
    if (is(p, a, "this") && atPhraseEnd(a) && likeThisAfterNounGroup(p, b)) {
      setStress(p, a, p.midStress);
      if (subcat(p, b) == sub<"subj_obj"> && isDoesForm(p, b2)) {
        resumeAt(p, b2);
        setStress(p, b2, category(p, before(b2)) == cat<"noun"> ? p.stressFloor : p.midStress);
      }
      return kProcSuccess;
    }
    if ((category(p, b) == cat<"pro"> || subcat(p, b) == sub<"quantif">)&&isDoesForm(p, b2) &&
        category(p, a) == cat<"dem"> && atPhraseEnd(a)) {
      resumeAt(p, b);
      setStress(p, a, p.midStress);
      return kProcSuccess;
    }
    if ((isBeForm(p, b) || category(p, b) == cat<"not">)&&(
            isSub(p, a, {sub<"subj">, sub<"obj">, sub<"subj_obj">, sub<"one">}) || category(p, a) == cat<"dem">)) {
      resumeAt(p, b);
      const bool notLike = category(p, b) == cat<"not">;
      Word afterX = after(a);
      if (notLike && isBeForm(p, b2) && contrac(p, b2) != contr<"negat"> &&
          (atPhraseEnd(a) || (subcat(p, afterX) == sub<"inf"> && atPhraseEnd(afterX)))) {
        setStress(p, w, p.midStress);
        setStress(p, b, p.stressFloor);
      } else if (notLike && (atPhraseStart(b) || (category(p, b2) == cat<"conj"> && atPhraseStart(b2))) &&
                 category(p, a) == cat<"dem"> && atPhraseEnd(a)) {
        setStress(p, a, p.midStress);
      } else {
        setStress(p, w, p.stressFloor);
      }
      return kProcSuccess;
    }
    if ((isCat(p, b, {cat<"undef">, cat<"verb">, cat<"pro2">, cat<"adv">})) &&
        ((category(p, a) == cat<"pro"> && contrac(p, a) != contr<"auxil">) || category(p, a) == cat<"dem"> ||
         subcat(p, a) == sub<"so">)&&atPhraseEnd(a)) {
      if (is(p, a, "it") && stemInList(p, b, lists::commonVerbs)) resumeAt(p, b);
      else if (beParticiple(p, b)) {
        if (subcat(p, a) == sub<"so"> || subcat(p, b2) != sub<"inf">) setStress(p, a, p.midStress);
      } else if (isCat(p, b, {cat<"pro2">, cat<"adv">})) {
        resumeAt(p, b);
        setStress(p, a, p.midStress);
      }
      return kProcSuccess;
    }
    if (beParticiple(p, b)) return kProcSuccess;
    if (isBeForm(p, b) && (atPhraseEnd(w) || isCat(p, a, {cat<"conj">, cat<"prep">}) || subcat(p, a) == sub<"inf">)) {
      setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    if (isCat(p, b, {cat<"verb">, cat<"noun">}) || isBeForm(p, b) || isSub(p, b, {sub<"obj">, sub<"quantif">}) ||
        (category(p, b) == cat<"dem"> && number(p, b) == num<"sg">))
      return kProcSuccess;
    setStress(p, w, p.midStress);
    set<"category", "verb">(p, w);
    set<"subcat", "non">(p, w);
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
      const bool freeAfter =
          !a || !(category(p, a) == cat<"conj"> || subcat(p, a) == sub<"lik"> || category(p, a) == cat<"adv">);
      if (particleVerb && freeAfter)
        return settle(isCat(p, b, {cat<"noun">, cat<"adj">, cat<"noun_adj">}) ? &p.stressFloor : nullptr);
      return settle(&p.stressFloor);
    }
    if (!up && (category(p, a) == cat<"det"> || subcat(p, a) == sub<"poss"> ||
                contrac(p, a) == contr<"contr">)&&!stemInList(p, b, lists::upVerbs))
      return settle(&p.stressFloor);
    if (!isAnyOf(p, a, {"to", "on", "stairs"})) return settle(nullptr);
    if (!up && is(p, a, "on")) return settle(nullptr);
    if (!b) return settle(&p.stressFloor);
    if (isSub(p, b, {sub<"subj">, sub<"obj">, sub<"subj_obj">}) || isCat(p, b, {cat<"conj">, cat<"not">}) ||
        isBeForm(p, b)) {
      resumeAt(p, b);
      return settle(nullptr);
    }
    if (is(p, b, "check") && up && is(p, a, "on")) return settle(nullptr);
    if (up && is(p, a, "to")) {
      Word object = after(a);
      if (isAnyOf(p, b, {"own", "face"}) || (category(p, b) == cat<"verb"> && category(p, object) == cat<"pro"> &&
                                             subcat(p, object) == sub<"obj"> && atPhraseEnd(object)))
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
    if (subcat(p, a) != sub<"of">) return kProcSuccess;
    if (isSub(p, b, {sub<"obj">, sub<"subj_obj">, sub<"refl">}) || isBeForm(p, b) || stemInList(p, b, lists::outVerbs))
      return kProcSuccess;
    if (b && stress(p, b) <= 0 && x && stress(p, x) <= 0 && atPhraseEnd(x)) return kProcSuccess;
    if (category(p, x) == cat<"there">) return kProcSuccess;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

int classifyPrepositionBeforeWeak(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), a = next(p);
    if (category(p, w) != cat<"prep"> || subcat(p, w) != sub<"non"> || category(p, a) != cat<"prep"> ||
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
          !(b && stress(p, b) >= 0 && subcat(p, b2) == sub<"inf">))
        setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    if (is(p, b, "all") && !(a && stress(p, a) > 0)) {
      setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    Word afterX = after(a);
    if (subcat(p, b3) == sub<"modal"> && contrac(p, b3) == contr<"negat"> && isDoesForm(p, b2) &&
        contrac(p, b2) == contr<"no"> && category(p, b) == cat<"pro2"> &&
        (category(p, a) == cat<"dem"> || isSub(p, a, {sub<"obj">, sub<"subj_obj">})) &&
        !isCat(p, afterX, {cat<"noun">, cat<"undef">})) {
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
      if (!((a && stress(p, a) >= 0) || category(p, a) == cat<"det"> || subcat(p, a) == sub<"poss">)) return stressOn();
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
        if (!isCat(p, b, {cat<"verb">, cat<"undef">})) return false;
        Word x = before(b);
        if (category(p, x) == cat<"noun"> || isSub(p, x, {sub<"subj">, sub<"subj_obj">})) x = before(x);
        if (category(p, x) == cat<"det">) x = before(x);
        return !x;
      };
      if (verbOpensPhrase() || inList(p, b, lists::onVerbs)) return stressOn();
      const std::string verb = letters(p, b);
      if ((isAnyOf(p, b, {"go", "goes", "going"}) || (verb.size() == 4 && verb.starts_with("go"))) &&
          (isSub(p, a, {sub<"lik">, sub<"so">}) || plainAdverb(p, a)))
        return stressOn();
      if (isSub(p, b, {sub<"obj">, sub<"subj_obj">}) && notNounOrAdjective(p, b2) &&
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
    const bool byVerb = (atPhraseEnd(w) || isCat(p, a, {cat<"conj">}) || plainAdverb(p, a) ||
                         isSub(p, a, {sub<"inf">, sub<"lik">, sub<"subj">})) &&
                        stemInList(p, b, lists::byVerbs);
    Word right = is(p, b, "right") ? b : (is(p, b, "on") && is(p, b2, "right") ? b2 : Word{});
    const bool rightBy = right && !isDoesForm(p, before(right)) &&
                         (atPhraseEnd(w) || isCat(p, a, {cat<"conj">, cat<"adv">}) ||
                          isSub(p, a, {sub<"lik">, sub<"obj">, sub<"subj_obj">}));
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
    if (is(p, b, "outside") && (atPhraseEnd(w) || category(p, a) == cat<"conj">)) return stressIn();
    if (isHaveForm(p, b2) && b && stress(p, b) <= 0 && is(p, a, "it") && atPhraseEnd(a)) {
      resumeAt(p, b2);
      return stressIn();
    }
    if (endsClause(p, w, false) && b) {
      if (notNounOrAdjective(p, b) && stemInList(p, b, lists::inVerbs)) return stressIn();
      if (isSub(p, b, {sub<"obj">, sub<"subj_obj">}) && notNounOrAdjective(p, b2) &&
          (stemInList(p, b2, lists::inObjectVerbs) || isPut(p, b2))) {
        resumeAt(p, b);
        return stressIn();
      }
      return kProcSuccess;
    }
    if ((atPhraseStart(w) || (category(p, b) == cat<"conj"> && atPhraseStart(b))) && category(p, a) == cat<"verb"> &&
        subcat(p, a) != sub<"ing">)
      return stressIn();
    return kProcSuccess;
  });
}

int classifyWith(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = current(p), b = prev(p), a = next(p);
    if (!is(p, w, "with")) return kProcFailure;
    if (isBeForm(p, b) && contrac(p, b) != contr<"auxil"> && isSub(p, a, {sub<"obj">, sub<"subj_obj">}) &&
        atPhraseEnd(a)) {
      resumeAt(p, b);
      setStress(p, w, p.midStress);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
