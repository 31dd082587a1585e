// Rule set 4, the homographs: the set's entry, what its rules share, and the rules that decide by one or
// two tests (the rules with long contexts are in homograph_contexts.cpp). The phone strings are data
// (data/homographs.txt).
#include "miravel/tts/program/exceptions/homographs.h"

#include "homograph_rules.h"
#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/runtime/primitives.h"
#include "set_chart.h"

namespace miravel::tts {

using namespace sets;

// Chooses how a word with one spelling and two pronunciations is spoken, from the letters joined
// to the match, the word's class and its neighbours. The entry gives runWordSet a callback that
// copies the caller's marks into the shared match marks, and the rules read their place in the
// chart from those. A rule finds its two stored readings in c.text and c.alt and writes one with
// say, or with sayAs when the word's class has to follow the reading. Rules that need context call
// verdictOf first; its answer stays in the shared homographEvidence until another test or
// setVerdict replaces it.
int homographRuleSet(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd, MarkCell& wordStart, MarkCell& wordEnd) {
  return runWordSet(p, 4, ruletexts::kSet4, spanStart, spanEnd, [&] {
    assignMark(p, p.matchStartMark, spanStart);
    assignMark(p, p.matchEndMark, spanEnd);
    assignMark(p, p.matchWordStartMark, wordStart);
    assignMark(p, p.matchWordEndMark, wordEnd);
  });
}

namespace sets {

// The test takes its marks by non-const reference, so it gets copies: moving them cannot shift the
// match that say writes over afterwards. The test's own return value is dropped, and the verdict
// is what homographEvidence holds after the call.
int verdictOf(RuleProgram& p, Service<int(RuleProgram&, MarkCell&, MarkCell&)>& test) {
  assignMark(p, p.wordStartMark, p.matchWordStartMark);
  assignMark(p, p.wordEndMark, p.matchWordEndMark);
  MarkCell a = p.matchStartMark, b = p.matchEndMark;
  test(p, a, b);
  return p.homographEvidence.value;
}

// Overrides what a context test left, so it has to come after verdictOf, as in contractRule and
// separateRule.
void setVerdict(RuleProgram& p, int verdict) { assignVariable(p, p.homographEvidence, verdict); }

int say(SetCall& c, const Text& t) { return sets::applyText(c.p, t); }

// The phones go in first, so when the chart refuses them the word keeps its old category.
int sayAs(SetCall& c, const Text& t, int value) {
  if (say(c, t) != kProcSuccess) return kProcFailure;
  setField(c.p, chart::kWordCategory, value);
  return kProcSuccess;
}

// The span covers the word marks, not the match marks, because the field belongs to the whole word
// even where the key matched a part of it.
void setField(RuleProgram& p, int field, int value) {
  runProcedure(p, [&](RuleFrame&) {
    setSpan(p, p.matchWordStartMark, p.matchWordEndMark);
    setEnumFieldInSpan(p, kStreamWord, field, value, 0);
    return kProcSuccess;
  });
}

}  // namespace sets

namespace ruletexts {

int abuseRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word before = precedingWord(p), next = nextWord(p);
  // Three local signs of the noun: a singular noun before (drug abuse), an auxiliary after, or a
  // preposition after (abuse of). An inf or pro word before cancels the auxiliary sign but not the
  // preposition.
  bool noun = (before.is<"category", "noun">() && before.is<"number", "sg">()) ||
              (next.is<"category", "aux">() && !before.is<"subcat", "inf">() && !before.is<"category", "pro">()) ||
              next.is<"category", "prep">();
  // The context test runs only if the local signs fail, since || stops at the first true operand.
  if (noun || verdictOf(p, wordclass::testPrecedingVerb) == kNounReading) return sayAs(c, *c.text, category<"noun">);
  return sayAs(c, *c.alt, category<"verb">);
}

int alliedRule(SetCall& c) {
  RuleProgram& p = c.p;
  // With letters joined on either side the match is part of a longer word, so the part reading is
  // written and the category is left alone.
  if (!matchStartsWord(p) || !matchEndsWord(p)) return say(c, set4::alliedPart);
  if (precedingWord(p).is("the") || nextWord(p).inList(lists::alliedForceWords))
    return sayAs(c, *c.alt, category<"adj">);
  return sayAs(c, *c.text, category<"verb">);
}

int allyRule(SetCall& c) {
  RuleProgram& p = c.p;
  // Compares the input token after each mark, not the marks themselves.
  bool opensSentence =
      chart::sameTokenRight(markNode(p, p.matchWordStartMark), markNode(p, p.sentenceStartMark), kStreamInp);
  if (verdictOf(p, wordclass::testPrecedingVerb) == kNounReading || opensSentence) {
    // The capital is weighed only once the noun is chosen: "the Ally" keeps the common noun in
    // alt, while "Ally" opening a sentence takes allyName.
    bool name = !sets::matchLeft(p, markNode(p, p.matchStartMark), "the ") && matchBeginsUpper(p);
    return sayAs(c, name ? set4::allyName : *c.alt, category<"noun">);
  }
  return sayAs(c, *c.text, category<"verb">);
}

int analyseRule(SetCall& c) {
  RuleProgram& p = c.p;
  bool variantA = p.pronunciationVariant.value == p.defaultVariant.value;
  // With s left over, the default variant takes alt whatever the class, and other variants take it
  // for a noun alone. Other endings get text.
  if (restOfWord(p) == "s" && (variantA || theWord(p).is<"category", "noun">())) return say(c, *c.alt);
  return say(c, *c.text);
}

int articulateRule(SetCall& c) {
  // A verdict other than the adjective, including an undecided one, falls to text.
  return say(c, verdictOf(c.p, wordclass::testFollowingVerbOrNoun) == kAdjectiveReading ? *c.alt : *c.text);
}

int bassRule(SetCall& c) {
  RuleProgram& p = c.p;
  // A match that runs on into more letters is settled here, before the neighbours are looked at.
  // Otherwise "bass fishing" takes alt through the start of the next word and "largemouth bass"
  // through the end of the one before.
  if (!matchEndsWord(p)) return say(c, *c.text);
  return say(c, nextWord(p).beginsWith("fish") || precedingWord(p).endsWith("mouth") ? *c.alt : *c.text);
}

// batman, bologna, slough: the capitalised match is the name.
int capitalisedMatch(SetCall& c) { return say(c, matchBeginsUpper(c.p) ? *c.alt : *c.text); }

// Baton Rouge.
int batonRule(SetCall& c) {
  RuleProgram& p = c.p;
  SyncNode* n = sets::matchRight(p, markNode(p, p.matchEndMark), " ");
  TokenNode* r = tokenRight(n, kStreamInp);
  // A capital R may show as the key R or as the key r with upper case marked on the token, so both
  // are accepted. The remaining letters are matched from the end of that token. "Baton rouge" with
  // a small r fails both tests and gets text.
  bool rouge = r &&
               (chart::keyOrZero(p, r) == sets::key('R') ||
                (chart::keyOrZero(p, r) == sets::key('r') && sets::isUpperLetter(p, r))) &&
               sets::matchRight(p, r->end, "ouge");
  return say(c, rouge ? *c.alt : *c.text);
}

int breathRule(SetCall& c) {
  std::string rest = restOfWord(c.p);
  // The whole remainder must equal an ending: breathing leaves "ing" and takes alt, breathless
  // leaves "less" and takes text.
  bool verb = rest == "ed" || rest == "ing" || rest == "ings" || rest == "er" || rest == "ers";
  return say(c, verb ? *c.alt : *c.text);
}

int buffetRule(SetCall& c) {
  Word w = theWord(c.p);
  // The ed and ing subcats count even where the category is not verb, so a participle classed
  // otherwise still gets the verb's phones.
  bool verb = w.is<"category", "verb">() || w.is<"subcat", "ed">() || w.is<"subcat", "ing">();
  return say(c, verb ? *c.alt : *c.text);
}

int contractRule(SetCall& c) {
  RuleProgram& p = c.p;
  // The returned verdict is not needed, as it is read back from homographEvidence after the joined
  // letters have had their chance to replace it. A preceding "sub" or a following "or" forces the
  // noun reading and is tested before "er", so "sub" wins when both are there.
  verdictOf(p, wordclass::testPrecedingVerb);
  if (precededBy(p, "sub") || followedBy(p, "or")) setVerdict(p, kNounReading);
  else if (followedBy(p, "er")) setVerdict(p, kVerbReading);
  return say(c, p.homographEvidence.value == kVerbReading ? *c.alt : *c.text);
}

// crooked, dogged, ragged: the verb's past, else the adjective.
int verbOrAdjective(SetCall& c) { return say(c, theWord(c.p).is<"category", "verb">() ? *c.alt : *c.text); }

namespace {

// An article, a possessive, a number or an adjective before the word: it is a noun (a white dove, a tear),
// whatever class the word rules gave it.
bool nounPhraseBefore(const Word& before) {
  return before.is<"category", "det", "adj", "quant">() || before.is<"subcat", "poss", "num">();
}

}  // namespace

int doveRule(SetCall& c) {
  // A word already classed as a noun needs no field change. One classed otherwise after an article
  // or adjective gets the noun's phones and a corrected category, and what remains is written as
  // the past verb: "he dove" ends with category verb and subcat ed.
  if (theWord(c.p).is<"category", "noun">()) return say(c, *c.alt);
  if (nounPhraseBefore(precedingWord(c.p))) return sayAs(c, *c.alt, category<"noun">);
  if (say(c, *c.text) != kProcSuccess) return kProcFailure;
  setField(c.p, chart::kWordCategory, category<"verb">);
  setField(c.p, chart::kWordSubcat, subcat<"ed">);
  return kProcSuccess;
}

int houseRule(SetCall& c) {
  RuleProgram& p = c.p;
  TokenNode* morph = morphAfterMatch(p);
  bool suffix = morph && chart::keyOrZero(p, morph) == names::value<"morph", "name", "suf">;
  // The letters alone are not enough: a morph named suf must also follow the match, or the word
  // gets text.
  bool verb = suffix && (followedBy(p, "ed") || followedBy(p, "er") || followedBy(p, "s") || followedBy(p, "ing"));
  return say(c, verb ? *c.alt : *c.text);
}

// inter is a key only as the verb's stem (interment, interred).
int interRule(SetCall& c) {
  std::string rest = restOfWord(c.p);
  // An empty remainder is not listed, so the bare word inter fails as well and this rule writes
  // nothing for it.
  bool verb = rest == "s" || rest == "ment" || rest == "ments" || rest == "ed" || rest == "ing";
  return verb ? say(c, *c.text) : kProcFailure;
}

int kiloRule(SetCall& c) {
  std::string rest = restOfWord(c.p);
  // Standing alone or as a plural it takes alt; in kilogram the remainder is "gram", which gives
  // text.
  return say(c, rest.empty() || rest == "s" ? *c.alt : *c.text);
}

int lechRule(SetCall& c) {
  RuleProgram& p = c.p;
  SyncNode* n = sets::matchRight(p, markNode(p, p.matchEndMark), " ");
  // One capital is enough, on the match itself or on the letter after a following space.
  bool name = matchBeginsUpper(p) || (n && sets::isUpperLetter(p, tokenRight(n, kStreamInp)));
  return say(c, name ? *c.alt : *c.text);
}

int louisRule(SetCall& c) { return say(c, theWord(c.p).endsWith("ville") ? *c.alt : *c.text); }

int mopedRule(SetCall& c) {
  RuleProgram& p = c.p;
  // Letters after the match count like the noun class, so mopeds takes alt even if the word was
  // not classed as a noun.
  if (theWord(p).is<"category", "noun">() || !matchEndsWord(p)) {
    if (say(c, *c.alt) != kProcSuccess) return kProcFailure;
    setField(p, chart::kWordSubcat, subcat<"non">);
    return kProcSuccess;
  }
  return say(c, *c.text);
}

// news: newspaper keeps its s voiceless.
int newsRule(SetCall& c) { return say(c, followedBy(c.p, "paper") ? *c.alt : *c.text); }

int overallRule(SetCall& c) { return say(c, restOfWord(c.p) == "s" ? *c.alt : *c.text); }

int pinceRule(SetCall& c) {
  RuleProgram& p = c.p;
  return say(c, restOfWord(p) == "-nez" || followedBy(p, "-nez") ? *c.alt : *c.text);
}

// Polish the language or people, never at a sentence start (where any word is capitalised).
int polishRule(SetCall& c) {
  RuleProgram& p = c.p;
  // Failing here writes nothing, so a capital that may come from the sentence start does not
  // select this reading.
  if (chart::sameTokenRight(markNode(p, p.matchStartMark), markNode(p, p.sentenceStartMark), kStreamInp))
    return kProcFailure;
  TokenNode* first = tokenRight(markNode(p, p.matchStartMark), kStreamInp);
  // The second letter must be small, so POLISH in capitals fails just as polish does.
  bool capitalised =
      sets::isUpperLetter(p, first) && first && sets::isLowerLetter(p, tokenRight(first->end, kStreamInp));
  return capitalised ? say(c, *c.text) : kProcFailure;
}

int produceRule(SetCall& c) {
  return say(c, verdictOf(c.p, wordclass::testPrecedingVerb) == kNounReading ? *c.alt : *c.text);
}

int rebusRule(SetCall& c) {
  return say(c, verdictOf(c.p, wordclass::testPrecedingVerb) == kNounReading ? *c.alt : *c.text);
}

int reinRule(SetCall& c) {
  std::string rest = restOfWord(c.p);
  // The remainder is compared whole: reins leaves "s" and takes alt, reindeer leaves "deer" and
  // takes text.
  return say(c, rest.empty() || rest == "s" || rest == "ed" || rest == "ing" ? *c.alt : *c.text);
}

int rosRule(SetCall& c) { return say(c, matchEndsWord(c.p) ? *c.alt : *c.text); }

int scepticRule(SetCall& c) { return say(c, followedBy(c.p, "ism") ? *c.alt : *c.text); }

// separate: the verb after "to" before a preposition (to separate from); the to-test starts from
// matchWordStartMark.
int separateRule(SetCall& c) {
  RuleProgram& p = c.p;
  verdictOf(p, wordclass::testFollowingVerbOrNoun);
  // The ending outranks the context test, so a verb verdict cannot give separatist the verb's
  // phones at the next step.
  if (followedBy(p, "ism") || followedBy(p, "ist")) setVerdict(p, kAdjectiveReading);
  if (p.homographEvidence.value == kVerbReading) return say(c, *c.alt);
  if (precedingWord(p).is("to") && nextWord(p).is<"category", "prep">()) return say(c, *c.alt);
  return say(c, *c.text);
}

int steinRule(SetCall& c) { return say(c, matchStartsWord(c.p) ? *c.alt : *c.text); }

// Tangier the city; in lower case (or all capitals) the word is looked up elsewhere.
int tangierRule(SetCall& c) {
  RuleProgram& p = c.p;
  TokenNode* first = tokenRight(markNode(p, p.matchStartMark), kStreamInp);
  bool name = sets::isUpperLetter(p, first) && first && !sets::isUpperLetter(p, tokenRight(first->end, kStreamInp));
  return name ? say(c, *c.text) : kProcFailure;
}

int tearRule(SetCall& c) {
  RuleProgram& p = c.p;
  // The verdict is taken first but used last: the particles, "wear and tear" and a following
  // object are all tried before it.
  int verdict = verdictOf(p, wordclass::testPrecedingVerb);
  Word before = precedingWord(p);
  if (nextWord(p).inList(lists::tearParticles) || (before.is("and") && before.previous().is("wear")))
    return say(c, *c.alt);
  // Followed by its object (tear the letter, tear it) where no article or adjective makes it a noun: rip.
  Word next = nextWord(p);
  // In "tear the letter" the next word is a det and no article stands before, so alt is written.
  // In "a tear the" the article blocks this test and the verdict decides.
  if (!nounPhraseBefore(before) && (next.is<"category", "det">() || next.is<"subcat", "obj", "subj_obj">()))
    return say(c, *c.alt);
  return say(c, verdict == kVerbReading ? *c.alt : *c.text);
}

// Works as a pair with wonRule: in "won ton" each half finds the other and takes its alt, so a
// change to one needs the same change in the other.
int tonRule(SetCall& c) { return say(c, precedingWord(c.p).is("won") ? *c.alt : *c.text); }

int wonRule(SetCall& c) { return say(c, nextWord(c.p).is("ton") ? *c.alt : *c.text); }

// "Whoops!" alone between phrase boundaries is the interjection.
int whoopRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word w = theWord(p);
  // All three conditions are needed; "whoops" inside a longer phrase goes to text and keeps its
  // class and number.
  if (w.startsPhrase() && w.endsPhrase() && restOfWord(p) == "s") {
    if (say(c, *c.alt) != kProcSuccess) return kProcFailure;
    setField(p, chart::kWordCategory, category<"interj">);
    setField(p, chart::kWordNumber, number<"nonapp">);
    return kProcSuccess;
  }
  return say(c, *c.text);
}

}  // namespace ruletexts

}  // namespace miravel::tts
