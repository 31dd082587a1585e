// Rule set 2, the function words: the set's entry, the common completion and the rules that look at the
// context. The rule table (phones and fields) is data (data/function_words.txt).
#include "miravel/tts/program/exceptions/function_words.h"

#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"
#include "rule_texts.h"
#include "set_chart.h"
#include "set_words.h"

namespace miravel::tts {

using ruletexts::SetCall;
using ruletexts::Text;

namespace {

template <names::Name F, names::Name V>
constexpr int word = names::value<"word", F, V>;

bool variantA(const RuleProgram& p) { return p.pronunciationVariant.value == p.defaultVariant.value; }

int writePhones(SetCall& c, const Text& t) { return sets::applyText(c.p, t); }

// The match covers the whole word.
bool wholeWord(SetCall& c) {
  return chart::sameTokenRight(markNode(c.p, c.p.matchEndMark), markNode(c.p, *c.wordEnd), kStreamInp);
}

// No token of the word stream lies between phraseStartMark and the node: the word there opens its phrase.
// Without a phrase start that reaches the node, the phrase boundaries of the chart decide.
bool opensPhrase(RuleProgram& p, const Word& w) {
  SyncNode* at = w.start();
  for (SyncNode* n = markNode(p, p.phraseStartMark); n; n = n->chainNext) {
    if (n == at || chart::sameTokenRight(n, at, kStreamInp)) return true;
    if (n->takesPart(kStreamWord) && n->fwd[kStreamWord] && !n->fwd[kStreamWord]->isSync) return false;
  }
  return w.startsPhrase();
}

// Steps to the neighbouring words the way the rules do, leaving their starts (and ends) in the program's
// neighbour marks.
Word stepToPrevious(SetCall& c) {
  Word prev = sets::wordBefore(c.p, *c.wordStart);
  assignMark(c.p, c.p.prevWordStartMark, prev.startMark());
  assignMark(c.p, c.p.prevWordEndMark, prev.endMark());
  return prev;
}

Word stepToNext(SetCall& c) {
  Word next = sets::wordAfter(c.p, *c.wordEnd);
  assignMark(c.p, c.p.nextWordStartMark, next.startMark());
  return next;
}

void foreignArticle(SetCall& c, int category) {
  c.word.category = category;
  c.word.subcat = word<"subcat", "foreign">;
}

void noun(SetCall& c) {
  c.word.category = word<"category", "noun">;
  c.word.stress = 3;
}

// The inp characters right after the match.
bool followedBy(SetCall& c, std::string_view text) { return sets::followedBy(c.p, text); }

// Inserts the root morph over the match, its phones marked as the dictionary's.
int insertRoot(RuleProgram& p) {
  ShortCell root(static_cast<std::int16_t>(names::value<"morph", "name", "root">));
  setSpan(p, p.matchStartMark, p.matchEndMark);
  if (insertValueToken(p, kStreamMorph, root, 0) != 0) return kProcFailure;
  return spanSetEnumField(p, kStreamMorph, chart::kPhonesAssigned, names::value<"morph", "phonesAssigned", "dict">,
                          p.matchStartMark, p.matchEndMark) == 0
             ? kProcSuccess
             : kProcFailure;
}

// The completion every rule ends with.
int complete(SetCall& c) {
  RuleProgram& p = c.p;
  // The morph first; when it cannot be inserted, the rule's phones go and the word keeps its fields.
  if (insertRoot(p) != kProcSuccess) {
    setSpan(p, p.matchStartMark, p.matchEndMark);
    replaceKeys(p, kStreamPhone, 0, nullptr, 0);
    return kProcFailure;
  }
  Word w(p, p.matchStartMark, *c.wordEnd);
  const int annot = w.field<"annot">();
  bool keepStress =
      w.exists() && (annot == names::value<"word", "annot", "str"> || annot == names::value<"word", "annot", "acc"> ||
                     annot == names::value<"word", "annot", "str_acc">);
  if (!keepStress) keepStress = text::testHyphenContext(p, p.matchStartMark, *c.wordEnd) == kProcSuccess;
  if (!keepStress) keepStress = text::testAdjacentQuote(p, p.matchStartMark, *c.wordEnd) == kProcSuccess;
  if (!keepStress) w.set<"stress_level">(c.word.stress);
  w.set<"category">(c.word.category);
  w.set<"number">(c.word.number);
  if (wholeWord(c)) {
    w.set<"subcat">(c.word.subcat);
    w.set<"contrac">(c.word.contrac);
  } else {
    ShortCell hint(static_cast<std::int16_t>(c.word.hint));  // the apostrophe-s mode: 1 be_poss, 2 be_poss_nom
    wordclass::classifyApostropheS(p, p.matchStartMark, p.matchEndMark, *c.wordEnd, hint);
  }
  return kProcSuccess;
}

}  // namespace

int functionWordRuleSet(RuleProgram& p, MarkCell& wordStart, MarkCell& partEnd, MarkCell& wordEnd) {
  return runProcedure(p, [&](RuleFrame&) {
    SetCall c{p, wordStart, partEnd};
    if (!sets::matchKey(c, 2)) return kProcFailure;
    c.word = ruletexts::kSet2Words[c.rule];
    c.wordStart = &wordStart;
    c.wordEnd = &wordEnd;
    if (sets::runRule(c, ruletexts::kSet2) != kProcSuccess) return kProcFailure;
    return complete(c);
  });
}

namespace ruletexts {

// and, as, or, an': unstressed inside a phrase, less so at its start.
int phraseInitialStress(SetCall& c) {
  c.word.stress = opensPhrase(c.p, Word(c.p, *c.wordStart, *c.wordEnd)) ? -1 : -2;
  return writePhones(c, *c.text);
}

// I after a conjunction inside the phrase (you and I) gets a level of its own; not after but.
int iRule(SetCall& c) {
  RuleProgram& p = c.p;
  Word prev = sets::wordBefore(p, *c.wordStart);
  if (wholeWord(c) && prev.is<"subcat", "coord">() && !opensPhrase(p, prev) && !prev.endsWith("but")) c.word.stress = 0;
  return writePhones(c, *c.text);
}

int itRule(SetCall& c) {
  c.word.stress = wholeWord(c) ? -2 : -1;
  return writePhones(c, *c.text);
}

// does: a noun (plural of doe) when the word goes on after the key.
// After a number (two does) the word is the plural of doe, as when it goes on after the key.
int doesRule(SetCall& c) {
  if (wholeWord(c) && !sets::wordBefore(c.p, *c.wordStart).is<"subcat", "num">()) return writePhones(c, *c.text);
  c.word.category = word<"category", "noun">;
  c.word.number = word<"number", "pl">;
  c.word.stress = 3;
  return writePhones(c, *c.alt);
}

int thatRule(SetCall& c) {
  if (!wholeWord(c)) c.word.category = word<"category", "dem">;
  return writePhones(c, *c.text);
}

// de before a hyphen and a letter (de-ice) is a prefix said d i; elsewhere the foreign preposition.
int deRule(SetCall& c) {
  RuleProgram& p = c.p;
  SyncNode* after = sets::matchRight(p, markNode(p, p.matchEndMark), "-");
  TokenNode* letter = after ? tokenRight(after, kStreamInp) : nullptr;
  if (letter && chart::fieldOrZero(p, letter, kInpCharType) == names::value<"inp", "character_type", "letter">) {
    c.word.category = word<"category", "adv">;
    c.word.stress = 3;
    return writePhones(c, *c.alt);
  }
  foreignArticle(c, word<"category", "prep">);
  return writePhones(c, *c.text);
}

// del between two capitalised words (Rio del Mar) is the Spanish preposition.
int delRule(SetCall& c) {
  Word prev = stepToPrevious(c);
  Word next = stepToNext(c);
  if (prev.capitalised() && next.capitalised()) foreignArticle(c, word<"category", "prep">);
  else noun(c);
  return writePhones(c, *c.text);
}

int elRule(SetCall& c) {
  Word self = Word(c.p, *c.wordStart, *c.wordEnd);
  if (self.capitalised() && stepToNext(c).capitalised()) foreignArticle(c, word<"category", "det">);
  else noun(c);
  return writePhones(c, *c.text);
}

int laRule(SetCall& c) {
  Word prev = stepToPrevious(c);
  if (prev.is("a") || prev.is("de") || stepToNext(c).capitalised()) {
    foreignArticle(c, word<"category", "det">);
    c.word.stress = variantA(c.p) ? -2 : -1;
  } else {
    noun(c);
  }
  return writePhones(c, *c.text);
}

int lasRule(SetCall& c) {
  Word self = Word(c.p, *c.wordStart, *c.wordEnd);
  if (self.capitalised() && stepToNext(c).capitalised()) foreignArticle(c, word<"category", "det">);
  else c.word.stress = 3;
  return writePhones(c, *c.text);
}

// to is an infinitive marker unless a word that governs it comes before (according to, owing to).
int toRule(SetCall& c) {
  Word prev = stepToPrevious(c);
  bool governed = false;
  if (prev.exists()) {
    const std::string letters = prev.letters();
    for (std::string_view w : set2::toGoverningWords) governed = governed || letters == w;
  }
  if (!governed) c.word.subcat = word<"subcat", "inf">;
  return writePhones(c, *c.text);
}

int yeRule(SetCall& c) {
  c.word.stress = stepToNext(c).beginsWith("of") ? 3 : 0;
  return writePhones(c, *c.text);
}

// you're: only the y of you is said (the clitic carries the vowel).
int youRule(SetCall& c) { return writePhones(c, followedBy(c, "'re") ? *c.alt : *c.text); }

int yourRule(SetCall& c) {
  c.word.stress = variantA(c.p) ? -2 : -1;
  return writePhones(c, *c.text);
}

// wun, the number rules' spelling of the digit one, is written out as one.
int wunRule(SetCall& c) {
  static const Text one = [] {
    Text t;
    t.keys = {static_cast<std::uint8_t>(sets::key('o')), static_cast<std::uint8_t>(sets::key('n')),
              static_cast<std::uint8_t>(sets::key('e'))};
    t.count = 3;
    return t;
  }();
  RuleProgram& p = c.p;
  setSpan(p, p.matchStartMark, p.matchEndMark);
  if (replaceKeys(p, kStreamInp, one.count, one.keys.data(), 0) != 0) return kProcFailure;
  return writePhones(c, *c.text);
}

}  // namespace ruletexts

}  // namespace miravel::tts
