// The resolution of unclassified and ambiguous word classes in the context passes: the dispatch by class
// and one resolver per ambiguous class.
#include "miravel/tts/program/wordclass/class_resolution.h"

#include "classed_words.h"
#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/wordclass/class_context_tests.h"
#include "miravel/tts/program/wordclass/homograph_tests.h"
#include "miravel/tts/program/wordclass/shared_word_tests.h"
#include "miravel/tts/program/wordclass/verb_context_test.h"
#include "miravel/tts/runtime/primitives.h"
#include "stems.h"

namespace miravel::tts {
namespace {

// Settles the category of a word that is still open, over repeated analysis passes.
// resolveAmbiguousWordClass points the program's word marks at the word and dispatches on its
// category; the resolvers find the word through Word::current, so the marks must be set first. An
// undef word runs through a chain of context tests, which may narrow it to a two-way class and
// hand it to the resolver that also serves words already in that class. A resolver without
// evidence can leave the class open for a later pass, and several weaker guesses wait for
// lastPass.
bool lastPass(const RuleProgram& p) { return p.analysisPass.value == p.analysisPassCount.value; }
bool holds(int result) { return result == kProcSuccess; }

bool degreeWordBefore(RuleProgram& p, const MarkCell& at) {
  MarkCell m = at;
  return holds(testDegreeWordBefore(p, m));
}

template <names::Name V>
void setCategory(RuleProgram& p) {
  Word::current(p).set<"category", V>();
}

void setNumber(RuleProgram& p) {
  MarkCell a = p.wordStartMark, b = p.wordEndMark;
  setWordNumber(p, a, b);
}

void setNounReading(RuleProgram& p) {
  setCategory<"noun">(p);
  setNumber(p);
}

// The chosen reading of a resolver (the program constants 1 to 3).
enum class Reading { none = 0, noun = 1, verb = 2, adjective = 3 };

// Over the sentence from the word leftwards and rightwards, within the phrase: a word that is a verb, is
// still unclassified or is a form of "be" or "have" is another verb candidate. A scan that meets a
// phrase boundary before the sentence's edge does not reach it, and the word cannot be the verb.
bool onlyVerbCandidate(RuleProgram& p, const Word& w) {
  auto candidate = [](const Word& x) { return x.is<"category", "verb", "undef">() || x.is<"subcat", "be", "hav">(); };
  SyncNode* sentenceStart = markNode(p, p.sentenceStartMark);
  SyncNode* sentenceEnd = markNode(p, p.sentenceEndMark);
  Word at = w;
  if (at.previousInPhrase().is("co"))  // "co-operate": the scan may begin before the "co"
    at = at.previousInPhrase();
  // One undef word elsewhere in the sentence is enough to answer false, so two words that both
  // stay undef on the last pass block each other and neither becomes the verb here.
  while (!chart::noTokenStartsOnChainBetween(at.start(), sentenceStart, kStreamInp)) {
    at = at.previousInPhrase();
    if (!at || candidate(at)) return false;
  }
  for (at = w; !chart::noTokenStartsOnChainBetween(at.end(), sentenceEnd, kStreamInp);) {
    at = at.nextInPhrase();
    if (!at || candidate(at)) return false;
  }
  return true;
}

}  // namespace

// Returns success whatever the resolvers answered, so a caller must read the category to learn
// whether the word was settled.
int resolveAmbiguousWordClass(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    selectStreams(p, pool::streams("inton_phr"));
    assignMark(p, p.wordStartMark, wordStart);
    assignMark(p, p.wordEndMark, wordEnd);
    const Word w = Word::current(p);
    if (w.is<"category", "undef">()) {
      // The first test that holds wins, so the order is a ranking: noun evidence beats verb
      // evidence, and adjective evidence is asked for only when both fail.
      if (holds(testNounContext(p))) {
        setNounReading(p);
      } else if (holds(resolveWordClassByContext(p))) {
        setCategory<"verb">(p);
      } else if (holds(testAdjectiveContext(p))) {
        setCategory<"adj">(p);
      } else if (holds(testVerbContext(p))) {
        // The provisional class is stored before its resolver runs. If the resolver fails,
        // noun_adj remains, and a later call for this word enters at the noun_adj branch instead
        // of repeating the chain.
        setCategory<"noun_adj">(p);
        resolveNounAdjReading(p);
      } else if (holds(testThoseContext(p))) {
        setCategory<"verb_adj">(p);
        resolveVerbAdjReading(p);
      } else if (holds(testDeterminerAfter(p))) {
        setCategory<"noun_verb">(p);
        resolveNounVerbReading(p);
      } else if (!holds(resolveLateNoun(p))) {
        // The last resort, when no context test held and resolveLateNoun refused. Before the last
        // pass setVerbReading fails, so the word stays undef for the next one.
        MarkCell a = p.wordStartMark, b = p.wordEndMark;
        setVerbReading(p, a, b);
      }
    } else if (w.is<"category", "disambigDict">()) {
      MarkCell a = p.wordStartMark, b = p.wordEndMark;
      exceptions::ambiguousWordRuleSet(p, a, b);
    } else if (w.is<"category", "noun_adj">()) {
      resolveNounAdjReading(p);
    } else if (w.is<"category", "verb_adj">()) {
      resolveVerbAdjReading(p);
    } else if (w.is<"category", "adj_adv">()) {
      resolveAdjAdvReading(p);
    } else if (w.is<"category", "noun_verb">()) {
      resolveNounVerbReading(p);
    }
    // With no pass left, a word that still reads undef here trades the number pl for nonapp; other
    // numbers are kept.
    if (lastPass(p) && w.is<"category", "undef">() && w.is<"number", "pl">())
      Word::current(p).set<"number", "nonapp">();
    return kProcSuccess;
  });
}

