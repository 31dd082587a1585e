// Number formats: dates, days of the month, times of day, telephone and social security numbers, years,
// fractions and arithmetic, each read in its own way, and the order in which they are tried.
#include "miravel/tts/program/text/number_formats.h"

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/text/text_phase.h"
#include "symbol_names.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class NumberFormatsTest : public SpokenTextFixture {
 protected:
  // The durations of the pause phones, in order.
  std::vector<std::int32_t> pauses() const {
    std::vector<std::int32_t> out;
    for (TokenNode* t : tokens(kStreamPhone)) out.push_back(field(t, "duration"));
    return out;
  }
  // What inp says in chart order with "#" where a pause phone starts; a pause that spans a letter shows
  // it as "#(letter)". The words of the names are built later, so a pause must lie between them.
  std::string saidWithPauses() const {
    std::string out;
    const StreamDesc& sd = p.stream(kStreamInp);
    int open = 0;
    for (SyncNode* n = p.work->chartStart; n; n = n->chainNext) {
      if (open && chart::tokenEndingAt(n, kStreamPhone)) --open;
      if (chart::tokenStartingAt(n, kStreamPhone)) {
        out += '#';
        ++open;
      }
      TokenNode* t = chart::tokenStartingAt(n, kStreamInp);
      const std::int32_t k = t ? fieldGet(sd, 0, t->record) : 0;
      if (k <= 0) continue;
      const char c = sd.fields[0].valueNames[k][0];
      if (open && c != ' ' && c != '-' && c != '(' && c != ')') out += std::string("(") + c + ")";
      else out += c;
    }
    return out;
  }
};

