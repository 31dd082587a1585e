// Wh-questions and alternative questions by their words.
#include "miravel/tts/program/wordclass/question_types.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

class QuestionTypesTest : public WordClassFixture {};

constexpr int yes = kProcSuccess, no = kProcFailure;

TEST_F(QuestionTypesTest, AWhWordOpensThePhraseAfterAtMostTwoLeadingWords) {
  struct Case {
    const char* text;
    int answer;
  } cases[] = {
      {"why{category=wh} not", yes},
      {"and{subcat=coord} why{category=wh} not", yes},
      {"from{category=prep} where{category=wh}", yes},
      {"and{subcat=coord} to{category=prep} whom{category=wh}", yes},
      {"so to{category=prep} whom{category=wh}", yes},  // a coordinator by its list
      {"and{subcat=coord} and{subcat=coord} and{subcat=coord} why{category=wh}", no},
      {"since{category=conj} when{category=adv}", yes},
      {"and{subcat=coord} since{category=conj} when{category=adv}", yes},
      {"since{category=conj} whenever{category=adv}", no},
      {"tea or{category=conj} coffee", no},
  };
  for (const Case& c : cases) {
    draw(c.text);
    MarkCell s = mark(chart->phraseStart(0));
    EXPECT_EQ(testWhQuestion(p, s), c.answer) << c.text;
  }
}

TEST_F(QuestionTypesTest, AnAlternativeQuestionHoldsTheConjunctionOr) {
  struct Case {
    const char* text;
    int answer;
  } cases[] = {
      {"tea or{category=conj} coffee", yes},
      {"orange{category=noun} juice", no},
      {"tea or{category=adv} coffee", no},  // "or" tagged with another class
      {"tea ore{category=conj} coffee", no},
  };
  for (const Case& c : cases) {
    draw(c.text);
    MarkCell s = mark(chart->phraseStart(0)), e = mark(chart->phraseEnd(0));
    EXPECT_EQ(testAlternativeQuestion(p, s, e), c.answer) << c.text;
  }
  draw("tea or{category=conj} coffee");
  MarkCell s = mark(chart->phraseStart(0));
  EXPECT_EQ(testAlternativeQuestion(p, s, s), no);  // an empty span
}

}  // namespace
}  // namespace miravel::tts::test
