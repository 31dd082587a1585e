// Arithmetic words, reflexives, "only" before a number, and time adverbials ("today", "again", "one day").
#include "miravel/tts/program/wordclass/arithmetic_and_time_words.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/wordclass/coordinated_pairs.h"
#include "miravel/tts/runtime/primitives.h"
#include "spans_and_letters.h"

namespace miravel::tts {
namespace {

using namespace words;

// Wraps a word in marks for the procedure, which takes its place in the chart as mark cells. The
// level of the current word changes as well, not just that of x.
int auxiliaryBeforeTime(RuleProgram& p, MarkCell& spanStart, Word x) {
  MarkCell a = chart::markAt(p, x.start()), b = chart::markAt(p, x.end());
  return classifyAuxiliaryBeforeTime(p, spanStart, a, b);
}

void oneAsAdjective(RuleProgram& p, Word w) {
  MarkCell a = chart::markAt(p, w.start()), b = chart::markAt(p, w.end());
  classifyOneAsAdjective(p, a, b);
}

// True when the time expression closes its clause: nothing follows it in the phrase, or the next
// word has one of the given classes or subcategories.
bool followedByClauseWord(Word w, std::initializer_list<std::int32_t> categories,
                          std::initializer_list<std::int32_t> subcats) {
  Word a = w.nextInPhrase();
  return w.endsPhrase() || a.holdsAnyOf<"category">(categories) || a.holdsAnyOf<"subcat">(subcats);
}

}  // namespace

// The current word only triggers the rule; the levels that change belong to the operator words
// before it.
int classifyArithmeticWord(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    MarkCell ws = p.wordStartMark, we = p.wordEndMark;
    if (wordclass::testWordInput(p, ws, we) != kProcSuccess) return kProcFailure;
    Word b = Word::previous(p), b2 = Word::previous(p, 2);
    if (b.inList(lists::arithmeticOperators)) {
      setStress(p, b, p.stressFloor);
      // Words beginning with "min" or "negat" are stressed but not passed over, so their own visit
      // still follows.
      if (!b.beginsWith("min") && !b.beginsWith("negat")) resumeAt(p, b);
      return kProcSuccess;
    }
    if (!b.isAnyOf({"to", "from", "by", "into"})) return kProcFailure;
    // For "divided by" and the like, the stress goes to the participle two words back, and the
    // linking word keeps its level.
    if (b2.inList(lists::operatorParticiples)) {
      setStress(p, b2, p.stressFloor);
      resumeAt(p, b2);
      return kProcSuccess;
    }
    if (b2.is("up") && b.is("to")) {
      setStress(p, b2, p.stressFloor);
      Word b3 = Word::previous(p, 3);
      const std::string l = b3.letters();
      // The letters after the stem are checked to keep out other words: "adds" leaves "s" and
      // passes, while "addition" leaves "ition" and "totally" leaves "ly", and both fail.
      const bool addOrTotal =
          (l.starts_with("add") && !l.substr(3).starts_with("it") && !l.substr(3).starts_with("ly")) ||
          (l.starts_with("total") && !l.substr(5).starts_with("it") && !l.substr(5).starts_with("ly"));
      // After an indefinite article, as in "a total up to", the word is not the verb. It then gets
      // no stress here, and only "up" is raised.
      if (addOrTotal && b3.previousInPhrase().field<"subcat">() != subcat<"indef">) {
        setStress(p, b3, p.stressFloor);
        resumeAt(p, b3);
      } else {
        resumeAt(p, b);
      }
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

int classifyReflexiveContext(RuleProgram& p, MarkCell& word2Before, MarkCell& wordBefore, MarkCell&, MarkCell& word,
                             MarkCell&, MarkCell& wordAfterEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = wordFrom(p, word), b = wordFrom(p, wordBefore), b2 = wordFrom(p, word2Before);
    // The following word counts only if the caller has set the end mark; otherwise the tests on it
    // fail as if nothing followed.
    Word a = markNode(p, wordAfterEnd) ? w.nextInPhrase() : Word{};
    if (w.field<"subcat">() != subcat<"refl">) return kProcFailure;
    if (!b) return kProcSuccess;
    // Covers "in and of itself": a coordinating word, then "of" or "with", then the phrase-final
    // reflexive. All three keep their levels.
    if (b.isAnyOf({"of", "with"}) && b2.field<"subcat">() == subcat<"coord"> && w.endsPhrase()) {
      resumeAt(p, b2);
      return kProcSuccess;
    }
    auto weaken = [&] {
      setStress(p, w, p.weakStress);
      resumeAt(p, b);
      return kProcSuccess;
    };
    // Words in the noun-or-verb list count only when already classed as verbs; the reflexive verbs
    // count by stem alone.
    const bool reflexiveVerb = stemInList(p, b, lists::reflexiveVerbs) ||
                               (b.field<"category">() == category<"verb"> && stemInList(p, b, lists::nounVerbWords)) ||
                               b.is("to");
    // Before "and" the reflexive is part of a pair, as in "himself and others", so it is not
    // weakened here.
    if (reflexiveVerb && !a.is("and")) return weaken();
    // "by himself" and "he himself" keep the level of the reflexive. This must precede the next
    // test, or a following "to" or "in" would weaken it.
    if (b.isAnyOf({"for", "by"}) || b.holdsAnyOf<"category">({category<"pro">, category<"dem">, category<"pro2">}))
      return kProcSuccess;
    if (a.isAnyOf({"to", "in", "on", "for"}) || (a.is("out") && a.nextInPhrase().is("of"))) return weaken();
    return kProcSuccess;
  });
}

int classifyOnlyBeforeNumber(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), a = Word::next(p), a2 = Word::next(p, 2);
    // "the only two" is left alone; the rule is for "only three days", with a stressed number
    // before a noun or a word without a settled class.
    if (Word::previous(p).field<"subcat">() == subcat<"def">) return kProcFailure;
    if (w.field<"subcat">() != subcat<"only"> || a.field<"subcat">() != subcat<"num"> || a.stressLevel() <= 0 ||
        !a2.holdsAnyOf<"category">({category<"noun">, category<"undef">}))
      return kProcFailure;
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

int classifyTimeAdverbial(RuleProgram& p, MarkCell& spanStart) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), b = Word::previous(p), b2 = Word::previous(p, 2), b3 = Word::previous(p, 3),
         a = Word::next(p);
    // A word before the adverb is required, since the cases below all judge it by what precedes
    // it.
    if (w.inList(lists::timeAdverbs) && b &&
        followedByClauseWord(w, {category<"adv">, category<"prep">, category<"conj">},
                             {subcat<"that">, subcat<"ing">})) {
      // The class is set before the exceptions are tested, so it stays "adv" even when the
      // procedure then returns failure.
      w.set<"category", "adv">();
      if ((w.is("soon") && a.is("after")) || (b.is("pretty") && w.is("soon"))) return kProcFailure;
      if ((w.endsWith("today") || w.endsWith("yesterday")) && w.endsPhrase()) {
        if (b.isAnyOf({"since", "only", "so", "as", "ago"}) || b.is<"subcat", "be">() ||
            (b.field<"category">() == category<"verb_adj"> && b.field<"subcat">() == subcat<"ed">) ||
            b.holdsAnyOf<"category">({category<"not">, category<"prep">, category<"conj">}))
          return kProcFailure;
        setStress(p, w, p.stressFloor);
        return kProcSuccess;
      }
      if (w.is("sometime") || (b2.is("at") && b.is("all"))) {
        auxiliaryBeforeTime(p, spanStart, b);
        resumeAt(p, b);
        return kProcSuccess;
      }
      if (b.inList(lists::adverbialComplements)) return kProcFailure;
      // After a strongly stressed noun, adjective or adverb not in "ly", the time adverb drops to
      // stressFloor. A noun is not passed over and still gets its own visit; the other classes
      // are.
      if (b.stressLevel() >= 3 && (b.holdsAnyOf<"category">({category<"noun">, category<"adj">}) ||
                                   (b.field<"category">() == category<"adv"> && b.field<"subcat">() != subcat<"ly">))) {
        setStress(p, w, p.stressFloor);
        if (b.field<"category">() != category<"noun">) resumeAt(p, b);
        return kProcSuccess;
      }
      return kProcFailure;
    }
    if (w.is("again")) {
      if (b.inList(lists::repeatVerbs)) return kProcSuccess;
      // In "again and again" the first "again" is passed over together with "and", so both keep
      // their levels.
      if (b2.is("again") && b.is("and")) {
        resumeAt(p, b2);
        return kProcSuccess;
      }
      if (w.startsPhrase() || b.field<"subcat">() == subcat<"tim"> || b.field<"category">() == category<"conj">)
        return kProcSuccess;
      if (b3.field<"subcat">() == subcat<"modal"> && b2.is<"subcat", "be">() && b.is("there")) return kProcSuccess;
      if (w.endsPhrase() && b.stressLevel() <= 0) {
        resumeAt(p, b);
        return kProcSuccess;
      }
      // The other cases end here: "again" itself gets stressFloor inside the call, and an
      // auxiliary before it may be raised.
      auxiliaryBeforeTime(p, spanStart, b);
      return kProcSuccess;
    }
    if (w.isAnyOf({"day", "days"}) && (b.holdsAnyOf<"subcat">({subcat<"some">, subcat<"one">}) ||
                                       (b.field<"category">() == category<"dem"> && b.is<"subcat", "non">()))) {
      w.set<"category", "noun">();
      // Called for "some" and "this" too. It does nothing unless the word has the subcategory
      // "one", so its result can be ignored.
      oneAsAdjective(p, b);
      if (b.is("this")) {
        resumeAt(p, b);
        return kProcSuccess;
      }
      // In "in one day" or "spent one day" the phrase is a measure of time and not an adverbial,
      // so "day" is not lowered here.
      if (b.is("one") &&
          (b2.field<"category">() == category<"prep"> || b2.isAnyOf({"spend", "spends", "spending", "spent"}))) {
        resumeAt(p, b2);
        return kProcSuccess;
      }
      // An adverbial such as "he left one day" needs a word before it that is no preposition, and
      // a clause end after it. "day" then gets stressFloor through the call.
      if (b2 && b2.field<"category">() != category<"prep"> &&
          followedByClauseWord(w, {category<"adv">, category<"conj">, category<"prep">, category<"wh">},
                               {subcat<"that">, subcat<"ing">})) {
        resumeAt(p, b2);
        auxiliaryBeforeTime(p, spanStart, b2);
        if (b.field<"category">() != category<"dem">) setStress(p, b, p.stressFloor);
        if (!b2.holdsAnyOf<"category">({category<"there">, category<"undef">})) resumeAt(p, b2);
        return kProcSuccess;
      }
      setStress(p, w, p.stressFloor);
      resumeAt(p, b);
      // "in those days" puts the stress on the demonstrative: "days" has just received
      // stressFloor, "those" gets midStress, and the walk passes over "in" too.
      if (b.beginsWith("th") && b2.isAnyOf({"in", "for"})) {
        setStress(p, b, p.midStress);
        resumeAt(p, b2);
      } else if (b.startsPhrase() || b2.field<"category">() == category<"conj"> ||
                 b2.holdsAnyOf<"subcat">({subcat<"tim">, subcat<"that">})) {
        setStress(p, b, p.midStress);
      }
      return kProcSuccess;
    }
    return kProcFailure;
  });
}

