// Fixed expressions around a stressed word; each body settles the words of its expression.
#include "miravel/tts/program/wordclass/fixed_expressions.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/runtime/primitives.h"
#include "spans_and_letters.h"

namespace miravel::tts {
namespace {

using namespace words;

// The word opens its phrase, or only a conjunction or preposition stands before it there.
bool opensPhrase(Word w) {
  // The lone word before must itself begin the phrase: "and this" passes for "this", but "and for
  // this" does not, since "for" is not first.
  Word b = w.previousInPhrase();
  return w.startsPhrase() || (b.holdsAnyOf<"category">({category<"conj">, category<"prep">}) && b.startsPhrase());
}

// The end of the phrase counts as a match too, so callers need not test for a missing next word.
bool followedBy(Word w, std::initializer_list<std::int32_t> categories) {
  return w.endsPhrase() || w.nextInPhrase().holdsAnyOf<"category">(categories);
}

}  // namespace

// Lowers "either" or "neither" when an "or" or "nor" comes later in the phrase. The search starts
// two words on, so at least one word lies between, as in "either you or them". Without a match the
// stress stays, yet the procedure still succeeds, because the word itself has been recognised.
int classifyEitherOr(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p);
    if (!w.isAnyOf({"either", "neither"})) return kProcFailure;
    for (Word x = nextInPhrase(w, 2); x; x = x.nextInPhrase())
      if (x.isAnyOf({"or", "nor"})) {
        setStress(p, w, p.stressFloor);
        break;
      }
    return kProcSuccess;
  });
}

int classifySoForth(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), so = Word::previous(p), andWord = Word::previous(p, 2);
    // "so" is recognised by its subcat, the other two words by spelling. What follows must close
    // the expression: the phrase end, a conjunction, an adverb or a "lik" word.
    if (so.field<"subcat">() != subcat<"so"> || !andWord.is("and") || !w.is("forth") ||
        !(followedBy(w, {category<"conj">, category<"adv">}) || w.nextInPhrase().field<"subcat">() == subcat<"lik">))
      return kProcFailure;
    resumeAt(p, andWord);
    setStress(p, so, p.midStress);
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

