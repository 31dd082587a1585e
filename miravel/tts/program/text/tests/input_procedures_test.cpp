// The shared input and word procedures: digits and numbers, counting and stepping over characters, word
// boundaries, deleting and comparing spans, stressed and capitalised words, phonetic input.
#include "miravel/tts/program/text/input_procedures.h"

#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

// Each test reads a short text into the inp stream, sets marks by position and calls one procedure
// on them, then checks its answer together with what it wrote to a cell, a mark or the chart.
// Positions lie between characters, counted from 0, so a span from 0 to 3 holds the first three.
// Tests that change the text or read several texts in a loop call reset() first, because positions
// left from an earlier text would not fit the next.
class InputProceduresTest : public TextFixture {};

TEST_F(InputProceduresTest, DigitsAndTheirValues) {
  struct Case {
    char c;
    int value;  // -1: not a digit
  } cases[] = {{'0', 0}, {'5', 5}, {'9', 9}, {'a', -1}, {'O', -1}, {'\xBD', -1}};
  for (const Case& c : cases) {
    RecordCell t(kStreamInp);
    // Where char is signed, '\xBD' is negative; the cast makes it 189 before the key is looked up.
    chartInitTokenData(p, kStreamInp, t.rec, keys::inpKey(static_cast<unsigned char>(c.c)));
    // No digit has the value -7, so finding it afterwards shows that a failed call left the cell
    // alone.
    ShortCell v(-7);
    EXPECT_EQ(digitTokenValue(p, t, v) == kProcSuccess, c.value >= 0) << c.c;
    EXPECT_EQ(v.value, c.value >= 0 ? c.value : -7) << c.c;
  }
  // A token of the word stream is refused, whatever it holds.
  RecordCell word(kStreamWord);
  ShortCell v;
  EXPECT_EQ(digitTokenValue(p, word, v), kProcFailure);

  readAll("a7b");
  // The character looked at is the one that ends at the mark: "7" for position 2, "a" for position
  // 1.
  MarkCell after7 = at(2), afterA = at(1);
  ASSERT_EQ(digitBeforeMark(p, after7, v), kProcSuccess);
  EXPECT_EQ(v.value, 7);
  EXPECT_EQ(digitBeforeMark(p, afterA, v), kProcFailure);
}

// A digit string too long for 32 bits gives the largest 32-bit value instead of overflowing.
TEST_F(InputProceduresTest, DigitStringsAndTheirSaturatedValue) {
  struct Case {
    std::string digits;
    std::int32_t value;
  } cases[] = {{"0", 0},
               {"1905", 1905},
               {"000123", 123},
               {"2147483647", 2147483647},
               {"2147483648", 2147483647},
               {"9999999999", 2147483647},
               {std::string(40, '9'), 2147483647},
               {"1" + std::string(39, '0'), 2147483647}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    reset();
    // Digits go in pieces of at most 100 characters, which the 40 digits fit.
    readAll(c.digits.c_str());
    MarkCell a = at(0), b = at(c.digits.size());
    // Starting from -1, even the result 0 for "0" has to be written by the call.
    LongCell n(-1);
    ASSERT_EQ(parseDigitString(p, a, b, n), kProcSuccess);
    EXPECT_EQ(n.value, c.value);
  }
}

TEST_F(InputProceduresTest, CountingAndSteppingOverCharacters) {
  readAll("abc de");
  struct Case {
    std::size_t a, b;
    // Spaces count too: 1 to 6 covers "bc de", which is 5. A span whose end lies before its start,
    // 4 to 2, counts 0.
    std::int16_t n;
  } cases[] = {{0, 0, 0}, {0, 3, 3}, {1, 6, 5}, {4, 2, 0}};
  for (const Case& c : cases) {
    MarkCell a = at(c.a), b = at(c.b);
    ShortCell n(9);
    ASSERT_EQ(countCharacters(p, a, b, n), kProcSuccess);
    EXPECT_EQ(n.value, c.n) << c.a << ".." << c.b;
    // This variant adds to the cell instead of setting it: for 0 to 3 the first call leaves 3,
    // this one 9 + 3 = 12.
    ShortCell added(9);
    ASSERT_EQ(countCharactersInSpan(p, a, b, added), kProcSuccess);
    EXPECT_EQ(added.value, 9 + c.n);
  }
  struct Step {
    std::size_t from;
    // Stepping stops at the end of the text: from 4 only "de" is left, so 5 steps end at 6. A
    // count of zero or less does not move b.
    std::int16_t n;
    std::size_t to;  // 99: b unchanged
  } steps[] = {{0, 2, 2}, {4, 5, 6}, {1, 0, 99}, {1, -3, 99}};
  for (const Step& s : steps) {
    // b starts as the null mark, so an untouched b shows up as a null node.
    MarkCell a = at(s.from), b = p.nullMark;
    ShortCell n(s.n);
    ASSERT_EQ(advanceCharacters(p, a, b, n), kProcSuccess);
    EXPECT_EQ(markNode(p, b), s.to == 99 ? nullptr : before(s.to)) << s.from << "+" << s.n;
  }
}

