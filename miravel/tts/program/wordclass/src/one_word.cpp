// The word "one": numeral, pronoun, adjective or possessive, and its stress, from its neighbours.
#include "miravel/tts/program/wordclass/one_word.h"

#include <string>
#include <string_view>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/wordclass/class_resolution.h"
#include "miravel/tts/program/wordclass/dictionary_lookups.h"
#include "phrase_spans.h"
#include "stems.h"

namespace miravel::tts {
namespace {

using words::beginsWithAnyOf;
using words::lastPass;

// The marks are copied into locals because testWordInput takes them by non-const reference. An
// absent neighbour gives false without running the test, so callers can pass a neighbour
// unchecked.
bool wordInput(RuleProgram& p, const Word& w) {
  MarkCell a = w.startMark(), b = w.endMark();
  return w && testWordInput(p, a, b) == kProcSuccess;
}

bool fraction(RuleProgram& p, const Word& w) {
  MarkCell a = w.startMark(), b = w.endMark();
  return w && testFractionWord(p, a, b) == kProcSuccess;
}

// "total" or "sum" not read on as "totality", "totally", "summit" and the like.
bool totalOrSum(const Word& w) {
  // The stem must begin the word, and what follows it decides: "sums" leaves "s" and counts, while
  // "summit" leaves "mit" and "totally" leaves "ly", which do not.
  const std::string s = w.letters();
  for (std::string_view stem : {"total", "sum"})
    if (s.starts_with(stem)) {
      const std::string_view rest = std::string_view(s).substr(stem.size());
      return !(rest.starts_with("it") || rest.starts_with("ly") || rest.starts_with("m"));
    }
  return false;
}

// The numeral rules; true for a numeral, false for none (also at "another one").
bool numeral(RuleProgram& p, const Word& w) {
  // The rules run in order and the first match returns, so a rule may rely on the earlier ones
  // having failed. Some also set the stress of a neighbour as they match.
  const Word prev = w.previousInPhrase(), prev2 = prev.previousInPhrase(), prev3 = prev2.previousInPhrase();
  const Word next = w.nextInPhrase(), next2 = next.nextInPhrase(), next3 = next2.nextInPhrase();
  // All six neighbours are marked before the first rule, so the marks are set whichever rule
  // returns.
  markWord(p, p.prevWordStartMark, p.prevWordEndMark, prev);
  markWord(p, p.prevWord2StartMark, p.prevWord2EndMark, prev2);
  markWord(p, p.prevWord3StartMark, p.prevWord3EndMark, prev3);
  markWord(p, p.nextWordStartMark, p.nextWordEndMark, next);
  markWord(p, p.nextWord2StartMark, p.nextWord2EndMark, next2);
  markWord(p, p.nextWord3StartMark, p.nextWord3EndMark, next3);
  const std::initializer_list<std::string_view> joining = {"to", "from", "by", "into"};
  MarkCell at = w.startMark();
  if (text::testCapitalizedWord(p, at) == kProcSuccess) return true;
  // testFractionWord also accepts plain number words and "point", so "one point five" is settled
  // here as well as "one third".
  if (fraction(p, next)) return true;                                            // "one third"
  if (prev.is<"subcat", "only">() && !prev2.is<"subcat", "def">()) return true;  // "only one", not "the only one"
  if (prev.isAnyOf({"any", "every"}) && next.is("of")) return true;
  if (prev2.is<"subcat", "one">() && beginsWithAnyOf(prev, {"and", "by", "on", "for", "to", "against"})) {
    words::setStress(p, prev2, 3);  // "one by one"
    return true;
  }
  if (next.is<"subcat", "of">() && next2.is<"category", "pro">() && next2.is<"subcat", "obj">() &&
      next2.is<"number", "pl", "ambig">())
    return true;  // "one of them"
  if (prev.is<"subcat", "coord">()) return true;
  if (next.is("or") && next2.isAnyOf({"more", "two", "less", "many"})) return true;
  // The word two back is required even for the operator case, so "two plus one" matches but an
  // operator that opens the phrase does not. A following "of" blocks all three patterns.
  if (prev2 && !next.is("of") &&
      ((totalOrSum(prev2) && prev.isAnyOf({"of", "to", "is"})) || (prev2.is("up") && prev.is("to")) ||
       prev.inList(lists::arithmeticOperators)))
    return true;
  // Reading backwards from "one": a joining word, a listed participle, then a number or fraction
  // three words back.
  if (prev3 && prev2.inList(lists::operatorParticiples) && prev.isAnyOf(joining) && fraction(p, prev3)) return true;
  // "one can" may be a pronoun and its verb, so a next word beginning with "can" is no evidence of
  // a numeral here.
  if (next.inList(lists::measureNouns) || (next.inList(lists::containerNouns) && !beginsWithAnyOf(next, {"can"})))
    return true;
  if (next.is("other")) return true;
  if (w.startsPhrase() && words::spellsWordsAt(p, w.start(), "one of which")) return true;
  // This stops only the rules below it. "another one of them" has already returned true above.
  if (prev.letters().ends_with("other")) return false;  // "another one", "the other one"
  // The counted word sits at a different distance in each pattern: in "one in ten" it is next2, in
  // "one out of five" it is next3. With neither pattern it stays an empty Word and the rule is
  // skipped.
  const Word outOf = next.is("out") && next2.is("of") ? next3 : Word();
  const Word counted = next.is("in") ? next2 : outOf;
  if (counted && (counted.is<"subcat", "num">() || counted.inList(lists::proportionWords))) {
    if (next.is("out")) words::setStress(p, next, -1);
    return true;  // "one in ten", "one out of five"
  }
  if (next.inList(lists::arithmeticOperators) && wordInput(p, next2)) return true;  // "one plus two"
  if (next.inList(lists::operatorParticiples) && next2.isAnyOf(joining) && wordInput(p, next3)) return true;
  // With a word before the operator, the earlier operator rule has already returned true, so this
  // one serves an operator that opens the phrase.
  if (prev.inList(lists::arithmeticOperators) && next.isAnyOf({"to", "from", "by", "into", "and"}) &&
      wordInput(p, next2))
    return true;
  // Last resort: three words before "one" and a joining word directly before it are enough, as in
  // "from ten to one". The other words are not checked for being numbers.
  return prev3 && prev.isAnyOf({"to", "from", "by", "into", "and"});
}

}  // namespace

int classifyOneWord(RuleProgram& p) {
  return runProcedure(p, [&](RuleFrame&) {
    // Before the last pass the word is left untouched, yet the procedure still reports success.
    if (!lastPass(p)) return kProcSuccess;
    const Word w = Word::current(p);
    const Word prev = w.previousInPhrase(), next = w.nextInPhrase();
    const Word next2 = next.nextInPhrase();
    markWord(p, p.prevWord2StartMark, p.prevWord2EndMark, prev.previousInPhrase());
    assignMark(p, p.nextWord2EndMark, next2 ? next2.endMark() : p.nullMark);
    // The helper tests write to this cell only when they succeed, so a failed test leaves it at 0
    // for the next branch.
    ShortCell stress(0);
    MarkCell ps = prev ? prev.startMark() : p.nullMark, pe = prev ? prev.endMark() : p.nullMark;
    MarkCell ns = next ? next.startMark() : p.nullMark, ne = next ? next.endMark() : p.nullMark;
    const std::string letters = w.letters();
    // The branch is empty because both tests set the class and the stress themselves. "no one" is
    // tried first, so it never reaches the qualifier rules.
    if (classifyNoOne(p, ps, pe, p.wordStartMark, p.wordEndMark, ns, ne, stress) == kProcSuccess ||
        classifyQualifiedOne(p, ps, pe, p.wordStartMark, p.wordEndMark, ns, ne, stress) == kProcSuccess) {
    } else if (letters.ends_with("ones")) {
      w.set<"category", "noun">();
      w.set<"subcat", "num">();
      const bool pair = next2 && words::lettersBetween(p, next.start(), next2.end()) == "and twos";
      stress.value = pair ? 3 : 0;  // "ones and twos"
    } else if (letters.ends_with("'s")) {
      // Only the stress is set for "one's"; its class stays as it was.
      stress.value = 0;
    } else if (w.startsSentence() && (words::sameWordPosition(w.end(), markNode(p, p.sentenceEndMark)) ||
                                      words::lettersFrom(p, w.end(), 1) == ",")) {
      // Also reached when the word is the whole sentence, with no comma after it.
      w.set<"category", "noun">();  // "One, two, three"
      w.set<"subcat", "num">();
    } else if (testNumeralOne(p, p.wordStartMark, p.wordEndMark, stress) == kProcSuccess) {
      w.set<"category", "noun_adj">();
      w.set<"subcat", "num">();
    } else {
      stress.value = 0;
      w.set<"category", "pro">();
    }
    // Needed after the class is set: numerals, pronouns and the plain form from
    // classifyQualifiedOne are still open between readings, while "pro2", "det" and "adj" are
    // skipped.
    if (w.is<"category", "noun_adj", "pro">()) resolveNounAdjReading(p);
    MarkCell at = p.wordStartMark;
    // Every branch above ends here, so a branch needs only to fill in the stress value.
    wordclass::setWordStressLevel(p, at, stress);
    return kProcSuccess;
  });
}

int classifyNoOne(RuleProgram& p, MarkCell& prevStart, MarkCell& prevEnd, MarkCell& wordStart, MarkCell& wordEnd,
                  MarkCell& nextStart, MarkCell& nextEnd, ShortCell& stress) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word prev(p, prevStart, prevEnd), w(p, wordStart, wordEnd), next(p, nextStart, nextEnd);
    // Failing before anything is changed lets the caller go on to its next test. Once "no" is
    // found, the procedure always succeeds.
    if (!prev.is("no")) return kProcFailure;
    if (w.letters().starts_with("ones")) {
      stress.value = 3;
      w.set<"category", "noun">();
      w.set<"subcat", "num">();
    } else if (next.inList(lists::noOneAdjectiveNouns)) {
      stress.value = 3;
      w.set<"category", "adj">();
    } else {
      w.set<"category", "pro2">();
      w.set<"subcat", "quantif">();
      // Must follow the general subcategory, which it replaces for "no one's".
      if (w.letters().ends_with("one's")) w.set<"subcat", "be_poss_nom">();
      // -1 when another word follows in the phrase, 0 when "one" ends it.
      stress.value = next ? -1 : 0;
    }
    return kProcSuccess;
  });
}

