// Rule set 20, the names of single characters: the set's frame and the rules that look at the spelling
// mode, the number context or the characters around. The names are data (data/symbol_names.txt).
#include "miravel/tts/program/exceptions/symbol_names.h"

#include "miravel/tts/program/services/text.h"
#include "miravel/tts/runtime/primitives.h"
#include "rule_texts.h"
#include "set_chart.h"

namespace miravel::tts {

using namespace sets;
using ruletexts::SetCall;
using ruletexts::Text;

namespace {

constexpr int kAcuteAccent = names::value<"inp", "letter_type", "acute_acc">;
constexpr int kFraction = names::value<"inp", "character_type", "fraction">;
constexpr int kDigitType = names::value<"inp", "character_type", "digit">;
constexpr int kLetterTypeValue = names::value<"inp", "character_type", "letter">;
constexpr int kNumberToken = 3;

bool holds(int result) { return result == kProcSuccess; }

// In spelling mode 1 only digits, letters and fractions are named.
bool spelledInModeOne(RuleProgram& p, const TokenNode* t) {
  int k = chart::keyOrZero(p, t);
  int type = chart::fieldOrZero(p, t, kInpCharType);
  return isLetterKey(k) || isDigitKey(k) || type == kLetterTypeValue || type == kDigitType || type == kFraction;
}

// The set names the character between its own two marks; it leaves matchStartMark and matchEndMark to the
// set that called the text rule which called it (set 19's digit-group test reads a postal code through it).
int say(SetCall& c, const Text& t) { return sets::replaceWithText(c.p, c.start, c.end, t); }

bool variantA(const RuleProgram& p) { return p.pronunciationVariant.value == p.defaultVariant.value; }

TokenNode* character(SetCall& c) { return tokenRight(markNode(c.p, c.start), kStreamInp); }

}  // namespace

int symbolNameRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    SetCall c{p, start, end};
    c.rule = sets::lookupRule(p, 20, start, end);
    if (c.rule == 0) return kProcFailure;
    if (p.spellMode.value == 1 && !spelledInModeOne(p, tokenRight(markNode(p, start), kStreamInp))) return kProcFailure;
    if (sets::runRule(c, ruletexts::kSet20) != kProcSuccess) return kProcFailure;
    if (!c.unchanged) text::insertBoundaryBeforeWord(p, start);
    return kProcSuccess;
  });
}

namespace ruletexts {

// The undefined code 157 and the no-break space are accepted as they are.
int keepCharacter(SetCall& c) {
  c.unchanged = true;
  return kProcSuccess;
}

// A letter: its spelling-alphabet word in spelling mode 3, else (or when the chart refuses the word) its
// name.
int letterName(SetCall& c) {
  if (c.p.spellMode.value == 3 && say(c, *c.alt) == kProcSuccess) return kProcSuccess;
  return say(c, *c.text);
}

// The letter a is usually the article: named only where it cannot be one.
int letterA(SetCall& c) {
  RuleProgram& p = c.p;
  if (p.spellMode.value == 3 && say(c, *c.alt) == kProcSuccess) return kProcSuccess;
  if (p.spellMode.value != 0) return say(c, *c.text);
  SyncNode* s = markNode(p, c.start);
  SyncNode* e = markNode(p, c.end);
  // a-b-... between hyphens with two letters and more after: part of a hyphenated run.
  if (keyLeft(p, s) == key('-') && keyRight(p, e) == key('-')) {
    SyncNode* n = stepRight(e);
    if (isLetterKey(keyRight(p, n)) && isLetterKey(keyRight(p, stepRight(n))) &&
        tokenRight(stepRight(stepRight(n)), kStreamInp))
      return kProcFailure;
  }
  if (keyRight(p, e) != key(' ')) return say(c, *c.text);
  if (!isUpperLetter(p, character(c))) return kProcFailure;
  // A capital A: named after a word that ends in a lower-case letter in the same phrase (vitamin A is).
  int quote = keyLeft(p, s);
  if (quote == key('\'') || quote == key('"') || quote == key('\x93') || p.lastWordRequest.value == kNumberToken)
    return kProcFailure;
  MarkCell at = c.start, wordStart, wordEnd;
  if (!holds(text::testPhraseInitialWord(p, at, wordStart, wordEnd))) return kProcFailure;
  if (!isLowerLetter(p, tokenLeft(markNode(p, wordEnd), kStreamInp))) return kProcFailure;
  return say(c, *c.text);
}

// The letter i: a capital I alone is the pronoun, read as a word.
int letterI(SetCall& c) {
  RuleProgram& p = c.p;
  if (p.spellMode.value == 3 && say(c, *c.alt) == kProcSuccess) return kProcSuccess;
  if (!isUpperLetter(p, character(c)) || p.spellMode.value != 0) return say(c, *c.text);
  MarkCell a = c.start, b = c.end;
  return holds(text::testAdjacentQuote(p, a, b)) ? say(c, *c.text) : kProcFailure;
}

// The letter z: "zee" under the default pronunciation variant; under another it stays as written.
int letterZ(SetCall& c) {
  if (c.p.spellMode.value == 3 && say(c, *c.alt) == kProcSuccess) return kProcSuccess;
  return variantA(c.p) ? say(c, *c.text) : kProcSuccess;
}

int atSign(SetCall& c) {
  int next = keyRight(c.p, markNode(c.p, c.end));
  return say(c, isLetterKey(next) || isDigitKey(next) ? *c.text : *c.alt);
}

int ampersand(SetCall& c) {
  RuleProgram& p = c.p;
  bool spaced = keyLeft(p, markNode(p, c.start)) == key(' ') && keyRight(p, markNode(p, c.end)) == key(' ');
  return say(c, spaced ? *c.text : *c.alt);
}

int asterisk(SetCall& c) {
  MarkCell a = c.start, b = c.end;
  return say(c, holds(text::spellDotAndStar(c.p, a, b)) ? *c.text : *c.alt);
}

// A hyphen between two numbers is "to", in a number's sign "minus", elsewhere "dash".
int hyphenRule(SetCall& c) {
  if (c.p.rangeContextFlag.value == 1) return say(c, set20::hyphenTo);
  if (c.p.numberReadingMode.value == 6) return say(c, set20::hyphenMinus);
  return say(c, *c.text);
}

int apostropheRule(SetCall& c) {
  bool acute = chart::fieldOrZero(c.p, character(c), kInpLetterType) == kAcuteAccent;
  return say(c, acute ? *c.alt : *c.text);
}

// 0 is "o" in the number contexts that read digits one by one (room numbers, times and the like).
int zeroRule(SetCall& c) {
  int context = c.p.numberReadingMode.value;
  return say(c, variantA(c.p) && context >= 11 && context <= 14 ? *c.alt : *c.text);
}

namespace {

// § and ¶: a doubled sign is read once, in the plural, at its second character.
int doubledSign(SetCall& c, char sign) {
  RuleProgram& p = c.p;
  if (keyRight(p, markNode(p, c.end)) == key(sign)) return kProcFailure;
  return say(c, keyLeft(p, markNode(p, c.start)) == key(sign) ? *c.alt : *c.text);
}

}  // namespace

int sectionRule(SetCall& c) { return doubledSign(c, '\xA7'); }
int paragraphRule(SetCall& c) { return doubledSign(c, '\xB6'); }

}  // namespace ruletexts

}  // namespace miravel::tts
