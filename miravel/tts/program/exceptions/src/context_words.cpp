// Rule set 5, the context words: the set's entry and the rules that look at a neighbouring word or at the
// word's stress. The phone strings are data (data/context_words.txt).
#include "miravel/tts/program/exceptions/context_words.h"

#include "miravel/tts/runtime/primitives.h"
#include "rule_texts.h"
#include "set_chart.h"
#include "set_words.h"

namespace miravel::tts {

using namespace sets;
using ruletexts::SetCall;
using ruletexts::Text;

namespace {

int say(SetCall& c, const Text& t) { return sets::applyText(c.p, t); }

bool unstressed(RuleProgram& p) { return theWord(p).field<"stress_level">() < 0; }

}  // namespace

int contextWordRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runWordSet(p, 5, ruletexts::kSet5, start, end, [&] {
    assignMark(p, p.matchStartMark, start);
    assignMark(p, p.matchEndMark, end);
    MarkCell wordEnd = chart::markAt(p, wordNodeLeft(markNode(p, end)));
    assignMark(p, p.matchWordEndMark, wordEnd);
    // The word's start: the preceding-word tests look left of it.
    assignMark(p, p.matchWordStartMark, start);
  });
}

namespace ruletexts {

int desRule(SetCall& c) {
  Word next = nextWord(c.p);
  if (next.beginsWith("moines")) return say(c, set5::desMoines);
  constexpr int kVowel = names::value<"inp", "letter_type", "vow">;
  TokenNode* first = next.exists() ? tokenRight(next.start(), kStreamInp) : nullptr;
  const int k = chart::keyOrZero(c.p, first);  // the vowel letters are the first ten inp keys
  bool vowel = first && (chart::fieldOrZero(c.p, first, kInpLetterType) == kVowel ||
                         (k >= sets::key('a') && k <= sets::key('U')));
  return say(c, vowel ? *c.alt : *c.text);
}

int enRule(SetCall& c) {
  Word next = nextWord(c.p);
  bool french = next.beginsWith("garde") || next.beginsWith("masse") || next.beginsWith("route");
  return say(c, french ? *c.alt : *c.text);
}

int feinRule(SetCall& c) { return say(c, precedingWord(c.p).is("sinn") ? *c.alt : *c.text); }

int franciscoRule(SetCall& c) { return say(c, precedingWord(c.p).is("san") ? *c.alt : *c.text); }

int voyageRule(SetCall& c) { return say(c, precedingWord(c.p).is("bon") ? *c.alt : *c.text); }

int jeanRule(SetCall& c) { return say(c, followedBy(c.p, "-") ? *c.alt : *c.text); }

int limaRule(SetCall& c) { return say(c, followedBy(c.p, " bean") ? *c.alt : *c.text); }

// sinn is only the first word of Sinn Fein; elsewhere the set has no pronunciation for it.
int sinnRule(SetCall& c) { return followedBy(c.p, " fein") ? say(c, *c.text) : kProcFailure; }

// downstairs, upstairs: the stress falls on the first part when the word is an adjective.
int patternByAdjective(SetCall& c) {
  if (say(c, *c.text) != kProcSuccess) return kProcFailure;
  storePattern(c.p, theWord(c.p).is<"category", "adj">() ? 12 : 21);
  return kProcSuccess;
}

// herself, myself: the stored pattern only when the word is unstressed.
int unstressedPattern(SetCall& c) {
  Text t = *c.text;
  if (!unstressed(c.p)) t.pattern = 0;
  return say(c, t);
}

// ourselves, thyself: pattern 1 unstressed, 21 otherwise.
int unstressedOrSecondPattern(SetCall& c) {
  Text t = *c.text;
  if (!unstressed(c.p)) t.pattern = 21;
  return say(c, t);
}

// himself, itself: a reduced first vowel and pattern 1 when unstressed.
int reflexiveByStress(SetCall& c) { return say(c, unstressed(c.p) ? *c.alt : *c.text); }

int whateverRule(SetCall& c) {
  RuleProgram& p = c.p;
  if (!sets::variantAllows(p, *c.text)) return kProcSuccess;
  if (say(c, *c.text) != kProcSuccess) return kProcFailure;
  // The F carries the ghost t of "what".
  TokenNode* f = tokenRight(markNode(p, p.matchStartMark), kStreamPhone);
  for (int i = 0; f && i < 2; ++i) f = tokenRight(f->end, kStreamPhone);
  if (f) {
    MarkCell a = chart::markAt(p, f->start), b = chart::markAt(p, f->end);
    setSpan(p, a, b);
    setEnumFieldInSpan(p, kStreamPhone, chart::kPhoneGhost, names::value<"phone", "diaph_ghost", "+t">, 0);
  }
  return kProcSuccess;
}

int supposedRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word before = precedingWord(p);
  Word next = nextWord(p);
  if (before.is("be") || before.is("been")) return say(c, *c.text);
  bool beBefore = before.is<"subcat", "be">() || ((before.is<"category", "adv">() || before.is<"category", "not">()) &&
                                                  before.previous().is<"subcat", "be">());
  bool infinitiveNext = next.is<"subcat", "inf">();
  if ((beBefore && infinitiveNext) || (infinitiveNext && phraseIsQuestion(p))) return say(c, *c.alt);
  if (theWord(p).is<"category", "adj">() && next.is<"category", "noun">()) return say(c, set5::supposedAdjective);
  return say(c, *c.text);
}

}  // namespace ruletexts

}  // namespace miravel::tts
