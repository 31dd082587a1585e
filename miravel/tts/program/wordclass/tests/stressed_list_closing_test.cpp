// "this time" and "please" at the end of a phrase.
#include "miravel/tts/program/wordclass/stressed_list_closing.h"

#include "miravel/tts/program/word.h"
#include "phrase_fixture.h"

namespace miravel::tts::test {
namespace {

// Tries the two closing rules on whole sentences. Both rules take only the program, so onWord has
// to choose the word they work on before they are called.
class StressedListClosingTest : public PhraseFixture {};

// "time" drops to 0 in each passing row, but "this" rises to 3 only after "And" or "Not"; in "Wait
// this time." it stays at 0. A preposition or quantifier before the pair leaves both words as they
// were.
TEST_F(StressedListClosingTest, ThisTime) {
  struct Case {
    const char* text;
    int answer;
    const char* levels;
  } cases[] = {
      {"And{category=conj} this time{stress_level=3}.", kProcSuccess, "and:0 this:3 time:0"},
      {"Not{subcat=neg} this time{stress_level=3}.", kProcSuccess, "not:0 this:3 time:0"},
      {"At{category=prep} this time{stress_level=3}.", kProcFailure, "at:0 this:0 time:3"},
      {"All{category=quant} this time{stress_level=3}.", kProcFailure, "all:0 this:0 time:3"},
      {"This time{stress_level=3}.", kProcSuccess, "this:0 time:0"},
      {"Wait this time{stress_level=3}.", kProcSuccess, "wait:0 this:0 time:0"},
      {"This time{stress_level=3} it works", kProcFailure, "this:0 time:3 it:0 works:0"},
      {"That time{stress_level=3}.", kProcFailure, "that:0 time:3"},
  };
  for (const Case& c : cases) {
    words(c.text);
    // The index of "time" differs from row to row, 2 in "And this time" and 1 in "This time", so
    // it is found by its letters.
    for (int i = 0; i < chart->wordCount(); ++i)
      if (Word(p, startOf(i), endOf(i)).is("time")) onWord(i);
    EXPECT_EQ(stressThisTime(p), c.answer) << c.text;
    EXPECT_EQ(levels(), c.levels) << c.text;
  }
}

// The last step's position test can never hold, so "please" keeps its stress in every context.
TEST_F(StressedListClosingTest, PleaseKeepsItsStress) {
  for (const char* text : {"if you please{stress_level=3}", "come in please{stress_level=3}",
                           "sit{category=aux} please{stress_level=3}", "please{stress_level=3}"}) {
    words(text);
    // Works because "please" is the last word of each text; a new text must keep it there.
    onWord(chart->wordCount() - 1);
    EXPECT_EQ(destressPlease(p), kProcFailure) << text;
    EXPECT_EQ(level(chart->wordCount() - 1), 3) << text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
