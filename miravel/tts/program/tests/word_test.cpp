// The word: letters and spelling tests, list membership, fields by name, phrase edges, neighbours (missing
// ones too), a word read from its token, and setters that leave the caller's cursor and span alone.
#include "miravel/tts/program/word.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/testing/fixture.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

class WordTest : public ProgramFixture {};

TEST_F(WordTest, ReadsTheWordAndItsNeighbours) {
  SentenceChart& s = sentence("The Dog{category=noun,number=sg} | barked there.");
  setMarkNode(p, p.wordStartMark, s.wordStart(1));
  setMarkNode(p, p.wordEndMark, s.wordEnd(1));
  setMarkNode(p, p.prevWordStartMark, s.wordStart(0));
  setMarkNode(p, p.prevWordEndMark, s.wordEnd(0));
  setMarkNode(p, p.nextWordStartMark, s.wordStart(2));
  setMarkNode(p, p.nextWordEndMark, s.wordEnd(2));
  assignMark(p, p.nextWord2StartMark, p.nullMark);

  Word dog = Word::current(p);
  EXPECT_EQ(dog.letters(), "dog");
  EXPECT_TRUE(dog.is("dog"));
  EXPECT_FALSE(dog.is("do"));
  EXPECT_TRUE(dog.inList(lists::animalWords));
  EXPECT_FALSE(Word::previous(p).inList(lists::animalWords));
  EXPECT_TRUE((dog.is<"category", "noun">()));
  EXPECT_EQ(dog.field<"number">(), (names::value<"word", "number", "sg">));
  EXPECT_FALSE(dog.startsPhrase());
  EXPECT_TRUE(dog.endsPhrase());
  EXPECT_TRUE(Word::previous(p).startsPhrase());
  EXPECT_FALSE(Word::previous(p).endsPhrase());
  EXPECT_TRUE(Word::next(p).startsPhrase());
  EXPECT_TRUE(Word::next(p).is("barked"));

  Word none = Word::next(p, 2);  // no word two ahead: nothing holds, nothing can be set
  EXPECT_FALSE(none.exists());
  EXPECT_FALSE(none.is(""));
  EXPECT_FALSE((none.is<"category", "undef">()));
  EXPECT_EQ(none.set<"stress_level">(3), 1);
}

TEST_F(WordTest, AWordTokenReadsItsOwnSpanAndItsNeighbours) {
  SentenceChart& s = sentence("The old{category=adj} dog | barked.");
  const Word old(p, s.word(1));
  ASSERT_TRUE(old);
  EXPECT_EQ(old.token(), s.word(1));
  EXPECT_EQ(old.start(), s.wordStart(1));
  EXPECT_EQ(old.end(), s.wordEnd(1));
  EXPECT_TRUE(old.is("old"));
  EXPECT_TRUE((old.is<"category", "noun", "adj">()));
  EXPECT_TRUE(old == Word(p, s.mark(s.wordStart(1)), s.mark(s.wordEnd(1))));
  EXPECT_FALSE(old == Word(p, s.word(2)));

  // Across the phrase boundary after "dog" the plain neighbours go on; those within the phrase stop.
  const Word dog = old.next();
  EXPECT_TRUE(dog.is("dog"));
  EXPECT_TRUE(dog.previous() == old);
  EXPECT_TRUE(dog.previousInPhrase() == old);
  EXPECT_TRUE(dog.next().is("barked"));
  EXPECT_FALSE(dog.nextInPhrase());
  EXPECT_FALSE(Word(p, s.word(3)).previousInPhrase());
  setMarkNode(p, p.sentenceStartMark, s.wordStart(0));
  EXPECT_TRUE(Word(p, s.word(0)).startsSentence());
  EXPECT_FALSE(old.startsSentence());

  const Word none(p, nullptr);
  EXPECT_FALSE(none);
  EXPECT_FALSE(none.previous());
  EXPECT_EQ(none.letters(), "");
  EXPECT_EQ(none.field<"category">(), 0);
  EXPECT_EQ(none.set<"stress_level">(3), 1);
}

TEST_F(WordTest, SpellingAndValueTestsAndAMissingWordThatPassesNone) {
  SentenceChart& s = sentence("The Dogs{contrac=no} ran");
  const Word the(p, s.word(0)), dogs(p, s.word(1)), ran(p, s.word(2));
  EXPECT_TRUE(dogs.isAnyOf({"cat", "dogs"}));
  EXPECT_FALSE(dogs.isAnyOf({"dog", "do"}));
  EXPECT_TRUE(dogs.beginsWith("do"));
  EXPECT_TRUE(dogs.endsWith("gs"));
  EXPECT_FALSE(dogs.endsWith("do"));
  EXPECT_TRUE(the.capitalised());
  EXPECT_TRUE(dogs.capitalised());
  EXPECT_FALSE(ran.capitalised());
  const std::int32_t uncontracted = names::value<"word", "contrac", "no">;
  EXPECT_TRUE((dogs.is<"contrac", "no">()));
  EXPECT_TRUE(dogs.holdsAnyOf<"contrac">({names::value<"word", "contrac", "negat">, uncontracted}));

  // A missing word's field reads 0, the first value of the enumeration, yet it holds no value at all:
  // a rule asking whether the word before is uncontracted is told no when there is none.
  const Word none = the.previous();
  ASSERT_FALSE(none);
  EXPECT_EQ(uncontracted, 0);
  EXPECT_EQ(none.field<"contrac">(), 0);
  EXPECT_FALSE((none.is<"contrac", "no">()));
  EXPECT_FALSE(none.holdsAnyOf<"contrac">({uncontracted}));
  EXPECT_FALSE(none.isAnyOf({""}));
  EXPECT_FALSE(none.beginsWith(""));
  EXPECT_FALSE(none.endsWith(""));
  EXPECT_FALSE(none.capitalised());
}

TEST_F(WordTest, SettersEditTheWordTokenAndKeepTheCallersCursorAndSpan) {
  SentenceChart& s = sentence("old dogs");
  MarkCell a = s.mark(s.wordStart(0)), b = s.mark(s.wordEnd(0));
  setSpan(p, s.mark(s.node(0)), s.mark(s.node(8)));
  const SpanMark spanStart = p.spanStart, spanEnd = p.spanEnd;
  Word old(p, a, b);
  EXPECT_EQ((old.set<"category", "adj">()), 0);
  EXPECT_EQ(old.set<"stress_level">(-2), 0);
  EXPECT_TRUE((old.is<"category", "adj">()));
  EXPECT_EQ(old.field<"stress_level">(), -2);
  EXPECT_EQ(Word(p, s.mark(s.wordStart(1)), s.mark(s.wordEnd(1))).field<"stress_level">(), 0);
  EXPECT_EQ(p.spanStart.node, spanStart.node);
  EXPECT_EQ(p.spanEnd.node, spanEnd.node);
  EXPECT_TRUE(stackAtBase(p));
}

}  // namespace
}  // namespace miravel::tts::test
