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
#include "spans_and_letters.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using namespace words;

bool plainAdverb(Word w) { return w.field<"category">() == category<"adv"> && w.field<"subcat">() != subcat<"ly">; }

// The word ends the phrase, or the word after it is a conjunction, a plain adverb or a "like" word (and,
// with `so`, a "so" word).
bool endsClause(Word w, bool so) {
  Word a = w.nextInPhrase();
  return w.endsPhrase() || a.field<"category">() == category<"conj"> || plainAdverb(a) ||
         a.field<"subcat">() == subcat<"lik"> || (so && a.field<"subcat">() == subcat<"so">);
}

// Reading leftwards from the word, nouns, unclassified words and adjectives, then a determiner or a
// possessive: the word closes a noun group ("the story about").
bool afterNounGroup(Word w) {
  Word x = w.previousInPhrase();
  if (!x.holdsAnyOf<"category">({category<"noun">, category<"undef">, category<"adj">})) return false;
  while (x.holdsAnyOf<"category">({category<"noun">, category<"undef">, category<"adj">})) x = x.previousInPhrase();
  return x.field<"category">() == category<"det"> || x.field<"subcat">() == subcat<"poss">;
}

bool beParticiple(RuleProgram& p, Word w) {
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  return w && wordclass::testBeParticiple(p, a, b) == kProcSuccess;
}

bool isPut(Word w) {
  return w.isAnyOf({"put", "puts", "putting"}) && w.previousInPhrase().field<"subcat">() != subcat<"inf">;
}

bool notNounOrAdjective(Word w) { return w && !w.holdsAnyOf<"category">({category<"noun">, category<"adj">}); }

// The phone and morph of "close" before "by": the adjective reading, said k l o s.
void sayCloseAsAdjective(RuleProgram& p, Word close) {
  replacePhones(p, close, keys::phones("k l o s"));
  MarkCell a = chart::markAt(p, close.start()), b = chart::markAt(p, close.end());
  words::insertMorph(p, a, b, words::kRoot, words::phones<"dict">);
}

bool likeThisAfterNounGroup(Word b) {
  auto headWord = [&](Word x) {
    return x.holdsAnyOf<"category">({category<"verb">, category<"undef">, category<"noun">}) || x.is("it's") ||
           x.is<"subcat", "does">() || x.holdsAnyOf<"subcat">({subcat<"subj">, subcat<"subj_obj">});
  };
  auto opensPhraseFrom = [&](Word x) {
    while (x.field<"category">() == category<"adj">) x = x.previousInPhrase();
    if (!x) return true;
    if ((x.field<"category">() == category<"det"> && x.field<"subcat">() != subcat<"foreign">) ||
        x.field<"category">() == category<"conj">)
      x = x.previousInPhrase();
    return !x;
  };
  if (headWord(b) && opensPhraseFrom(b.previousInPhrase())) return true;
  Word c = b.previousInPhrase();
  return b.is("it") && headWord(c) && opensPhraseFrom(c.previousInPhrase());
}

}  // namespace

