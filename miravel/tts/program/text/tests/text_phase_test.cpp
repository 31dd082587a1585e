// The text-phase driver: positions, spaces, the rule order and re-handling, word tokens, sentences closed
// for length and at the input end.
#include "miravel/tts/program/text/text_phase.h"
#include "miravel/tts/program/chart.h"

#include "miravel/tts/program/text/input_reading.h"
#include "text_fixture.h"

namespace miravel::tts::test {
namespace {

class TextPhaseTest : public TextFixture {};

TEST_F(TextPhaseTest, LettersBecomeNumberedWordsWithAKlattTokenEach) {
  phase("Big  dogs bark");
  EXPECT_EQ(words(), (std::vector<std::string>{"big", "dogs", "bark"}));
  std::vector<TokenNode*> w = tokens(kStreamWord);
  ASSERT_EQ(w.size(), 3u);
  for (std::size_t i = 0; i < w.size(); ++i) {
    EXPECT_EQ(fieldGet(p.stream(kStreamWord), 0, w[i]->record), static_cast<std::int32_t>(i + 1));
    EXPECT_EQ(field(w[i], "stress_level"), i == 2 ? 5 : 3) << "the last word is the nucleus";
    for (int s : {kStreamPhone, kStreamMorph, kStreamKlatt, kStreamSyllable, kStreamMs, kStreamCharCount})
      EXPECT_TRUE(w[i]->start->takesPart(s)) << s;
    // Words are apart on the word stream: one empty step between them.
    if (i > 0) {
      EXPECT_EQ(w[i]->start->back[kStreamWord], w[i - 1]->end);
    }
  }
  EXPECT_EQ(tokens(kStreamKlatt).size(), 3u);
  // The double space of one input piece became one.
  EXPECT_EQ(inp(), "Big dogs bark");
}

TEST_F(TextPhaseTest, AChunkOfSpacesRunsNoRuleAndEndsAtTheChunkEnd) {
  int rulesRun = 0;
  ScopedDouble last(text::handleCurrency, [&](RuleProgram&, MarkCell&, MarkCell&) {
    ++rulesRun;
    return kProcFailure;
  });
  ScopedDouble first(text::processInlineAnnotation, [&](RuleProgram&, MarkCell&, MarkCell&) {
    ++rulesRun;
    return kProcFailure;
  });
  readAll("x   y");
  MarkCell start = at(1), end = at(3);
  p.inputExhausted.value = 0;
  ASSERT_EQ(runTextPhase(p, start, end), kProcSuccess);
  EXPECT_EQ(rulesRun, 0);
  EXPECT_EQ(markNode(p, p.chunkStartMark), markNode(p, end));
  EXPECT_TRUE(tokens(kStreamWord).empty());
  EXPECT_EQ(p.unitOpenFlag.value, 0);
}

// A rule that keeps asking for its position to be handled again is taken as failed after 16 times.
TEST_F(TextPhaseTest, APositionIsHandledAgainAtMostSixteenTimesInARow) {
  int calls = 0;
  ScopedDouble again(text::spellDotAndStar, [&](RuleProgram&, MarkCell&, MarkCell&) {
    ++calls;
    return kProcSuccess;
  });
  phase("ab cd");
  EXPECT_EQ(words(), (std::vector<std::string>{"ab", "cd"}));
  // 17 answers at each of the three positions (two words and the space is skipped before the rules).
  EXPECT_EQ(calls, 2 * 17);
}

TEST_F(TextPhaseTest, TheRulesAreTriedInOrderUntilOneHandlesThePosition) {
  std::string order;
  auto record = [&](char c) {
    return [&order, c](RuleProgram&, MarkCell&, MarkCell&) {
      order += c;
      return kProcFailure;
    };
  };
  ScopedDouble a(text::processInlineAnnotation, record('a'));
  ScopedDouble s(text::spellWordInSpellMode, record('s'));
  ScopedDouble ph(text::handlePhoneticInput, record('p'));
  ScopedDouble d(text::processDigitString, record('d'));
  ScopedDouble h(text::handleDashes, record('h'));
  ScopedDouble c(text::handleAtSign, record('@'));
  phase("#", false);
  // Everything is tried for "#"; the last rule's stand-in takes it.
  EXPECT_EQ(order, "aspdh@");
  order.clear();
  reset();
  phase("x", false);
  EXPECT_EQ(order, "asp");  // the letters rule comes before the digit rule
}

// Nothing new and no more input: the last sentence is closed, or, without a word, the chunk is noted as
// holding none.
TEST_F(TextPhaseTest, TheInputEndClosesTheLastSentenceOrNotesThatNoWordCame) {
  phase("no stop here");
  EXPECT_EQ(p.unitOpenFlag.value, 1);
  EXPECT_EQ(tokens(kStreamIntonPhr).size(), 1u);
  EXPECT_EQ(p.noFinalWordFlag.value, 0);

  reset();
  phase("-- ##");
  EXPECT_EQ(p.noFinalWordFlag.value, 1);
  EXPECT_EQ(p.unitOpenFlag.value, 0);
  EXPECT_TRUE(tokens(kStreamIntonPhr).empty());
}

// While more input may come, the walk keeps a position of its own at the input end, which the next text
// is read after.
TEST_F(TextPhaseTest, WithMoreInputToComeTheWalkKeepsItsPlaceAtTheInputEnd) {
  phase("two words", false);
  SyncNode* kept = markNode(p, p.chunkStartMark);
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept, markNode(p, p.inputEndMark));
  EXPECT_EQ(kept->fwd[kStreamInp], markNode(p, p.inputEndMark));
  EXPECT_TRUE(kept->takesPart(kStreamWord));  // right after a word: a word boundary of its own
  EXPECT_EQ(p.unitOpenFlag.value, 0);
}

// The sentence's characters are those processed and those consumed beyond them: once they reach 400, the
// sentence is closed at the next position where an input piece starts, unless the position has strong
// punctuation of its own.
TEST_F(TextPhaseTest, ASentenceOf400CharactersIsClosedAtTheNextCountedPosition) {
  struct Case {
    int words;  // of "abcdefg ", read before the test
    std::size_t at;
    std::int16_t punct;
    bool closes;
  } cases[] = {
      {25, 40, 0, false},   // 199 characters
      {51, 40, 0, true},    // 407
      {51, 40, 13, false},  // strong punctuation: its own sentence end decides
      {51, 41, 0, false},   // no input piece starts inside a word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at);
    reset();
    std::string text;
    for (int i = 0; i < c.words; ++i) text += "abcdefg ";
    readAll(text.c_str());
    p.inputExhausted.value = 0;
    p.punctClass.value = c.punct;
    assignMark(p, p.countedToMark, p.chartHeadMark);
    MarkCell q = at(c.at);
    assignMark(p, p.chunkStartMark, q);
    EXPECT_EQ(testChunkLength(p, q) == kProcSuccess, c.closes);
    EXPECT_EQ(p.unitOpenFlag.value == 1, c.closes);
  }
  // A limit reached while saying names closes the sentence at once, and only once.
  reset();
  readAll("abcdefg abcdefg");
  p.forceChunkEndFlag.value = 1;
  p.punctClass.value = 13;
  MarkCell q = at(8);
  EXPECT_EQ(testChunkLength(p, q), kProcSuccess);
  EXPECT_EQ(p.forceChunkEndFlag.value, 0);
  EXPECT_EQ(p.unitOpenFlag.value, 1);
}

// Through the whole input loop: text without punctuation is cut into sentences of about 400 characters.
TEST_F(TextPhaseTest, TextWithoutPunctuationIsSpokenInSentencesOfAbout400Characters) {
  std::vector<std::size_t> sentenceWords;
  p.inspectChunk = [&](RuleProgram&) { sentenceWords.push_back(tokens(kStreamWord).size()); };
  std::string text;
  for (int i = 0; i < 120; ++i) text += "abcdefg ";
  input(text.c_str());
  ASSERT_EQ(processAllInput(p), kProcSuccess);
  EXPECT_FALSE(ruleHasError(p));
  ASSERT_EQ(sentenceWords.size(), 3u);
  // The reader is one word ahead: with the 49th word walked, 50 words of 8 characters (400) have been
  // consumed, and the sentence closes at the next word's start. The third sentence is the rest.
  EXPECT_EQ(sentenceWords[0], 49u);
  EXPECT_EQ(sentenceWords[1], 49u);
  EXPECT_EQ(sentenceWords[2], 22u);
}

TEST_F(TextPhaseTest, EndingASentenceRightAfterAWordGivesTheBoundaryAnEmptyStepOfItsOwn) {
  phase("one two", false);
  std::vector<TokenNode*> w = tokens(kStreamWord);
  ASSERT_EQ(w.size(), 2u);
  MarkCell m = mark(w[1]->end);
  p.unitOpenFlag.value = 0;
  ASSERT_EQ(endSentenceAt(p, m), kProcSuccess);
  EXPECT_EQ(p.unitOpenFlag.value, 1);
  w = tokens(kStreamWord);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NE(w[1]->end, markNode(p, m));
  EXPECT_EQ(w[1]->end->fwd[kStreamWord], markNode(p, m));
}

TEST_F(TextPhaseTest, APendingBoundaryIsClearedOnceTheWalkHasPassedIt) {
  readAll("abc def");
  struct Case {
    std::size_t mark, from, to;
    bool cleared;
  } cases[] = {{2, 0, 3, true}, {3, 0, 3, true}, {5, 0, 3, false}, {0, 1, 3, false}};
  for (const Case& c : cases) {
    assignMark(p, p.pendingBoundaryMark, at(c.mark));
    MarkCell from = at(c.from), to = at(c.to);
    ASSERT_EQ(clearPassedBoundaryMark(p, from, to), kProcSuccess);
    EXPECT_EQ(markNode(p, p.pendingBoundaryMark) == nullptr, c.cleared) << c.mark;
  }
}

TEST_F(TextPhaseTest, AYearWordTakesNoStressUnlessToFollows) {
  readAll("nineteen to five nineteen five");
  p.numberReadingMode.value = 8;
  struct Case {
    std::size_t s, q;
    std::int32_t stress;
  } cases[] = {{8, 30, 3}, {25, 30, 0}, {30, 30, 3}};
  for (const Case& c : cases) {
    fieldSet(p.stream(kStreamWord), chart::kWordStressLevel, p.wordTemplate.rec, 3);
    MarkCell a = at(0), s = at(c.s), q = at(c.q);
    EXPECT_EQ(setWordTemplateStress(p, a, a, s, q), kProcSuccess);
    EXPECT_EQ(fieldGet(p.stream(kStreamWord), chart::kWordStressLevel, p.wordTemplate.rec), c.stress) << c.s;
  }
  fieldSet(p.stream(kStreamWord), names::field<"word", "annot">, p.wordTemplate.rec,
           names::value<"word", "annot", "str">);
  MarkCell a = at(0), s = at(25), q = at(30);
  EXPECT_EQ(setWordTemplateStress(p, a, a, s, q), kProcFailure);
}

}  // namespace
}  // namespace miravel::tts::test
