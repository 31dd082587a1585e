// The syllables of a word estimated from its letters.
#include "miravel/tts/program/phonetic/spelled_syllables.h"
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {
namespace {

using SpelledSyllablesTest = ProgramFixture;

TEST_F(SpelledSyllablesTest, AWordsSyllablesAreCountedFromItsLetters) {
  struct Case {
    const char* word;
    // What the estimate yields, which can differ from the spoken count: "rain" gives 2 and "boxes"
    // 1. There is no floor of one, as "pst" gives 0.
    std::int16_t expected;
  } cases[] = {
      {"table", 2},  {"cake", 1},   {"wanted", 2}, {"jumped", 1}, {"boxes", 1}, {"wishes", 1},
      {"places", 2}, {"rain", 2},   {"happy", 2},  {"tables", 2}, {"the", 1},   {"churches", 2},
      {"faded", 2},  {"street", 1}, {"pst", 0},    {"idea", 2},
  };
  for (const Case& c : cases) {
    SentenceChart& chart = sentence(c.word);
    ASSERT_TRUE(chart.build()) << c.word;
    MarkCell start = chart.mark(chart.wordStart(0)), end = chart.mark(chart.wordEnd(0));
    // Starting at 10 tells adding from overwriting: "table" must leave 12, not 2.
    ShortCell count(10);  // the phrase's count so far
    EXPECT_EQ(countSpelledSyllables(p, count, start, end), kProcSuccess);
    EXPECT_EQ(count.value, 10 + c.expected) << c.word;
  }
  // An empty word adds nothing.
  SentenceChart& chart = sentence("cake");
  ASSERT_TRUE(chart.build());
  // The same mark serves as start and end, so the span is empty although the chart holds "cake",
  // which would otherwise raise the count from 3 to 4.
  MarkCell start = chart.mark(chart.node(2));
  ShortCell count(3);
  EXPECT_EQ(countSpelledSyllables(p, count, start, start), kProcSuccess);
  EXPECT_EQ(count.value, 3);
}

}  // namespace
}  // namespace miravel::tts::test
