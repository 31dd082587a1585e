// The shared text tests and edits: word ends, the sentence-end patterns, quotes and hyphens, words around
// a position, case folding, characters said by name up to the sentence limit, and the small edits.
#include "miravel/tts/program/text/text_tests.h"

#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class TextTestsTest : public TextFixture {};

TEST_F(TextTestsTest, WordEnds) {
  struct Case {
    const char* text;
    std::size_t at;
    bool ends;
    std::size_t after;  // where m stands afterwards
  } cases[] = {
      {"dog's cat", 3, true, 5}, {"dog'S cat", 3, true, 5}, {"dog'x", 3, false, 3},   {"dog' cat", 3, true, 3},
      {"dog, cat", 3, true, 4},  {"dog", 3, true, 3},       {"dog()", 3, true, 3},    {"dog(x", 3, false, 3},
      {"dog)", 3, true, 3},      {"dog]", 3, true, 3},      {"dog}", 3, true, 3},     {"dog/x", 3, true, 3},
      {"dog_x", 3, true, 3},     {"dog+x", 3, true, 3},     {"dog=x", 3, true, 3},    {"dog>x", 3, true, 3},
      {"dog\\\\x", 3, true, 3},  {"dog-x", 3, true, 3},     {"dog\xADx", 3, true, 3}, {"dog\x96x", 3, true, 3},
      {"dog\x97x", 3, true, 3},  {"dog\"x", 3, true, 3},    {"dog\x94x", 3, true, 3}, {"dog\x99x", 3, true, 3},
      {"dog\xAEx", 3, true, 3},  {"dog\x85x", 3, true, 3},  {"dogx", 3, false, 3},    {"dog#x", 3, false, 3},
      {"dog's", 3, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset();
    readAll(c.text);
    MarkCell m = at(c.at);
    EXPECT_EQ(testWordEnd(p, m) == kProcSuccess, c.ends);
    if (c.ends) {
      EXPECT_EQ(markNode(p, m), before(c.after));
    }
    EXPECT_TRUE(stackAtBase(p));
  }
}

TEST_F(TextTestsTest, SentenceEndPatterns) {
  struct Case {
    const char* text;
    std::size_t at;
    std::int16_t wordRequest, periodRole;
    bool ends;
  } cases[] = {
      // 1: "?" or "!", closers, a space, openers: a lower-case word keeps the sentence open.
      {"Yes? no", 3, 0, 0, false},
      {"Yes? No", 3, 0, 0, true},
      {"Yes!\" (no", 3, 0, 0, false},
      {"Yes?! No", 3, 0, 0, true},
      {"Yes? 5", 3, 0, 0, true},
      // 2: "?" then ")" then ".".
      {"Yes?).x", 3, 0, 0, true},
      // 3: the punctuation, closing quotes, then a space or the input end.
      {"Yes.\" no", 3, 0, 0, true},
      {"Yes;'", 3, 0, 0, true},
      // 4: the punctuation, brackets, then the end or two spaces before no lower-case letter (the
      // second backtick too).
      {"Yes.", 3, 0, 0, true},
      {"Yes.)", 3, 0, 0, true},
      {"Yes.  No", 3, 0, 0, true},
      {"Yes.  (No", 3, 0, 0, true},
      {"Yes.  no", 3, 0, 0, false},
      {"Yes:  `x", 3, 0, 0, true},
      // 5: ". " and a capitalised word; after spelled letters or a title only a word of list 2.
      {"Yes. Bob", 3, 0, 0, true},
      {"Yes. \"Bob", 3, 0, 0, true},
      {"Yes. no", 3, 0, 0, false},
      {"Yes. AB", 3, 0, 0, false},
      {"Yes. Bob", 3, 2, 0, false},
      {"Yes. The", 3, 2, 0, true},
      {"Yes. Bob", 3, 0, 1, false},
      {"Yes. Don't", 3, 0, 1, true},
      {"Yes. Theory", 3, 2, 0, false},
      {"Yes, No", 3, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset();
    readAll(c.text);
    p.wordRequest.value = c.wordRequest;
    p.abbreviationPeriodRole.value = c.periodRole;
    MarkCell m = at(c.at);
    EXPECT_EQ(testSentenceEnd(p, m) == kProcSuccess, c.ends);
    EXPECT_TRUE(stackAtBase(p));
  }
  // Only modules 1 and 4 look; any other module takes every position as a sentence end.
  reset();
  readAll("Yes? no");
  p.moduleSelector.value = 2;
  MarkCell m = at(3);
  EXPECT_EQ(testSentenceEnd(p, m), kProcSuccess);
}

// A word without a period has no sentence-ending period after it ("a, b", "a b"): the abbreviations' rules
// that hold only without one must hold there.
TEST_F(TextTestsTest, ASentenceEndPeriodFollowsOnlyWhereAPeriodEndsTheSentence) {
  struct Case {
    const char* text;
    bool holds;
  } cases[] = {{"a. b", false}, {"a. B", true}, {"a... b", true}, {"a, b", false}, {"a b", false}, {"a.", true}};
  for (const Case& c : cases) {
    reset();
    readAll(c.text);
    MarkCell m = at(1);
    EXPECT_EQ(testSentenceEndPeriod(p, m) == kProcSuccess, c.holds) << c.text;
  }
}

TEST_F(TextTestsTest, QuotesAndHyphensAroundAWord) {
  struct Case {
    const char* text;
    bool quoted, hyphen, single;
  } cases[] = {
      {"'ab'", true, false, false},
      {"\"ab\"", true, false, false},
      {"\x93"
       "ab\x94",
       true, false, false},
      {"'ab\"", false, false, false},
      {"\x94"
       "ab\x93",
       false, false, false},
      {"(ab-c", false, true, true},
      {"(ab--c", false, false, false},
      {"-ab-c", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset();
    readAll(c.text);
    MarkCell a = at(1), b = at(3);
    EXPECT_EQ(testAdjacentQuote(p, a, b) == kProcSuccess, c.quoted);
    EXPECT_EQ(testHyphenContext(p, a, b) == kProcSuccess, c.hyphen);
    EXPECT_EQ(testDoubleHyphen(p, b) == kProcSuccess, c.single);
  }
}

TEST_F(TextTestsTest, WordsBeforeAndAfterAPosition) {
  SentenceChart& s = sentence("one two |three");
  MarkCell start, end;
  MarkCell m = s.mark(s.wordStart(1));
  ASSERT_EQ(testPhraseInitialWord(p, m, start, end), kProcSuccess);
  EXPECT_EQ(markNode(p, start), s.wordStart(0));
  EXPECT_EQ(markNode(p, end), s.wordEnd(0));
  MarkCell first = s.mark(s.wordStart(0)), third = s.mark(s.wordStart(2));
  EXPECT_EQ(testPhraseInitialWord(p, first, start, end), kProcFailure);
  EXPECT_EQ(testPhraseInitialWord(p, third, start, end), kProcFailure);  // it starts its phrase

  ASSERT_EQ(findPreviousWord(p, m, start, end), kProcSuccess);
  EXPECT_EQ(markNode(p, start), s.wordStart(0));

  reset();
  readAll("x   can't stop");
  MarkCell a = at(1);
  ASSERT_EQ(findNextWord(p, a, start, end), kProcSuccess);
  EXPECT_EQ(markNode(p, start), before(3));
  EXPECT_EQ(markNode(p, end), before(8));
  ASSERT_EQ(findNextLetterWord(p, a, start, end), kProcSuccess);
  EXPECT_EQ(markNode(p, end), before(8));
  reset();
  readAll("x 5am");
  MarkCell b = at(1);
  EXPECT_EQ(findNextLetterWord(p, b, start, end), kProcFailure);
}

// Another word starts between the input piece's count node and the position: the word at the position
// does not start its piece.
TEST_F(TextTestsTest, AWordThatDoesNotStartItsInputPiece) {
  ChartBuilder b(p);
  b.add("char_count", "^ 5 A () C").add("word", "^ () A () B 1 C 2 D");
  ASSERT_TRUE(b.build()) << b.error();
  struct Case {
    const char* at;
    bool holds;
  } cases[] = {{"C", true}, {"B", false}, {"A", false}};
  for (const Case& c : cases) {
    MarkCell m = mark(b.node(c.at));
    EXPECT_EQ(testWordAtPosition(p, m) == kProcSuccess, c.holds) << c.at;
  }
  // The first word of a text starts its piece.
  reset();
  phase("one two", false);
  MarkCell first = mark(tokens(kStreamWord)[0]->start);
  EXPECT_EQ(testWordAtPosition(p, first), kProcFailure);
}

TEST_F(TextTestsTest, APhraseBreakAtAWordIsDeletedWhenItIsABoundaryOfItsOwn) {
  ChartBuilder b(p);
  b.add("word", "^ 1 A () B 2 C").add("inton_phr", "^ 1 A () B 2 C");
  ASSERT_TRUE(b.build()) << b.error();
  setMarkNode(p, p.chartStartMark, p.work->chartStart);
  MarkCell m = mark(b.node("B"));
  p.phrasingFlag.value = 0;
  EXPECT_EQ(deletePhraseBreakAtWord(p, m), kProcFailure);
  p.phrasingFlag.value = 1;
  // A: a phrase token ends there, so nothing goes.
  MarkCell a = mark(b.node("A"));
  ASSERT_EQ(deletePhraseBreakAtWord(p, a), kProcSuccess);
  EXPECT_TRUE(b.node("A")->takesPart(kStreamIntonPhr));
  // B: reached through an empty step, its boundary goes.
  ASSERT_EQ(deletePhraseBreakAtWord(p, m), kProcSuccess);
  EXPECT_FALSE(b.node("B")->takesPart(kStreamIntonPhr));
  EXPECT_EQ(markNode(p, p.prevWordEndMark), b.node("B"));
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(TextTestsTest, CapitalsAreLoweredKeepingTheirCase) {
  readAll("D\xC9J\xC0 Vu \xDE\x8C");
  MarkCell a = at(0), b = at(10);
  ASSERT_EQ(lowercaseLetters(p, a, b), kProcSuccess);
  EXPECT_EQ(inp(), "D\xE9J\xE0 Vu \xDE\x9C");  // thorn has no lower-case pair
  std::vector<TokenNode*> t = inpTokens();
  const std::int32_t upper = value(kStreamInp, "letcase", "upper");
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 9u}) EXPECT_EQ(field(t[i], "letcase"), upper) << i;
  EXPECT_EQ(field(t[6], "letcase"), value(kStreamInp, "letcase", "lower"));
  EXPECT_EQ(fieldGet(p.stream(kStreamInp), 0, t[1]->record), keys::inpKey(0xE9));
  ShortCell yes(1), no(0);
  MarkCell v = at(6);
  ASSERT_EQ(setLetterCaseUpper(p, v, no), kProcSuccess);
  EXPECT_EQ(field(t[6], "letcase"), value(kStreamInp, "letcase", "lower"));
  ASSERT_EQ(setLetterCaseUpper(p, v, yes), kProcSuccess);
  EXPECT_EQ(field(t[6], "letcase"), upper);
}

TEST_F(TextTestsTest, CharactersAreSaidByNameUntilTheSentenceReaches400Characters) {
  SpokenNames names("nmn");  // each character becomes three
  readAll(std::string(150, 'x').c_str());
  p.processedTokenCount.value = 0;
  assignMark(p, p.countedToMark, p.chartHeadMark);
  MarkCell a = at(0), b = at(151);  // the reader split the word after 100 with a space
  ASSERT_EQ(speakCharacterNames(p, a, b), kProcSuccess);
  // 150 characters, each said as three: before + inside reaches 400 after the 125th.
  EXPECT_EQ(names.said.size(), 125u);
  EXPECT_EQ(p.forceChunkEndFlag.value, 1);
  EXPECT_EQ(p.wordRequest.value, 2);
  EXPECT_NE(markNode(p, b), before(inpTokens().size()));

  reset();
  SpokenNames short_("ab");
  readAll("#% x");
  MarkCell c = at(0), d = at(2);
  p.wordRequest.value = 0;
  ASSERT_EQ(speakCharacterNames(p, c, d), kProcSuccess);
  EXPECT_EQ(short_.said, "#%");
  EXPECT_EQ(inp(), "abab x");
  EXPECT_EQ(p.forceChunkEndFlag.value, 0);
}

TEST_F(TextTestsTest, ASpaceFollowsNamesThatRunIntoTheNextCharacter) {
  struct Case {
    const char* text;
    std::int16_t wordRequest;
    const char* after;
  } cases[] = {{"#x", 0, "ab x"}, {"#x", 1, "abx"}, {"#,", 0, "ab,"}, {"#", 0, "ab"}, {"#x", 3, "abx"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.wordRequest));
    reset();
    SpokenNames names("ab");
    readAll(c.text);
    p.wordRequest.value = c.wordRequest;
    MarkCell a = at(0), b = at(1);
    ASSERT_EQ(speakCharacterNames(p, a, b), kProcSuccess);
    EXPECT_EQ(inp(), c.after);
  }
}

TEST_F(TextTestsTest, APeriodAfterAWord) {
  struct Case {
    const char* text;
    std::int16_t role;
    bool cSet;
    int result;
    std::size_t b;  // where b stands afterwards (an index of the text as it was)
    const char* inp;
  } cases[] = {
      {"Mr. Smith", 0, false, kProcSuccess, 2, "Mr. Smith"},  // the sentence ends: b stays
      {"etc... x", 0, false, kProcSuccess, 3, "etc... x"},    // an ellipsis: b stays
      {"abc. def", 0, false, kProcSuccess, 4, "abc. def"},    // no sentence end: after the period
      {"abc. def", 0, true, kProcSuccess, 5, "abc def"},      // a "'s" end known: the period goes
      {"ab. Cd", 2, false, kProcSuccess, 2, "ab. Cd"},        // role 2, more than one piece: stays
      {"abc def", 0, false, kProcFailure, 3, "abc def"},      // no period
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset();
    readAll(c.text);
    p.abbreviationPeriodRole.value = c.role;
    std::size_t wordEnd = std::string(c.text).find_first_of(". ");
    MarkCell a = at(0), b = at(wordEnd), cm = c.cSet ? at(c.b) : p.nullMark;
    SyncNode* want = before(c.b);
    EXPECT_EQ(handlePeriodAfterWord(p, a, b, cm), c.result);
    if (c.result == kProcSuccess) {
      EXPECT_EQ(markNode(p, b), want);
    }
    EXPECT_EQ(inp(), c.inp);
  }
}

TEST_F(TextTestsTest, SmallEdits) {
  readAll("ab cd");
  MarkCell m = at(2);
  EXPECT_EQ(insertSpaceUnlessWordEnd(p, m), kProcFailure);  // a space ends the word already
  MarkCell inside = at(1);
  ASSERT_EQ(insertSpaceUnlessWordEnd(p, inside), kProcSuccess);
  EXPECT_EQ(inp(), "a b cd");

  ShortCell ms(120);
  MarkCell pause = at(2);
  ASSERT_EQ(insertPausePhone(p, pause, ms), kProcSuccess);
  std::vector<TokenNode*> phones = tokens(kStreamPhone);
  ASSERT_EQ(phones.size(), 1u);
  EXPECT_EQ(fieldGet(p.stream(kStreamPhone), 0, phones[0]->record), keys::phone("#"));
  EXPECT_EQ(field(phones[0], "duration"), 120);
  EXPECT_EQ(phones[0]->end, before(2));

  // The count token "cd" (key 6) split after "c": the left part counts one character less.
  reset();
  readAll("ab cd");
  ASSERT_EQ(counts(), "2 3 5");
  MarkCell split = at(4);
  ASSERT_EQ(splitCharCountToken(p, split), kProcSuccess);
  EXPECT_EQ(counts(), "2 3 4 5");
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(TextTestsTest, TheCharactersOfTheSentenceBeforeAndFromAPosition) {
  readAll("ab cd ef");
  p.processedTokenCount.value = 10;
  assignMark(p, p.countedToMark, p.chartHeadMark);
  MarkCell a = at(3), b = at(5);
  ShortCell before, inside;
  ASSERT_EQ(countCharsAround(p, a, b, before, inside), kProcSuccess);
  EXPECT_EQ(before.value, 10 + 3);
  // "cd": its count token ends at b; the three characters after it were consumed too.
  EXPECT_EQ(inside.value, 2 + 3);
}

}  // namespace
}  // namespace miravel::tts::test
