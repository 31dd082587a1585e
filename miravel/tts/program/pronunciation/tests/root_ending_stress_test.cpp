// The root-ending stress rules and the default: the syllable values each leaves on a root.
#include "miravel/tts/program/pronunciation/root_ending_stress.h"
#include "miravel/tts/program/pronunciation/letter_syllables_stage.h"
#include "stress_fixture.h"

namespace miravel::tts::test {
namespace {

class RootEndingStressTest : public StressFixture {
 protected:
  // The whole chain of root rules on word 0's root.
  std::string rootStress(const std::string& word) {
    drawWord(word);
    onRoot(0);
    MarkCell a = p.morphStartMark, b = p.morphEndMark;
    EXPECT_EQ(applyRootStressRules(p, a, b), kProcSuccess);
    return stress();
  }
};

TEST_F(RootEndingStressTest, TheRootRulesPlaceMainAndSecondaryStress) {
  struct Case {
    const char* word;
    const char* stress;
  } cases[] = {
      {"|root .0 d=d E=e .0 m=m x=o .0 k=c r=r @=a t=t", "1 0 2"},                // democrat: -crat
      {"|root .0 f=ph o=o .0 t=t x=o .0 g=g r=r @=a f=ph", "1 0 2"},              // photograph
      {"|root .0 s=s I=y .0 n=n x=o .0 n=n I=y m=m", "1 0 2"},                    // synonym
      {"|root .0 d=d I=i k=c .0 S=t x=io n=n .0 E=a r=r .0 i=y", "1 0 2 0"},      // dictionary: -ary
      {"|root .0 k=c x=o m=m .0 p=p E=a .0 r=r x=a .0 t=t I=i v=ve", "0 1 0 0"},  // comparative
      {"|root .0 r=r @=a .0 b=bb I=i t=t", "1 0"},                                // rabbit: the default
  };
  for (const Case& c : cases) EXPECT_EQ(rootStress(c.word), c.stress) << c.word;
}

TEST_F(RootEndingStressTest, LatinEndingsHoldOnlyUnderTheirConditions) {
  // "ena": row 13 with three syllables, no row with four.
  drawWord("|root .0 x=a .0 T=th i=e .0 n=n x=a");
  onRoot(0);
  EXPECT_EQ(stressByLatinEnding(p), kProcSuccess);
  EXPECT_EQ(stress(), "0 1 0");
  drawWord("|root .0 f=ph I=i .0 l=l x=o .0 m=m i=e .0 n=n x=a");
  onRoot(0);
  EXPECT_EQ(stressByLatinEnding(p), kProcFailure);
  EXPECT_EQ(stress(), "0 0 0 0");

  // "dre" only in a French spelling.
  for (int origin : {0, 3}) {
    drawWord("|root .0 k=c @=a .0 d=d r=r x=e");
    onRoot(0);
    p.originClass.value = static_cast<std::int16_t>(origin);
    EXPECT_EQ(stressByLatinEnding(p), origin == 3 ? kProcSuccess : kProcFailure) << origin;
    EXPECT_EQ(stress(), origin == 3 ? "1 0" : "0 0") << origin;
  }

  // "ation": one vowel letter and consonants before it give the first syllable 2 first; two vowel
  // letters do not.
  drawWord("|root .0 v=v e=a .0 k=c e=a .0 S=ti x=o n=n");
  onRoot(0);
  EXPECT_EQ(stressByLatinEnding(p), kProcSuccess);
  EXPECT_EQ(stress(), "2 1 0");
  drawWord("|root .0 e=a .0 v=v i=i .0 e=a .0 S=ti x=o n=n");
  onRoot(0);
  EXPECT_EQ(stressByLatinEnding(p), kProcSuccess);
  EXPECT_EQ(stress(), "2 0 1 0");

  // "ria" matches no row.
  drawWord("|root .0 g=g l=l c=o .0 r=r i=i .0 x=a");
  onRoot(0);
  EXPECT_EQ(stressByLatinEnding(p), kProcFailure);
}

TEST_F(RootEndingStressTest, SpanishRootsTakeTheirOwnRows) {
  // A Spanish "guel" root: its last syllable; with no listed ending: the penultimate.
  drawWord("|root .0 m=m i=i .0 g=g E=ue l=l");
  onRoot(0);
  p.originClass.value = 2;
  EXPECT_EQ(stressByFinalLetters(p), kProcSuccess);
  EXPECT_EQ(stress(), "0 1");
  drawWord("|root .0 t=t o=o .0 l=l E=e .0 d=d o=o");
  onRoot(0);
  p.originClass.value = 2;
  EXPECT_EQ(stressByFinalLetters(p), kProcSuccess);
  EXPECT_EQ(stress(), "0 1 0");
  drawWord("|root .0 t=t o=o .0 l=l E=e .0 d=d o=o");
  onRoot(0);
  p.originClass.value = 0;
  EXPECT_EQ(stressByFinalLetters(p), kProcFailure);
}

}  // namespace
}  // namespace miravel::tts::test
