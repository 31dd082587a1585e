// The shared word tests and the number setters: degree words before a position, superlatives,
// comparatives, and the numbers of nouns and verbs.
#include "miravel/tts/program/wordclass/shared_word_tests.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

class SharedWordTestsTest : public WordClassFixture {};

TEST_F(SharedWordTestsTest, DegreeWordBeforeAPosition) {
  struct Case {
    const char* text;
    int word;
    int answer;
    int marked;  // the word the previous-word marks are left on, -1 for none
  } cases[] = {
      {"a very{category=adj} big dog", 2, kProcSuccess, 1},
      {"the other{category=other} one", 2, kProcSuccess, 1},
      {"a big{category=adj} dog{category=noun} barked", 3, kProcFailure, 2},
      // No word before in the phrase clears the marks; the word beyond the boundary is not tested.
      {"old{category=adj} | dog", 1, kProcFailure, -1},
      {"dog", 0, kProcFailure, -1},
  };
  for (const Case& c : cases) {
    draw(c.text, c.word);
    setMarkNode(p, p.prevWordStartMark, chart->wordStart(0));  // left by an earlier search
    setMarkNode(p, p.prevWordEndMark, chart->wordEnd(0));
    MarkCell at = p.wordStartMark;
    EXPECT_EQ(testDegreeWordBefore(p, at), c.answer) << c.text;
    SyncNode* expected = c.marked < 0 ? nullptr : chart->wordStart(c.marked);
    EXPECT_EQ(markNode(p, p.prevWordStartMark), expected) << c.text;
    EXPECT_TRUE(stackAtBase(p)) << c.text;
  }
}

TEST_F(SharedWordTestsTest, TheFirstWordOfASentenceHasNoDegreeWordBefore) {
  // The marks an earlier sentence left on its adjective are not tested.
  draw("big{category=adj}");
  setMarkNode(p, p.prevWordStartMark, chart->wordStart(0));
  setMarkNode(p, p.prevWordEndMark, chart->wordEnd(0));
  draw("dogs bark");
  MarkCell at = p.wordStartMark;
  EXPECT_EQ(testDegreeWordBefore(p, at), kProcFailure);
  EXPECT_EQ(markNode(p, p.prevWordStartMark), nullptr);
}

TEST_F(SharedWordTestsTest, SuperlativesInEst) {
  struct Case {
    const char* word;
    Splits splits;
    int answer;
  } cases[] = {
      {"happiest", {}, kProcSuccess},  // the "i" before the ending is a vowel
      {"greatest", {}, kProcSuccess},  // a consonant after a vowel
      {"unhappiest", {{0, 2, "pre", "undef"}}, kProcSuccess},
      {"interest", {}, kProcFailure},                      // an excluded word
      {"best", {}, kProcFailure},                          // no vowel before the "est"
      {"rebest", {{0, 2, "pre", "undef"}}, kProcFailure},  // the vowel lies in the prefix
      {"est", {}, kProcFailure},
      {"happier", {}, kProcFailure},
  };
  for (const Case& c : cases) {
    draw(c.word, 0, c.splits);
    MarkCell a = startOf(0), b = endOf(0);
    EXPECT_EQ(testLetterMorph(p, a, b), c.answer) << c.word;
  }
}

TEST_F(SharedWordTestsTest, AWordWithoutAMorphPositionHasNoStem) {
  draw("happiest");
  MarkCell a = at(0, 1), b = endOf(0);  // inside the root: no morph node there
  EXPECT_EQ(testLetterMorph(p, a, b), kProcFailure);
}

TEST_F(SharedWordTestsTest, StressedComparatives) {
  struct Case {
    const char* text;
    int answer;
  } cases[] = {
      {"better{category=adj,stress_level=1}", kProcSuccess},
      {"better{category=adj,stress_level=0}", kProcFailure},
      {"answer{stress_level=3}", kProcFailure},  // excluded: not a comparative
      {"taller{stress_level=3}", kProcSuccess},
      {"taller{category=noun,stress_level=3}", kProcFailure},
      {"further{category=adv,stress_level=3}", kProcFailure},
      {"more{stress_level=3}", kProcSuccess},
      {"er{stress_level=3}", kProcFailure},  // no vowel before the "er"
  };
  for (const Case& c : cases) {
    draw(c.text);
    MarkCell a = startOf(0), b = endOf(0);
    EXPECT_EQ(testComparativeContext(p, a, b), c.answer) << c.text;
  }
}

TEST_F(SharedWordTestsTest, NumbersOfNouns) {
  struct Case {
    const char* text;
    int word;
    Splits splits;
    const char* number;
  } cases[] = {
      {"a{category=det,subcat=indef} dogs", 1, {{3, 4, "suf", "s"}}, "sg"},  // before the s morph
      {"one{subcat=one} dogs", 1, {{3, 4, "suf", "s"}}, "sg"},
      {"many dog", 1, {}, "pl"},
      {"so few dog", 2, {}, "pl"},
      {"news", 0, {}, "sg"},
      {"dogs", 0, {{3, 4, "suf", "s"}}, "pl"},
      {"of{subcat=of} Japanese", 1, {}, "pl"},
      {"Japanese", 0, {}, "ambig"},
      {"japanese", 0, {}, "sg"},
      {"women", 0, {}, "pl"},
      {"specimen", 0, {}, "sg"},
      {"dog", 0, {}, "sg"},
  };
  for (const Case& c : cases) {
    draw(c.text, c.word, c.splits);
    MarkCell a = startOf(c.word), b = endOf(c.word);
    EXPECT_EQ(setWordNumber(p, a, b), kProcSuccess) << c.text;
    EXPECT_EQ(classOf(c.word), std::string("undef non ") + c.number) << c.text;
  }
}

TEST_F(SharedWordTestsTest, NumbersOfVerbs) {
  struct Case {
    const char* text;
    int word;
    Splits splits;
    int answer;
    const char* number;
  } cases[] = {
      {"walks", 0, {{4, 5, "suf", "s"}}, kProcSuccess, "sg"},
      {"walk", 0, {}, kProcSuccess, "ambig"},
      {"walked{subcat=ed}", 0, {}, kProcFailure, "nonapp"},
      {"walking{subcat=ing}", 0, {}, kProcFailure, "nonapp"},
      {"to walk", 1, {}, kProcFailure, "nonapp"},
      // Only "to" itself keeps the number away.
      {"the tomato grows", 2, {{4, 5, "suf", "s"}}, kProcSuccess, "sg"},
      {"into walks", 1, {{4, 5, "suf", "s"}}, kProcSuccess, "sg"},
  };
  for (const Case& c : cases) {
    draw(c.text, c.word, c.splits);
    MarkCell a = startOf(c.word), b = endOf(c.word);
    EXPECT_EQ(setVerbNumber(p, a, b), c.answer) << c.text;
    EXPECT_EQ(valueOf(c.word, "number"), c.number) << c.text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
