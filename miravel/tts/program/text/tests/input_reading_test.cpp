// Reading the input: characters into inp, escapes, runs of spaces, long words, the chunk end one word
// ahead, sentence ends after "-", text that ends in spaces, and the counts of consumed characters.
#include "miravel/tts/program/text/input_reading.h"

#include "miravel/tts/program/keys.h"

#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class InputReadingTest : public TextFixture {};

TEST_F(InputReadingTest, ReadsCharactersPiecesAndCounts) {
  const std::string word150(150, 'w');
  struct Case {
    std::string text;
    std::string inp;     // as read, with the spaces the reader puts in
    std::string counts;  // the char_count keys
  } cases[] = {
      {"\\^x.", "^x.", "4"},       // an escaped "^" is a character, not the end
      {"a\\\\b", "a\\b", "4"},     // two backslashes give one
      {"a   b", "a  b", "1 4 5"},  // three spaces: two space tokens, +3
      {word150, std::string(100, 'w') + " " + std::string(50, 'w'), "100 150"},  // split after 100
      // A digit string goes on unbroken where the reader cut it, so that it is read as one.
      {std::string(150, '7'), std::string(150, '7'), "100 150"},
      {std::string(100, 'w') + "12", std::string(100, 'w') + " 12", "100 102"},
      {std::string(100, '7') + "ab", std::string(100, '7') + " ab", "100 102"},
      {"Hi there.", "Hi there.", "2 3 9"},
      {"x\xB4y", "x'y", "3"},  // the acute accent reads as an apostrophe
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset();
    readAll(c.text.c_str());
    EXPECT_EQ(inp(), c.inp);
    EXPECT_EQ(counts(), c.counts);
    EXPECT_EQ(p.inputExhausted.value, 1);
    EXPECT_FALSE(ruleHasError(p));
    EXPECT_TRUE(stackAtBase(p));
  }
}

TEST_F(InputReadingTest, AnEscapedCharacterIsMarkedAfterslash) {
  readAll("\\^a");
  std::vector<TokenNode*> t = inpTokens();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(field(t[0], "afterslash"), value(kStreamInp, "afterslash", "yes"));
  EXPECT_EQ(field(t[1], "afterslash"), value(kStreamInp, "afterslash", "~yes"));
  readAll("a\xB4");
  EXPECT_EQ(field(inpTokens().back(), "letter_type"), value(kStreamInp, "letter_type", "acute_acc"));
}

TEST_F(InputReadingTest, AnUnescapedCaretEndsTheInput) {
  readAll("ab^cd");
  EXPECT_EQ(inp(), "ab");
  EXPECT_EQ(p.inputExhausted.value, 1);
  EXPECT_EQ(p.endMarkerCount.value, 1);
}

// The reader reads one word beyond the chunk it closes: the chunk ends before the spaces in front of
// that word, which stays in inp for the next sentence.
TEST_F(InputReadingTest, TheWordAfterASentenceEndIsReadAndStartsTheNextChunk) {
  input("Wow! Next one");
  ASSERT_EQ(setupChunk(p), kProcSuccess);
  ASSERT_EQ(readInputCharacters(p), kProcSuccess);
  ASSERT_EQ(readInputSentence(p), kProcSuccess);
  EXPECT_EQ(inp(), "Wow! Next");
  EXPECT_EQ(markNode(p, p.chunkEndMark), before(4));
  EXPECT_EQ(markNode(p, p.readSentenceEndMark), before(4));
  EXPECT_EQ(p.inputExhausted.value, 0);
}

TEST_F(InputReadingTest, AHyphenAfterAPeriodMarksTheSentenceEndAtTheHyphen) {
  for (const char* text : {"end.-x", "end!-x", "end?-x", "end:-x"}) {
    SCOPED_TRACE(text);
    reset();
    readAll(text);
    EXPECT_EQ(markNode(p, p.readSentenceEndMark), before(4));
  }
  reset();
  readAll("end,-x");
  EXPECT_EQ(markNode(p, p.readSentenceEndMark), nullptr);
}

TEST_F(InputReadingTest, TextEndingInSpacesFailsTheLastReadAndReportsOnlyWhenNothingWasRead) {
  input("a   ");
  ASSERT_EQ(setupChunk(p), kProcSuccess);
  EXPECT_EQ(readInputCharacters(p), kProcSuccess);
  EXPECT_EQ(readInputCharacters(p), kProcFailure);
  EXPECT_EQ(inp(), "a");
  EXPECT_TRUE(p.host->positions.empty());

  reset();
  input("   ");
  ASSERT_EQ(setupChunk(p), kProcSuccess);
  EXPECT_EQ(readInputCharacters(p), kProcFailure);
  EXPECT_EQ(inp(), "");
  EXPECT_EQ(p.host->positions.size(), 1u);
  EXPECT_EQ(readInputCharacters(p), kProcFailure);  // and the input stays ended
}

