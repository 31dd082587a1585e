// The prefix module on whole words, the prefix morph, and the syllable and onset tests.
#include <algorithm>

#include "miravel/tts/program/text/services.h"
#include "miravel/tts/program/wordclass/prefix_module.h"
#include "miravel/tts/runtime/primitives.h"
#include "morph_fixture.h"

namespace miravel::tts::test {
namespace {

class PrefixModuleTest : public MorphFixture {};

// The text rules' deletion of input letters, as they specify it: the letters go and the start node leaves
// the inp stream.
ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> deletingInput() {
  return ScopedDouble(text::deleteInputSpan,
                      [](RuleProgram& p, MarkCell& a, MarkCell& b) { return deleteSpanJoining(p, kStreamInp, a, b); });
}

TEST_F(PrefixModuleTest, SplitsTheWordsPrefixesInTheModulesOrder) {
  struct Case {
    const char* word;
    const char* morphs;
    int prefixCount;
    int answer;
  } cases[] = {
      {"amoral", "a:pre/final moral:-", 1, kProcSuccess},
      {"abed", "abed:root", 0, kProcSuccess},  // no negating "a": the later procedures run
      {"about", "about:root", 0, kProcSuccess},
      {"macs", "macs:root", 0, kProcSuccess},  // one letter after "mac"
      {"MacDonald", "mac:pre/final donald:-", 1, kProcSuccess},
      {"MACDONALD", "mac:pre/final donald:-", 1, kProcSuccess},  // not by case: by the last "mac" rule
      {"audios", "audios:root", 0, kProcSuccess},                // a form with one letter after it ends the module
      {"yamamoto", "yama:pre/final moto:-", 1, kProcSuccess},
      {"radiotelephone", "radio:pre/final tele:pre/final phone:-", 2, kProcSuccess},
      {"under", "under:root", 0, kProcSuccess},
      {"unicorn", "uni:pre/final corn:-", 1, kProcSuccess},  // no "un"; "uni" of the common prefixes
      {"uniform", "uniform:root", 0, kProcFailure},
      {"unhappy", "un:pre happy:-", 1, kProcSuccess},
      {"nonstop", "non:pre stop:-", 1, kProcSuccess},
      {"nonsense", "nonsense:root", 0, kProcFailure},
      {"redo", "re:pre do:-", 1, kProcSuccess},
      {"retrofit", "retro:pre/final fit:-", 1, kProcSuccess},  // no "re"; "retro" of the common prefixes
      {"reach", "reach:root", 0, kProcSuccess},
      {"record", "record:root", 0, kProcFailure},
      {"interest", "interest:root", 0, kProcSuccess},
      {"archbishop", "arch:pre/final bishop:-", 1, kProcSuccess},
      {"archangel", "archangel:root", 0, kProcSuccess},
      {"homoeopathy", "homeopathy:root", 0, kProcSuccess},            // respelled for good, then a list word
      {"homoeostasis", "homeo:pre/final stasis:-", 1, kProcSuccess},  // respelled, then split
      {"homeostasis", "homeo:pre/final stasis:-", 1, kProcSuccess},
      {"homophobia", "homo:pre/final phobia:-", 1, kProcSuccess},
      {"dishonest", "dis:pre/final honest:-", 1, kProcSuccess},
      {"dismay", "dismay:root", 0, kProcSuccess},
      {"diphthong", "diphthong:root", 0, kProcSuccess},
      {"irrational", "irrational:root", 0, kProcSuccess},
      {"irregular", "ir:pre/final regular:-", 1, kProcSuccess},
      {"supranational", "supranational:root", 0, kProcSuccess},  // the prefix rule set has no "supra"
      {"tricycle", "tricycle:root", 0, kProcSuccess},
      {"unrest", "un:pre rest:-", 1, kProcFailure},  // "un" stays when "re" then fails
  };
  auto deletion = deletingInput();
  for (const Case& c : cases) {
    PrefixSetDoubles prefixes(p);
    word(c.word);
    p.prefixCount.value = 0;
    EXPECT_EQ(wordAffixModule(p), c.answer) << c.word;
    EXPECT_EQ(morphs(), c.morphs) << c.word;
    EXPECT_EQ(p.prefixCount.value, c.prefixCount) << c.word;
    EXPECT_TRUE(stackAtBase(p)) << c.word;
  }
}

TEST_F(PrefixModuleTest, EachPrefixReArmsTheLookupAndTheNextFormIsLookedUpOnce) {
  PrefixSetDoubles prefixes(p);
  DictionaryDoubles dictionaries(p, {}, {});
  word("radiotelephone");
  EXPECT_EQ(wordAffixModule(p), kProcSuccess);
  EXPECT_EQ(prefixes.taken, (std::vector<std::string>{"radio", "tele"}));
  EXPECT_EQ(p.dictionaryLookupFlag.value, 1);
  // "telephone" was looked up once, right after "radio"; nothing before (the module starts with the flag
  // cleared) and nothing after "tele" (no form follows).
  EXPECT_EQ(std::count(dictionaries.asked.begin(), dictionaries.asked.end(), 13), 1);
  EXPECT_EQ(lettersOf(p, p.morphStartMark, p.morphEndMark), "phone");
}

TEST_F(PrefixModuleTest, InsertingAPrefixMorphCountsItAndMovesTheStart) {
  word("unhappy");
  p.prefixCount.value = 1;
  p.dictionaryLookupFlag.value = 0;
  MarkCell start = p.morphStartMark, end = at(0, 2);
  ShortCell plain(0);
  EXPECT_EQ(insertAffixMorph(p, start, end, plain), kProcSuccess);
  EXPECT_EQ(morphs(), "un:pre happy:-");  // type left at its default
  EXPECT_EQ(p.prefixCount.value, 2);
  EXPECT_EQ(p.dictionaryLookupFlag.value, 1);
  EXPECT_EQ(markNode(p, start), markNode(p, end));

  MarkCell next = at(0, 4);
  ShortCell final(1);
  EXPECT_EQ(insertAffixMorph(p, start, next, final), kProcSuccess);
  EXPECT_EQ(morphs(), "un:pre ha:pre/final ppy:-");

  // An empty span takes no morph: nothing is counted and the start stays.
  MarkCell same = next;
  EXPECT_EQ(insertAffixMorph(p, same, next, final), kProcFailure);
  EXPECT_EQ(p.prefixCount.value, 3);
  EXPECT_TRUE(stackAtBase(p));
}

TEST_F(PrefixModuleTest, OnsetAndSyllableTestsOfTheLettersAfterAPosition) {
  struct Case {
    int (*test)(RuleProgram&, MarkCell&);
    const char* letters;  // what follows the position, to the end of the morph
    int answer;
  } cases[] = {
      {testOnsetCluster, "strong", kProcSuccess}, {testOnsetCluster, "splash", kProcSuccess},
      {testOnsetCluster, "schrod", kProcSuccess}, {testOnsetCluster, "gnat", kProcSuccess},
      {testOnsetCluster, "psalm", kProcSuccess},  {testOnsetCluster, "squid", kProcSuccess},
      {testOnsetCluster, "thwack", kProcSuccess}, {testOnsetCluster, "apple", kProcSuccess},
      {testOnsetCluster, "yes", kProcSuccess},  // "y" is no consonant: the run is empty
      {testOnsetCluster, "st", kProcSuccess},   // a run may end with the morph
      {testOnsetCluster, "sphere", kProcFailure}, {testOnsetCluster, "ptero", kProcFailure},
      {testOnsetCluster, "tlak", kProcFailure},   {testOnsetCluster, "sri", kProcFailure},
      {testOnsetCluster, "stbo", kProcFailure},   {testOnsetCluster, "tschu", kProcFailure},
      {testPrefixSyllable, "a", kProcFailure},    // one letter
      {testPrefixSyllable, "st", kProcFailure},   // no vowel
      {testPrefixSyllable, "by", kProcSuccess},   // "y" counts as the vowel
      {testPrefixSyllable, "tlo", kProcFailure},  // no onset
      {testPrefixSyllable, "bra", kProcSuccess},  {testPrefixSyllable, "ox", kProcSuccess},
  };
  for (const Case& c : cases) {
    word(c.letters);
    MarkCell m = p.morphStartMark;
    EXPECT_EQ(c.test(p, m), c.answer) << c.letters;
  }
}

TEST_F(PrefixModuleTest, ALetterAfterAPrefixMorphIsNotReadAcrossItsBoundary) {
  // "st" is the end of the morph "un|st|ab": the test sees two letters and no vowel.
  word("unstab");
  splitMorph(0, 2, 4, "root");
  MarkCell m = at(0, 2);
  EXPECT_EQ(testPrefixSyllable(p, m), kProcFailure);
}

}  // namespace
}  // namespace miravel::tts::test
