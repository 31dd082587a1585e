// The closed classes from their lists: the class, subcategory and number each list gives, the stress level
// the class asks for and when the word keeps its own, quoted words, and a following "'s".
#include "miravel/tts/program/wordclass/closed_class_words.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

class ClosedClassWordsTest : public WordClassFixture {
 protected:
  // applyWordAnnotation on word i, the clitic (if any) split off `clitic` letters before its end.
  int annotate(int i, int clitic = 0) {
    onWord(i);
    MarkCell ws = startOf(i), ms = startOf(i), me = at(i, lettersOf(p, startOf(i), endOf(i)).size() - clitic),
             we = endOf(i);
    return applyWordAnnotation(p, ws, ms, me, we);
  }
};

TEST_F(ClosedClassWordsTest, EachListGivesItsClassAndStress) {
  struct Case {
    const char* text;
    int word;
    int answer;
    const char* wordClass;
    int stress;
  } cases[] = {
      {"we talked about{stress_level=3} it", 2, kProcFailure, "undef non nonapp", 3},  // in no list
      {"we slept during{stress_level=3} it", 2, kProcSuccess, "prep non nonapp", 0},
      {"it hung above{stress_level=3} us", 2, kProcSuccess, "prep non nonapp", 3},
      {"Maria von{stress_level=3} Trapp", 1, kProcSuccess, "prep foreign nonapp", -1},
      {"go although{stress_level=3} late", 1, kProcSuccess, "conj subord nonapp", 0},
      {"take whatever{stress_level=3} comes", 1, kProcSuccess, "wh non nonapp", 3},
      {"go whither{stress_level=3} you will", 1, kProcSuccess, "wh non nonapp", 0},
      {"they saw themselves{stress_level=3} go", 2, kProcSuccess, "pro refl pl", 3},
      {"he saw himself{stress_level=3} go", 2, kProcSuccess, "pro refl sg", 3},
      {"oh hello{stress_level=3} there", 1, kProcSuccess, "interj non nonapp", 3},
      {"we ate several{stress_level=3} cakes", 2, kProcSuccess, "quant non nonapp", 3},
      // An annotated word keeps its level whatever its list asks for.
      {"we slept during{stress_level=3,annot=acc} it", 2, kProcSuccess, "prep non nonapp", 3},
      {"we slept during{stress_level=3,annot=str} it", 2, kProcSuccess, "prep non nonapp", 3},
      {"we slept during{stress_level=3,annot=str_acc} it", 2, kProcSuccess, "prep non nonapp", 3},
      // "after": alone, or the first part of a hyphenated compound, keeps its level.
      {"after{stress_level=3}", 0, kProcSuccess, "prep non nonapp", 3},
      {"an after{stress_level=3}-school club", 1, kProcSuccess, "prep non nonapp", 3},
      {"the morning-after{stress_level=3} pill", 2, kProcSuccess, "prep non nonapp", 0},
      {"and after{stress_level=3}-- well", 1, kProcSuccess, "prep non nonapp", 0},
      {"soon after{stress_level=3} dinner", 1, kProcSuccess, "prep non nonapp", 0},
  };
  for (const Case& c : cases) {
    KeptSegmentation segmentation;
    draw(c.text, c.word);
    EXPECT_EQ(annotate(c.word), c.answer) << c.text;
    EXPECT_EQ(classOf(c.word), c.wordClass) << c.text;
    EXPECT_EQ(stressOf(c.word), c.stress) << c.text;
    // A classified word is segmented; the marks keep the arguments either way.
    EXPECT_EQ(segmentation.calls, c.answer == kProcSuccess ? 1 : 0) << c.text;
    EXPECT_EQ(markNode(p, p.wordEndMark), chart->wordEnd(c.word)) << c.text;
    EXPECT_TRUE(stackAtBase(p)) << c.text;
  }
}

TEST_F(ClosedClassWordsTest, AWordBetweenQuotationMarksIsLeftToTheMorphs) {
  // The text phase leaves the apostrophes outside the word: the word's marks lie inside them.
  draw("he said 'although' then", 2);
  MarkCell ws = at(2, 1), ms = at(2, 1), me = at(2, 9), we = at(2, 9);
  EXPECT_EQ(applyWordAnnotation(p, ws, ms, me, we), kProcFailure);
  draw("he said \"although\" then", 2);
  EXPECT_EQ(annotate(2), kProcFailure);
  EXPECT_EQ(classOf(2), "undef non nonapp");
}

TEST_F(ClosedClassWordsTest, AFollowingApostropheSIsClassified) {
  struct Case {
    const char* text;
    int clitic;
    const char* wordClass;
    const char* contrac;
  } cases[] = {
      {"all's well", 2, "quant be nonapp", "auxil"},
      {"itself's", 2, "pro be sg", "auxil"},       // over the subcategory its list gave
      {"all'll do", 3, "quant non nonapp", "no"},  // another clitic leaves the list's class
  };
  for (const Case& c : cases) {
    KeptSegmentation segmentation;
    draw(c.text);
    EXPECT_EQ(annotate(0, c.clitic), kProcSuccess) << c.text;
    EXPECT_EQ(classOf(0), c.wordClass) << c.text;
    EXPECT_EQ(valueOf(0, "contrac"), c.contrac) << c.text;
  }
}

TEST_F(ClosedClassWordsTest, ApostropheSByMode) {
  struct Case {
    const char* text;
    int clitic;  // letters of the clitic at the word's end
    std::int16_t mode;
    int answer;
    const char* subcat;
    const char* contrac;
  } cases[] = {
      {"that's", 2, 0, kProcSuccess, "be", "auxil"},
      // The function words' modes.
      {"one's", 2, 1, kProcSuccess, "be_poss", "no"},
      {"nobody's", 2, 2, kProcSuccess, "be_poss_nom", "no"},
      {"that'll", 3, 0, kProcFailure, "non", "no"},
      {"dogs'", 1, 0, kProcFailure, "non", "no"},
      {"that", 0, 0, kProcFailure, "non", "no"},
  };
  for (const Case& c : cases) {
    draw(c.text);
    const std::size_t length = lettersOf(p, startOf(0), endOf(0)).size();
    MarkCell ws = startOf(0), me = at(0, static_cast<int>(length) - c.clitic), we = endOf(0);
    ShortCell mode(c.mode);
    EXPECT_EQ(classifyApostropheS(p, ws, me, we, mode), c.answer) << c.text;
    EXPECT_EQ(valueOf(0, "subcat"), c.subcat) << c.text;
    EXPECT_EQ(valueOf(0, "contrac"), c.contrac) << c.text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