int resolveLateNoun(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    // Both guesses below read the neighbours' categories, so they wait for pass 2, when a first
    // pass has had the chance to settle those.
    if (p.analysisPass.value < 2) return kProcFailure;
    const Word w = Word::current(p);
    const Word before = w.previous(), after = w.next();
    if (degreeWordBefore(p, p.wordStartMark) && !after.is<"category", "noun", "adj", "quant", "conj">()) {
      setNounReading(p);
      return kProcSuccess;
    }
    if (before.is<"category", "verb">() && !w.is<"subcat", "ed">() && !after.is<"category", "undef", "noun", "adj">() &&
        !after.is<"subcat", "coord">()) {
      MarkCell a = before.startMark(), b = before.endMark();
      if (!holds(testBeParticiple(p, a, b))) {
        setNounReading(p);
        return kProcSuccess;
      }
    }
    return kProcFailure;
  });
}

int setVerbReading(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w(p, wordStart, wordEnd);
    if (degreeWordBefore(p, wordStart)) {
      const Word before = w.previous();
      // Behind a degree word the verb reading goes on only if the word before is adj and the one
      // before that is quantif.
      if (!before.is<"category", "adj">() || !before.previous().is<"subcat", "quantif">()) return kProcFailure;
    }
    if (!lastPass(p) || !onlyVerbCandidate(p, w)) return kProcFailure;
    Word(p, wordStart, wordEnd).set<"category", "verb">();
    setVerbNumber(p, wordStart, wordEnd);
    return kProcSuccess;
  });
}

// Success does not prove a choice: a number word with no noun after it returns success before the
// last pass with noun_adj unchanged.
int resolveNounAdjReading(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p);
    const Word after = w.next();
    auto reading = [&](Reading r) {
      if (r == Reading::noun) setCategory<"noun">(p);
      else setCategory<"adj">(p);
      return kProcSuccess;
    };
    if (holds(testNounContext(p))) {
      setNounReading(p);
      return kProcSuccess;
    }
    if (holds(testAdjectiveContext(p))) return reading(Reading::adjective);
    if (holds(testDeterminerAfter(p))) return reading(Reading::noun);
    if ((after.is<"category", "adj">() || (after.is<"category", "verb_adj">() && after.is<"subcat", "ed">())) &&
        after.next().is<"category", "prep">())
      return reading(Reading::noun);
    if (lastPass(p) && w.is<"subcat", "proper">()) return reading(Reading::noun);
    // Words other than num and one stop here with their class still open; the scan below is for
    // numbers only.
    if (!w.is<"subcat", "num", "one">()) return kProcFailure;
    if (w.letters().ends_with("s")) return reading(Reading::noun);
    // "two big dogs": over the adjectives, numbers and "point" that follow, a noun.
    Word right = after;
    // An adverb is stepped over only when an adj follows it. In "one very big dog" the scan goes
    // from "very" (adv before adj) to "big" (adj) to "dog" (noun), and the number becomes an
    // adjective.
    for (;;) {
      if (right.is<"category", "adj", "other">() || right.is<"subcat", "num", "one">() || right.is("point"))
        right = right.next();
      else if (right.is<"category", "adv">() && right.next().is<"category", "adj">()) right = right.next();
      else break;
    }
    if (right.is<"category", "noun">()) return reading(Reading::adjective);
    if (lastPass(p) && w.is<"category", "noun_adj">()) setCategory<"noun">(p);
    return kProcSuccess;
  });
}

