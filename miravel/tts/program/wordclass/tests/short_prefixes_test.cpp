// The short prefixes "a", "be", "en", "em", "circum" and the prefixed-word test.
#include "miravel/tts/program/wordclass/short_prefixes.h"
#include "miravel/tts/program/wordclass/prefix_module.h"
#include "morph_fixture.h"

namespace miravel::tts::test {
namespace {

class ShortPrefixTest : public MorphFixture {};

TEST_F(ShortPrefixTest, SplitsAShortPrefixWhereItsListsOrTheStemShapeSaySo) {
  const Segmentation cases[] = {
      {"awaken", "a:pre waken:-", kProcSuccess},
      {"able", "able:root", kProcFailure},
      {"acid", "acid:root", kProcFailure},
      {"abroad", "a:pre broad:-", kProcSuccess},
      {"afloat", "a:pre float:-", kProcSuccess},
      {"atlas", "atlas:root", kProcFailure},    // "tl" is no onset
      {"amend", "a:pre mend:-", kProcSuccess},  // "mend" is a plain stem of one syllable
      {"avid", "avid:root", kProcFailure},      // a word its list keeps whole
      {"ado", "ado:root", kProcFailure},        // fewer than three letters after the "a"
      {"aorta", "aorta:root", kProcFailure},    // a vowel after the "a"
      {"become", "be:pre come:-", kProcSuccess},
      {"bedroom", "bedroom:root", kProcFailure},
      {"encourage", "en:pre courage:-", kProcSuccess},
      {"engine", "engine:root", kProcFailure},
      {"empower", "em:pre power:-", kProcSuccess},
      {"circumference", "circumference:root", kProcFailure},
      {"circumnavigate", "circum:pre navigate:-", kProcSuccess},
      {"reduce", "reduce:root", kProcFailure},  // a known prefixed word
      {"accept", "accept:root", kProcFailure},
      {"table", "table:root", kProcFailure},
  };
  expectSegmentations(splitShortPrefix, cases);
}

TEST_F(ShortPrefixTest, NoShortPrefixBehindAFinalPrefixOneBehindUn) {
  struct Case {
    const char* word;
    const char* afterModule;
    const char* afterShortPrefix;
    int answer;
  } cases[] = {
      {"overbecome", "over:pre/final become:-", "over:pre/final become:-", kProcFailure},
      {"unbecome", "un:pre become:-", "un:pre be:pre come:-", kProcSuccess},
  };
  for (const Case& c : cases) {
    PrefixSetDoubles prefixes(p);
    word(c.word);
    p.rePrefixFlag.value = 0;
    wordAffixModule(p);
    EXPECT_EQ(morphs(), c.afterModule) << c.word;
    EXPECT_EQ(splitShortPrefix(p), c.answer) << c.word;
    EXPECT_EQ(morphs(), c.afterShortPrefix) << c.word;
  }
}

TEST_F(ShortPrefixTest, RePrefixTestRecordsAKnownPrefixedWord) {
  struct Case {
    const char* word;
    int answer;
    int flag;
  } cases[] = {
      {"reduce", kProcSuccess, 1},  // a re- word
      {"accept", kProcSuccess, 1},  // a prefixed word
      {"record", kProcFailure, 0},  // begins with "re" but is no re- word of the list
      {"recept", kProcFailure, 0},  // nor is a re- word looked up among the other prefixed words
      {"happy", kProcFailure, 0},
  };
  for (const Case& c : cases) {
    word(c.word);
    p.rePrefixFlag.value = 0;
    EXPECT_EQ(testRePrefix(p, p.morphStartMark, p.morphEndMark), c.answer) << c.word;
    EXPECT_EQ(p.rePrefixFlag.value, c.flag) << c.word;
  }
  // Once the flag is set the test answers at once, whatever the word.
  word("record");
  p.rePrefixFlag.value = 1;
  EXPECT_EQ(testRePrefix(p, p.morphStartMark, p.morphEndMark), kProcSuccess);
}

}  // namespace
}  // namespace miravel::tts::test
