// The root vowel rules of the stress stage: long vowels (yod, merges, Y) and the reduction of unstressed
// vowels.
#include "miravel/tts/program/pronunciation/root_long_vowels.h"
#include "miravel/tts/program/pronunciation/root_vowel_reduction.h"
#include "miravel/tts/program/pronunciation/syllable_stress_phase.h"
#include "stress_fixture.h"

namespace miravel::tts::test {
namespace {

class RootVowelsTest : public StressFixture {
 protected:
  void SetUp() override {
    StressFixture::SetUp();
    p.pronunciationVariant.value = p.defaultVariant.value;
    p.originClass.value = 0;
  }
  // The root's phones after one rule, with the syllable stress on the phones as the stage puts it.
  template <class Rule>
  std::string after(const std::string& word, Rule rule) {
    drawWord(word);
    onRoot(0);
    MarkCell a = p.wordStartMark, b = p.wordEndMark;
    copySyllableStressToPhones(p, a, b);
    rule(p);
    return phones();
  }
};

TEST_F(RootVowelsTest, LongVowelsOfULetterIAndFinalY) {
  struct Case {
    const char* word;
    const char* phones;
  } cases[] = {
      {"|root .1 A=o .0 k=c u=u .0 l=l x=a r=r", "A k y u l x r"},  // k + u: a yod
      {"|root .1 n=n e=a .0 t=t u=u r=re", "n e C u r"},            // t + u: C
      {"|root .1 p=p r=r o=o .0 d=d u=u s=ce", "p r o J u s"},      // d + u: J
      {"|root .1 m=m E=ea .0 s=s u=u r=re", "m E Z u r"},           // s + ure: Z
      {"|root .1 p=p r=r E=e .0 S=ss u=u r=re", "p r E S u r"},     // ss + ure: unchanged
      {"|root .1 I=i .0 d=d e=ea", "Y d e"},                        // stressed initial i: Y
      {"|root .1 I=i .0 n=n x=a", "I n x"},                         // before n it stays
      {"|root .0 d=d E=e .1 n=n i=y", "d E n Y"},                   // stressed final y after a consonant
      {"|root .0 d=d E=e .1 k=c u=u", "d E k u"},                   // u ending the morph: no yod
  };
  for (const Case& c : cases) EXPECT_EQ(after(c.word, adjustRootLongVowels), c.phones) << c.word;
  // A word with one vowel is left alone.
  EXPECT_EQ(after("|root .1 I=i d=d", adjustRootLongVowels), "I d");
  // The inserted y takes the stress of the letter's first phone.
  after("|root .1 A=o .0 k=c u=u .0 l=l x=a r=r", adjustRootLongVowels);
  EXPECT_EQ(phoneField(0, 2, "stress"), "0");
  // Another origin keeps the i.
  p.originClass.value = 3;
  EXPECT_EQ(after("|root .1 I=i .0 d=d e=ea", adjustRootLongVowels), "I d e");
}

TEST_F(RootVowelsTest, UnstressedVowelsAreReduced) {
  struct Case {
    const char* word;
    const char* phones;
  } cases[] = {
      {"|root .1 v=v I=i .0 l=ll e=a J=ge", "v I l X J"},    // -age: X
      {"|root .0 @=a .1 b=b W=ou t=t", "x b W t"},           // a morph-initial a: x
      {"|root .1 k=c @=a .0 f=f e=e", "k @ f e"},            // a tense vowel ending the morph stays
      {"|root .0 k=c r=r E=e .1 e=a t=te", "k r i e t"},     // E before a vowel: i
      {"|root .1 b=b @=a n=n k=k", "b @ G k"},               // n before k: G
      {"|root .1 b=b @=a n=n t=t", "b @ n t"},               // n before t stays
      {"|root .1 f=f o=o r=r h=h .0 E=e d=d", "f o r X d"},  // an h inside a syllable goes
      {"|root .1 @=a .0 h=h E=e d=d", "@ h X d"},            // an h starting a syllable stays
      {"|root .1 k=c @=a .0 b=b I=i n=n", "k @ b X n"},      // before an alveolar: X
      {"|root .1 b=b @=a .0 l=l E=e r=r", "b @ l R"},        // x r is R at once
  };
  for (const Case& c : cases) EXPECT_EQ(after(c.word, reduceRootPhones), c.phones) << c.word;
  // A word with one vowel keeps it.
  EXPECT_EQ(after("|root .0 k=c @=a t=t", reduceRootPhones), "k @ t");
}

}  // namespace
}  // namespace miravel::tts::test