int resolveVerbAdjReading(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p);
    const Word before = w.previous(), after = w.next();
    Reading r = Reading::none;
    // Each rule runs only if those before it failed. The rule for "by" after a noun must precede
    // the general preposition rule, which leaves out "to", "by" and "in", so these three do not
    // argue for a verb there.
    if (holds(resolveWordClassByContext(p)) || holds(testDeterminerAfter(p))) r = Reading::verb;
    else if (holds(testAdjectiveContext(p)) || holds(testVerbContext(p))) r = Reading::adjective;
    else if (after.is<"category", "prep">() && after.is("by") && before.is<"category", "noun", "undef", "noun_adj">())
      r = Reading::adjective;
    else if (!w.is<"subcat", "ing">() && w.startsPhrase() && after.is<"category", "prep", "comp", "noun", "det">())
      r = Reading::adjective;
    else if (after.is<"category", "adv">() ||
             (after.is<"category", "prep">() && !after.is("to") && !after.is("by") && !after.is("in")))
      r = Reading::verb;
    else if (lastPass(p) && before.is<"category", "noun_adj">()) r = Reading::adjective;
    if (r == Reading::none) return kProcFailure;
    if (r == Reading::adjective) {
      setCategory<"adj">(p);
    } else {
      setCategory<"verb">(p);
      if (!before.is<"subcat", "inf">())  // after "to" the verb takes no number
        Word::current(p).set<"number", "ambig">();
    }
    return kProcSuccess;
  });
}

// Decides in every call: without evidence for an adjective the word becomes an adverb, so the
// class does not stay open for a later pass.
int resolveAdjAdvReading(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word before = Word::current(p).previous();
    // Looks past one adverb, not more: in "a very fast", with "very" as adv, nominal is "a", and a
    // det that is not foreign gives adj.
    const Word nominal = before.is<"category", "adv">() ? before.previous() : before;
    if (holds(testAdjectiveContext(p)) || holds(testVerbContext(p)) ||
        (nominal.is<"category", "det">() && !nominal.is<"subcat", "foreign">()) || nominal.is<"subcat", "poss">() ||
        nominal.is<"category", "quant">())
      setCategory<"adj">(p);
    else setCategory<"adv">(p);
    return kProcSuccess;
  });
}

int resolveNounVerbReading(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w = Word::current(p);
    const Word before = w.previous(), after = w.next();
    Reading r = Reading::none;
    // testVerbContext holding speaks for the noun here, as it speaks for the adjective in
    // resolveVerbAdjReading. With a det following, the s morph decides agreement: a pl noun needs
    // a word without it, a sg noun a word with it. A noun of number ambig meets both rules, so
    // "sheep chase the" and "sheep chases the" both give a verb.
    if (holds(testNounContext(p))) r = Reading::noun;
    else if (holds(resolveWordClassByContext(p))) r = Reading::verb;
    else if (holds(testVerbContext(p))) r = Reading::noun;
    else if (before.is<"category", "noun">() && before.is<"number", "pl", "ambig">() && after.is<"category", "det">() &&
             !words::endsInSMorph(p, w))
      r = Reading::verb;  // "dogs chase the ..."
    else if (before.is<"category", "noun">() && before.is<"number", "sg", "ambig">() && after.is<"category", "det">() &&
             words::endsInSMorph(p, w))
      r = Reading::verb;  // "the dog chases the ..."
    else if (after.is<"category", "verb", "aux">()) r = Reading::noun;
    else if (lastPass(p) && before.is<"category", "noun_adj">()) r = Reading::noun;
    if (r == Reading::none) return kProcFailure;
    if (r == Reading::noun) {
      setCategory<"noun">(p);
      // The ed mark goes with the rejected verb reading; left on a noun, it would still match
      // later tests of subcat ed.
      if (w.is<"subcat", "ed">()) Word::current(p).set<"subcat", "non">();
      setNumber(p);
    } else {
      setCategory<"verb">(p);
      MarkCell a = p.wordStartMark, b = p.wordEndMark;
      setVerbNumber(p, a, b);
    }
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