int classifyPreposition(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    classifyWeakPreposition(p, spanStart, spanEnd, p.wordStartMark, p.wordEndMark);
    if (classifyCoordinatedPair(p) == kProcSuccess) return kProcSuccess;
    Word w = Word::current(p), b = Word::previous(p), a = Word::next(p);
    if (b.field<"subcat">() == subcat<"refl"> &&
        (w.endsPhrase() || (a.field<"category">() == category<"conj"> && a.endsPhrase()))) {
      classifyReflexiveContext(p, p.prevWord3StartMark, p.prevWord2StartMark, p.prevWord2EndMark, p.prevWordStartMark,
                               p.prevWordEndMark, p.wordEndMark);
      if (b.stressLevel() < 0) setStress(p, w, p.midStress);
      else if (w.stressLevel() > 0) setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (w.is("near")) {
      if (!b.inList(lists::comeAndGetVerbs) &&
          (a.field<"category">() == category<"det"> || a.field<"subcat">() == subcat<"poss"> ||
           a.field<"category">() == category<"pro2">))
        setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    if (w.is("before")) return kProcSuccess;
    if (w.is("after")) {
      auto closes = [&](Word x) {
        return !x || x.holdsAnyOf<"category">({category<"conj">, category<"prep">}) ||
               x.field<"subcat">() == subcat<"inf">;
      };
      const bool closesAfterPronoun = a.field<"category">() == category<"pro"> && closes(a.nextInPhrase());
      if (b.isAnyOf({"ever", "look", "looks", "looked", "looking"}) ||
          (b.isAnyOf({"came", "come", "comes", "coming"}) && a.field<"subcat">() != subcat<"indef">) ||
          (b.is<"subcat", "be">() && (closes(a) || closesAfterPronoun)) ||
          (b.field<"category">() == category<"verb"> && closesAfterPronoun))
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
    Word w = Word::current(p), b = Word::previous(p), b2 = Word::previous(p, 2), a = Word::next(p);
    if (w.field<"subcat">() != subcat<"lik">) return kProcFailure;
    if (a.is("this") && a.endsPhrase() && likeThisAfterNounGroup(b)) {
      setStress(p, a, p.midStress);
      if (b.field<"subcat">() == subcat<"subj_obj"> && b2.is<"subcat", "does">()) {
        resumeAt(p, b2);
        setStress(p, b2, b2.previousInPhrase().field<"category">() == category<"noun"> ? p.stressFloor : p.midStress);
      }
      return kProcSuccess;
    }
    if ((b.field<"category">() == category<"pro"> ||
         b.field<"subcat">() == subcat<"quantif">)&&b2.is<"subcat", "does">() &&
        a.field<"category">() == category<"dem"> && a.endsPhrase()) {
      resumeAt(p, b);
      setStress(p, a, p.midStress);
      return kProcSuccess;
    }
    if ((b.is<"subcat", "be">() || b.field<"category">() == category<"not">)&&(
            a.holdsAnyOf<"subcat">({subcat<"subj">, subcat<"obj">, subcat<"subj_obj">, subcat<"one">}) ||
            a.field<"category">() == category<"dem">)) {
      resumeAt(p, b);
      const bool notLike = b.field<"category">() == category<"not">;
      Word afterX = a.nextInPhrase();
      if (notLike && b2.is<"subcat", "be">() && b2.field<"contrac">() != contrac<"negat"> &&
          (a.endsPhrase() || (afterX.field<"subcat">() == subcat<"inf"> && afterX.endsPhrase()))) {
        setStress(p, w, p.midStress);
        setStress(p, b, p.stressFloor);
      } else if (notLike && (b.startsPhrase() || (b2.field<"category">() == category<"conj"> && b2.startsPhrase())) &&
                 a.field<"category">() == category<"dem"> && a.endsPhrase()) {
        setStress(p, a, p.midStress);
      } else {
        setStress(p, w, p.stressFloor);
      }
      return kProcSuccess;
    }
    if ((b.holdsAnyOf<"category">({category<"undef">, category<"verb">, category<"pro2">, category<"adv">})) &&
        ((a.field<"category">() == category<"pro"> && a.field<"contrac">() != contrac<"auxil">) ||
         a.field<"category">() == category<"dem"> || a.field<"subcat">() == subcat<"so">)&&a.endsPhrase()) {
      if (a.is("it") && stemInList(p, b, lists::commonVerbs)) resumeAt(p, b);
      else if (beParticiple(p, b)) {
        if (a.field<"subcat">() == subcat<"so"> || b2.field<"subcat">() != subcat<"inf">) setStress(p, a, p.midStress);
      } else if (b.holdsAnyOf<"category">({category<"pro2">, category<"adv">})) {
        resumeAt(p, b);
        setStress(p, a, p.midStress);
      }
      return kProcSuccess;
    }
    if (beParticiple(p, b)) return kProcSuccess;
    if (b.is<"subcat", "be">() && (w.endsPhrase() || a.holdsAnyOf<"category">({category<"conj">, category<"prep">}) ||
                                   a.field<"subcat">() == subcat<"inf">)) {
      setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    if (b.holdsAnyOf<"category">({category<"verb">, category<"noun">}) || b.is<"subcat", "be">() ||
        b.holdsAnyOf<"subcat">({subcat<"obj">, subcat<"quantif">}) ||
        (b.field<"category">() == category<"dem"> && b.field<"number">() == number<"sg">))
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
    Word w = Word::current(p), b = Word::previous(p), b2 = Word::previous(p, 2), a = Word::next(p);
    if (!w.isAnyOf({"up", "down"})) return kProcFailure;
    const bool up = w.is("up");
    auto settle = [&](const ShortCell* level) {
      if (level) setStress(p, w, *level);
      return kProcSuccess;
    };
    if (b.inList(lists::upObjectWords)) {
      resumeAt(p, b);
      const bool particleVerb =
          (up && b.isAnyOf({"heat", "light", "power", "sign", "heats", "lights", "powers", "signs"})) || b.is("walk");
      const bool freeAfter = !a || !(a.field<"category">() == category<"conj"> ||
                                     a.field<"subcat">() == subcat<"lik"> || a.field<"category">() == category<"adv">);
      if (particleVerb && freeAfter)
        return settle(b.holdsAnyOf<"category">({category<"noun">, category<"adj">, category<"noun_adj">})
                          ? &p.stressFloor
                          : nullptr);
      return settle(&p.stressFloor);
    }
    if (!up && (a.field<"category">() == category<"det"> || a.field<"subcat">() == subcat<"poss"> ||
                a.field<"contrac">() == contrac<"contr">)&&!stemInList(p, b, lists::upVerbs))
      return settle(&p.stressFloor);
    if (!a.isAnyOf({"to", "on", "stairs"})) return settle(nullptr);
    if (!up && a.is("on")) return settle(nullptr);
    if (!b) return settle(&p.stressFloor);
    if (b.holdsAnyOf<"subcat">({subcat<"subj">, subcat<"obj">, subcat<"subj_obj">}) ||
        b.holdsAnyOf<"category">({category<"conj">, category<"not">}) || b.is<"subcat", "be">()) {
      resumeAt(p, b);
      return settle(nullptr);
    }
    if (b.is("check") && up && a.is("on")) return settle(nullptr);
    if (up && a.is("to")) {
      Word object = a.nextInPhrase();
      if (b.isAnyOf({"own", "face"}) ||
          (b.field<"category">() == category<"verb"> && object.field<"category">() == category<"pro"> &&
           object.field<"subcat">() == subcat<"obj"> && object.endsPhrase()))
        return settle(nullptr);
    }
    if (b.is("way") && b2.is("the")) {
      resumeAt(p, b2);
      return settle(nullptr);
    }
    if (stemInList(p, b, lists::upVerbs)) return settle(nullptr);
    return settle(&p.stressFloor);
  });
}

int classifyOut(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = Word::previous(p), a = Word::next(p), x = Word::next(p, 2);
    if (!w.is("out")) return kProcFailure;
    if (b.inList(lists::outObjectWords)) {
      setStress(p, w, p.weakStress);
      return kProcSuccess;
    }
    if (a.field<"subcat">() != subcat<"of">) return kProcSuccess;
    if (b.holdsAnyOf<"subcat">({subcat<"obj">, subcat<"subj_obj">, subcat<"refl">}) || b.is<"subcat", "be">() ||
        stemInList(p, b, lists::outVerbs))
      return kProcSuccess;
    if (b && b.stressLevel() <= 0 && x && x.stressLevel() <= 0 && x.endsPhrase()) return kProcSuccess;
    if (x.field<"category">() == category<"there">) return kProcSuccess;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

int classifyPrepositionBeforeWeak(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), a = Word::next(p);
    if (w.field<"category">() != category<"prep"> || !w.is<"subcat", "non">() ||
        a.field<"category">() != category<"prep"> || a.stressLevel() >= 0)
      return kProcFailure;
    if (!w.isAnyOf({"from", "for", "at", "with"}) && !a.is("about")) setStress(p, w, p.midStress);
    return kProcSuccess;
  });
}

