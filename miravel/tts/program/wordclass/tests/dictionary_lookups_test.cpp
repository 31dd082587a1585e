// The dictionary lookups, the root morph that records a match, and the stem shape tests.
#include <tuple>
#include <vector>

#include "miravel/tts/program/text/services.h"
#include "miravel/tts/program/wordclass/dictionary_lookups.h"
#include "morph_fixture.h"

namespace miravel::tts::test {
namespace {

class DictionaryLookupsTest : public MorphFixture {};

TEST_F(DictionaryLookupsTest, StemLettersAcceptOnlyAPlainSyllable) {
  struct Case {
    const char* stem;
    int answer;
  } cases[] = {
      {"mcbee", kProcFailure},
      {"mccoy", kProcFailure},  // any stem that begins with "mc"
      {"tied", kProcFailure},
      {"priest", kProcFailure},
      {"pier", kProcFailure},  // consonants, ie, d/r/st
      {"table", kProcFailure},
      {"acre", kProcFailure},
      {"stable", kProcFailure},  // a syllabic le/re ending
      {"haul", kProcFailure},    // no nucleus fits "au"
      {"walking", kProcFailure},
      {"about", kProcFailure},
      {"marble", kProcSuccess},  // an r in the consonants before
                                 // "le"
      {"boat", kProcSuccess},
      {"strength", kProcSuccess},
      {"day", kProcSuccess},
      {"fly", kProcSuccess},
      {"tree", kProcSuccess},
      {"bread", kProcSuccess},
      {"plane", kProcSuccess},
      {"moon", kProcSuccess},
      {"field", kProcSuccess},
      {"boy", kProcSuccess},
  };
  for (const Case& c : cases) {
    word(c.stem);
    EXPECT_EQ(testStemLetters(p, p.morphStartMark, p.morphEndMark), c.answer) << c.stem;
  }
}

TEST_F(DictionaryLookupsTest, StemLettersStopAtAMorphBoundary) {
  // "boat|s": the span to the word's end crosses the root's end, so it is no plain stem.
  word("boats");
  splitMorph(0, 4, 5, "suf", "s");
  EXPECT_EQ(testStemLetters(p, p.morphStartMark, p.morphEndMark), kProcFailure);
  MarkCell stemEnd = at(0, 4);
  EXPECT_EQ(testStemLetters(p, p.morphStartMark, stemEnd), kProcSuccess);
}

TEST_F(DictionaryLookupsTest, MorphTypeFindsTheStemBeforeCliticsAndOneSuffix) {
  struct Case {
    const char* word;
    std::vector<std::tuple<int, int, const char*, const char*>> morphs;  // from, to, key, type
    const char* stem;
  } cases[] = {
      {"kids's", {{3, 4, "suf", "s"}, {4, 6, "suf", "clitic"}}, "kid"},  // root, s suffix, clitic
      {"kids", {{3, 4, "suf", "s"}}, "kid"},
      {"dog's", {{3, 5, "suf", "clitic"}}, "dog"},
      {"walkings", {{4, 7, "suf", "ing"}, {7, 8, "suf", "s"}}, "walking"},  // at most one suffix
      {"house", {}, "house"},
  };
  for (const Case& c : cases) {
    word(c.word);
    for (const auto& [from, to, key, type] : c.morphs) splitMorph(0, from, to, key, type);
    MarkCell stemEnd, wordEnd = p.wordEndMark;
    EXPECT_EQ(testMorphType(p, stemEnd, wordEnd), kProcSuccess) << c.word;
    EXPECT_EQ(lettersOf(p, p.wordStartMark, stemEnd), c.stem) << c.word;
    EXPECT_TRUE(stackAtBase(p)) << c.word;
  }
}

TEST_F(DictionaryLookupsTest, MorphTypeLeavesTheMarkWhenTheEndIsNoMorphBoundary) {
  word("kids");
  MarkCell stemEnd = p.wordStartMark, inside = at(0, 2);
  EXPECT_EQ(testMorphType(p, stemEnd, inside), kProcSuccess);
  EXPECT_EQ(markNode(p, stemEnd), markNode(p, p.wordStartMark));
}

TEST_F(DictionaryLookupsTest, AMorphIsLookedUpOnlyOnceUntilTheFlagIsReArmed) {
  DictionaryDoubles dictionaries(p, {}, {});
  word("telephone");
  p.dictionaryLookupFlag.value = 1;
  EXPECT_EQ(lookupMorphPronunciation(p, p.morphStartMark, p.morphEndMark), kProcFailure);
  EXPECT_EQ(p.dictionaryLookupFlag.value, 0);
  const std::size_t asked = dictionaries.asked.size();
  EXPECT_EQ(asked, 10u);
  EXPECT_EQ(lookupMorphPronunciation(p, p.morphStartMark, p.morphEndMark), kProcFailure);
  EXPECT_EQ(dictionaries.asked.size(), asked);  // nothing was asked the second time
}

TEST_F(DictionaryLookupsTest, DictionariesAreAskedInOrderAndTheVariantDecidesAboutTheFirst) {
  std::vector<int> everySet = {23, 13, 14, 15, 16, 17, 18, 11, 12, 4};
  {
    DictionaryDoubles dictionaries(p, {}, {});
    word("telephone");
    EXPECT_EQ(lookupExceptionDictionaries(p, p.morphStartMark, p.morphEndMark), kProcFailure);
    EXPECT_EQ(dictionaries.asked, everySet);
    EXPECT_EQ(morphs(), "telephone:root");  // nothing found, nothing changed
  }
  {
    DictionaryDoubles dictionaries(p, {"telephone"}, {"telephone"});
    word("telephone");
    p.pronunciationVariant.value = p.alternativeVariant.value;
    EXPECT_EQ(lookupExceptionDictionaries(p, p.morphStartMark, p.morphEndMark), kProcSuccess);
    EXPECT_EQ(dictionaries.asked, (std::vector<int>{13, 14, 15, 16, 17}));  // no set 23
    EXPECT_EQ(dictionaries.found, 17);
    p.pronunciationVariant.value = p.defaultVariant.value;
  }
  {
    DictionaryDoubles dictionaries(p, {"telephone"}, {"telephone"});
    word("telephone");
    EXPECT_EQ(lookupExceptionDictionaries(p, p.morphStartMark, p.morphEndMark), kProcSuccess);
    EXPECT_EQ(dictionaries.found, 23);
  }
}

TEST_F(DictionaryLookupsTest, AMatchIsRecordedByPhase) {
  // The morphs rootdict and worddict only during the first walk of the word analysis, dict otherwise.
  struct Case {
    int phase;
    bool rootKind;
    bool rootThere;  // the text phase left a root over the span
    const char* morphs;
  } cases[] = {
      {1, true, true, "colonel:root/rootdict"}, {1, false, true, "colonel:root/worddict"},
      {2, true, true, "colonel:root/dict"},   // only phonesAssigned changes
      {2, true, false, "colonel:root/dict"},  // a root is inserted first
      {0, false, true, "colonel:root/dict"},
  };
  for (const Case& c : cases) {
    word("colonel");
    if (!c.rootThere) splitMorph(0, 0, 7, "pre");
    TokenNode* before = asToken(markNode(p, p.wordStartMark)->fwd[kStreamMorph]);
    p.wordAnalysisPhase.value = static_cast<std::int16_t>(c.phase);
    p.dictionaryHit.value = 0;
    ShortCell kind(c.rootKind ? p.rootLookupKind.value : p.wordLookupKind.value);
    EXPECT_EQ(insertDictionaryMorph(p, p.morphStartMark, p.morphEndMark, kind), kProcSuccess);
    EXPECT_EQ(morphs(), c.morphs) << c.phase << c.rootKind << c.rootThere;
    EXPECT_EQ(p.dictionaryHit.value, 1);
    if (c.phase == 2 && c.rootThere) {
      EXPECT_EQ(asToken(markNode(p, p.wordStartMark)->fwd[kStreamMorph]), before) << "the same token";
    }
  }
}

TEST_F(DictionaryLookupsTest, InsertRootMorphMakesSureARootCoversTheSpan) {
  struct Case {
    int phase;
    int hit;
    const char* known;
    const char* morphs;
  } cases[] = {
      {2, 1, "", "table:pre"},        // a dictionary has already given the word its phones
      {1, 0, "table", "table:root"},  // the first walk: a plain root, no lookup
      {2, 0, "table", "table:root/dict"},
      {2, 0, "", "table:root/no"},  // nothing knew it: the letter rules will
  };
  for (const Case& c : cases) {
    DictionaryDoubles dictionaries(p, {}, {c.known});
    word("table");
    splitMorph(0, 0, 5, "pre");
    p.wordAnalysisPhase.value = static_cast<std::int16_t>(c.phase);
    p.dictionaryHit.value = static_cast<std::int16_t>(c.hit);
    p.dictionaryLookupFlag.value = 1;
    EXPECT_EQ(insertRootMorph(p, p.morphStartMark, p.morphEndMark), kProcSuccess);
    EXPECT_EQ(morphs(), c.morphs) << c.phase << c.hit << c.known;
  }
}

TEST_F(DictionaryLookupsTest, WordExceptionsAskTheUserDictionaryFirst) {
  // A user-dictionary entry needs no morph of the word lookup; the rule sets are not asked.
  DictionaryDoubles dictionaries(p, {}, {}, {}, {"the"}, {"lead"});
  int userLookups = 0;
  ScopedDouble user(text::useUserDictionaryEntry, [&](RuleProgram& p, MarkCell& from, MarkCell& to) {
    ++userLookups;
    return lettersOf(p, from, to) == "tomato" ? kProcSuccess : kProcFailure;
  });
  word("tomato");
  p.wordAnalysisPhase.value = 1;
  EXPECT_EQ(lookupWordExceptions(p, p.wordStartMark, p.morphEndMark), kProcSuccess);
  EXPECT_EQ(userLookups, 1);
  EXPECT_TRUE(dictionaries.asked.empty());
  EXPECT_EQ(morphs(), "tomato:root");
  EXPECT_EQ(p.dictionaryHit.value, 0);

  struct Case {
    const char* word;
    int answer;
    std::vector<int> asked;
    const char* morphs;
  } cases[] = {
      {"the", kProcSuccess, {22}, "the:root/worddict"},
      {"lead", kProcSuccess, {22, 5}, "lead:root/worddict"},
      {"house", kProcFailure, {22, 5}, "house:root"},
  };
  for (const Case& c : cases) {
    dictionaries.asked.clear();
    word(c.word);
    EXPECT_EQ(lookupWordExceptions(p, p.wordStartMark, p.morphEndMark), c.answer) << c.word;
    EXPECT_EQ(dictionaries.asked, c.asked) << c.word;
    EXPECT_EQ(morphs(), c.morphs) << c.word;
  }
  EXPECT_EQ(userLookups, 4);
}

}  // namespace
}  // namespace miravel::tts::test
