// The context tests of the abbreviation rule sets and of the range rule.
#include "miravel/tts/program/text/abbreviation_tests.h"

#include <cctype>
#include <cstring>

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/key_pool.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/program/text/number_formats.h"
#include "miravel/tts/program/text/text_tests.h"
#include "miravel/tts/program/word.h"
#include "text_chart.h"

namespace miravel::tts {

using namespace textchart;
namespace {

constexpr std::int16_t kNumberRead = 3;    // wordRequest: the number rules just read a number
// Consulted only when wordRequest is not kNumberRead; a number read at the current position
// decides by its own value first.
constexpr std::int16_t kSingularUnit = 4;  // lastWordRequest that makes the unit after it singular

// Returns n itself when no space follows. The count is written in that case too, as 0, so callers
// can tell "no space" from "some spaces" without comparing nodes.
SyncNode* overSpaces(const RuleProgram& p, SyncNode* n, int* count = nullptr) {
  int c = 0;
  for (TokenNode* t = tokenRight(n, kStreamInp); t && keyOf(p, t) == kSpace; t = tokenRight(n, kStreamInp)) {
    n = t->end;
    ++c;
  }
  if (count) *count = c;
  return n;
}

// The inp letters of start..end are `word`, in whatever case.
bool spanIs(const RuleProgram& p, SyncNode* start, SyncNode* end, const char* word) {
  // Each letter of `word` is tried in lower and upper case against one inp token, moving n to that
  // token's end.
  SyncNode* n = start;
  for (const char* c = word; *c; ++c) {
    TokenNode* t = tokenRight(n, kStreamInp);
    const int k = keyOf(p, t);
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    if (!t || (k != key(lower) && k != key(upper))) return false;
    n = t->end;
  }
  // A matching prefix is not enough: "streets" fails against "street" because n stops before the
  // "s". An end node that differs from n but is tied to it by sync links counts as the same place.
  return n == end || joinedBySyncLinks(n, end, kStreamInp);
}

// The word before m in its phrase; none when the phrase begins first.
Word wordBefore(RuleProgram& p, const MarkCell& m) {
  // The search takes its marks by reference, so it works on a copy and m stays put. A failed
  // search gives an empty Word, which wordIs and wordInList both answer with false.
  MarkCell at = m, start, end;
  return testPhraseInitialWord(p, at, start, end) == kProcSuccess ? Word(p, start, end) : Word();
}

bool wordIs(RuleProgram& p, const Word& w, const char* text) { return w && spanIs(p, w.start(), w.end(), text); }

bool wordInList(RuleProgram& p, const Word& w, int list) {
  return w && spanInKeyList(p, kStreamInp, w.startMark(), w.endMark(), list) == 0;
}

}  // namespace

// Handles a word with a comma before it and a digit group after it, as in "Salem, OR 97301": start
// steps back over the space to the comma, then the digits after end are tried. The comma is
// checked first because testDigitGroups reads the digits it accepts, not merely looks at them.
int testDigitGroupAfterComma(RuleProgram& p, MarkCell& start, MarkCell& end, MarkCell& zipEnd) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, start);
    while (n && keyLeft(p, n) == kSpace) n = tokenLeft(n, kStreamInp)->start;
    if (!n || keyLeft(p, n) != kComma) return kProcFailure;
    MarkCell after = end;
    if (testDigitGroups(p, after, zipEnd) != kProcSuccess) return kProcFailure;
    putShort(p, p.abbreviationPeriodRole, 2);
    return kProcSuccess;
  });
}

// Two contexts give role 2. One is ".-" with a letter right after it, which needs nothing before
// the word. The other needs a comma and exactly one space before start, and then ".,", ". (" or a
// sentence end after the word. The sentence-end test runs on a copy, so end does not move.
int testAbbreviationPeriod(RuleProgram& p, MarkCell& start, MarkCell& end) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* e = at(p, end);
    SyncNode* after = nullptr;
    bool holds = textRight(p, e, ".-", &after) && isLetter(p, tokenRight(after, kStreamInp));
    if (!holds) {
      SyncNode* s = at(p, start);
      TokenNode* space = tokenLeft(s, kStreamInp);
      const bool commaBefore = space && keyOf(p, space) == kSpace && keyLeft(p, space->start) == kComma;
      MarkCell m = end;
      holds = commaBefore && (textRight(p, e, ".,") || textRight(p, e, ". (") || testSentenceEnd(p, m) == kProcSuccess);
    }
    if (!holds) return kProcFailure;
    putShort(p, p.abbreviationPeriodRole, 2);
    return kProcSuccess;
  });
}

