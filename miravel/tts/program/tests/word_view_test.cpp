// The word view: letters, list membership, fields by name, phrase edges, neighbours that are missing,
// and setters that leave the caller's cursor and span alone.
#include "miravel/tts/program/word_view.h"

#include "miravel/tts/program/key_list_names.h"
#include "miravel/tts/program/testing/fixture.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

// Checks that a WordView reads a word's letters, fields and phrase edges through the program's
// word marks, and that its setters change only that word's token. One test sets the marks for the
// previous, current and next word by hand before asking for the views; the other builds a view
// straight from two marks. ProgramFixture supplies the program and the sentence chart.
class WordViewTest : public ProgramFixture {};

TEST_F(WordViewTest, ReadsTheWordAndItsNeighbours) {
  SentenceChart& s = sentence("The Dog{category=noun,number=sg} | barked there.");
  setMarkNode(p, p.wordStartMark, s.wordStart(1));
  setMarkNode(p, p.wordEndMark, s.wordEnd(1));
  setMarkNode(p, p.prevWordStartMark, s.wordStart(0));
  setMarkNode(p, p.prevWordEndMark, s.wordEnd(0));
  setMarkNode(p, p.nextWordStartMark, s.wordStart(2));
  setMarkNode(p, p.nextWordEndMark, s.wordEnd(2));
  // The sentence does have a word there, "there"; it is the null mark that makes the view two
  // ahead a missing word.
  assignMark(p, p.nextWord2StartMark, p.nullMark);

  WordView dog = WordView::current(p);
  // The letters come back in lower case although the text has "Dog".
  EXPECT_EQ(dog.letters(), "dog");
  EXPECT_TRUE(dog.is("dog"));
  EXPECT_FALSE(dog.is("do"));
  EXPECT_TRUE(dog.inList(lists::animalWords));
  EXPECT_FALSE(WordView::previous(p).inList(lists::animalWords));
  EXPECT_TRUE((dog.has<"category", "noun">()));
  EXPECT_EQ(dog.field<"number">(), (names::value<"word", "number", "sg">));
  EXPECT_FALSE(dog.startsPhrase());
  EXPECT_TRUE(dog.endsPhrase());
  EXPECT_TRUE(WordView::previous(p).startsPhrase());
  EXPECT_FALSE(WordView::previous(p).endsPhrase());
  EXPECT_TRUE(WordView::next(p).startsPhrase());
  EXPECT_TRUE(WordView::next(p).is("barked"));

  WordView none = WordView::next(p, 2);  // no word two ahead: nothing holds, nothing can be set
  EXPECT_FALSE(none.exists());
  EXPECT_FALSE(none.is(""));
  EXPECT_FALSE((none.has<"category", "undef">()));
  EXPECT_EQ(none.set<"stress_level">(3), 1);
}

TEST_F(WordViewTest, SettersEditTheWordTokenAndKeepTheCallersCursorAndSpan) {
  SentenceChart& s = sentence("old dogs");
  MarkCell a = s.mark(s.wordStart(0)), b = s.mark(s.wordEnd(0));
  setSpan(p, s.mark(s.node(0)), s.mark(s.node(8)));
  // Saved before the setters run, to be compared afterwards.
  const SpanMark spanStart = p.spanStart, spanEnd = p.spanEnd;
  WordView old(p, a, b);
  EXPECT_EQ((old.set<"category", "adj">()), 0);
  EXPECT_EQ(old.set<"stress_level">(-2), 0);
  EXPECT_TRUE((old.has<"category", "adj">()));
  EXPECT_EQ(old.field<"stress_level">(), -2);
  // The neighbouring word still reads 0.
  EXPECT_EQ(WordView(p, s.mark(s.wordStart(1)), s.mark(s.wordEnd(1))).field<"stress_level">(), 0);
  EXPECT_EQ(p.spanStart.node, spanStart.node);
  EXPECT_EQ(p.spanEnd.node, spanEnd.node);
  EXPECT_TRUE(stackAtBase(p));
}

}  // namespace
}  // namespace miravel::tts::test
