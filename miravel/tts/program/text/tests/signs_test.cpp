// Dashes, the slash, quotes, the inverted marks, brackets, the at sign and the currency signs: which are
// silent, which close a clause, which are said by name.
#include "miravel/tts/program/text/signs.h"

#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/text/text_phase.h"
#include "symbol_names.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class SignsTest : public SpokenTextFixture {};

TEST_F(SignsTest, Dashes) {
  struct Case {
    const char* text;
    std::size_t at;
    std::size_t end;
    std::int16_t wordRequest;
    std::int16_t punct;
    const char* said;
  } cases[] = {
      {"well -- known", 5, 7, 13, 1, ""},    // two hyphens between words: a pause
      {"well \x97 known", 5, 6, 13, 1, ""},  // an em dash alone
      {"well-known", 4, 5, 0, 0, ""},        // a hyphenated word stays whole
      {"well- known", 4, 5, 0, 0, ""},
      {"well - known", 5, 6, 13, 1, ""},  // spaced: a comma boundary
      {"well -", 5, 6, 13, 1, ""},        // at the input end too
      {"x - 5", 2, 3, 0, 0, "-"},         // before spaces and a digit: said by name
      {"x -y", 2, 3, 0, 0, "-"},
      {"well --, known", 5, 7, 0, 0, ""},  // punctuation follows: nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    readWithWords(c.text);
    SymbolNames names;
    SyncNode* want = before(c.end);
    MarkCell a = at(c.at), end;
    ASSERT_EQ(handleDashes(p, a, end), kProcSuccess);
    EXPECT_EQ(p.wordRequest.value, c.said[0] ? 2 : c.wordRequest);
    EXPECT_EQ(p.punctClass.value, c.punct);
    EXPECT_EQ(names.said, c.said);
    if (!c.said[0] && c.punct == 0) {
      EXPECT_EQ(markNode(p, end), want);
    }
    EXPECT_TRUE(stackAtBase(p));
  }
  readWithWords("well");
  MarkCell a = at(0), end;
  EXPECT_EQ(handleDashes(p, a, end), kProcFailure);
}

TEST_F(SignsTest, AHyphenBeforeANumberIsAMinusSign) {
  SymbolNames names;
  readWithWords("-5");
  MarkCell a = at(0), end;
  ASSERT_EQ(handleDashes(p, a, end), kProcSuccess);
  EXPECT_EQ(p.numberReadingMode.value, 6);
  EXPECT_EQ(names.said, "-");
  EXPECT_EQ(read("-5"), "minus five");
  EXPECT_EQ(read("x -5"), "x minus five");
  // After a word built before it, the hyphen is no minus sign.
  EXPECT_EQ(read("B-52"), "B- fifty two");
}

TEST_F(SignsTest, ARangeBetweenYearsIsSaidAsTo) {
  EXPECT_EQ(read("1990-1995"), "nineteen ninety to nineteen ninety five");
  // Otherwise the range test decides.
  EXPECT_EQ(read("1990-95"), "nineteen ninety dash ninety five");
  ScopedDouble range(text::testRangeContext, [](RuleProgram& prog, MarkCell&, MarkCell&, MarkCell&, MarkCell&) {
    prog.rangeContextFlag.value = 1;
    return kProcSuccess;
  });
  EXPECT_EQ(read("1990-95"), "nineteen ninety to ninety five");
  EXPECT_EQ(p.rangeContextFlag.value, 0);
}

TEST_F(SignsTest, TheSlash) {
  struct Case {
    const char* text;
    const char* spoken;
  } cases[] = {
      {"60 mi/h", "sixty mi per h"},            // a unit of list 0 after it
      {"5 km/hour", "five keigh em per hour"},  // "km" has no vowel: spelled
      {"a/b", "a slash `1 b"},                  // said, and the annotation before the letters
      {"and/or", "and slash `1 or"},
      {"x/", "x slash"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.spoken) << c.text;

  // The word before the slash is stressed.
  std::vector<std::int16_t> levels;
  ScopedDouble stress(wordclass::setWordStressLevel, [&](RuleProgram&, MarkCell&, ShortCell& level) {
    levels.push_back(level.value);
    return kProcSuccess;
  });
  readWithWords("and/or");
  SymbolNames names;
  MarkCell a = at(3), end;
  ASSERT_EQ(handleSlash(p, a, end), kProcSuccess);
  EXPECT_EQ(levels, std::vector<std::int16_t>{3});
  EXPECT_EQ(p.wordRequest.value, 4);
}

TEST_F(SignsTest, QuotesInvertedMarksAndBrackets) {
  struct Case {
    const char* text;
    const char* spoken;
  } cases[] = {
      {"\x93go\x94", "\x93go\x94"},           // typographic quotes around a word: silent
      {"say \x93 go", "say open quote go"},   // an opening quote before a space
      {"go \x94 now", "go close quote now"},  // a closing quote after a space
      {"a \" b", "a quote b"},                // a double quote between spaces
      {"\"go\"", "\"go\""},
      {"\xAB go \xBB", "left double angle bracket go right double angle bracket"},
      {"\xA1Hola", "inverted exclamation point Hola"},
      {"[ a ]", "left bracket a right bracket"},
      {"[a]", "[a]"},
      {"{ a }", "left brace a right brace"},
      {"<b>bold", "<bbold"},  // a tag's closing ">" goes
      {"a < b", "a less than b"},
      {"a > b", "a greater than b"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.text), c.spoken) << c.text;
  // A bracketed letter inside a word: its "]" goes, the walk goes on after the "[".
  readWithWords("x[y]z");
  MarkCell b = at(1), be;
  ASSERT_EQ(handleBrackets(p, b, be), kProcSuccess);
  EXPECT_EQ(spoken(), "x[yz");
  EXPECT_EQ(markNode(p, be), before(2));
  // Quotes pass silently in modules 3 and 6; inverted marks in module 2.
  readWithWords("a \" b");
  SymbolNames names;
  p.moduleSelector.value = 3;
  MarkCell q = at(2), end;
  ASSERT_EQ(handleQuotes(p, q, end), kProcSuccess);
  EXPECT_EQ(markNode(p, end), before(3));
  readWithWords("\xA1x");
  p.moduleSelector.value = 2;
  MarkCell i = at(0), e2;
  ASSERT_EQ(handleInvertedMarks(p, i, e2), kProcSuccess);
  EXPECT_EQ(names.said, "");
}

TEST_F(SignsTest, TheAtSignAndTheLastRule) {
  std::vector<std::string> addresses;
  ScopedDouble email(text::readEmailAddress, [&](RuleProgram& prog, MarkCell& a, MarkCell& b) {
    std::string t;
    inpText(prog, a, b, t);
    addresses.push_back(t);
    return kProcSuccess;
  });
  readWithWords("jo@mail.com x");
  MarkCell a = at(2), end;
  ASSERT_EQ(handleAtSign(p, a, end), kProcSuccess);
  EXPECT_EQ(addresses, std::vector<std::string>{"@mail.com"});
  EXPECT_EQ(markNode(p, end), before(11));
  // No address: the last rule says "@" by name.
  EXPECT_EQ(read("a @ b"), "a at b");
  // Any other character is said by name; the undefined code 0x81 is passed over silently.
  EXPECT_EQ(read("~"), "tilda");
  EXPECT_EQ(read("# 5"), "number five");
  reset();
  SymbolNames names;
  phase("go \x81 now");
  EXPECT_EQ(names.said, "");
  EXPECT_EQ(spoken(), "go \x81 now");
}

}  // namespace
}  // namespace miravel::tts::test
