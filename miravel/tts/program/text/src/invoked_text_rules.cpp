// Guarded invocations of the number, letter and abbreviation bodies and of rule sets 19, 20 and 21.
#include "miravel/tts/program/text/invoked_text_rules.h"

#include "invocation.h"
#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/text/currency_amounts.h"
#include "miravel/tts/program/text/number_formats.h"
#include "miravel/tts/program/text/number_words.h"

namespace miravel::tts {
using textchart::invoke;
using textchart::kNothing;

namespace {

// A test invocation over an in-mark and an out-mark: the out-mark goes back on success when `writesOut`.
template <class Body>
int testTwo(RuleProgram& p, MarkCell& in, MarkCell& out, bool writesOut, Body&& body) {
  // The body sees only these copies, so a failed test leaves both of the caller's marks as they
  // were. With the guard closed, invoke answers success without running the body and without
  // writing back, so a success alone does not prove that the test was made.
  MarkCell a = in, b = out;
  return invoke(
      p, true, [&] { return body(a, b); },
      [&] {
        if (writesOut) out = b;
      });
}

// An action invocation over an in-mark and an out-mark: the out-mark always goes back.
template <class Body>
int actTwo(RuleProgram& p, MarkCell& in, MarkCell& out, Body&& body) {
  // Once the guard is open the answer is success even when the body fails, and out then takes
  // whatever the body left in its copy. With the guard closed out keeps its value.
  MarkCell a = in, b = out;
  return invoke(
      p, false, [&] { return body(a, b); }, [&] { out = b; });
}

}  // namespace

int invokeSpecialAbbreviationRuleSet(RuleProgram& p, MarkCell& in, MarkCell& out) {
  // The rule set may move its end mark, but the move stays in the copy; the caller learns only
  // success or failure.
  return testTwo(p, in, out, false,
                 [&](MarkCell& a, MarkCell& b) { return exceptions::specialAbbreviationRuleSet(p, a, b); });
}

int invokeSplitPluralSuffix(RuleProgram& p, MarkCell& start, MarkCell& end, MarkCell& stemEnd, MarkCell& suffixEnd) {
  // With the guard closed the call succeeds and leaves stemEnd and suffixEnd as they were passed
  // in. Both callers in letters.cpp therefore depend on their own check for module 1 before they
  // use the two marks.
  MarkCell a = start, b = end, c = stemEnd, d = suffixEnd;
  return invoke(
      p, true, [&] { return text::splitPluralSuffix(p, a, b, c, d); },
      [&] {
        // The end of the run goes back along with the two new marks, but start does not. Callers
        // that must keep their own end pass a copy, as handleLetters does with runEnd.
        end = b;
        stemEnd = c;
        suffixEnd = d;
      });
}

int invokeTestApostropheS(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return testTwo(p, in, out, true, [&](MarkCell& a, MarkCell& b) { return text::testApostropheS(p, a, b); });
}

int invokeSymbolNameRuleSet(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return testTwo(p, in, out, false, [&](MarkCell& a, MarkCell& b) { return exceptions::symbolNameRuleSet(p, a, b); });
}

int invokeAbbreviationRuleSet(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return testTwo(p, in, out, true, [&](MarkCell& a, MarkCell& b) { return exceptions::abbreviationRuleSet(p, a, b); });
}

int invokeReadLetterCurrency(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return testTwo(p, in, out, true, [&](MarkCell& a, MarkCell& b) { return readLetterCurrency(p, a, b); });
}

int invokeShouldSpellWord(RuleProgram& p, MarkCell& start, MarkCell& end) {
  // The two marks only delimit the word, so the verdict is all that comes back. A closed guard
  // counts as a yes.
  return testTwo(p, start, end, false, [&](MarkCell& a, MarkCell& b) { return text::shouldSpellWord(p, a, b); });
}

int invokeReadCurrencyAmount(RuleProgram& p, MarkCell& in, MarkCell& out, ShortCell& code, ShortCell& unused) {
  // Both short cells are copied too and are not written back, so a code changed by the body is
  // lost to the caller; only the out-mark returns.
  ShortCell c = code, z = unused;
  return testTwo(p, in, out, true, [&](MarkCell& a, MarkCell& b) { return readCurrencyAmount(p, a, b, c, z); });
}

int invokeFoldAccentedLetters(RuleProgram& p, MarkCell& start, MarkCell& end) {
  // The letters are changed in the text itself, so no mark has to go back, and a failure of the
  // body is not reported.
  MarkCell a = start, b = end;
  return invoke(
      p, false, [&] { return text::foldAccentedLetters(p, a, b); }, kNothing);
}

int invokeReadDigitString(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return actTwo(p, in, out, [&](MarkCell& a, MarkCell& b) { return readDigitString(p, a, b); });
}

int invokeInsertScaleWord(RuleProgram& p, MarkCell& group, MarkCell& end) {
  // Because failure is not reported, a caller can tell what was done only from the end mark and
  // the text.
  return actTwo(p, group, end, [&](MarkCell& a, MarkCell& b) { return insertScaleWord(p, a, b); });
}

int invokeReadDigitOrOrdinal(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return actTwo(p, in, out, [&](MarkCell& a, MarkCell& b) { return readDigitOrOrdinal(p, a, b); });
}

int invokeReadTwoDigits(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return actTwo(p, in, out, [&](MarkCell& a, MarkCell& b) { return readTwoDigits(p, a, b); });
}

int invokeReadThreeDigits(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return actTwo(p, in, out, [&](MarkCell& a, MarkCell& b) { return readThreeDigits(p, a, b); });
}

int invokeReadDecimalFraction(RuleProgram& p, MarkCell& in, MarkCell& out) {
  return actTwo(p, in, out, [&](MarkCell& a, MarkCell& b) { return readDecimalFraction(p, a, b); });
}

int invokeTestRangeContext(RuleProgram& p, MarkCell& start, MarkCell& end, MarkCell& a, MarkCell& b) {
  MarkCell s = start, e = end, x = a, y = b;
  return invoke(
      p, false, [&] { return text::testRangeContext(p, s, e, x, y); }, kNothing);
}

}  // namespace miravel::tts
