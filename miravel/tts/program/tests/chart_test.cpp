// The shared chart views and mark setters: the phrase that holds a position and its fields, a token of
// another stream read as a phone or phrase, a word's mark pair with and without a word, and a mark put on a
// node or cleared, undone with its statement.
#include "miravel/tts/program/chart.h"

#include "miravel/tts/program/testing/fixture.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

class ChartTest : public ProgramFixture {};

TEST_F(ChartTest, APhraseIsReadFromAnyPositionItHolds) {
  SentenceChart& s = sentence("The dog | barked there.");
  fieldSet(p.stream(kStreamIntonPhr), kPhraseType, s.phrase(1)->record, phraseTypeOf<"??">);
  fieldSet(p.stream(kStreamIntonPhr), kNucTone, s.phrase(1)->record, nucToneOf<"L">);

  const Phrase first = Phrase::holding(p, s.wordStart(1));
  EXPECT_EQ(first.token(), s.phrase(0));
  EXPECT_EQ(first.start(), s.phraseStart(0));
  EXPECT_FALSE(first.asksQuestion());
  // A node inside a word of the second phrase, and the node where that phrase begins.
  for (SyncNode* n : {s.node(11), s.phraseStart(1)}) {
    const Phrase second = Phrase::holding(p, n);
    EXPECT_EQ(second.token(), s.phrase(1));
    EXPECT_EQ(second.type(), phraseTypeOf<"??">);
    EXPECT_EQ(second.nucTone(), nucToneOf<"L">);
    EXPECT_TRUE(second.isType(phraseTypeOf<"??">));
    EXPECT_TRUE(second.asksQuestion());
  }

  // No phrase: no position, or a token of another stream; every field -1, every test false.
  for (const Phrase& none : {Phrase::holding(p, nullptr), Phrase(p, s.word(0)), Phrase()}) {
    EXPECT_FALSE(none);
    EXPECT_EQ(none.start(), nullptr);
    EXPECT_EQ(none.type(), -1);
    EXPECT_EQ(none.boundTone(), -1);
    EXPECT_FALSE(none.isType(-1));
    EXPECT_FALSE(none.asksQuestion());
  }
}

TEST_F(ChartTest, ATokenOfAnotherStreamIsNoPhone) {
  SentenceChart& s = sentence("The dog");
  const Phone notAPhone(p, s.word(1));
  EXPECT_FALSE(notAPhone);
  EXPECT_EQ(notAPhone.key(), -1);
  EXPECT_FALSE(notAPhone.isVowel());
  EXPECT_FALSE(notAPhone.isConsonant());
  EXPECT_FALSE(notAPhone.voiceless());
}

TEST_F(ChartTest, MarkWordPutsThePairOnTheWordOrTakesTheirPositions) {
  SentenceChart& s = sentence("The old dog");
  MarkCell start, end;
  markWord(p, start, end, Word(p, s.word(1)));
  EXPECT_EQ(markNode(p, start), s.wordStart(1));
  EXPECT_EQ(markNode(p, end), s.wordEnd(1));

  // A word over two marks keeps the marks' span.
  markWord(p, start, end, Word(p, s.mark(s.wordStart(0)), s.mark(s.wordEnd(2))));
  EXPECT_EQ(markNode(p, start), s.wordStart(0));
  EXPECT_EQ(markNode(p, end), s.wordEnd(2));

  // No word, or a span with one end missing: neither mark keeps a position from before.
  for (const Word& none : {Word(p, nullptr), Word(p, s.mark(s.wordStart(1)), p.nullMark)}) {
    markWord(p, start, end, Word(p, s.word(2)));
    markWord(p, start, end, none);
    EXPECT_EQ(markNode(p, start), nullptr);
    EXPECT_EQ(markNode(p, end), nullptr);
  }
}

TEST_F(ChartTest, SetMarkPutsAMarkOnANodeOrTakesItsPositionAndIsUndoneWithItsStatement) {
  SentenceChart& s = sentence("The old dog");
  MarkCell m;
  setMark(p, m, s.wordStart(1));
  EXPECT_EQ(at(p, m), s.wordStart(1));
  setMark(p, m, nullptr);
  EXPECT_EQ(at(p, m), nullptr);

  // Inside a statement that keeps its assignments, the failure of that statement puts both marks back,
  // the one given a node and the one cleared; what an earlier, completed statement set stays.
  setMark(p, p.wordStartMark, s.wordStart(0));
  setMark(p, p.wordEndMark, s.wordEnd(0));
  runProcedure(p, [&](RuleFrame&) {
    beginStatement(p, 1);
    setMark(p, p.wordStartMark, s.wordStart(1));
    beginStatement(p, 2);
    setMark(p, p.wordStartMark, s.wordStart(2));
    setMark(p, p.wordEndMark, nullptr);
    EXPECT_EQ(at(p, p.wordEndMark), nullptr);
    EXPECT_EQ(ruleBacktrack(p, 0), 2);
    return kProcSuccess;
  });
  EXPECT_EQ(at(p, p.wordStartMark), s.wordStart(1));
  EXPECT_EQ(at(p, p.wordEndMark), s.wordEnd(0));
  EXPECT_TRUE(stackAtBase(p));
}

}  // namespace
}  // namespace miravel::tts::test