TEST_F(NumberFormatsTest, EachFormatReadsInItsOwnWay) {
  struct Case {
    const char* text;
    const char* spoken;
  } cases[] = {
      // Dates: month and day as cardinals, the year as a whole or in pairs; separators stay.
      {"5/12/2003", "five/ twelve/ two thousand00 three"},
      {"12/25/99", "twelve/ twenty five/ ninety nine"},
      {"1/1/05", "wun/ wun/ zero five"},
      {"12/99/2003", "twelve/ ninety nine/ two thousand00 three"},         // read as written
      {"5/12-2003", "five divided by twelve minus two thousand00 three"},  // no date: two separators
      // Days of the month.
      {"June 5, 2003", "June fifth, two thousand00 three"},
      {"on June 5", "on June fifth"},
      {"On June 5", "On June fifth"},
      {"upon June 5", "upon June five"},
      {"Friday, June 13", "Friday, June thirteenthe"},  // the "e" after a teen
      {"June 5", "June five"},
      // Times of day.
      {"12:30", "twelve: thirty"},
      {"12:00", "twelve:o'clock"},
      {"12:05", "twelve: o five"},
      {"15:00", "fifteen:hundred hours"},
      {"12:00 pm", "twelve:00 pea em"},  // the letter rules spell "pm"
      {"7:30:05", "seven: thirty: and 0 five seconds"},
      {"7:30:01", "seven: thirty: and 0 wun second"},
      {"7:30:45", "seven: thirty: and forty five seconds"},
      // Numbers read digit by digit.
      {"1-800-555-1234", "one eight hundred00- five five five dash wun two three four"},
      {"123-45-6789", "wun two three dash four five dash six seven eight nine"},
      {"007", "zero zero seven"},
      // Years.
      {"1999", "nineteen ninety nine"},
      {"1900", "nineteen hundred"},
      {"1905", "nineteen o five"},
      {"2005", "two thousand00 five"},
      {"1999.5", "wun thousand nine hundred ninety nine point five"},
      // Arithmetic.
      {"2\\^3", "two cubed"},
      {"2\\^2", "two squared"},
      {"2\\^4", "two to the power four"},
      {"2*3", "two times three"},
      {"6/3", "six divided by three"},
      {"2 + 3 = 5", "two plus three equals five"},
      {"1.5*2", "wun point five times two"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.spoken) << c.text;
}

TEST_F(NumberFormatsTest, ADayOfTheMonthBeforeAYearSetsTheIntonation) {
  SymbolNames names;
  readWithWords("june 5, 2003");
  MarkCell a = at(5), out;
  ASSERT_EQ(readDayOfMonth(p, a, out), kProcSuccess);
  EXPECT_EQ(p.intonationOverride.value, 5);
  EXPECT_EQ(spoken(), "june fifth, 2003");
  readWithWords("june 5, '03");
  MarkCell b = at(5), out2;
  ASSERT_EQ(readDayOfMonth(p, b, out2), kProcSuccess);
  readWithWords("june 5, then");  // no year after the comma
  MarkCell c = at(5), out3;
  EXPECT_EQ(readDayOfMonth(p, c, out3), kProcFailure);
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(NumberFormatsTest, TimesOfDayInRange) {
  // Hours 0 to 23 without a suffix, 1 to 12 with am or pm; minutes and seconds 00 to 59.
  struct Case {
    const char* text;
    int result;
  } cases[] = {
      {"0:00", kProcSuccess},    {"23:59", kProcSuccess},     {"24:00", kProcFailure},   {"12:60", kProcFailure},
      {"9:5", kProcFailure},     {"13:00 pm", kProcFailure},  {"0:30 am", kProcFailure}, {"12:00 am", kProcSuccess},
      {"1:00 PM", kProcSuccess}, {"7:30 a.m.", kProcSuccess}, {"7:30:59", kProcSuccess}, {"7:30:60", kProcFailure},
      {"7:30.", kProcSuccess},   {"123:00", kProcFailure},
  };
  for (const Case& c : cases) {
    reset();
    SymbolNames names;
    readAll(c.text);
    MarkCell a = at(0), out;
    EXPECT_EQ(readTimeOfDay(p, a, out), c.result) << c.text;
    if (c.result == kProcFailure) {
      EXPECT_EQ(names.said, "") << c.text;  // nothing read
    }
  }
}

TEST_F(NumberFormatsTest, ATelephoneNumberHasItsPauses) {
  SymbolNames names;
  readAll("1-800-555-1234");
  MarkCell a = at(0), out;
  ASSERT_EQ(readPhoneNumber(p, a, out), kProcSuccess);
  EXPECT_EQ(pauses(), (std::vector<std::int32_t>{25, 25, 25}));
  EXPECT_EQ(p.numberReadingMode.value, 11);
  EXPECT_EQ(p.spellMode.value, 0);
  // In parentheses, or with a blank after the area code; an exchange alone.
  for (const char* t : {"(800) 555-1234", "(800)555-1234", "800 555-1234", "555-1234"}) {
    reset();
    SymbolNames more;
    readAll(t);
    MarkCell b = at(0), e;
    ASSERT_EQ(readPhoneNumber(p, b, e), kProcSuccess) << t;
    EXPECT_EQ(markNode(p, e), before(inpTokens().size())) << t;
  }
  for (const char* t : {"555-12345", "555-1234-", "55-1234"}) {
    reset();
    readAll(t);
    MarkCell b = at(0), e;
    EXPECT_EQ(readPhoneNumber(p, b, e), kProcFailure) << t;
  }
  // Another pronunciation variant reads no telephone numbers.
  reset();
  readAll("555-1234");
  p.pronunciationVariant.value = static_cast<std::int16_t>(p.defaultVariant.value + 1);
  MarkCell b = at(0), e;
  EXPECT_EQ(readPhoneNumber(p, b, e), kProcFailure);
}

// Each pause stands between the groups it separates, after all of them are said: a pause whose span
// reached back over digits said by name would split their words when those are built.
TEST_F(NumberFormatsTest, APauseStandsBetweenTheGroupsItSeparates) {
  struct Case {
    const char* text;
    std::size_t at;
    int (*read)(RuleProgram&, MarkCell&, MarkCell&);
    const char* said;
  } cases[] = {
      {"1-800-555-1234", 0, readPhoneNumber, "one #eight hundred00#- five five five #dash wun two three four"},
      {"(800) 555-1234", 0, readPhoneNumber, "( eight hundred00#) five five five #dash wun two three four"},
      {"(212)555-1234", 0, readPhoneNumber, "( two wun two#) five five five #dash wun two three four"},
      {"800 555-1234", 0, readPhoneNumber, "eight hundred00# five five five #dash wun two three four"},
      {"Call 555-1234.", 5, readPhoneNumber, "Call five five five #dash wun two three four."},
      {"123-45-6789", 0, readSocialSecurityNumber, "wun two three #dash four five #dash six seven eight nine"},
      {"MA 02115.", 2, testDigitGroups, "MA #o two wun wun five."},
  };
  for (const Case& c : cases) {
    reset();
    SymbolNames names;
    readAll(c.text);
    MarkCell a = at(c.at), e;
    ASSERT_EQ(c.read(p, a, e), kProcSuccess) << c.text;
    EXPECT_EQ(saidWithPauses(), c.said) << c.text;
    EXPECT_TRUE(stackAtBase(p)) << c.text;
  }
}

TEST_F(NumberFormatsTest, ASocialSecurityNumberAndAZipCodeAreReadDigitByDigit) {
  SymbolNames names;
  readAll("123-45-6789");
  MarkCell a = at(0), out;
  ASSERT_EQ(readSocialSecurityNumber(p, a, out), kProcSuccess);
  EXPECT_EQ(p.numberReadingMode.value, 14);
  EXPECT_EQ(pauses(), (std::vector<std::int32_t>{25, 25}));

  reset();
  SymbolNames zip;
  readAll(". 02115-1234 x");
  MarkCell b = at(0), e;
  ASSERT_EQ(testDigitGroups(p, b, e), kProcSuccess);
  EXPECT_EQ(zip.said, "02115-1234");
  EXPECT_EQ(p.numberReadingMode.value, 13);
  EXPECT_EQ(pauses(), (std::vector<std::int32_t>{25}));
  reset();
  readAll("0211 x");
  MarkCell c = at(0), f;
  EXPECT_EQ(testDigitGroups(p, c, f), kProcFailure);
}

TEST_F(NumberFormatsTest, YearsAreReadInPairsOnlyWhileTheYearReadingIsOn) {
  reset();
  SymbolNames names;
  readAll("1999");
  p.yearReadingFlag.value = 0;
  MarkCell a = at(0), out;
  EXPECT_EQ(readYearNumber(p, a, out), kProcFailure);
  MarkCell b = at(0), e;
  ASSERT_EQ(readDigitString(p, b, e), kProcSuccess);
  EXPECT_EQ(spoken(), "wun thousand nine hundred ninety nine");
}

TEST_F(NumberFormatsTest, Fractions) {
  struct Case {
    const char* text;
    int result;
    const char* spoken;
  } cases[] = {
      {"3/4", kProcSuccess, "three fourths"},
      {"1/4", kProcSuccess, "wun fourth"},
      {"1/2", kProcSuccess, "a half"},
      {"3/2", kProcSuccess, "three halves"},
      {"2/3", kProcSuccess, "two thirds"},
      {"5/13", kProcSuccess, "five thirteenthes"},  // the "e" after a teen, then the plural
      {"1/0", kProcFailure, "1/0"},
      {"1/05", kProcFailure, "1/05"},
      {"\xBD", kProcSuccess, "a half"},
      {"\xBE", kProcSuccess, "three fourths"},
  };
  for (const Case& c : cases) {
    reset();
    SymbolNames names;
    readAll(c.text);
    MarkCell a = at(0), out;
    EXPECT_EQ(readFraction(p, a, out), c.result) << c.text;
    EXPECT_EQ(spoken(), c.spoken) << c.text;
  }
  // After a number just read: "and" before the fraction's words, which stand apart from the number.
  reset();
  SymbolNames names;
  readAll("three\xBD");
  p.lastWordRequest.value = 3;
  MarkCell a = at(5), out;
  ASSERT_EQ(readFraction(p, a, out), kProcSuccess);
  EXPECT_EQ(spoken(), "three and a half");
}

}  // namespace
}  // namespace miravel::tts::test