int classifyQualifiedOne(RuleProgram& p, MarkCell& prevStart, MarkCell& prevEnd, MarkCell& wordStart, MarkCell& wordEnd,
                         MarkCell& nextStart, MarkCell& nextEnd, ShortCell& stress) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word prev(p, prevStart, prevEnd), w(p, wordStart, wordEnd), next(p, nextStart, nextEnd);
    if (!prev) return kProcFailure;
    const Word prev2 = prev.previousInPhrase();
    // The level stays 3 unless the "the big one" rule below lowers it.
    std::int16_t level = 3;
    bool qualifies = prev.isAnyOf({"square", "number", "same", "just"}) || prev.is<"category", "quant">() ||
                     (prev.is("war") && prev2.is("world"));
    // In "the very one" both "very" and "one" get level 3.
    if (!qualifies && prev.is("very") && prev2.is<"subcat", "def">()) {
      words::setStress(p, prev, 3);
      qualifies = true;
    }
    // A number before qualifies, as in "twenty one", and so does a relative word after, as in "the
    // one who", unless a verb or a have-form comes before "one".
    qualifies = qualifies || wordInput(p, prev) ||
                (!prev.is<"category", "verb">() && !prev.is<"subcat", "hav">() && w.is<"subcat", "one">() &&
                 next.isAnyOf({"who", "whom", "which", "that"}));
    // Tried only when nothing above matched, so a stronger qualifier keeps level 3. A word still
    // without a class counts like an adjective.
    if (!qualifies && ((prev.is<"category", "undef", "adj">() && prev2.is<"subcat", "def">()) ||
                       (prev.is<"subcat", "only">() && prev2.is<"subcat", "def">()))) {
      level = next ? -1 : 0;  // "the big one", "the only one"
      qualifies = true;
    }
    if (!qualifies) return kProcFailure;
    stress.value = level;
    const std::string letters = w.letters();
    // Tested before the plain "s", since "one's" ends in "s" too and would otherwise become a
    // noun.
    if (letters.ends_with("one's")) {
      w.set<"category", "det">();
      w.set<"subcat", "poss">();
    } else if (letters.ends_with("s")) {
      w.set<"category", "noun">();
      w.set<"subcat", "num">();
    } else {
      w.set<"category", "noun_adj">();
      w.set<"subcat", "num">();
    }
    return kProcSuccess;
  });
}

