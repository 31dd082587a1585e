// The letter-syllable stage: prefixes, suffixes and roots stressed in a whole word.
#include "miravel/tts/program/pronunciation/letter_syllables_stage.h"
#include "miravel/tts/program/word.h"
#include "stress_fixture.h"

namespace miravel::tts::test {
namespace {

class LetterSyllablesStageTest : public StressFixture {
 protected:
  void SetUp() override {
    StressFixture::SetUp();
    p.originClass.value = 0;
  }
  // Runs the stage on word i with the counts the dictionary stage leaves.
  std::string stage(int i, std::int16_t prefixCount = 0, std::int16_t suffixFound = 0) {
    onWord(i);
    p.prefixCount.value = prefixCount;
    p.suffixFound.value = suffixFound;
    p.prefixStressed.value = 0;
    p.suffixStressKey.value = 0;
    p.exceptionStressPattern.value = 0;
    MarkCell a = p.wordStartMark, b = p.wordEndMark;
    EXPECT_EQ(pronStageLetterSyllables(p, a, b), kProcSuccess);
    return stress(i);
  }
};

TEST_F(LetterSyllablesStageTest, PrefixesTakeTheirStressByTheirLettersAndLists) {
  // upend: key list 445 gives the prefix 2; the root keeps its main stress.
  drawWord("|pre .0 H=u p=p |root .0 E=e n=n d=d");
  EXPECT_EQ(stage(0, 1), "2 1");
  EXPECT_EQ(p.prefixStressed.value, 0);
  // upset: "up" alone gives 1, and the root's stress is lowered to 2.
  drawWord("|pre .0 H=u p=p |root .0 s=s E=e t=t");
  EXPECT_EQ(stage(0, 1), "1 2");
  EXPECT_EQ(p.prefixStressed.value, 1);
  // A prefix without a vowel gets no syllable of its own; the vowel marks another word left are unused.
  drawWord("|pre m=m k=c |root .0 d=d o=o .0 n=n x=a l=l d=d");
  p.stressVowelStart = mark(words[0].start);
  p.stressVowelEnd = mark(words[0].end);
  EXPECT_EQ(stage(0, 1), "1 0");
}

TEST_F(LetterSyllablesStageTest, SuffixesAndRootsGetTheirStress) {
  // loyalty: the root rules see "loyal", the root ending before "ty".
  drawWord("|root .0 l=l c=o .0 y=y x=a l=l .0 t=t i=y");
  EXPECT_EQ(stage(0), "1 0 0");
  EXPECT_EQ(inpLetters(p, words[0].start, markNode(p, p.morphEndMark)), "loyal");
  // A compound: the first root 1, the second 2.
  drawWord("|root .0 k=c @=a t=t |root .0 b=b o=oa t=t");
  EXPECT_EQ(stage(0), "1 2");
  // -ee takes the main stress; the root's own stress (its first syllable, by the default) becomes 2.
  drawWord("|root .0 E=e m=m .0 p=p l=l c=o y=y |suf .0 i=ee");
  EXPECT_EQ(stage(0, 0, 1), "2 0 1");
  // A suffix without a full vowel is not stressed, and no stale vowel mark is used.
  p.stressVowelStart = mark(words[0].start);
  p.stressVowelEnd = mark(words[0].end);
  drawWord("|root .0 w=w c=a l=l k=k |suf:ing .0 x=i G=ng");
  EXPECT_EQ(stage(0, 0, 1), "1 0");
}

TEST_F(LetterSyllablesStageTest, APhoneticInputRootKeepsItsOwnStress) {
  // The letters of "democrat", written in phonetic input with the stress on its second syllable.
  drawWord("|root/spr .0 d=d E=e .0 m=m x=o .0 k=c r=r @=a t=t");
  setPhoneStress(0, 1, 0);
  setPhoneStress(0, 3, 1);
  setPhoneStress(0, 6, 0);
  EXPECT_EQ(stage(0), "0 1 0");
}

TEST_F(LetterSyllablesStageTest, AReducedOneVowelWordIsUnstressedUnlessItEndsItsPhrase) {
  drawWords({"|root .1 t=t x=o", "|root .1 g=g o=o"});
  setWordField(0, "stress_level", "-2");
  EXPECT_EQ(stage(0), "0");
  drawWords({"|root .1 g=g o=o", "|root .1 t=t x=o"});
  setWordField(1, "stress_level", "-2");
  EXPECT_EQ(stage(1), "1");
  drawWords({"|root .1 t=t x=o", "|root .1 g=g o=o"});
  setWordField(0, "stress_level", "0");
  EXPECT_EQ(stage(0), "1");
}

}  // namespace
}  // namespace miravel::tts::test
