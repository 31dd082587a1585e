// The abbreviations' context tests, called with the marks and the number state a rule set would leave.
#include "miravel/tts/program/text/abbreviation_tests.h"

#include "symbol_names.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class AbbreviationTestsTest : public TextFixture {};

TEST_F(AbbreviationTestsTest, AUnitIsSingularAfterOneAndPluralOtherwise) {
  struct Case {
    const char* text;
    std::size_t unit;  // the unit's first inp token
    std::int16_t wordRequest, numberWasOne;
    bool singular;
  } cases[] = {
      {"1 ft", 2, 3, 1, true}, {"2 ft", 2, 3, 0, false},           {"one ft", 4, 0, 0, true},
      {"a ft", 2, 0, 0, true}, {"twenty one ft", 11, 0, 0, false}, {"ft", 0, 0, 0, false},  // first in its phrase
      {"5-ft", 2, 0, 0, true}, {"two ft", 4, 0, 0, false},         {"wun ft", 4, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    readWithWords(c.text);
    p.wordRequest.value = c.wordRequest;
    p.numberWasOne.value = c.numberWasOne;
    MarkCell unit = at(c.unit);
    EXPECT_EQ(testSingularNumberWord(p, unit) == kProcSuccess, c.singular);
    // The plural "s" goes after the unit only when it is not singular.
    MarkCell end = at(c.unit + 2);
    const std::string before = inp();
    ASSERT_EQ(appendPluralS(p, unit, end), kProcSuccess);
    EXPECT_EQ(inp(), c.singular ? before : before.substr(0, c.unit + 2) + "s" + before.substr(c.unit + 2));
    EXPECT_FALSE(ruleHasError(p));
  }
  readWithWords("5 ft");
  p.lastWordRequest.value = 4;
  MarkCell unit = at(2);
  EXPECT_EQ(testSingularNumberWord(p, unit), kProcSuccess);
}

TEST_F(AbbreviationTestsTest, PeriodsAfterAbbreviationsAndTheRoleTheyGive) {
  SymbolNames names;
  // A city, a comma, the state and its ZIP code: role 2, the code read digit by digit.
  readWithWords("Boston, MA 02115");
  MarkCell a = at(8), b = at(10), zipEnd;
  ASSERT_EQ(testDigitGroupAfterComma(p, a, b, zipEnd), kProcSuccess);
  EXPECT_EQ(p.abbreviationPeriodRole.value, 2);
  EXPECT_EQ(spoken(), "Boston, MA o two wun wun five");
  readWithWords("He lives in MA 02115");
  a = at(12), b = at(14);
  p.abbreviationPeriodRole.value = 0;
  EXPECT_EQ(testDigitGroupAfterComma(p, a, b, zipEnd), kProcFailure);
  EXPECT_EQ(p.abbreviationPeriodRole.value, 0);

  // "Jr., Sr.": a comma and a blank before, ".," after.
  readWithWords("Smith, Jr., Sr.");
  a = at(7), b = at(9);
  ASSERT_EQ(testAbbreviationPeriod(p, a, b), kProcSuccess);
  EXPECT_EQ(p.abbreviationPeriodRole.value, 2);
  readWithWords("Smith Jr., Sr.");
  a = at(6), b = at(8);
  p.abbreviationPeriodRole.value = 0;
  EXPECT_EQ(testAbbreviationPeriod(p, a, b), kProcFailure);
  readWithWords("Mass.-based");
  a = at(0), b = at(4);
  EXPECT_EQ(testAbbreviationPeriod(p, a, b), kProcSuccess);

  // "Dr.  Smith": a period, blanks and a capital give role 1.
  readWithWords("Dr.  Smith");
  MarkCell m = at(2);
  ASSERT_EQ(testCapitalAfterPeriod(p, m), kProcSuccess);
  EXPECT_EQ(p.abbreviationPeriodRole.value, 1);
  readWithWords("Dr. smith");
  m = at(2);
  p.abbreviationPeriodRole.value = 0;
  EXPECT_EQ(testCapitalAfterPeriod(p, m), kProcFailure);
  EXPECT_EQ(p.abbreviationPeriodRole.value, 0);
}

// Whatever the sentence-end test says at the period, a number, a month or a preposition decides.
TEST_F(AbbreviationTestsTest, AnAbbreviationPeriodByWhatFollowsAndPrecedes) {
  struct Case {
    const char* text;
    std::size_t start, end;
    std::int16_t noDigitTest;
    bool holds;
  } cases[] = {
      {"on Mon.", 3, 6, 0, true},         {"See you Mon.", 8, 11, 0, false}, {"No. 5", 0, 2, 0, true},
      {"No. 5", 0, 2, 1, false},          {"Sept. October", 0, 4, 0, true},  {"on Mon...", 3, 6, 0, false},
      {"until Mon. Then", 6, 9, 0, true}, {"Mon", 0, 3, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    readWithWords(c.text);
    MarkCell a = at(c.start), b = at(c.end);
    ShortCell noDigit(c.noDigitTest);
    EXPECT_EQ(checkAbbreviationPeriod(p, a, b, noDigit) == kProcSuccess, c.holds);
    EXPECT_FALSE(ruleHasError(p));
  }
}

// The word token before the position: "Main Street SE" is a direction, "Main Road SE" not.
TEST_F(AbbreviationTestsTest, AStreetOrAvenueBefore) {
  struct Case {
    const char* text;
    std::size_t at;
    bool holds;
  } cases[] = {
      {"Main Street SE", 12, true}, {"Fifth AVENUE NW", 13, true}, {"Main Road SE", 10, false}, {"SE", 0, false}};
  for (const Case& c : cases) {
    readWithWords(c.text);
    MarkCell m = at(c.at);
    EXPECT_EQ(testStreetOrAvenue(p, m) == kProcSuccess, c.holds) << c.text;
  }
}

TEST_F(AbbreviationTestsTest, ARangeByTheWordsAroundIt) {
  struct Case {
    const char* text;
    std::size_t start, end;
    bool range;
  } cases[] = {
      {"from 5-10", 5, 9, true},     {"5-10 miles", 0, 4, true},    {"pages 5-10", 6, 10, true},
      {"in june 5-10", 8, 12, true}, {"see 5-10 now", 4, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    readWithWords(c.text);
    p.rangeContextFlag.value = 0;
    MarkCell a = at(c.start), b = at(c.end), x, y;
    EXPECT_EQ(testRangeContext(p, a, b, x, y), kProcSuccess);
    EXPECT_EQ(p.rangeContextFlag.value == 1, c.range);
  }
}

}  // namespace
}  // namespace miravel::tts::test
