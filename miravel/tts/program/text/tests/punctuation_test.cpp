// Punctuation, ellipsis and parentheses: the class each mark gives the sentence analysis, the marks said
// by name, clause boundaries.
#include "miravel/tts/program/text/punctuation.h"

#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/text/text_phase.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class PunctuationTest : public TextFixture {
 protected:
  // The text read, with word tokens over its letter runs, as the text phase leaves it before the mark.
  void prepare(const char* text) { readWithWords(text); }
};

TEST_F(PunctuationTest, TheClassOfEachMark) {
  struct Case {
    const char* text;
    std::size_t at;
    std::int16_t punct;
    std::size_t end;
    const char* said;  // the characters said by name
  } cases[] = {
      {"end.", 3, 13, 4, ""},      {"end!!", 3, 17, 5, ""},     {"end?!", 3, 15, 5, ""}, {"end!?", 3, 15, 5, ""},
      {"end? Then", 3, 14, 4, ""}, {"end? then", 3, 3, 4, ""},  // a lower-case word after it: the sentence stays open
      {"end! then", 3, 4, 4, ""},  {"end!? then", 3, 3, 5, ""}, {"end;", 3, 12, 4, ""},  {"end: Then", 3, 13, 4, ""},
      {"end,", 3, 1, 4, ""},        // a comma at the input end keeps its class
      {"end, then", 3, 0, 4, ""},   // inside the text it is a phrase boundary at once
      {"end.)", 3, 13, 5, ""},      // closing characters belong to the mark
      {"x .y", 2, 0, 3, "."},       // not after a word: said by name
      {"x.y", 1, 0, 2, "."},        // not at a word end
      {"say \",\"", 5, 0, 6, ","},  // in quotes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prepare(c.text);
    SpokenNames names("q");
    SyncNode* want = before(c.end);
    MarkCell a = at(c.at), q;
    ASSERT_EQ(handlePunctuation(p, a, q), kProcSuccess);
    EXPECT_EQ(p.punctClass.value, c.punct);
    EXPECT_EQ(names.said, c.said);
    if (names.said.empty()) {
      EXPECT_EQ(markNode(p, q), want);
      EXPECT_EQ(p.wordRequest.value, 10);
    }
    EXPECT_TRUE(stackAtBase(p));
  }
}

