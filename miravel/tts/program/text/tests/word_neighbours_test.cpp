// The neighbour marks: up to three words each side, never across an intonation-phrase boundary; what is
// not found has no position, whatever the marks held before.
#include <string>

#include "miravel/tts/program/testing/fixture.h"
#include "miravel/tts/program/text/word_neighbours.h"
#include "miravel/tts/program/word.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

class WordNeighboursTest : public ProgramFixture {
 protected:
  // The letters of the six neighbours, nearest first on each side ("-" for none): "b a - | d e f".
  std::string marked() {
    std::string out;
    for (int d = 1; d <= 3; ++d) {
      Word w = Word::previous(p, d);
      out += (w.exists() ? w.letters() : "-") + " ";
    }
    out += "|";
    for (int d = 1; d <= 3; ++d) {
      Word w = Word::next(p, d);
      out += " " + (w.exists() ? w.letters() : "-");
    }
    return out;
  }
  std::string neighboursOf(std::string_view text, int word, std::int16_t before, std::int16_t after) {
    SentenceChart& s = sentence(text);
    // Marks left on other words must not survive a search that finds nothing.
    for (MarkCell* m : {&p.prevWordStartMark, &p.prevWordEndMark, &p.prevWord3StartMark, &p.prevWord3EndMark,
                        &p.nextWordStartMark, &p.nextWordEndMark, &p.nextWord3StartMark, &p.nextWord3EndMark})
      setMarkNode(p, *m, s.wordStart(0));
    setMarkNode(p, p.wordStartMark, s.wordStart(word));
    setMarkNode(p, p.wordEndMark, s.wordEnd(word));
    ShortCell b(before), a(after);
    EXPECT_EQ(markNeighbourWords(p, b, a), kProcSuccess);
    EXPECT_TRUE(stackAtBase(p));
    return marked();
  }
};

TEST_F(WordNeighboursTest, MarksUpToThreeWordsEachSideInsideThePhrase) {
  struct Case {
    const char* text;
    int word;
    std::int16_t before, after;
    const char* expected;
  } cases[] = {
      {"a b c d e f g", 3, 3, 3, "c b a | e f g"},
      {"a b c d e f g h i", 4, 3, 3, "d c b | f g h"},
      {"a b c d e f g", 3, 1, 0, "c - - | - - -"},  // counts (1, 0): only the word before
      {"a b c d e f g", 3, 0, 2, "- - - | e f -"},
      {"a b c d", 0, 3, 3, "- - - | b c d"},      // the first word of the chart
      {"a b | c d e", 2, 3, 3, "- - - | d e -"},  // the first word of a phrase: none before, although b is
      {"a b c | d e", 2, 3, 3, "b a - | - - -"},  // the last word before a boundary: none after
      {"a b | c | d e", 2, 3, 3, "- - - | - - -"},
      {"a, b c.", 1, 3, 3, "a - - | c - -"},  // punctuation is no boundary by itself
  };
  for (const Case& c : cases)
    EXPECT_EQ(neighboursOf(c.text, c.word, c.before, c.after), c.expected) << c.text << " word " << c.word;
}

TEST_F(WordNeighboursTest, ClearingTakesTheCurrentWordAndMorphMarksToo) {
  SentenceChart& s = sentence("a b c");
  for (MarkCell* m : {&p.wordStartMark, &p.wordEndMark, &p.morphStartMark, &p.morphEndMark, &p.prevWordStartMark,
                      &p.nextWord2EndMark})
    setMarkNode(p, *m, s.wordStart(1));
  setMarkNode(p, p.sentenceStartMark, s.wordStart(0));
  EXPECT_EQ(clearWordContextMarks(p), kProcSuccess);
  for (MarkCell* m : {&p.wordStartMark, &p.wordEndMark, &p.morphStartMark, &p.morphEndMark, &p.prevWordStartMark,
                      &p.nextWord2EndMark})
    EXPECT_EQ(markNode(p, *m), nullptr);
  EXPECT_NE(markNode(p, p.sentenceStartMark), nullptr);
}

}  // namespace
}  // namespace miravel::tts::test