int classifyAbout(RuleProgram& p, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = Word::previous(p), b2 = Word::previous(p, 2), b3 = Word::previous(p, 3),
         a = Word::next(p);
    if (!w.is("about")) return kProcFailure;
    if (endsClause(w, true) && !afterNounGroup(w)) {
      if (!a.is("whether") && !stemInList(p, b, lists::talkVerbs) &&
          !(b && b.stressLevel() >= 0 && b2.field<"subcat">() == subcat<"inf">))
        setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    if (b.is("all") && !(a && a.stressLevel() > 0)) {
      setStress(p, w, p.midStress);
      return kProcSuccess;
    }
    Word afterX = a.nextInPhrase();
    if (b3.field<"subcat">() == subcat<"modal"> && b3.field<"contrac">() == contrac<"negat"> &&
        b2.is<"subcat", "does">() && b2.is<"contrac", "no">() && b.field<"category">() == category<"pro2"> &&
        (a.field<"category">() == category<"dem"> || a.holdsAnyOf<"subcat">({subcat<"obj">, subcat<"subj_obj">})) &&
        !afterX.holdsAnyOf<"category">({category<"noun">, category<"undef">})) {
      resumeAt(p, b3);
      setStress(p, w, p.midStress);
    }
    return kProcSuccess;
  });
}

