// The name, a- and combining-form prefixes, each procedure on its own.
#include "miravel/tts/program/wordclass/name_prefixes.h"
#include "miravel/tts/program/wordclass/services.h"
#include "morph_fixture.h"

namespace miravel::tts::test {
namespace {

class NamePrefixesTest : public MorphFixture {};

// The name of an enumerated field's value on the current word's token.
std::string wordValue(RuleProgram& p, std::string_view field) {
  const StreamDesc& word = p.stream(kStreamWord);
  const int f = findField(word, field);
  TokenNode* t = asToken(markNode(p, p.wordStartMark)->fwd[kStreamWord]);
  return word.fields[f].valueNames[fieldGet(word, f, t->record)];
}

TEST_F(NamePrefixesTest, FamilyNamePrefixesAndTheNegatingA) {
  const Segmentation cases[] = {
      {"asocial", "a:pre/final social:-", kProcSuccess},
      {"atypical", "a:pre/final typical:-", kProcSuccess},
      {"aorta", "aorta:root", kProcFailure},  // a vowel after the "a"
      {"abed", "abed:root", kProcFailure},
      {"fitzgerald", "fitz:pre/final gerald:-", kProcSuccess},
      {"mcdonald", "mc:pre/final donald:-", kProcSuccess},
      {"o'neil", "o':pre/final neil:-", kProcSuccess},
      {"mackenzie", "mac:pre/final kenzie:-", kProcSuccess},  // its list before the "k" rule
      {"macarthur", "mac:pre/final arthur:-", kProcSuccess},
      {"macro", "macro:root", kProcFailure},  // left to the later procedures
      {"machine", "machine:root", kProcSuccess},
      {"mack", "mack:root", kProcSuccess},
      {"macon", "macon:root", kProcSuccess},  // a "mac" word that keeps its letters
      {"macgregor", "mac:pre/final gregor:-", kProcSuccess},
      {"macs", "macs:root", kProcSuccess},
      {"zebra", "zebra:root", kProcFailure},
  };
  expectSegmentations(splitAFitzMacPrefix, cases);
}

TEST_F(NamePrefixesTest, CombiningFormsFollowEachOtherUntilAListWordOrAShortRest) {
  const Segmentation cases[] = {
      {"deoxyribose", "deoxy:pre/final ribose:-", kProcSuccess},  // stops at the list word "ribose"
      {"electrode", "electrode:root", kProcSuccess},
      {"hydrogen", "hydrogen:root", kProcSuccess},
      {"thermostat", "thermo:pre/final stat:-", kProcSuccess},
      {"audios", "audios:root", kProcSuccess},
      {"stereo", "stereo:root", kProcFailure},  // no form at all
  };
  expectSegmentations(splitCombiningForms, cases);
}

TEST_F(NamePrefixesTest, AKnownRestEndsTheFormsWithoutAPrefix) {
  PrefixSetDoubles prefixes(p);
  DictionaryDoubles dictionaries(p, {}, {"television"});
  word("radiotelevision");
  p.dictionaryLookupFlag.value = 0;  // as the module leaves it
  EXPECT_EQ(splitCombiningForms(p), kProcSuccess);
  // "radio" is handed over; the rest, "television", is then a known word and keeps its "tele".
  EXPECT_EQ(morphs(), "radio:pre/final television:root/dict");
  EXPECT_EQ(dictionaries.found, 17);
  EXPECT_EQ(p.dictionaryHit.value, 1);
}

TEST_F(NamePrefixesTest, AFormTheRuleSetRefusesEndsTheLoop) {
  // The rule set does not take "tele"; the start does not move and the loop ends there.
  ScopedDouble set7(exceptions::prefixRuleSet, [](RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& mode) {
    if (lettersOf(p, start, end) == "tele") return kProcFailure;
    return wordclass::insertAffixMorph(p, start, end, mode);
  });
  word("radiotelephone");
  EXPECT_EQ(splitCombiningForms(p), kProcSuccess);
  EXPECT_EQ(morphs(), "radio:pre/final telephone:-");

  word("telephone");
  EXPECT_EQ(splitCombiningForms(p), kProcFailure);  // nothing was inserted
  EXPECT_EQ(morphs(), "telephone:root");
}

TEST_F(NamePrefixesTest, NamePrefixesSetOriginAndPlural) {
  struct Case {
    const char* word;
    const char* morphs;
    int answer;
    const char* origin;
    const char* plural;
  } cases[] = {
      {"lafitte", "la:pre/final fitte:-", kProcSuccess, "frnch", "sing"},
      {"laportes", "la:pre/final portes:-", kProcSuccess, "frnch", "s"},  // the name ends before the "s"
      {"desjardins", "des:pre/final jardins:-", kProcSuccess, "frnch", "s"},
      {"desmond", "desmond:root", kProcFailure, "undfn", "sing"},
      {"dubois", "dubois:root", kProcFailure, "undfn", "sing"},
      {"lovely", "lovely:root", kProcFailure, "undfn", "sing"},
      {"lovejoy", "love:pre/final joy:-", kProcSuccess, "undfn", "sing"},
      {"villarreal", "villar:pre/final real:-", kProcSuccess, "spnsh", "sing"},
      {"villanueva", "villa:pre/final nueva:-", kProcSuccess, "spnsh", "sing"},
      {"delaware", "delaware:root", kProcSuccess, "undfn", "sing"},
      {"yamada", "yamada:root", kProcSuccess, "undfn", "sing"},
      {"yamamoto", "yama:pre/final moto:-", kProcSuccess, "undfn", "sing"},
      {"czechoslovak", "czecho:pre/final slovak:-", kProcSuccess, "undfn", "sing"},
  };
  for (const Case& c : cases) {
    PrefixSetDoubles prefixes(p);
    word(c.word);
    EXPECT_EQ(splitNamePrefixes(p), c.answer) << c.word;
    EXPECT_EQ(morphs(), c.morphs) << c.word;
    EXPECT_EQ(wordValue(p, "origin"), c.origin) << c.word;
    EXPECT_EQ(wordValue(p, "plural"), c.plural) << c.word;
  }
}

}  // namespace
}  // namespace miravel::tts::test
