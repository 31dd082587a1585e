// The shared phrase tests: noun phrases from a position and over a span, "be" before a position,
// coordinators and linking adverbs; none of them changes the chart.
#include "miravel/tts/program/wordclass/shared_phrase_tests.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

// Runs the shared phrase tests on small tagged sentences, one table row at a time. A row goes
// through expect, which draws the sentence, runs the test and compares both its answer and the
// chart with what they should be. The positions are made inside the lambda a row passes in,
// because the words they refer to exist only once the sentence is drawn.
class SharedPhraseTestsTest : public WordClassFixture {
 protected:
  // Runs a test on the sentence and checks that it changed nothing.
  template <class Run>
  void expect(const char* text, int answer, Run run) {
    // Drawing comes first, since run looks up its word positions in this sentence. The dump
    // follows the drawing, so a difference later can only come from the test itself.
    draw(text);
    const std::string before = chartDump(p);
    EXPECT_EQ(run(), answer) << text;
    EXPECT_EQ(chartDump(p), before) << text;
    // A test that leaves something on the stack fails here even when its answer is right.
    EXPECT_TRUE(stackAtBase(p)) << text;
  }
};

constexpr int yes = kProcSuccess, no = kProcFailure;

TEST_F(SharedPhraseTestsTest, ANounPhraseBeginsAfterAPosition) {
  struct Case {
    const char* text;
    // Words count from 0, so in "see him" position 1 is the start of "him", and "see" lies before
    // it.
    int word;  // the position is this word's start
    int answer;
  } cases[] = {
      {"see the{category=det}", 1, yes},  // a determiner alone will do
      {"see him{category=pro}", 1, yes},
      {"see very{category=adv} big{category=adj} dogs{category=noun}", 1, yes},
      {"see big{category=adj} old{category=adj} twelve{category=noun_adj}", 1, yes},
      {"see very{category=adv} quickly{category=adv} run{category=noun}", 1, no},
      {"see big{category=adj} running{category=verb}", 1, no},
      {"see big{category=adj}| dogs{category=noun}", 1, no},  // the noun lies in the next phrase
  };
  for (const Case& c : cases)
    expect(c.text, c.answer, [&] {
      MarkCell at = startOf(c.word);
      return testNounPhraseStart(p, at);
    });
}

// A determiner, adjectives and one noun pass, while "the stone wall" fails on its second noun. A
// run of proper nouns passes with three names and fails with four.
TEST_F(SharedPhraseTestsTest, ASpanIsExactlyOneNounPhrase) {
  struct Case {
    const char* text;
    // Both indexes are inclusive: 0 and 3 take in all four words of "the big red apple", and 0 and
    // 0 a single word.
    int first, last;
    int answer;
  } cases[] = {
      {"the{category=det} big{category=adj} red{category=adj} apple{category=noun}", 0, 3, yes},
      {"the{category=det} very{category=adv} big{category=adj} apple{category=noun}", 0, 3, yes},
      {"apple{category=noun}", 0, 0, yes},
      {"the{category=det} stone{category=noun} wall{category=noun}", 0, 2, no},
      {"the{category=det} big{category=adj}", 0, 1, no},
      {"John{category=noun,subcat=proper} Paul{category=noun,subcat=proper} Jones{category=noun,subcat=proper}", 0, 2,
       yes},
      {"a{category=noun,subcat=proper} b{category=noun,subcat=proper} c{category=noun,subcat=proper} "
       "d{category=noun,subcat=proper}",
       0, 3, no},
      {"him{category=pro}", 0, 0, yes},
      {"him{category=pro} there{category=pro}", 0, 1, no},
      {"the{category=det}| dog{category=noun}", 0, 1, no},  // across a phrase boundary
  };
  for (const Case& c : cases)
    expect(c.text, c.answer, [&] {
      MarkCell a = startOf(c.first), b = endOf(c.last);
      return testNounPhraseSpan(p, a, b);
    });
}

TEST_F(SharedPhraseTestsTest, AFormOfBeBeforeAPosition) {
  struct Case {
    const char* text;
    // The test looks to the left of this word. For "was not tired" it is 2, and "not" is passed
    // over to reach "was"; "did not tired" takes the same path and fails at "did".
    int word;
    int answer;
  } cases[] = {
      {"was{subcat=be} tired", 1, yes},
      {"was{subcat=be} not{category=not} tired", 2, yes},
      {"did not{category=not} tired", 2, no},
      {"was{subcat=be} really{category=adv} found{subcat=ed} tired", 3, yes},  // a participle after "be"
      {"they became tired", 2, yes},                                           // a linking verb
      {"was{subcat=be}| tired", 1, no},                                        // no word before it in its phrase
      {"tired", 0, no},
  };
  for (const Case& c : cases)
    expect(c.text, c.answer, [&] {
      MarkCell at = startOf(c.word);
      return testBeBefore(p, at);
    });
}

TEST_F(SharedPhraseTestsTest, CoordinatorsAndLinkingAdverbs) {
  struct Case {
    const char* text;
    // The cells are taken by non-const reference, so they have to be named variables, not
    // temporaries.
    int (*test)(RuleProgram&, MarkCell&, MarkCell&);
    // The class can decide as well as the letters: "just" links as an adverb but not as an
    // adjective. "evenly" shows that "even" has to be the whole word.
    int answer;
  } cases[] = {
      {"and{subcat=coord}", testCoordinatorWord, yes},
      {"so", testCoordinatorWord, yes},
      {"well", testCoordinatorWord, yes},
      {"but", testCoordinatorWord, no},
      {"therefore", testLinkingAdverb, yes},
      {"yet{category=conj}", testLinkingAdverb, yes},
      {"just{category=adv}", testLinkingAdverb, yes},
      {"just{category=adj}", testLinkingAdverb, no},
      {"even{category=adv}", testLinkingAdverb, yes},
      {"evenly{category=adv}", testLinkingAdverb, no},
  };
  for (const Case& c : cases)
    expect(c.text, c.answer, [&] {
      MarkCell a = startOf(0), b = endOf(0);
      return c.test(p, a, b);
    });
}

}  // namespace
}  // namespace miravel::tts::test