int testNumeralOne(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd, ShortCell& stress) {
  return runProcedure(p, [&](RuleFrame&) {
    if (!numeral(p, Word(p, wordStart, wordEnd))) return kProcFailure;
    // Only the stress is set here; the caller sets the class.
    stress.value = 3;
    return kProcSuccess;
  });
}

int testWordInput(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    const Word w(p, start, end);
    // The sign words and "point" count because they can open a number, so "one plus minus two"
    // passes as arithmetic.
    const bool number = w.is<"subcat", "num">() ||
                        words::spanInList(p, markNode(p, start), markNode(p, end), lists::letterNameNumbers) ||
                        w.isAnyOf({"minus", "negative", "point"});
    return number ? kProcSuccess : kProcFailure;
  });
}

int testFractionWord(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    if (testWordInput(p, start, end) == kProcSuccess) return kProcSuccess;
    // Both marks begin at the word's end; the lookups below use the span up to stemEnd, so that a
    // plural such as "thirds" can match by its stem.
    MarkCell stemEnd = end, wordEnd = end;
    testMorphType(p, stemEnd, wordEnd);
    const std::string stem = words::lettersBetween(p, markNode(p, start), markNode(p, stemEnd));
    // "first" and "second" are ordinals but not fractions, so "one second" does not pass here.
    if (words::spanInList(p, markNode(p, start), markNode(p, stemEnd), lists::ordinals) && !stem.starts_with("first") &&
        !stem.starts_with("second"))
      return kProcSuccess;
    // "halve" is what "halves" leaves once its "s" is taken off.
    return stem == "half" || stem == "halve" || stem == "quarter" ? kProcSuccess : kProcFailure;
  });
}

}  // namespace miravel::tts
