// The stress exceptions and special root rules: word lists, re-, homographs by their use, final stress,
// the secondary-final test and the initial secondary stress.
#include "miravel/tts/program/pronunciation/stress_exceptions.h"
#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/wordclass/services.h"
#include "stress_fixture.h"

namespace miravel::tts::test {
namespace {

class StressExceptionsTest : public StressFixture {
 protected:
  void SetUp() override {
    StressFixture::SetUp();
    p.originClass.value = 0;
  }
  int exceptions() {
    MarkCell a = p.morphStartMark, b = p.morphEndMark;
    return applyStressExceptions(p, a, b);
  }
  // The homograph rules on the root of word `word`, which one of them must take: its syllables' values.
  std::string homograph(int word) {
    onRoot(word);
    MarkCell a = p.morphStartMark, b = p.morphEndMark;
    EXPECT_EQ(stressHomographs(p, a, b), kProcSuccess);
    return stress(word);
  }
};

TEST_F(StressExceptionsTest, WordListsAndTheRePrefixPlaceTheStress) {
  drawWord("|root .0 e=eigh .0 t=t i=ee n=n");
  onRoot(0);
  EXPECT_EQ(exceptions(), kProcSuccess);
  EXPECT_EQ(stress(), "1 1");  // eighteen: two main stresses
  drawWord("|root .0 @=a k=c .0 s=c E=e n=n t=t");
  onRoot(0);
  EXPECT_EQ(exceptions(), kProcSuccess);
  EXPECT_EQ(stress(), "1 2");  // accent
  // The syllable after "re" takes the main stress and nothing else is tried.
  drawWord("|root .0 r=r i=e .0 d=d u=u s=ce");
  onRoot(0);
  p.rePrefixFlag.value = 1;
  EXPECT_EQ(exceptions(), kProcSuccess);
  EXPECT_EQ(stress(), "0 1");
  p.rePrefixFlag.value = 0;
  // A root no list and no rule holds.
  drawWord("|root .0 r=r @=a .0 b=bb I=i t=t");
  onRoot(0);
  EXPECT_EQ(exceptions(), kProcFailure);
  EXPECT_EQ(stress(), "0 0");
}

TEST_F(StressExceptionsTest, AHomographsStressFollowsItsUse) {
  // "record" and "present": the verb use (code 2) the second syllable, every other code the first.
  for (const char* word : {"|root .0 r=r E=e .0 k=c R=or d=d", "|root .0 p=p r=r E=e .0 z=s X=e n=n t=t"})
    for (int code : {2, 1, 0}) {
      ScopedDouble use(wordclass::testPrecedingVerb, [&](RuleProgram& q, MarkCell&, MarkCell&) {
        q.homographEvidence.value = static_cast<std::int16_t>(code);
        return kProcSuccess;
      });
      drawWord(word);
      onRoot(0);
      MarkCell a = p.morphStartMark, b = p.morphEndMark;
      EXPECT_EQ(stressHomographs(p, a, b), kProcSuccess) << word;
      EXPECT_EQ(stress(), code == 2 ? "0 1" : "1 0") << word << " " << code;
    }
  // "use" alone: no list and no rule.
  drawWord("|root .0 y=u u=u z=se");
  onRoot(0);
  MarkCell a = p.morphStartMark, b = p.morphEndMark;
  EXPECT_EQ(stressHomographs(p, a, b), kProcFailure);
}

TEST_F(StressExceptionsTest, SingleWordRulesByTheirNeighboursAndClass) {
  // "content" after "heart's" is the adjective (pattern 2); with no evidence the noun (pattern 3).
  drawWords({"|root .1 h=h A=ea r=r t=t s='s", "|root .0 k=c A=o n=n .0 t=t E=e n=n t=t"});
  EXPECT_EQ(homograph(1), "0 1");
  drawWord("|root .0 k=c A=o n=n .0 t=t E=e n=n t=t");
  EXPECT_EQ(homograph(0), "1 2");
  // "inside" as an adjective or noun pattern 3, else 2.
  drawWord("|root .0 I=i n=n .0 s=s Y=i d=de");
  setWordField(0, "category", "adj");
  EXPECT_EQ(homograph(0), "1 2");
  drawWord("|root .0 I=i n=n .0 s=s Y=i d=de");
  EXPECT_EQ(homograph(0), "0 1");
  // "overall" Alt (1, 0).
  drawWord("|root .0 o=o .0 v=v R=er .0 c=a l=ll");
  EXPECT_EQ(homograph(0), "2 0 1");
}

TEST_F(StressExceptionsTest, InvalidByTheWordsAroundIt) {
  // The use the word's own test finds: 1 the noun (pattern 1), 0 none (pattern 4). Each case below sets
  // the use the neighbour rule must overrule.
  std::int16_t use = 1;
  ScopedDouble nounUse(wordclass::testNounUse, [&](RuleProgram& q, MarkCell&, MarkCell&) {
    q.homographEvidence.value = use;
    return kProcSuccess;
  });
  bool linking = false;
  ScopedDouble beParticiple(wordclass::testBeParticiple,
                            [&](RuleProgram&, MarkCell&, MarkCell&) { return linking ? kProcSuccess : kProcFailure; });
  const std::string invalid = "|root .0 I=i n=n .0 v=v A=a .0 l=l X=i d=d";
  // Before a word of key list 243 the adjective: an invalid password.
  drawWords({invalid, "|root .1 p=p A=a s=ss .0 w=w R=or d=d"});
  EXPECT_EQ(homograph(0), "2 1 0");
  // Before a word of key list 219 the noun's stress: an invalid child.
  use = 0;
  drawWords({invalid, "|root .1 C=ch Y=i l=l d=d"});
  EXPECT_EQ(homograph(0), "1 0 0");
  // After a linking verb the adjective: it seems invalid.
  use = 1;
  linking = true;
  drawWords({"|root .1 s=s i=ee m=m z=s", invalid});
  EXPECT_EQ(homograph(1), "2 1 0");
  // None of these: the word's use decides.
  linking = false;
  drawWords({"|root .1 s=s i=ee m=m z=s", invalid});
  EXPECT_EQ(homograph(1), "1 0 0");
}

TEST_F(StressExceptionsTest, AugustByItsLetterCase) {
  // By its letter case: the month on its first syllable, the adjective on its second.
  drawWord("|root .0 c=Au .0 g=g H=u s=s t=t");
  EXPECT_EQ(homograph(0), "1 0");
  drawWord("|root .0 c=au .0 g=g H=u s=s t=t");
  EXPECT_EQ(homograph(0), "0 1");
}

TEST_F(StressExceptionsTest, TheRootsFirstSyllableGetsASecondaryStressByItsLetters) {
  struct Case {
    const char* word;
    const char* after;
  } cases[] = {
      {"|root .0 t=t r=r @=a n=n .1 z=s I=i .0 S=ti x=o n=n .0 x=a l=l", "2 1 0 0"},  // transitional: "trans"
      {"|root .0 m=m u=u .1 n=n I=i .0 s=c x=i .0 p=p x=a l=l", "0 1 0 0"},           // municipal: u before n
      {"|root .0 m=m u=u .0 z=s x=i .1 k=c @=a .0 l=l x=i .0 t=t i=y", "0 0 1 0 0"},  // musicality: 0 0 stays
      {"|root .0 m=m u=u .1 z=s I=i .0 S=ci x=a n=n", "2 1 0"},                       // musician: u, s, a vowel
      {"|root .0 k=c x=o n=n .1 t=t I=i .0 n=n u=ue", "0 1 0"},                       // continue: c then "on"
      {"|root .0 x=au .1 T=th c=o .0 r=r x=i .0 t=t i=y", "0 1 0 0"},                 // authority: list 442
  };
  for (const Case& c : cases) {
    drawWord(c.word);
    onRoot(0);
    p.forceInitialSecondary.value = 0;
    MarkCell s = p.morphStartMark;
    stressInitialSecondary(p, s);
    EXPECT_EQ(stress(), c.after) << c.word;
  }
}

TEST_F(StressExceptionsTest, RootsStressedOnTheirLastSyllable) {
  // A root of key list 439 keeps its origin.
  drawWord("|root .0 x=a .0 b=b W=ou t=t");
  onRoot(0);
  EXPECT_EQ(stressByRootEnding(p), kProcSuccess);
  EXPECT_EQ(stress(), "0 1");
  EXPECT_EQ(p.originClass.value, 0);
  // "rice": Alt (1, 2) with three vowels, Alt (1, 0) with two.
  drawWord("|root .0 l=l I=i .0 k=c x=o .0 r=r I=i s=ce");
  onRoot(0);
  EXPECT_EQ(stressByRootEnding(p), kProcSuccess);
  EXPECT_EQ(stress(), "1 0 0");
  drawWord("|root .0 b=b c=o .0 r=r i=i s=ce");
  onRoot(0);
  EXPECT_EQ(stressByRootEnding(p), kProcSuccess);
  EXPECT_EQ(stress(), "0 1");
  // "ette": French, and a forced initial secondary only after two vowel letters.
  for (auto [word, forced] :
       {std::pair{"|root .0 r=r u=ou .0 l=l E=e t=tte", 0}, {"|root .0 o=eau .0 l=l E=e t=tte", 1}}) {
    drawWord(word);
    onRoot(0);
    p.originClass.value = 0;
    p.forceInitialSecondary.value = 0;
    EXPECT_EQ(stressByRootEnding(p), kProcSuccess);
    EXPECT_EQ(stress(), "0 1");
    EXPECT_EQ(p.originClass.value, 3);
    EXPECT_EQ(p.forceInitialSecondary.value, forced) << word;
  }
  // "la" and a consonant, "alle", three vowels: FromEnd (1, 0) and the first syllable demoted.
  drawWord("|root .2 l=l x=a .0 s=s @=a .0 l=l E=lle");
  onRoot(0);
  EXPECT_EQ(stressByRootEnding(p), kProcSuccess);
  EXPECT_EQ(stress(), "0 0 1");
  // French spelling, "dre": the procedure fails.
  drawWord("|root .0 k=c @=a .0 d=d r=r x=e");
  onRoot(0);
  p.originClass.value = 3;
  EXPECT_EQ(stressByRootEnding(p), kProcFailure);
  p.originClass.value = 0;
  // "ell" before -ing fails at once; before -s it is stressed, and "rt" before it forces the secondary.
  drawWord("|root .0 k=c A=a r=r .0 t=t E=e l=ll |suf:ing .0 I=i G=ng");
  onRoot(0);
  EXPECT_EQ(stressByRootEnding(p), kProcFailure);
  drawWord("|root .0 k=c A=a r=r .0 t=t E=e l=ll |suf:s z=s");
  onRoot(0);
  p.forceInitialSecondary.value = 0;
  EXPECT_EQ(stressByRootEnding(p), kProcSuccess);
  EXPECT_EQ(stress(), "0 1");
  EXPECT_EQ(p.forceInitialSecondary.value, 1);
}

TEST_F(StressExceptionsTest, TheLastSyllableTakesASecondaryStress) {
  struct Case {
    const char* word;
    int classical;
    int expected;
  } cases[] = {
      {"|root .0 r=r @=a .0 b=bb I=i t=t", 1, kProcSuccess},             // Greek or Latin: always
      {"|root .0 R=er .0 m=m I=i n=ne", 0, kProcFailure},                // ermine: list 441
      {"|root .0 @=a .0 s=c x=e .0 t=t x=o n=ne", 0, kProcFailure},      // acetone, reduced last vowel
      {"|root .0 @=a .0 s=c x=e .0 t=t o=o n=ne", 0, kProcSuccess},      // acetone: list 440
      {"|root .0 f=f u=u .0 t=t Y=i l=le", 0, kProcFailure},             // futile: "ile", two syllables
      {"|root .0 J=j u=u .0 v=v x=e .0 n=n Y=i l=le", 0, kProcSuccess},  // "ile", 0 before the last
      {"|root .0 J=j u=u .1 v=v x=e .0 n=n Y=i l=le", 0, kProcFailure},  // "ile", 1 before the last
      {"|root .0 k=c @=a .0 s=s k=c e=a d=de", 0, kProcSuccess},         // cascade: "ade" (the listed endings)
      {"|root .0 k=c @=a .0 n=n d=d x=o r=r", 0, kProcFailure},          // "dor" is none of them
      {"|root .0 r=r @=a .0 b=bb I=i t=t", 0, kProcFailure},             // rabbit: no full final
  };
  for (const Case& c : cases) {
    drawWord(c.word);
    onRoot(0);
    p.classicalOrigin.value = static_cast<std::int16_t>(c.classical);
    EXPECT_EQ(testSecondaryFinal(p), c.expected) << c.word;
  }
  p.classicalOrigin.value = 0;
}

}  // namespace
}  // namespace miravel::tts::test
