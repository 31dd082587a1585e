// Digit strings: the digit rule of the text phase, the count of an integer's digits, groups of three or
// digit by digit, and letters written right after the digits.
#include "miravel/tts/program/text/digit_strings.h"

#include "miravel/tts/program/exceptions/services.h"
#include "symbol_names.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class DigitStringsTest : public SpokenTextFixture {};

TEST_F(DigitStringsTest, TheDigitsOfAnIntegerAreCountedOverGroupCommas) {
  struct Case {
    const char* text;
    std::int16_t digits;
    std::size_t end;  // the token the integer ends before
    std::int16_t isOne;
  } cases[] = {
      {"1,234,567", 7, 9, 0}, {"1,23", 1, 1, 1},  // a comma before two digits separates nothing
      {"1,2345", 1, 1, 1},                        // nor one before four
      {"1", 1, 1, 1},         {"01", 2, 2, 0},    // two digits, even though their value is one
      {"7", 1, 1, 0},         {"12.5", 2, 2, 0},
  };
  for (const Case& c : cases) {
    reset();
    readAll(c.text);
    MarkCell a = at(0), end;
    ASSERT_EQ(countIntegerDigits(p, a, end), kProcSuccess);
    EXPECT_EQ(p.digitsRemaining.value, c.digits) << c.text;
    EXPECT_EQ(p.integerDigitCount.value, c.digits) << c.text;
    EXPECT_EQ(p.integerIsOne.value, c.isOne) << c.text;
    EXPECT_EQ(markNode(p, end), before(c.end)) << c.text;
  }
}

TEST_F(DigitStringsTest, LongNumbersAreReadInGroupsOrDigitByDigit) {
  EXPECT_EQ(read("1,234,567"), "wun million, two hundred thirty four thousand, five hundred sixty seven");
  // 18 digits: groups with their scale words.
  EXPECT_EQ(read("123456789012345678"),
            "wun hundred twenty three quadrillion four hundred fifty six trillion seven hundred eighty nine "
            "billion0 twelve million three hundred forty five thousand six hundred seventy eight");
  // 20 digits: one by one.
  EXPECT_EQ(read("12345678901234567890"),
            "wun two three four five six seven eight nine zero wun two three four five six seven eight nine zero");
}

TEST_F(DigitStringsTest, LettersRightAfterTheDigits) {
  std::vector<std::string> offered;
  ScopedDouble abbreviations(exceptions::abbreviationRuleSet, [&](RuleProgram& prog, MarkCell& a, MarkCell& b) {
    std::string t;
    inpText(prog, a, b, t);
    offered.push_back(t);
    return kProcFailure;
  });
  // A currency code becomes a word of its own (Space and GAP before it), offered to set 19 first.
  reset();
  {
    SymbolNames names;
    phase("5USD");
  }
  // Left to the letter rules, the code cannot be said as a word and is spelled.
  EXPECT_EQ(spoken(), "five yue ess dee");
  EXPECT_EQ(offered, std::vector<std::string>{"USD"});

  // "5kg" reaches set 19 through the digit rule; "5 kg" leaves "kg" to the letter rules.
  offered.clear();
  EXPECT_EQ(read("5kg"), "five keigh jee");  // set 19 knows no "kg" here: the letter rules spell it
  EXPECT_EQ(offered, std::vector<std::string>{"kg"});
  offered.clear();
  EXPECT_EQ(read("5 kg"), "five keigh jee");
  EXPECT_TRUE(offered.empty());

  // Capitals that are no currency code are spelled.
  offered.clear();
  reset();
  SymbolNames names;
  phase("5ABC");
  EXPECT_EQ(names.said, "5ABC");
  EXPECT_EQ(spoken(), "five ay bea cea");
  EXPECT_TRUE(offered.empty());
}

TEST_F(DigitStringsTest, AnAbbreviationAfterTheDigitsEndsTheDigitRuleAtItsEnd) {
  ScopedDouble abbreviations(exceptions::abbreviationRuleSet, [&](RuleProgram& prog, MarkCell& a, MarkCell& b) {
    return replaceInpText(prog, a, b, "kilograms") ? kProcSuccess : kProcFailure;
  });
  SymbolNames names;
  readAll("5kg");
  MarkCell a = at(0), end;
  ASSERT_EQ(processDigitString(p, a, end), kProcSuccess);
  EXPECT_EQ(spoken(), "five kilograms");
  EXPECT_EQ(markNode(p, end), before(inpTokens().size()));
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(DigitStringsTest, APeriodThatEndsTheSentenceIsLeftToThePunctuationRule) {
  struct Case {
    const char* text;
    const char* rest;  // what follows the digit rule's end
  } cases[] = {
      {"5. Then", ". Then"},  // the sentence ends here: the period is the punctuation rule's
      {"5. then", " then"},   // it does not: the period goes with the number
  };
  for (const Case& c : cases) {
    reset();
    SymbolNames names;
    readAll(c.text);
    MarkCell a = at(0), end;
    ASSERT_EQ(processDigitString(p, a, end), kProcSuccess) << c.text;
    std::string rest;
    EXPECT_TRUE(inpText(p, end, p.inputEndMark, rest));
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

TEST_F(DigitStringsTest, WithTheNumberRulesSwitchedOffTheDigitsArePassedOver) {
  // With the module selector off nothing reads the digits; the rule still ends after them, so the text
  // phase moves on instead of handling the same position for ever.
  readAll("123 go");
  p.moduleSelector.value = 0;
  MarkCell a = at(0), end;
  ASSERT_EQ(processDigitString(p, a, end), kProcSuccess);
  EXPECT_EQ(markNode(p, end), before(3));
  EXPECT_EQ(spoken(), "123 go");
  MarkCell x = at(4), e;
  EXPECT_EQ(processDigitString(p, x, e), kProcFailure);  // no digit there
}

TEST_F(DigitStringsTest, ModuleNineReadsNoDigitsOneByOne) {
  SymbolNames names;
  readAll("12345678901234567890");
  p.moduleSelector.value = 9;
  MarkCell a = at(0), b = at(20);
  ASSERT_EQ(readDigitsOneByOne(p, a, b), kProcSuccess);
  EXPECT_EQ(names.said, "");
}

}  // namespace
}  // namespace miravel::tts::test
