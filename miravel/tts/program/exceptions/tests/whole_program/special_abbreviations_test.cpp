// Rule set 21 on words as the text phase hands them over (letters as written): expansions, the units after
// a number with their plural, and w before a slash.
#include "miravel/tts/program/exceptions/special_abbreviations.h"
#include "set_fixture.h"

namespace miravel::tts::test {
namespace {

class SpecialAbbreviationsTest : public SetFixture {};

constexpr int ok = kProcSuccess, no = kProcFailure;

TEST_F(SpecialAbbreviationsTest, WordsBecomeTheirExpansions) {
  struct Case {
    const char* text;
    const char* word;     // the characters handed to the set
    std::int16_t before;  // the kind of the previous token (3: a number)
    int result;
    const char* after;  // the text afterwards
  } cases[] = {
      {"7 am", "am", 3, ok, "7 ay emm"},
      {"I am", "am", 0, no, "I am"},  // no number before: the verb stays
      {"7 AM", "AM", 3, ok, "7 ay emm"},
      {"wun cm\xB2", "cm\xB2", 3, ok, "wun square centimeter"},  // the number rules' one
      {"5 cm\xB2", "cm\xB2", 3, ok, "5 square centimeters"},
      {"3 ha", "ha", 3, ok, "3 hectars"},
      {"ha", "ha", 0, no, "ha"},
      {"w/o", "w/o", 0, ok, "without"},
      {"W/O", "W/O", 0, ok, "without"},
      {"w/", "w/", 0, ok, "with"},
      {"w/sugar", "w", 0, ok, "with sugar"},  // w before a slash: the slash becomes a blank
      {"w /sugar", "w", 0, no, "w /sugar"},   // anything else after w leaves it alone
      {"w", "w", 0, no, "w"},
      {"Xmas", "Xmas", 0, ok, "Christmas"},
      {"xmas", "xmas", 0, ok, "Christmas"},
      {"XMAS", "XMAS", 0, ok, "Christmas"},
      {"xMas", "xMas", 0, no, "xMas"},  // letter case is part of the key
      {"III", "III", 0, ok, "three"},
      {"IV", "IV", 0, no, "IV"},
      {"hmm", "hmm", 0, ok, "`[hM]"},  // phonetic input, written exactly
      {"Hmmm", "Hmmm", 0, ok, "`[hM]"},
      {"AT&T", "AT&T", 0, ok, "`0 ey `0 tee and tee"},
      {"he/she", "he/she", 0, ok, "he or she"},
      {"se\xF1or", "se\xF1or", 0, ok, "senyor"},
      {"76ers", "76ers", 0, ok, "seventy sixers"},
  };
  for (const Case& c : cases) {
    written(c.text);
    p.lastWordRequest.value = c.before;
    MarkCell start = mark(before(c.word)), end = mark(after(c.word));
    EXPECT_EQ(specialAbbreviationRuleSet(p, start, end), c.result) << c.text;
    EXPECT_EQ(text(), c.after) << c.text;
    EXPECT_TRUE(stackAtBase(p)) << c.text;
    EXPECT_FALSE(ruleHasError(p)) << c.text;
  }
}

// A rule that refuses keeps the match marks the set copied before it; the text is
// unchanged.
TEST_F(SpecialAbbreviationsTest, ARefusingRuleLeavesTheMatchMarks) {
  written("I am");
  p.lastWordRequest.value = 0;
  MarkCell start = mark(before("am")), end = mark(after("am"));
  EXPECT_EQ(specialAbbreviationRuleSet(p, start, end), no);
  EXPECT_EQ(markNode(p, p.matchStartMark), markNode(p, start));
  EXPECT_EQ(markNode(p, p.matchEndMark), markNode(p, end));
  EXPECT_EQ(text(), "I am");
}

}  // namespace
}  // namespace miravel::tts::test