int classifyOn(RuleProgram& p, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = Word::previous(p), b2 = Word::previous(p, 2), a = Word::next(p);
    if (!w.is("on")) return kProcFailure;
    auto stressOn = [&] {
      setStress(p, w, p.midStress);
      return kProcSuccess;
    };
    if (b.is("going")) {
      if (endsSpan(p, w, spanEnd) || a.is("there")) return stressOn();
      if (!((a && a.stressLevel() >= 0) || a.field<"category">() == category<"det"> ||
            a.field<"subcat">() == subcat<"poss">))
        return stressOn();
    }
    if (b2.is("and") && b.is("so") && endsClause(w, false)) {
      resumeAt(p, b2);
      if (!a.isAnyOf({"just", "very"})) {
        setStress(p, b, p.midStress);
        setStress(p, w, p.stressFloor);
      }
      return kProcSuccess;
    }
    if (endsClause(w, true) && !afterNounGroup(w)) {
      if (a.is("whether") || !b || stemInList(p, b, lists::talkVerbs)) return kProcSuccess;
      auto verbOpensPhrase = [&] {
        if (!b.holdsAnyOf<"category">({category<"verb">, category<"undef">})) return false;
        Word x = b.previousInPhrase();
        if (x.field<"category">() == category<"noun"> || x.holdsAnyOf<"subcat">({subcat<"subj">, subcat<"subj_obj">}))
          x = x.previousInPhrase();
        if (x.field<"category">() == category<"det">) x = x.previousInPhrase();
        return !x;
      };
      if (verbOpensPhrase() || b.inList(lists::onVerbs)) return stressOn();
      const std::string verb = b.letters();
      if ((b.isAnyOf({"go", "goes", "going"}) || (verb.size() == 4 && verb.starts_with("go"))) &&
          (a.holdsAnyOf<"subcat">({subcat<"lik">, subcat<"so">}) || plainAdverb(a)))
        return stressOn();
      if (b.holdsAnyOf<"subcat">({subcat<"obj">, subcat<"subj_obj">}) && notNounOrAdjective(b2) &&
          (isPut(b2) || stemInList(p, b2, lists::onObjectVerbs))) {
        resumeAt(p, b);
        return stressOn();
      }
      if (b.is("back")) return stressOn();
      return kProcSuccess;
    }
    if (b2.is("from") && b.is("then")) return stressOn();
    return kProcSuccess;
  });
}

int classifyByPreposition(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = Word::previous(p), b2 = Word::previous(p, 2), a = Word::next(p);
    if (!w.is("by") || !b) return kProcFailure;
    const bool byVerb = (w.endsPhrase() || a.holdsAnyOf<"category">({category<"conj">}) || plainAdverb(a) ||
                         a.holdsAnyOf<"subcat">({subcat<"inf">, subcat<"lik">, subcat<"subj">})) &&
                        stemInList(p, b, lists::byVerbs);
    Word right = b.is("right") ? b : (b.is("on") && b2.is("right") ? b2 : Word{});
    const bool rightBy = right && !right.previousInPhrase().is<"subcat", "does">() &&
                         (w.endsPhrase() || a.holdsAnyOf<"category">({category<"conj">, category<"adv">}) ||
                          a.holdsAnyOf<"subcat">({subcat<"lik">, subcat<"obj">, subcat<"subj_obj">}));
    if (byVerb || rightBy) {
      setStress(p, w, p.midStress);
      if (b.is("close")) sayCloseAsAdjective(p, b);
    }
    return kProcSuccess;
  });
}

int classifyIn(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = Word::previous(p), b2 = Word::previous(p, 2), a = Word::next(p);
    if (!w.is("in")) return kProcFailure;
    auto stressIn = [&] {
      setStress(p, w, p.midStress);
      return kProcSuccess;
    };
    if (b.is("outside") && (w.endsPhrase() || a.field<"category">() == category<"conj">)) return stressIn();
    if (b2.is<"subcat", "hav">() && b && b.stressLevel() <= 0 && a.is("it") && a.endsPhrase()) {
      resumeAt(p, b2);
      return stressIn();
    }
    if (endsClause(w, false) && b) {
      if (notNounOrAdjective(b) && stemInList(p, b, lists::inVerbs)) return stressIn();
      if (b.holdsAnyOf<"subcat">({subcat<"obj">, subcat<"subj_obj">}) && notNounOrAdjective(b2) &&
          (stemInList(p, b2, lists::inObjectVerbs) || isPut(b2))) {
        resumeAt(p, b);
        return stressIn();
      }
      return kProcSuccess;
    }
    if ((w.startsPhrase() || (b.field<"category">() == category<"conj"> && b.startsPhrase())) &&
        a.field<"category">() == category<"verb"> && a.field<"subcat">() != subcat<"ing">)
      return stressIn();
    return kProcSuccess;
  });
}

int classifyWith(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = Word::previous(p), a = Word::next(p);
    if (!w.is("with")) return kProcFailure;
    if (b.is<"subcat", "be">() && b.field<"contrac">() != contrac<"auxil"> &&
        a.holdsAnyOf<"subcat">({subcat<"obj">, subcat<"subj_obj">}) && a.endsPhrase()) {
      resumeAt(p, b);
      setStress(p, w, p.midStress);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