// The comma boundary takes class 1 and gets a place of its own where no blank follows: a fresh node on inp
// just before the next character. At a blank, or at the input end, the mark stays where it is.
TEST_F(PunctuationTest, ACommaBoundaryWithoutABlankGetsAPlaceOfItsOwn) {
  struct Case {
    const char* text;
    std::size_t next;  // the character after the comma
    bool fresh;        // the mark moves onto a fresh node before it
  } cases[] = {
      {"one, two", 4, false},
      {"one,two", 4, true},
      {"one,", 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prepare(c.text);
    SyncNode* next = before(c.next);
    MarkCell m = at(c.next);
    ASSERT_EQ(markCommaBoundary(p, m), kProcSuccess);
    EXPECT_EQ(p.punctClass.value, 1);
    EXPECT_EQ(markNode(p, m) != next, c.fresh);
    EXPECT_EQ(chart::tokenRight(markNode(p, m), kStreamInp), chart::tokenRight(next, kStreamInp));
    EXPECT_TRUE(stackAtBase(p));
  }
}

TEST_F(PunctuationTest, ACommaInsideTheTextIsAPhraseBoundaryAtTheWordEnd) {
  prepare("one, two");
  SyncNode* wordEnd = tokens(kStreamWord)[0]->end;
  EXPECT_FALSE(wordEnd->takesPart(kStreamIntonPhr));
  MarkCell a = at(3), q;
  ASSERT_EQ(handlePunctuation(p, a, q), kProcSuccess);
  EXPECT_TRUE(wordEnd->takesPart(kStreamIntonPhr));
  // A second comma at the same boundary is said by name.
  prepare("one,, two");
  SpokenNames names("q");
  MarkCell first = at(3), second = at(4), q2;
  ASSERT_EQ(handlePunctuation(p, first, q2), kProcSuccess);
  EXPECT_EQ(markNode(p, q2), before(5));
  ASSERT_EQ(handlePunctuation(p, second, q2), kProcSuccess);
  EXPECT_EQ(names.said, ",");
}

TEST_F(PunctuationTest, AColonBeforeTwoSlashesIsAClauseBoundary) {
  prepare("http://x");
  MarkCell a = at(4), q;
  ASSERT_EQ(handlePunctuation(p, a, q), kProcSuccess);
  EXPECT_EQ(p.punctClass.value, 1);
  EXPECT_EQ(p.intonationOverride.value, 1);
  // q is a place of its own for the break, right before the "x".
  EXPECT_EQ(markNode(p, q)->fwd[kStreamInp], before(7));
}

TEST_F(PunctuationTest, APeriodBeforeADigitIsHandedToTheDecimalReader) {
  prepare("x.5");
  int read = 0;
  ScopedDouble decimals(text::invokeReadDecimalFraction, [&](RuleProgram& prog, MarkCell& from, MarkCell& to) {
    ++read;
    setMarkNode(prog, to, markNode(prog, from));
    return kProcSuccess;
  });
  MarkCell a = at(1), q;
  ASSERT_EQ(handlePunctuation(p, a, q), kProcSuccess);
  EXPECT_EQ(read, 1);
  EXPECT_EQ(p.punctClass.value, 0);
}

TEST_F(PunctuationTest, Ellipses) {
  struct Case {
    const char* text;
    std::size_t at;
    bool handled;
    std::int16_t punct, override_, request;
  } cases[] = {
      {"wait... then", 4, true, 1, 1, 12},
      {"wait\x85\x85 then", 4, true, 1, 1, 12},
      {"wait...then", 4, true, 1, 1, 12},
      {"wait..., then", 4, true, 1, 1, 10},  // the comma rule runs on, and has the last word
      {"wait..", 4, false, 0, 0, 0},
      {"wait.\x85", 4, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prepare(c.text);
    MarkCell a = at(c.at), q;
    EXPECT_EQ(handleEllipsis(p, a, q) == kProcSuccess, c.handled);
    EXPECT_EQ(p.wordRequest.value, c.request);
    EXPECT_EQ(p.punctClass.value, c.punct);
    EXPECT_EQ(p.intonationOverride.value, c.override_);
    p.intonationOverride.value = 0;
  }
  // Without a space after it, the ellipsis keeps a place of its own for the break before the word.
  prepare("wait...then");
  MarkCell from = at(4), end;
  ASSERT_EQ(handleEllipsis(p, from, end), kProcSuccess);
  EXPECT_EQ(markNode(p, end)->fwd[kStreamInp], before(7));
  prepare("wait... then");
  p.spellMode.value = 2;
  MarkCell a = at(4), q;
  EXPECT_EQ(handleEllipsis(p, a, q), kProcFailure);
}

TEST_F(PunctuationTest, Parentheses) {
  struct Case {
    const char* text;
    std::size_t at;
    std::int16_t punct;
    const char* said;
  } cases[] = {
      {"a (b) c", 2, 1, ""},     // a clause starts
      {"a ( b", 2, 0, "("},      // followed by a space: said by name
      {"a (", 2, 0, "("},        // at the input end
      {"a() b", 1, 0, ""},       // "()" after a word
      {"(b) c", 2, 1, ""},       // a clause ends
      {"a ) b", 2, 0, ")"},      // after a space
      {"a ))) b", 2, 0, ")))"},  // a run of them: said whole,
      {"a ((( b", 2, 0, "((("},  // as a run of opening ones is
      {"(b)x", 2, 0, ")"},       // not at a word end
      {"(b). C", 2, 0, ""},      // punctuation follows: the period decides
      {"(b) Then", 2, 1, ""},    // the sentence-end test at q sees no punctuation after it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    prepare(c.text);
    SpokenNames names("q");
    MarkCell a = at(c.at), q;
    ASSERT_EQ(handleParentheses(p, a, q), kProcSuccess);
    EXPECT_EQ(p.punctClass.value, c.punct);
    EXPECT_EQ(names.said, c.said);
  }
  prepare("ab");
  MarkCell a = at(0), q;
  EXPECT_EQ(handleParentheses(p, a, q), kProcFailure);
}

TEST_F(PunctuationTest, AWordStartsAfterAHyphenOrOpenersAfterASpace) {
  struct Case {
    const char* text;
    std::size_t at;
    bool starts;
  } cases[] = {{"a-b", 2, true},  {"a/b", 2, true}, {"x (\"b", 4, true},
               {"(\"b", 2, true}, {"ab", 1, false}, {"x a(b", 4, false}};
  for (const Case& c : cases) {
    prepare(c.text);
    setMarkNode(p, p.chartStartMark, before(0));
    MarkCell m = at(c.at);
    EXPECT_EQ(testWordStartContext(p, m) == kProcSuccess, c.starts) << c.text;
  }
}

TEST_F(PunctuationTest, ADigitAfterAPeriod) {
  prepare("a.  5 b. c");
  MarkCell m = at(1), digit;
  ASSERT_EQ(findDigitAfterPeriod(p, m, digit), kProcSuccess);
  EXPECT_EQ(markNode(p, digit), before(4));
  EXPECT_EQ(testDigitAfterPeriod(p, m), kProcSuccess);
  MarkCell atDigit = at(4), noDigit = at(7);
  EXPECT_EQ(findDigitAfterPeriod(p, atDigit, digit), kProcSuccess);  // the period is optional
  EXPECT_EQ(testDigitAfterPeriod(p, atDigit), kProcFailure);         // not here
  EXPECT_EQ(findDigitAfterPeriod(p, noDigit, digit), kProcFailure);
}

}  // namespace
}  // namespace miravel::tts::test