TEST_F(InputProceduresTest, ABoundaryBeforeAWordIsASpaceAndAGap) {
  struct Case {
    const char* text;
    std::size_t at;
    // Only "5km" changes. At the start of the text, or with a space on either side of the
    // position, nothing is inserted.
    const char* after;
  } cases[] = {{"5km", 1, "5 _km"}, {"ab", 0, "ab"}, {"a b", 2, "a b"}, {"a b", 1, "a b"}};
  for (const Case& c : cases) {
    reset();
    readAll(c.text);
    setMarkNode(p, p.chartStartMark, before(0));
    MarkCell m = at(c.at);
    // The call succeeds even when it inserts nothing, so only the text tells the cases apart.
    ASSERT_EQ(insertBoundaryBeforeWord(p, m), kProcSuccess);
    EXPECT_EQ(inp(), c.after) << c.text;
  }
}

TEST_F(InputProceduresTest, DeletingAnInputSpanTakesItsStartOrEndOutOfTheStream) {
  readAll("ab(c)d");
  MarkCell a = at(2), b = at(3);
  // The node is fetched before the call, so the check below does not depend on where the call
  // leaves the mark.
  SyncNode* start = markNode(p, a);
  ASSERT_EQ(deleteInputSpan(p, a, b), kProcSuccess);
  EXPECT_EQ(inp(), "abc)d");
  EXPECT_FALSE(start->takesPart(kStreamInp));

  // Positions are counted afresh in "abc)d", where 3 to 4 is the ")". Here the node at the span's
  // end leaves the stream, not the one at its start.
  MarkCell c = at(3), d = at(4);
  SyncNode* end = markNode(p, d);
  ASSERT_EQ(deleteInputSpanFromEnd(p, c, d), kProcSuccess);
  EXPECT_EQ(inp(), "abcd");
  EXPECT_FALSE(end->takesPart(kStreamInp));
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(InputProceduresTest, SpansAreComparedCharacterByCharacter) {
  readAll("cat cat Cat cats");
  struct Case {
    std::size_t a1, b1, a2, b2;
    bool same;
  } cases[] = {
      {0, 3, 4, 7, true},     // cat, cat
      {0, 3, 8, 11, false},   // case differs
      {0, 3, 12, 16, false},  // the second is longer
      {12, 16, 0, 3, false},  // the second ends first
      {0, 0, 4, 4, true},     // two empty spans
  };
  for (const Case& c : cases) {
    MarkCell a1 = at(c.a1), b1 = at(c.b1), a2 = at(c.a2), b2 = at(c.b2);
    EXPECT_EQ(compareSpanLetters(p, a1, b1, a2, b2) == kProcSuccess, c.same) << c.a1 << " " << c.a2;
  }
}

TEST_F(InputProceduresTest, AStressedWordKeepsAnAccentItWasGiven) {
  struct Case {
    const char* annot;
    // Stress is combined with an accent already there, so "acc" becomes "str_acc"; "none" and
    // "str" both end as "str".
    const char* after;
  } cases[] = {{"none", "str"}, {"acc", "str_acc"}, {"str", "str"}};
  for (const Case& c : cases) {
    SentenceChart& s = sentence((std::string("word{annot=") + c.annot + "} next").c_str());
    MarkCell a = s.mark(s.wordStart(0)), b = s.mark(s.wordEnd(0));
    ASSERT_EQ(markWordStressed(p, a, b), kProcSuccess);
    EXPECT_EQ(field(s.word(0), "annot"), value(kStreamWord, "annot", c.after)) << c.annot;
    // The second word lies outside the marked span and must keep its value.
    EXPECT_EQ(field(s.word(1), "annot"), value(kStreamWord, "annot", "none"));
  }
}

TEST_F(InputProceduresTest, ACapitalizedWord) {
  struct Case {
    const char* text;
    std::size_t at;
    int module;
    // A capital must be followed by a lower-case letter, so "BOB" and a lone "B" fail. After an
    // apostrophe the module decides: 1 refuses the word, 3 and 5 accept it.
    bool capitalized;
  } cases[] = {
      {"x Bob", 2, 1, true},
      {"x BOB", 2, 1, false},
      {"x bob", 2, 1, false},
      {"x \"Bob", 3, 1, false},
      {"x \x93"
       "Bob",
       3, 1, false},
      {"x 'Bob", 3, 1, false},
      {"x 'Bob", 3, 3, true},
      {"x 'Bob", 3, 5, true},
      {"x B", 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset();
    readAll(c.text);
    p.moduleSelector.value = static_cast<std::int16_t>(c.module);
    MarkCell m = at(c.at);
    EXPECT_EQ(testCapitalizedWord(p, m) == kProcSuccess, c.capitalized);
  }
  // Not at the phrase anchor.
  reset();
  readAll("Bob x");
  // With the anchor on the word's own start, "Bob" is refused although its letters have the right
  // shape.
  assignMark(p, p.unitAnchorMark, at(0));
  MarkCell m = at(0);
  EXPECT_EQ(testCapitalizedWord(p, m), kProcFailure);
}

TEST_F(InputProceduresTest, PhoneticInputStartsWithABacktickAndABracket) {
  readAll("x`[ab] `x");
  // Position 1 has the backtick and bracket together, 7 a backtick followed by "x", and 0 a letter
  // just before the backtick.
  MarkCell yes = at(1), no = at(7), off = at(0);
  EXPECT_EQ(testPhoneticInputStart(p, yes), kProcSuccess);
  EXPECT_EQ(testPhoneticInputStart(p, no), kProcFailure);
  EXPECT_EQ(testPhoneticInputStart(p, off), kProcFailure);
}

}  // namespace
}  // namespace miravel::tts::test