// The sentence-end test at the period is run and its answer not used: steps 2 to 4 decide for an
// abbreviation inside a sentence and at its end alike.
int checkAbbreviationPeriod(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& noDigitTest) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* e = at(p, end);
    // An ellipsis also starts with a period, so it is ruled out before the period is taken as the
    // abbreviation's own.
    if (keyRight(p, e) != kPeriod || textRight(p, e, "...")) return kProcFailure;
    SyncNode* afterPeriod = afterToken(e);
    MarkCell period = end;
    testSentenceEnd(p, period);
    int spaces = 0;
    SyncNode* next = overSpaces(p, afterPeriod, &spaces);
    // The space is required: in "fig. 7" one space and then a digit succeed, while "fig.7" falls
    // through to the word tests. A caller passing 1 in noDigitTest skips this step alone.
    if (noDigitTest.value != 1 && spaces > 0 && digitRight(p, next) >= 0) return kProcSuccess;
    MarkCell from = markAt(p, afterPeriod), nextStart, nextEnd;
    if (findNextLetterWord(p, from, nextStart, nextEnd) == kProcSuccess &&
        spanInKeyList(p, kStreamInp, nextStart, nextEnd, lists::capitalisedMonths) == 0)
      return kProcSuccess;
    // Looks left of the abbreviation, unlike the two steps above, and so can succeed whatever
    // follows the period.
    if (wordInList(p, wordBefore(p, start), lists::dayPrepositions)) return kProcSuccess;
    return kProcFailure;
  });
}

// The period is optional but a space is not: "St. Paul" and "St Paul" both pass, "St.Paul" does
// not. Success records role 1, where the comma and hyphen contexts above record 2.
int testCapitalAfterPeriod(RuleProgram& p, MarkCell& atMark) {
  return textProcedure(p, [&](RuleFrame&) {
    SyncNode* n = at(p, atMark);
    if (keyRight(p, n) == kPeriod) n = afterToken(n);
    int spaces = 0;
    n = overSpaces(p, n, &spaces);
    if (spaces == 0 || !isUpperLetter(p, tokenRight(n, kStreamInp))) return kProcFailure;
    putShort(p, p.abbreviationPeriodRole, 1);
    return kProcSuccess;
  });
}

// The word must match in full, in either case; findPreviousWord also fails when that word ends a
// phrase, so the match does not reach across a phrase end.
int testStreetOrAvenue(RuleProgram& p, MarkCell& atMark) {
  return textProcedure(p, [&](RuleFrame&) {
    MarkCell from = atMark, start, end;
    if (findPreviousWord(p, from, start, end) != kProcSuccess) return kProcFailure;
    SyncNode* a = at(p, start);
    SyncNode* b = at(p, end);
    return spanIs(p, a, b, "street") || spanIs(p, a, b, "avenue") ? kProcSuccess : kProcFailure;
  });
}

// The order matters. After a number was just read, numberWasOne settles the answer both ways and
// the surrounding text is not consulted. Otherwise the previous request, a hyphen and finally the
// word before are tried, and with no word before in the phrase the unit counts as plural.
int testSingularNumberWord(RuleProgram& p, MarkCell& atMark) {
  return textProcedure(p, [&](RuleFrame&) {
    auto verdict = [](bool singular) { return singular ? kProcSuccess : kProcFailure; };
    if (p.wordRequest.value == kNumberRead) return verdict(p.numberWasOne.value == 1);
    if (p.lastWordRequest.value == kSingularUnit) return kProcSuccess;
    if (keyLeft(p, at(p, atMark)) == kHyphen)  // "5-ft board"
      return kProcSuccess;
    const Word before = wordBefore(p, atMark);
    if (!before) return kProcFailure;
    if (wordIs(p, before, "a")) return kProcSuccess;
    // In "twenty one ft" the word before is "one", but "twenty" before it is in numberWords, so
    // the answer is plural; "one ft" with no number word before it is singular.
    if (wordIs(p, before, "one") || wordIs(p, before, "wun"))  // but "twenty one ft"
      return verdict(!wordInList(p, wordBefore(p, before.startMark()), lists::numberWords));
    return kProcFailure;
  });
}

// The number is judged at `number` but the "s" goes in at atMark, so the two marks may differ.
// Success is returned whether or not an "s" was inserted.
int appendPluralS(RuleProgram& p, MarkCell& number, MarkCell& atMark) {
  return textProcedure(p, [&](RuleFrame&) {
    MarkCell unit = number;
    if (testSingularNumberWord(p, unit) != kProcSuccess) insertInp(p, at(p, atMark), pool::typedLetters("s"));
    return kProcSuccess;
  });
}

// The answer is in rangeContextFlag, not in the result, which is success either way. The flag is
// only ever raised here, so a value of 1 left from earlier survives a call that finds no range
// context.
int testRangeContext(RuleProgram& p, MarkCell& start, MarkCell& end, MarkCell&, MarkCell&) {
  return textProcedure(p, [&](RuleFrame&) {
    const Word before = wordBefore(p, start);
    bool range = wordIs(p, before, "from") || wordIs(p, before, "pages") || wordInList(p, before, lists::months);
    // The word after the span is searched only if the one before did not decide: "pages 5-10" is
    // settled by "pages", while a span with no such word before it needs a unit word next.
    if (!range) {
      MarkCell from = end, nextStart, nextEnd;
      range = findNextLetterWord(p, from, nextStart, nextEnd) == kProcSuccess &&
              spanInKeyList(p, kStreamInp, nextStart, nextEnd, lists::unitWords) == 0;
    }
    if (range) putShort(p, p.rangeContextFlag, 1);
    return kProcSuccess;
  });
}

}  // namespace miravel::tts