// The current word is the time expression and x the word before it. The current word gets
// stressFloor whatever x turns out to be, and the procedure always succeeds.
int classifyAuxiliaryBeforeTime(RuleProgram& p, MarkCell& spanStart, MarkCell& x, MarkCell& xEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = Word::current(p), xw = wordFrom(p, x);
    setStress(p, w, p.stressFloor);
    // A form of "be" counts only after a wh word or a subject pronoun, and not when negated: "he
    // is" qualifies, "he isn't" does not.
    auto beAuxAfterSubject = [&](Word v) {
      return v.field<"category">() == category<"aux"> && v.is<"subcat", "be">() &&
             v.field<"contrac">() != contrac<"negat"> &&
             (v.previousInPhrase().field<"category">() == category<"wh"> ||
              v.previousInPhrase().holdsAnyOf<"subcat">({subcat<"subj">, subcat<"subj_obj">}));
    };
    if ((xw.is<"subcat", "does">() && xw.field<"category">() == category<"aux"> &&
         xw.field<"contrac">() != contrac<"negat">) ||
        beAuxAfterSubject(xw))
      setStress(p, xw, p.midStress);
    else if (xw.field<"category">() == category<"pro"> && beAuxAfterSubject(xw.previousInPhrase()))
      setStress(p, xw.previousInPhrase(), p.midStress);
    // A preposition at exactly reducedStress is judged again now that a time word follows. The
    // next-word marks are first moved to the word after x, and they are not put back afterwards.
    if (xw.field<"category">() == category<"prep"> && xw.stressLevel() == p.reducedStress.value) {
      markWord(p, p.nextWordStartMark, p.nextWordEndMark, xw.nextInPhrase());
      MarkCell xs = x, xe = xEnd, end = xEnd;
      classifyWeakPreposition(p, spanStart, end, xs, xe);
    }
    Word a = xw.nextInPhrase();
    if (a.field<"subcat">() == subcat<"one">) {
      markWord(p, p.nextWordStartMark, p.nextWordEndMark, a);
      oneAsAdjective(p, a);
    }
    return kProcSuccess;
  });
}

int classifyOneAsAdjective(RuleProgram& p, MarkCell& start, MarkCell&) {
  return runProcedure(p, [&](RuleFrame&) {
    Word w = wordFrom(p, start);
    // The test lets callers pass in a word without checking it first; other words are left
    // untouched and give failure.
    if (w.field<"subcat">() != subcat<"one">) return kProcFailure;
    w.set<"category", "adj">();
    setStress(p, w, p.stressFloor);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
