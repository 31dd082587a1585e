// Rule set 19, the abbreviations: the set's frame and the rules that test the context before expanding.
// The expansions themselves are data (data/abbreviations.txt).
#include "miravel/tts/program/exceptions/abbreviations.h"

#include <cctype>
#include <string>
#include <vector>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/text/services.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"
#include "rule_texts.h"
#include "set_chart.h"

namespace miravel::tts {

using namespace setchart;
using ruletexts::SetCall;
using ruletexts::Text;

namespace {

constexpr int kNumberToken = 3;  // previousTokenKind / currentTokenKind of a number
constexpr int kSlashToken = 4;   // previousTokenKind after a slash read as "per"
constexpr int kStateKind = 2;
constexpr int kSuffixKind = 3;
constexpr int kPunct = names::value<"inp", "character_type", "punct">;
using chart::kInpCharType;

bool holds(int result) { return result == kProcSuccess; }

// Every letter between the nodes is upper case (and there is one).
bool allUpper(RuleProgram& p, SyncNode* from, SyncNode* to) {
  bool letter = false;
  for (TokenNode* t = tokenRight(from, kStreamInp); t && from != to; t = tokenRight(from, kStreamInp)) {
    int k = chart::keyOrZero(p, t);
    if (isLowerKey(k)) return false;
    letter = letter || isUpperKey(k);
    from = t->end;
    if (chart::sameTokenRight(from, to, kStreamInp)) break;
  }
  return letter;
}

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// No letter or digit of the text stands before n: the word at n is the text's first.
bool firstWordOfText(RuleProgram& p, SyncNode* n) {
  for (TokenNode* t = tokenLeft(n, kStreamInp); t; t = tokenLeft(t->start, kStreamInp)) {
    int k = chart::keyOrZero(p, t);
    if (isLetterKey(k) || isDigitKey(k)) return false;
  }
  return true;
}

// The word before the abbreviation in its intonation phrase (the text phase's previous-word test).
struct PreviousWord {
  bool exists = false;
  MarkCell start{}, end{};
};

PreviousWord previousWord(RuleProgram& p) {
  PreviousWord w;
  MarkCell at = p.matchStartMark;
  w.exists = holds(text::testPhraseInitialWord(p, at, w.start, w.end));
  return w;
}

bool isOrdinal(RuleProgram& p, const PreviousWord& w) {
  return w.exists && Word(p, w.start, w.end).inList(lists::ordinals);
}

std::string previousLetters(RuleProgram& p, const PreviousWord& w) {
  return w.exists ? lowered(Word(p, w.start, w.end).letters()) : std::string();
}

// The postal-code test: a comma or blank and a digit group follow; it records the state kind and where
// the group ends.
bool inAddress(SetCall& c) {
  MarkCell a = c.p.matchStartMark, b = c.p.matchEndMark;
  return holds(text::testDigitGroupAfterComma(c.p, a, b, c.groupEnd));
}

bool sentenceEndPeriodFollows(RuleProgram& p) {
  MarkCell at = p.matchEndMark;
  return holds(text::testSentenceEndPeriod(p, at));
}

int say(SetCall& c, const Text& t) { return setframe::applyText(c.p, t); }

int sayIf(SetCall& c, bool condition) { return condition ? say(c, *c.text) : kProcFailure; }

// The word after the key, with or without the key's period, after exactly one blank: its first node.
SyncNode* afterOneBlank(RuleProgram& p, SyncNode* n) {
  if (keyRight(p, n) == key('.')) n = stepRight(n);
  if (keyRight(p, n) != key(' ')) return nullptr;
  n = stepRight(n);
  return keyRight(p, n) == key(' ') ? nullptr : n;
}

// The letters and apostrophes of the word starting at n; `end` receives the nodes after each letter.
std::string wordRight(RuleProgram& p, SyncNode* n, std::vector<SyncNode*>& ends) {
  std::string out;
  const StreamDesc& inp = p.stream(kStreamInp);
  while (TokenNode* t = tokenRight(n, kStreamInp)) {
    int k = chart::keyOrZero(p, t);
    if (!isLetterKey(k) && k != key('\'')) break;
    out += inp.fields[0].valueNames[k];
    n = t->end;
    ends.push_back(n);
  }
  return out;
}

// The capitalised word after St passes unless it and each of its beginnings down to two letters is a
// capitalised function word (so St. On, St. In, St. To stay streets).
bool passesFunctionWordTest(RuleProgram& p, SyncNode* wordStart) {
  std::vector<SyncNode*> ends;
  std::string word = wordRight(p, wordStart, ends);
  MarkCell a = chart::markAt(p, wordStart);
  for (std::size_t length = word.size(); length >= 2; --length) {
    MarkCell b = chart::markAt(p, ends[length - 1]);
    if (!Word(p, a, b).inList(lists::sentenceStartWords)) return true;
  }
  return false;
}

}  // namespace

int abbreviationRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return runProcedure(p, [&](RuleFrame&) {
    SetCall c{p, start, end};
    c.rule = setframe::lookupRule(p, 19, start, end);
    if (c.rule == 0) return kProcFailure;
    assignMark(p, p.matchStartMark, start);
    assignMark(p, p.matchEndMark, end);
    // A code such as an identifier with a number (CA-5) is no abbreviation.
    SyncNode* e = markNode(p, end);
    if (keyRight(p, e) == key('-') && isDigitKey(keyRight(p, stepRight(e))) && allUpper(p, markNode(p, start), e))
      return kProcFailure;
    c.capital = isUpperKey(keyRight(p, markNode(p, start)));
    if (setframe::runRule(c, ruletexts::kSet19) != kProcSuccess) return kProcFailure;
    // A capitalised abbreviation gives a capitalised expansion.
    ShortCell capital(c.capital ? 1 : 0);
    text::setLetterCaseUpper(p, p.matchStartMark, capital);
    if (p.abbreviationPeriodRole.value == kStateKind) {
      if (markNode(p, c.groupEnd) &&
          chart::sameTokenRight(markNode(p, c.groupEnd), markNode(p, p.chunkEndMark), kStreamInp)) {
        assignMark(p, p.matchEndMark, c.groupEnd);
      } else {
        MarkCell after = p.matchEndMark;
        text::testDigitGroups(p, after);
      }
      text::deletePhraseBreakAtWord(p, p.matchStartMark);
    } else if (p.abbreviationPeriodRole.value == kSuffixKind) {
      text::deletePhraseBreakAtWord(p, p.matchStartMark);
    }
    assignMark(p, end, p.matchEndMark);
    return kProcSuccess;
  });
}