// Settles "thing" and "things" from the words to their left. The longest pattern, such as "this
// kind of thing", is tried first, since the shorter tests further down would match parts of it.
// Where a pattern starts at an earlier word, that word is handed to resumeAt.
int classifyThingWord(RuleProgram& p, MarkCell& spanEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = Word::previous(p), b2 = Word::previous(p, 2), b3 = Word::previous(p, 3);
    auto determiner = [&](Word x) {
      return x.field<"subcat">() == subcat<"def"> || x.field<"category">() == category<"dem">;
    };
    // Read from right to left: in "this kind of thing", b is "of", b2 is looked up in kindWords,
    // and b3 must be a definite or demonstrative word.
    if (w.isAnyOf({"thing", "things"}) && b.is("of") && b2.inList(lists::kindWords) && determiner(b3)) {
      resumeAt(p, b3);
      setStress(p, b2, p.stressFloor);
      setStress(p, w, p.stressFloor);
      w.set<"annot", "str">();
      // A demonstrative is raised to midStress when it opens the phrase, as "this" can; a definite
      // word such as "the" is left as it is.
      if (b3.field<"category">() == category<"dem"> && opensPhrase(b3)) setStress(p, b3, p.midStress);
      return kProcSuccess;
    }
    if (w.is("things")) {
      if (w.startsPhrase()) return kProcFailure;
      // The category is set before the context tests, so "things" becomes a noun even where its
      // stress is then kept.
      w.set<"category", "noun">();
      const bool last = endsSpan(p, w, spanEnd);
      // In these contexts "things" keeps its stress, as in "all things" or "living things". The
      // forms with "be" and with "one of these" count just at the end of the span.
      if ((b.is<"subcat", "be">() && last) || b.isAnyOf({"all", "living"}) ||
          b.field<"category">() == category<"adj"> || b.holdsAnyOf<"subcat">({subcat<"poss">, subcat<"num">}) ||
          (b.field<"category">() == category<"dem"> && b2.is("of") && b3.is("one") && last))
        return kProcSuccess;
      setStress(p, w, p.stressFloor);
      Word bb = b.previousInPhrase();
      // When "things" does not end the span and "some" opens the phrase or follows a conjunction,
      // a "wh" word or "that", the weight moves to "some": "things" has just gone to the floor and
      // "some" gets midStress.
      if (b.is("some") && !last &&
          (b.startsPhrase() || bb.field<"category">() == category<"conj"> || bb.field<"category">() == category<"wh"> ||
           bb.field<"subcat">() == subcat<"that">)) {
        resumeAt(p, b);
        setStress(p, b, p.midStress);
      }
      return kProcSuccess;
    }
    if (!w.is("thing")) return kProcFailure;
    if (determiner(b) && endsSpan(p, w, spanEnd)) {
      setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    // One word stands between the definite word and "thing". An entry of oddAdjectives leaves the
    // stress of "thing" alone.
    if (b2.field<"subcat">() == subcat<"def">) {
      resumeAt(p, b2);
      if (b.inList(lists::oddAdjectives)) return kProcSuccess;
      MarkCell xs = chart::markAt(p, b.start()), xe = chart::markAt(p, b.end());
      Word a = w.nextInPhrase();
      const bool verbFollows = (a.is<"subcat", "be">() || a.is<"subcat", "does">() ||
                                a.field<"subcat">() == subcat<"modal">)&&a.field<"contrac">() != contrac<"auxil">;
      // "thing" keeps its stress just when testLetterMorph succeeds on the middle word and no
      // uncontracted "be", "does" or modal follows; failing either, it drops to the floor.
      if (wordclass::testLetterMorph(p, xs, xe) != kProcSuccess || verbFollows) setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    // "kind of thing" arrives here when the fuller pattern above did not take it, for instance
    // with no determiner in front. The resume word is the first of the expression: "such", "kind"
    // or "other".
    const bool expression = (b2.is("such") && b.is("a")) || (b2.isAnyOf({"kind", "sort", "type"}) && b.is("of"));
    if (expression || b.is("other")) {
      resumeAt(p, expression ? b2 : b);
      setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

// Handles "a friend of mine": the word before "of" must exist and have a stress level of at least
// 3, and then the possessive pronoun drops to the floor.
int classifyOfPossessive(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p);
    if (Word::previous(p).field<"subcat">() != subcat<"of"> || !Word::previous(p, 2) ||
        Word::previous(p, 2).stressLevel() < 3 || w.field<"category">() != category<"pro"> ||
        w.field<"subcat">() != subcat<"nomposs">)
      return kProcFailure;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

// Lowers a title or modifier before a name, so that the name carries the stress. Both words must
// be capitalised, which keeps ordinary uses of the same words out.
int classifyNameModifier(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), a = Word::next(p);
    if (!a || (w.isAnyOf({"north", "south"}) && a.inList(lists::placeWords))) return kProcFailure;
    if (!(w.inList(lists::titles) || w.inList(lists::nameModifiers)) || !w.capitalised() || !a.capitalised())
      return kProcFailure;
    // These words are also common outside names, so they need an entry of titles after them, as a
    // phrase like "Vice President" would have.
    if (w.isAnyOf({"first", "second", "prime", "vice"}) && !a.inList(lists::titles)) return kProcFailure;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

int classifyMatter(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = Word::previous(p), b2 = Word::previous(p, 2), a = Word::next(p);
    const bool haveAux = b2.is<"subcat", "hav">() && b2.field<"category">() == category<"aux"> &&
                         b2.field<"contrac">() != contrac<"negat">;
    // The word before the determiner decides. In "for that matter" it is a preposition, so
    // "matter" becomes a noun on the floor and "that" gets midStress. In "what is the matter" it
    // is a form of "be", so this case does not apply and the stress is kept.
    if (w.isAnyOf({"matter", "matters"}) &&
        (b.field<"subcat">() == subcat<"def"> || b.field<"category">() == category<"dem">)&&b2 &&
        ((b2.stressLevel() >= 0 && !b2.is<"subcat", "be">()) || haveAux ||
         b2.field<"category">() == category<"prep">)) {
      resumeAt(p, b);
      if (b2.is("for") && b.is("that")) setStress(p, b, p.midStress);
      w.set<"category", "noun">();
      setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    // Separates the noun in "makes matters worse" from the verb: a verb stands before it, and an
    // adjective, adverb, verb or preposition follows.
    if (w.is("matters") && b.field<"category">() == category<"verb"> &&
        (a.holdsAnyOf<"category">({category<"verb">, category<"adv">, category<"adj">}) ||
         (a.field<"category">() == category<"prep"> && a.field<"subcat">() != subcat<"foreign">))) {
      w.set<"category", "noun">();
      setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

// Finds an indefinite word followed by a time span of one or two words, as in "a while" or "a long
// time". From then on, first is the first word of the span and indefinite the word before it. The
// special cases for "little" and "while" adjust stress; other spans just resume at the indefinite
// word.
int classifyTimeSpan(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = Word::previous(p), b2 = Word::previous(p, 2);
    Word indefinite, first = w;
    if (b.field<"subcat">() == subcat<"indef"> && w.inList(lists::timeSpanWords)) {
      indefinite = b;
    } else if (b2.field<"subcat">() == subcat<"indef"> && b &&
               Word(p, chart::markAt(p, b.start()), chart::markAt(p, w.end())).inList(lists::timeSpanWords)) {
      indefinite = b2;
      first = b;
    } else {
      return kProcFailure;
    }
    Word a = w.nextInPhrase();
    const bool closes = followedBy(w, {category<"conj">, category<"adv">, category<"prep">});
    // "a little" standing alone drops to the floor, but "a little of" does not, as "of" ties it to
    // what comes next.
    if (first == w && w.is("little") &&
        (w.endsPhrase() || a.holdsAnyOf<"category">({category<"conj">, category<"adv">}) ||
         (a.field<"category">() == category<"prep"> && !a.is("of")))) {
      setStress(p, w, p.stressFloor);
      resumeAt(p, indefinite);
      return kProcSuccess;
    }
    if (first != w && first.isAnyOf({"short", "little"}) && w.is("while")) {
      resumeAt(p, indefinite);
      // In "a short while" before a pause or a new part, "while" is lowered. With a postposition
      // after it, as in "a little while ago", the adjective is lowered instead.
      if (closes) setStress(p, w, p.stressFloor);
      else if (a.field<"category">() == category<"postpos">) setStress(p, first, p.stressFloor);
      return kProcSuccess;
    }
    Word forWord = indefinite.previousInPhrase();
    // "for a while" takes in the preposition, so the resume word is "for" and not "a".
    if (first == w && w.is("while") && forWord.is("for") && closes) {
      resumeAt(p, forWord);
      setStress(p, w, p.stressFloor);
      return kProcSuccess;
    }
    resumeAt(p, indefinite);
    return kProcSuccess;
  });
}

// Lowers "good", "well" or "right" after a negated perception verb, so that the stress stays on
// the verb, as in "doesn't look good". One word may stand between, as "too" in "doesn't look too
// good", and it is lowered as well. The negation must come directly before the verb.
int classifyAfterPerceptionVerb(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = Word::previous(p), b2 = Word::previous(p, 2);
    if (!w.isAnyOf({"good", "well", "right"})) return kProcFailure;
    Word verb, between;
    if (b.inList(lists::perceptionVerbs)) {
      verb = b;
    } else if ((b.holdsAnyOf<"category">({category<"adv">, category<"dem">}) ||
                b.holdsAnyOf<"subcat">({subcat<"so">, subcat<"too">})) &&
               b2.inList(lists::perceptionVerbs)) {
      verb = b2;
      between = b;
    }
    Word negation = verb.previousInPhrase();
    if (!verb || !(negation.field<"contrac">() == contrac<"negat"> || negation.field<"category">() == category<"not">))
      return kProcFailure;
    resumeAt(p, verb);
    setStress(p, w, p.stressFloor);
    setStress(p, between, p.stressFloor);
    return kProcSuccess;
  });
}

// Lowers "way" in "this way" or "that way" at the end of a phrase and picks the word that stands
// out instead. After forms of "be" it is the word before the demonstrative; after an entry of
// motionAndBeWords it is the demonstrative itself.
int classifyThisWay(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), dem = Word::previous(p), v = Word::previous(p, 2);
    const bool beForm = v.holdsAnyOf<"category">({category<"aux">, category<"pro">}) && v.is<"subcat", "be">();
    if (!w.is("way") || !dem.isAnyOf({"this", "that"}) || !w.endsPhrase() ||
        !(beForm || v.holdsAnyOf<"category">({category<"verb">, category<"undef">})))
      return kProcFailure;
    resumeAt(p, v);
    MarkCell vs = chart::markAt(p, v.start()), ve = chart::markAt(p, v.end());
    if (v.beginsWith("be") || v.beginsWith("am") || wordclass::testBeParticiple(p, vs, ve) == kProcSuccess ||
        (v.field<"subcat">() == subcat<"ed"> && v.previousInPhrase().is<"subcat", "be">())) {
      setStress(p, v, p.midStress);
    } else if (v.inList(lists::motionAndBeWords)) {
      setStress(p, dem, p.midStress);
      // A word at level 0 or below is left alone, so the floor replaces positive levels only.
      if (v.stressLevel() > 0) setStress(p, v, p.stressFloor);
    } else {
      return kProcFailure;
    }
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

// Lowers "least" in a phrase-final "at least". If an object pronoun, a "subj_obj" word or a "one"
// word comes before, it gets midStress: in "him at least" the weight falls on "him".
int classifyAtLeast(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), at = Word::previous(p), b = Word::previous(p, 2);
    if (!at.is("at") || !w.is("least") || !w.endsPhrase()) return kProcFailure;
    resumeAt(p, at);
    setStress(p, w, p.stressFloor);
    if ((b.field<"category">() == category<"pro"> && b.field<"subcat">() == subcat<"obj">) ||
        b.holdsAnyOf<"subcat">({subcat<"subj_obj">, subcat<"one">}))
      setStress(p, b, p.midStress);
    return kProcSuccess;
  });
}

// Lowers both words of "each other", with "other" known by its category and "each" by its
// spelling. Resuming at "each" takes the pair as a whole.
int classifyEachOther(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), each = Word::previous(p);
    if (!each.is("each") || w.field<"category">() != category<"other">) return kProcFailure;
    resumeAt(p, each);
    setStress(p, each, p.stressFloor);
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