// A tail left from an earlier call is a word of its own: the next piece starts with a space.
TEST_F(InputReadingTest, AWordAfterAKeptTailGetsASpaceBeforeIt) {
  readAll("Wor");
  input("ld");
  p.inputExhausted.value = 0;
  EXPECT_EQ(readInputCharacters(p), kProcSuccess);
  EXPECT_EQ(inp(), "Wor ld");
  EXPECT_EQ(counts(), "3 5");
}

// The text device ends every text with a blank of its own: it ends the last word but is not counted.
TEST_F(InputReadingTest, TheBlankThatEndsTheTextIsNotCounted) {
  readAll("Hello world.");
  EXPECT_EQ(counts(), "5 6 12");
  EXPECT_EQ(p.charsConsumed.value, 12);
}

// The counts are 16-bit and wrap; the characters after a position are a difference modulo 2^16.
TEST_F(InputReadingTest, CountsWrapAndTheirDifferencesStayRight) {
  p.charsConsumed.value = 32760;
  readAll("abcdefghij klm");
  EXPECT_EQ(counts(), "-32766 -32765 -32762");
  p.processedTokenCount.value = 0;
  MarkCell m = at(11);
  ShortCell n;
  ASSERT_EQ(countCharsAfterMark(p, m, n), kProcSuccess);
  EXPECT_EQ(n.value, 3);
}

TEST_F(InputReadingTest, SentenceFinalPunctuationMayStandBeforeClosingCharacters) {
  struct Case {
    const char* text;
    bool ends;
  } cases[] = {{"Stop.", true},      {"Stop!", true},   {"Stop?", true},     {"Stop:", true},
               {"Stop;", true},      {"(Stop.)", true}, {"\"Stop.\"", true}, {"'Stop.'", true},
               {"Stop.\x94]", true}, {"Stop,", false},  {"Stop", false},     {"Stop.x", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset();
    readAll(c.text);
    MarkCell end = mark(markNode(p, p.inputEndMark));
    EXPECT_EQ(testSentenceFinalPunctuation(p, end) == kProcSuccess, c.ends);
    EXPECT_EQ(markNode(p, p.readSentenceEndMark) == markNode(p, p.inputEndMark), c.ends);
  }
}

// A chunk is cut at 200 characters when it has grown beyond five input pieces (or one piece reached the
// read limit); the cut lies before the spaces in front of the latest piece.
TEST_F(InputReadingTest, AChunkIsCutAtTheCharacterLimit) {
  std::string text;
  for (int i = 0; i < 30; ++i) text += "wordword ";
  input(text.c_str());
  ASSERT_EQ(setupChunk(p), kProcSuccess);
  ASSERT_EQ(readInputCharacters(p), kProcSuccess);
  ASSERT_EQ(readInputSentence(p), kProcSuccess);
  ASSERT_NE(markNode(p, p.readSentenceEndMark), nullptr);
  EXPECT_EQ(markNode(p, p.readSentenceEndMark), markNode(p, p.chunkEndMark));
  ShortCell count;
  ASSERT_EQ(countSentenceChars(p, count), kProcSuccess);
  EXPECT_GE(count.value, p.maxChunkChars.value);
  EXPECT_LT(count.value, p.maxChunkChars.value + 20);
  // The chunk ends at a word's end, before its spaces.
  TokenNode* last = nullptr;
  for (TokenNode* t : inpTokens())
    if (t->end == markNode(p, p.chunkEndMark)) last = t;
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(fieldGet(p.stream(kStreamInp), 0, last->record), keys::inpKey('d'));

  ShortCell big(250);
  EXPECT_EQ(cutChunkAtLimit(p, big), kProcSuccess);
  ShortCell small(199);
  EXPECT_EQ(cutChunkAtLimit(p, small), kProcFailure);
}

TEST_F(InputReadingTest, CharactersAfterAMarkCountFromTheCharCountTokenBeforeIt) {
  readAll("ab cd ef");
  // The tokens: "ab" 2, " " 3, "cd" 5, " " 6, "ef" 8.
  ASSERT_EQ(counts(), "2 3 5 6 8");
  struct Case {
    std::size_t at;
    std::int16_t processed, start, want;
  } cases[] = {
      {3, 0, 7, 8 - 3},      // processed 0: n := d, from the count token that ends at the position
      {3, 4, 7, 7 + 8 - 3},  // processed > 0: added
      {8, 0, 7, 7},          // at the input end: unchanged
  };
  for (const Case& c : cases) {
    p.processedTokenCount.value = c.processed;
    MarkCell m = at(c.at);
    ShortCell n(c.start);
    ASSERT_EQ(countCharsAfterMark(p, m, n), kProcSuccess);
    EXPECT_EQ(n.value, c.want) << c.at << " " << c.processed;
  }
}

}  // namespace
}  // namespace miravel::tts::test