namespace ruletexts {

// Units read only right after a number (5 m, 3 V).
int afterNumberUnit(SetCall& c) { return sayIf(c, c.p.lastWordRequest.value == kNumberToken); }

// h after a slash read as "per" (km/h).
int afterSlashUnit(SetCall& c) { return sayIf(c, c.p.lastWordRequest.value == kSlashToken); }

// l, L and s: plural after a number, singular after "per", nothing elsewhere.
int afterNumberOrSlashUnit(SetCall& c) {
  if (c.p.lastWordRequest.value == kNumberToken) return say(c, *c.text);
  if (c.p.lastWordRequest.value != kSlashToken) return kProcFailure;
  Text singular = *c.text;
  singular.flags &= ~kPlural;
  return say(c, singular);
}

int inchRule(SetCall& c) {
  if (c.p.wordRequest.value != kNumberToken && sentenceEndPeriodFollows(c.p)) return kProcFailure;
  if (say(c, *c.text) != kProcSuccess) return kProcFailure;
  MarkCell number = c.p.matchStartMark;
  if (!holds(text::testSingularNumberWord(c.p, number)))
    setframe::insertTextBefore(c.p, c.p.matchEndMark, set19::inchPlural);
  return kProcSuccess;
}

int footOrFeet(SetCall& c) {
  MarkCell number = c.p.matchStartMark;
  return say(c, holds(text::testSingularNumberWord(c.p, number)) ? *c.text : *c.alt);
}

int addressOnlyState(SetCall& c) { return sayIf(c, inAddress(c)); }

// OK, NE, VA: the state in an address, otherwise a word of their own.
int stateOrWord(SetCall& c) { return say(c, inAddress(c) ? *c.text : *c.alt); }

int addressOrMidSentenceState(SetCall& c) { return sayIf(c, inAddress(c) || !sentenceEndPeriodFollows(c.p)); }

int pennsylvaniaOrPascal(SetCall& c) {
  if (inAddress(c) || !sentenceEndPeriodFollows(c.p)) return say(c, *c.text);
  return c.p.lastWordRequest.value == kNumberToken ? say(c, *c.alt) : kProcFailure;
}

int dottedState(SetCall& c) {
  MarkCell a = c.p.matchStartMark, b = c.p.matchEndMark;
  return sayIf(c, inAddress(c) || holds(text::testAbbreviationPeriod(c.p, a, b)));
}

int noSentenceEndPeriod(SetCall& c) { return sayIf(c, !sentenceEndPeriodFollows(c.p)); }

int companyRule(SetCall& c) {
  MarkCell at = c.p.matchEndMark;
  return sayIf(c, !holds(text::testDoubleHyphen(c.p, at)));
}

int beforeCapital(SetCall& c) {
  MarkCell at = c.p.matchEndMark;
  return sayIf(c, holds(text::testCapitalAfterPeriod(c.p, at)));
}

int beforeDigit(SetCall& c) {
  MarkCell at = c.p.matchEndMark;
  return sayIf(c, holds(text::testDigitAfterPeriod(c.p, at)));
}

namespace {

int weekday(SetCall& c, std::int16_t day) {
  MarkCell a = c.p.matchStartMark, b = c.p.matchEndMark;
  ShortCell number(day);
  return sayIf(c, holds(text::checkAbbreviationPeriod(c.p, a, b, number)));
}

int compoundUnit(SetCall& c, const Text& per) {
  if (say(c, *c.text) != kProcSuccess) return kProcFailure;
  setframe::insertTextBefore(c.p, c.p.matchEndMark, per);
  return kProcSuccess;
}

// ". " or " " and then Carolina or Dakota: the compass word of a state's name (N. Carolina).
bool beforeCarolinaOrDakota(RuleProgram& p) {
  SyncNode* n = markNode(p, p.matchEndMark);
  SyncNode* after = matchRight(p, n, ". ");
  if (!after) after = matchRight(p, n, " ");
  return after && (matchRight(p, after, "Carolina") || matchRight(p, after, "Dakota"));
}

}  // namespace

int sundayRule(SetCall& c) { return weekday(c, 1); }
int mondayRule(SetCall& c) { return weekday(c, 2); }
int wednesdayRule(SetCall& c) { return weekday(c, 4); }
int saturdayRule(SetCall& c) { return weekday(c, 7); }

int perSecondUnit(SetCall& c) { return compoundUnit(c, set19::perSecond); }
int perGallonUnit(SetCall& c) { return compoundUnit(c, set19::perGallon); }
int perHourUnit(SetCall& c) { return compoundUnit(c, set19::perHour); }

int januaryRule(SetCall& c) {
  RuleProgram& p = c.p;
  if (matchLeft(p, markNode(p, p.matchStartMark), "mid-") || !sentenceEndPeriodFollows(p)) return say(c, *c.text);
  MarkCell at = p.matchEndMark;
  return sayIf(c, p.lastWordRequest.value == kNumberToken && holds(text::testDigitAfterPeriod(p, at)));
}

// Mt: "mount" before a capitalised word (Mt. Everest), "mountain" otherwise.
int mountOrMountain(SetCall& c) {
  RuleProgram& p = c.p;
  SyncNode* word = skipPeriodAndBlanks(p, markNode(p, p.matchEndMark), true);
  bool capitalised = word && isUpperLetter(p, tokenRight(word, kStreamInp)) &&
                     isLowerLetter(p, tokenRight(stepRight(word), kStreamInp));
  return say(c, capitalised ? *c.text : *c.alt);
}

int northOrNewton(SetCall& c) {
  if (beforeCarolinaOrDakota(c.p)) return say(c, *c.text);
  return c.p.lastWordRequest.value == kNumberToken ? say(c, *c.alt) : kProcFailure;
}

int southRule(SetCall& c) { return sayIf(c, beforeCarolinaOrDakota(c.p)); }

// N.E, N.W, S.W: only before street or avenue.
int streetDirection(SetCall& c) {
  MarkCell at = c.p.matchStartMark;
  return sayIf(c, holds(text::testStreetOrAvenue(c.p, at)));
}

int southeastRule(SetCall& c) {
  RuleProgram& p = c.p;
  int blanks = 0;
  SyncNode* n = skipBlanks(p, markNode(p, p.matchEndMark), &blanks);
  MarkCell at = p.matchStartMark;
  return sayIf(c, (blanks > 0 && matchRight(p, n, "Asia")) || holds(text::testStreetOrAvenue(p, at)));
}

// Ave is no avenue in "Ave Maria".
int avenueRule(SetCall& c) {
  RuleProgram& p = c.p;
  int blanks = 0;
  SyncNode* n = skipBlanks(p, markNode(p, p.matchEndMark), &blanks);
  SyncNode* maria = blanks > 0 ? matchRight(p, n, "Maria") : nullptr;
  return sayIf(c, !(maria && !isLetterKey(keyRight(p, maria))));
}

// DC after "washington" (with or without a comma before the blank) names the state's place.
int districtRule(SetCall& c) {
  RuleProgram& p = c.p;
  SyncNode* n = markNode(p, p.matchStartMark);
  SyncNode* before = keyLeft(p, n) == key(' ') ? stepLeft(n) : nullptr;
  if (before && keyLeft(p, before) == key(',')) before = stepLeft(before);
  bool washington = before && (matchLeft(p, before, "washington") || matchLeft(p, before, "Washington"));
  if (say(c, *c.text) != kProcSuccess) return kProcFailure;
  if (washington) assignVariable(p, p.abbreviationPeriodRole, kStateKind);
  return kProcSuccess;
}

// Dr: a title before a name, a street name's "drive" after a capitalised word, an ordinal or at the end.
int doctorOrDrive(SetCall& c) {
  RuleProgram& p = c.p;
  PreviousWord before = previousWord(p);
  if (!before.exists || previousLetters(p, before) == "reverend") return say(c, *c.text);
  if (isOrdinal(p, before)) return say(c, *c.alt);
  SyncNode* after = markNode(p, p.matchEndMark);
  if (keyRight(p, after) == key('.')) after = stepRight(after);
  TokenNode* next = tokenRight(after, kStreamInp);
  if (!next || chart::keyOrZero(p, next) == 0 || chart::fieldOrZero(p, next, kInpCharType) == kPunct)
    return say(c, *c.alt);
  SyncNode* previousStart = markNode(p, before.start);
  if (isUpperLetter(p, tokenRight(previousStart, kStreamInp)) && !firstWordOfText(p, previousStart))
    return say(c, *c.alt);
  return say(c, *c.text);
}

int reverendRule(SetCall& c) {
  RuleProgram& p = c.p;
  PreviousWord before = previousWord(p);
  std::string previous = previousLetters(p, before);
  if (previous == "very" || previous == "right") return say(c, *c.text);
  SyncNode* name = skipPeriodAndBlanks(p, markNode(p, p.matchEndMark), true);
  return sayIf(c, name && (matchRight(p, name, "Dr") || matchRight(p, name, "Mr")));
}

// St: "saint" before a name, "street" after an ordinal or before a word that cannot be a saint's name.
int saintOrStreet(SetCall& c) {
  RuleProgram& p = c.p;
  PreviousWord before = previousWord(p);
  if (!before.exists) return say(c, *c.text);
  if (isOrdinal(p, before)) return say(c, *c.alt);
  SyncNode* keyEnd = markNode(p, p.matchEndMark);
  SyncNode* word = afterOneBlank(p, keyEnd);
  if (word) {
    TokenNode* first = tokenRight(word, kStreamInp);
    if (isUpperKey(keyLeft(p, keyEnd))) {
      if (isUpperLetter(p, first)) return say(c, *c.text);
    } else if (isUpperLetter(p, first) && isLowerLetter(p, tokenRight(first->end, kStreamInp)) &&
               passesFunctionWordTest(p, word)) {
      return say(c, *c.text);
    }
  }
  return say(c, *c.alt);
}

}  // namespace ruletexts

}  // namespace miravel::tts
