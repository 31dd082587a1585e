// Number words: digits read as words in place, through the whole text phase and procedure by procedure.
#include "miravel/tts/program/text/number_words.h"

#include "symbol_names.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class NumberWordsTest : public SpokenTextFixture {
 protected:
  // The inp keys from the i-th token to the input end, as their characters (case as stored).
  std::string keysFrom(std::size_t i) {
    std::string out;
    MarkCell a = at(i), b = at(inpTokens().size());
    inpText(p, a, b, out);
    return out;
  }
};

TEST_F(NumberWordsTest, TheNumbersOfASentenceAreReadAsWords) {
  // Cardinals, ordinals, scale words (no "thousand" after the all-zero group), years in pairs, a year
  // with a double zero as a plain number, leading zeros digit by digit. Skipped zeros stay in inp.
  EXPECT_EQ(read("21, 20th, 12th, 1,000,000, 1905, 1999, 2005, 007."),
            "twenty wun, twentieth, twelfth, wun million,000,000, nineteen o five, nineteen ninety nine, "
            "two thousand00 five, zero zero seven.");
}

TEST_F(NumberWordsTest, DigitsOrdinalsTeensTensAndHundreds) {
  struct Case {
    const char* text;
    const char* spoken;
  } cases[] = {
      {"20", "twenty"},
      {"21", "twenty wun"},
      {"12", "twelve"},
      {"1st 2ND 3rd 5th 8TH 9th", "first second third fifth eighth ninth"},
      {"4th", "fourth"},  // the name of 4, and "th" joined to it
      {"13th", "thirteenth"},
      {"1001st", "wun thousand00 and first"},  // "and" after a scale word before an ordinal
      {"1000001st", "wun million00000 and first"},
      {"1000000000000001st", "wun quadrillion00000000000000 first"},  // never after "quadrillion"
      {"500", "five hundred00"},
      {"505", "five hundred0 five"},  // no "and" after "hundred"
      {"999", "nine hundred ninety nine"},
      {"1900", "nineteen hundred"},
      {".25", "point two five"},
      {"12:13", "twelve: thirteene"},  // a teen in a time of day gets an "e"
      {"12:10 12:11 12:12", "twelve: ten twelve: eleven twelve: twelve"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.spoken) << c.text;
}

TEST_F(NumberWordsTest, ThreeZerosAddNothingAndANonDigitIsNoGroup) {
  SymbolNames names;
  readAll("000 x");
  MarkCell a = at(0), b = at(3);
  EXPECT_EQ(readThreeDigits(p, a, b), kProcSuccess);
  EXPECT_EQ(spoken(), "000 x");
  // Without a digit there is nothing to read: no "hundred" is made of the "x".
  MarkCell x = at(4), e = at(5);
  EXPECT_EQ(readThreeDigits(p, x, e), kProcFailure);
  EXPECT_EQ(spoken(), "000 x");
  EXPECT_EQ(names.said, "");
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(NumberWordsTest, ADecimalPartIsPointAndItsDigitsAndNoLongerOne) {
  SymbolNames names;
  readAll(".25");
  p.numberWasOne.value = 1;
  p.wordRequest.value = 0;
  MarkCell a = at(0), out;
  ASSERT_EQ(readDecimalFraction(p, a, out), kProcSuccess);
  EXPECT_EQ(spoken(), "point two five");
  EXPECT_EQ(markNode(p, out), before(inpTokens().size()));
  EXPECT_EQ(p.numberWasOne.value, 0);
  EXPECT_EQ(p.wordRequest.value, 3);
  EXPECT_EQ(p.numberReadingMode.value, 12);
  EXPECT_EQ(names.said, "25");
}

TEST_F(NumberWordsTest, AWrittenSuffixJoinsTheNumberWordInLowerCase) {
  EXPECT_EQ(read("4TH"), "fourTH");  // shown with the case it was written in
  EXPECT_EQ(keysFrom(0), "fourth");  // the keys themselves are folded
  EXPECT_EQ(read("1990s"), "nineteen ninetys");
  EXPECT_EQ(read("1990S"), "nineteen ninetyS");

  // Directly: a blank the number rules put between word and suffix goes.
  reset();
  readAll("four th");
  MarkCell a = at(5), out;
  ASSERT_EQ(attachNumberSuffix(p, a, out), kProcSuccess);
  EXPECT_EQ(spoken(), "fourth");
  EXPECT_EQ(markNode(p, out), before(inpTokens().size()));
  // No number word before it, or no word end after it: not a suffix.
  reset();
  readAll("4 th");
  MarkCell b = at(2), out2;
  EXPECT_EQ(attachNumberSuffix(p, b, out2), kProcFailure);
  reset();
  readAll("four thing");
  MarkCell c = at(5), out3;
  EXPECT_EQ(attachNumberSuffix(p, c, out3), kProcFailure);
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(NumberWordsTest, OrdinalSuffixesFollowTheLastTwoDigits) {
  struct Case {
    const char* digits;
    const char* suffix;
  } cases[] = {{"1", "st"},  {"2", "nd"},  {"3", "rd"},  {"4", "th"},   {"11", "th"},  {"12", "th"},
               {"13", "th"}, {"21", "st"}, {"22", "nd"}, {"101", "st"}, {"111", "th"}, {"0", "th"}};
  for (const Case& c : cases) {
    reset();
    readAll(c.digits);
    const std::size_t n = inpTokens().size();
    MarkCell a = at(0), suffix, end = at(n);
    ASSERT_EQ(insertOrdinalSuffix(p, a, suffix, end), kProcSuccess);
    EXPECT_EQ(spoken(), std::string(c.digits) + c.suffix) << c.digits;
    EXPECT_EQ(markNode(p, suffix), before(n)) << c.digits;
    EXPECT_EQ(markNode(p, end), before(n + 2)) << c.digits;
  }
}

TEST_F(NumberWordsTest, TheDoubleZeroTest) {
  struct Case {
    const char* digits;
    int result;
  } cases[] = {{"2005", kProcFailure}, {"1905", kProcSuccess}, {"2050", kProcSuccess}, {"1999", kProcSuccess}};
  for (const Case& c : cases) {
    reset();
    readAll(c.digits);
    MarkCell middle = at(2);
    EXPECT_EQ(testNoDoubleZeroAtMark(p, middle), c.result) << c.digits;
  }
}

}  // namespace
}  // namespace miravel::tts::test
