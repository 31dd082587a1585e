// The stress stage: the phone rules (reduced function words, liquids, R, flaps and glottal stops) and the
// morph-level l and able rules.
#include "miravel/tts/program/pronunciation/stress_stage.h"
#include "stress_fixture.h"

namespace miravel::tts::test {
namespace {

class StressStageTest : public StressFixture {
 protected:
  void SetUp() override {
    StressFixture::SetUp();
    p.pronunciationVariant.value = p.defaultVariant.value;
    p.suffixStripped.value = 0;
  }
  std::string stage(const std::vector<std::string>& words, int i, const char* level = nullptr) {
    drawWords(words);
    if (level) setWordField(i, "stress_level", level);
    onWord(i);
    MarkCell a = p.wordStartMark, b = p.wordEndMark;
    EXPECT_EQ(pronStageStress(p, a, b), kProcSuccess);
    return phones(i);
  }
};

TEST_F(StressStageTest, ReducedFunctionWordsLoseTheirFullVowels) {
  EXPECT_EQ(stage({"|root .1 f=f c=o r=r"}, 0, "-2"), "f R");  // x, then x r is R
  EXPECT_EQ(stage({"|root .1 I=i n=n"}, 0, "-2"), "X n");
  EXPECT_EQ(stage({"|root .1 W=ou r=r"}, 0, "-2"), "a r");
  EXPECT_EQ(stage({"|root .1 t=t u=o"}, 0, "-2"), "t u");   // "to" keeps its vowel
  EXPECT_EQ(stage({"|root .1 D=th i=e"}, 0, "-2"), "D i");  // "the"
  // "and" keeps its vowel at a phrase's start, elsewhere it is reduced.
  EXPECT_EQ(stage({"|root .1 @=a n=n d=d", "|root .1 g=g o=o"}, 0, "-2"), "@ n d");
  EXPECT_EQ(stage({"|root .1 g=g o=o", "|root .1 @=a n=n d=d"}, 1, "-2"), "x n d");
  EXPECT_EQ(stage({"|root .1 f=f c=o r=r"}, 0, "0"), "f c r");  // another level: untouched
}

TEST_F(StressStageTest, TBecomesAFlapOrAGlottalStop) {
  EXPECT_EQ(stage({"|root .1 b=b H=u .0 t=tt R=er"}, 0), "b H F R");
  EXPECT_EQ(phoneField(0, 2, "diaph_ghost"), "+t");
  EXPECT_EQ(stage({"|root .1 w=w I=i n=n .0 t=t R=er"}, 0), "w I n t R");  // after n it stays
  EXPECT_EQ(stage({"|root .1 m=m I=i s=s .0 t=t R=er"}, 0), "m I s t R");  // after s
  EXPECT_EQ(stage({"|root .0 t=t x=o .1 d=d e=ay"}, 0), "t x d e");        // word-initial
  // b A t X n: a glottal stop and one syllabic n.
  EXPECT_EQ(stage({"|root .1 b=b A=u .0 t=tt X=o n=n"}, 0), "b A ? n");
  EXPECT_EQ(phoneField(0, 3, "class"), "vow");
  EXPECT_EQ(phoneField(0, 3, "sonority"), "son");
}

TEST_F(StressStageTest, LiquidsAndR) {
  // x r inside a syllable is R.
  EXPECT_EQ(stage({"|root .0 b=b x=u r=r .1 d=d E=e n=n"}, 0), "b R d E n");
  // An unstressed r after a stressed E moves into its syllable and takes its stress.
  stage({"|root .1 b=b E=e .0 r=rr i=y"}, 0);
  EXPECT_EQ(syllables(), "1[b E r] 0[i]");
  EXPECT_EQ(phoneField(0, 2, "stress"), "1");
  // An l before a tense vowel stays.
  stage({"|root .1 s=s E=e .0 l=l i=y"}, 0);
  EXPECT_EQ(syllables(), "1[s E] 0[l i]");
}

TEST_F(StressStageTest, MorphFinalLAndAble) {
  // l + l: the first l goes.
  EXPECT_EQ(stage({"|root .1 k=c u=oo l=l |suf .0 l=l i=y"}, 0), "k u l i");
  // able + ly: the vowel before the l and its syllable go too.
  stage({"|root .1 k=c e=a p=p |suf .0 x=a b=b .0 X=l l=e |suf .0 l=l i=y"}, 0);
  EXPECT_EQ(phones(), "k e p x b l i");
  // k X l before -ing loses its X and the boundary before the l; t X l keeps it; another suffix keeps it
  // unless the suffix was stripped.
  p.alternativeVariant.value = static_cast<std::int16_t>(p.pronunciationVariant.value + 1);
  for (auto [word, expected] : {std::pair{"|root .1 t=t I=i .0 k=ck X=e .0 l=l |suf:ing I=i G=ng", "1[t I] 0[k l I G]"},
                                {"|root .1 b=b A=o .0 t=tt X=e .0 l=l |suf:ing I=i G=ng", "1[b A] 0[t X] 0[l I G]"},
                                {"|root .1 t=t I=i .0 k=ck X=e .0 l=l |suf:s z=s", "1[t I] 0[k X] 0[l z]"}}) {
    drawWord(word);
    MarkCell end = mark(words[0].roots[1]);
    syncopateSchwaBeforeL(p, end);
    EXPECT_EQ(syllables(), expected) << word;
  }
  p.suffixStripped.value = 1;
  drawWord("|root .1 t=t I=i .0 k=ck X=e .0 l=l |suf:s z=s");
  MarkCell end = mark(words[0].roots[1]);
  EXPECT_EQ(syncopateSchwaBeforeL(p, end), kProcSuccess);
  EXPECT_EQ(syllables(), "1[t I] 0[k l z]");
  // 1 0 2 before "able" becomes 2 0 1; 1 0 0 stays.
  for (auto [word, expected] :
       {std::pair{"|root .1 d=d E=e .0 m=m x=o .2 k=c r=r @=a t=t |suf .0 x=a b=b l=le", "2 0 1 0"},
        {"|root .1 d=d E=e .0 m=m x=o .0 k=c r=r @=a t=t |suf .0 x=a b=b l=le", "1 0 0 0"}}) {
    drawWord(word);
    onRoot(0);
    shiftStressBeforeAble(p);
    EXPECT_EQ(stress(), expected) << word;
  }
}

TEST_F(StressStageTest, RootsFromPhoneticInputOrADictionaryKeepTheirVowels) {
  // The letter rules' root is reduced; a dictionary root is not; a phonetic-input root still gets the phone
  // rules (the flap) but nothing of the morph rules.
  EXPECT_EQ(stage({"|root .1 k=c @=a .0 b=b I=i n=n"}, 0), "k @ b X n");
  EXPECT_EQ(stage({"|root/dict .1 k=c @=a .0 b=b I=i n=n"}, 0), "k @ b I n");
  EXPECT_EQ(stage({"|root/spr .1 k=c @=a .0 b=b I=i n=n"}, 0), "k @ b I n");
  EXPECT_EQ(stage({"|root/spr .1 b=b H=u .0 t=tt I=i n=n"}, 0), "b H ? n");
  EXPECT_EQ(stage({"|root/spr .1 k=c u=oo l=l |suf .0 l=l i=y"}, 0), "k u l l i");
  EXPECT_EQ(stage({"|root/dict .1 k=c u=oo l=l |suf .0 l=l i=y"}, 0), "k u l i");
}

}  // namespace
}  // namespace miravel::tts::test
