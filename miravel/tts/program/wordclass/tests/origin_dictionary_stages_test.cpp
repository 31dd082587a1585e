// The origin and dictionary stages, the morph analysis of a stem and the segmentation of the text phase.
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "miravel/tts/program/pronunciation/services.h"
#include "miravel/tts/program/wordclass/origin_dictionary_stages.h"
#include "miravel/tts/program/wordclass/services.h"
#include "miravel/tts/runtime/chart_text.h"
#include "miravel/tts/runtime/primitives.h"
#include "morph_fixture.h"

namespace miravel::tts::test {
namespace {

class OriginDictionaryStagesTest : public MorphFixture {
 protected:
  // Records, in order, which procedures of the other groups the stages call.
  std::vector<std::string> calls;
  using Step = ScopedDouble<int(RuleProgram&)>;
  Step recording(Service<int(RuleProgram&)>& entry, const char* name, int answer = kProcFailure) {
    return Step(entry, [this, name, answer](RuleProgram&) {
      calls.push_back(name);
      return answer;
    });
  }
};

TEST_F(OriginDictionaryStagesTest, OriginStageResetsTheWordsVariablesAndReadsItsOrigin) {
  struct Case {
    const char* origin;
    int classical;
    int originClass;
  } cases[] = {
      {"undfn", 0, 0}, {"grk", 1, 0}, {"latin", 1, 0}, {"spnsh", 0, 2}, {"frnch", 0, 3},
  };
  for (const Case& c : cases) {
    word(std::string("Cortez{origin=") + c.origin + "}");
    for (ShortCell* v : {&p.prefixCount, &p.suffixFound, &p.dictionaryHit, &p.rePrefixFlag, &p.originRuleFlag,
                         &p.forceStemSplit, &p.wordFromUserDictionary, &p.suffixStressKey, &p.prefixStressed,
                         &p.suffixStripped, &p.forceInitialSecondary})
      v->value = 7;
    for (ShortCell* v : {&p.rootLookupState, &p.dictionaryLookupFlag, &p.rootSplitAllowed}) v->value = 0;
    p.exceptionStressPattern.value = 1020;
    EXPECT_EQ(pronStageOrigin(p), kProcSuccess);
    EXPECT_EQ(p.classicalOrigin.value, c.classical) << c.origin;
    EXPECT_EQ(p.originClass.value, c.originClass) << c.origin;
    for (ShortCell* v :
         {&p.prefixCount, &p.suffixFound, &p.dictionaryHit, &p.rePrefixFlag, &p.originRuleFlag, &p.forceStemSplit,
          &p.suffixStressKey, &p.prefixStressed, &p.suffixStripped, &p.forceInitialSecondary})
      EXPECT_EQ(v->value, 0) << c.origin;
    // Cleared for every word, so that one user-dictionary word leaves the next ones alone.
    EXPECT_EQ(p.wordFromUserDictionary.value, 0);
    for (ShortCell* v : {&p.rootLookupState, &p.dictionaryLookupFlag, &p.rootSplitAllowed})
      EXPECT_EQ(v->value, 1) << c.origin;
    EXPECT_EQ(p.exceptionStressPattern.value, 0);
  }
}

TEST_F(OriginDictionaryStagesTest, AWordWithPhonesFromTheTextPhaseIsLeftAlone) {
  DictionaryDoubles dictionaries(p, {}, {"the"}, {}, {"the"});
  word("the");
  splitMorph(0, 0, 3, "root", "undef", "dict");
  const std::string before = chartDump(p);
  MarkCell a = p.wordStartMark, b = p.wordEndMark;
  EXPECT_EQ(pronStageDictionary(p, a, b), kProcSuccess);
  EXPECT_EQ(chartDump(p), before);
  EXPECT_TRUE(dictionaries.asked.empty());
}

TEST_F(OriginDictionaryStagesTest, DictionaryStageLooksUpTheRootsTheTextPhaseLeft) {
  using Morph = std::tuple<int, int, const char*, const char*, const char*>;  // from, to, key, type, phones
  struct Case {
    const char* word;
    std::vector<Morph> morphs;
    DictionaryDoubles::Words known;
    const char* after;
    int prefixCount;
    int suffixFound;
    int rootLookupState;
  } cases[] = {
      // A clitic lies outside the stem and is no suffix.
      {"dog's", {{3, 5, "suf", "clitic", "undef"}}, {}, "dog:root/no 's:suf/clitic", 0, 0, 1},
      {"dogs", {{3, 4, "suf", "s", "undef"}}, {}, "dog:root/no s:suf/s", 0, 1, 1},
      // The dictionary double only answers; the lookup inserts the matched root.
      {"colonel", {}, {"colonel"}, "colonel:root/dict", 0, 0, 1},
      // A root recorded in the text phase whose lookup now fails goes to the letter rules.
      {"colonel", {{0, 7, "root", "undef", "rootdict"}}, {}, "colonel:root/no", 0, 0, 1},
      {"spr", {{0, 3, "root", "undef", "spr"}}, {"spr"}, "spr:root/spr", 0, 0, 1},
      // Each root is looked up: the flag is re-armed after every one.
      {"sunflower", {{3, 9, "root", "undef", "undef"}}, {"sun", "flower"}, "sun:root/dict flower:root/dict", 0, 0, 2},
      // Two leading prefixes: the stem behind both has no morph yet and is analysed.
      {"unredo",
       {{0, 2, "pre", "undef", "undef"}, {2, 4, "pre", "undef", "undef"}},
       {},
       "un:pre re:pre do:root/no",
       2,
       0,
       1},
  };
  for (const Case& c : cases) {
    DictionaryDoubles dictionaries(p, {}, c.known);
    word(c.word);
    for (const auto& [from, to, key, type, phones] : c.morphs) splitMorph(0, from, to, key, type, phones);
    p.wordAnalysisPhase.value = 2;
    ASSERT_EQ(pronStageOrigin(p), kProcSuccess);
    MarkCell a = p.wordStartMark, b = p.wordEndMark;
    EXPECT_EQ(pronStageDictionary(p, a, b), kProcSuccess) << c.word;
    EXPECT_EQ(morphs(), c.after) << c.word;
    EXPECT_EQ(p.prefixCount.value, c.prefixCount) << c.word;
    EXPECT_EQ(p.suffixFound.value, c.suffixFound) << c.word;
    EXPECT_EQ(p.rootLookupState.value, c.rootLookupState) << c.word;
    EXPECT_TRUE(stackAtBase(p)) << c.word;
  }
}

TEST_F(OriginDictionaryStagesTest, AWordLevelMatchIsLookedUpAgainWithPhones) {
  struct Case {
    DictionaryDoubles::Words set22;
    const char* after;
  } cases[] = {
      {{"the"}, "the:root/dict"}, {{}, "the:root/no"},  // the word lookup fails now: the letter rules
  };
  for (const Case& c : cases) {
    DictionaryDoubles dictionaries(p, {}, {}, {}, c.set22);
    word("the");
    splitMorph(0, 0, 3, "root", "undef", "worddict");
    p.wordAnalysisPhase.value = 2;
    MarkCell a = p.wordStartMark, b = p.wordEndMark;
    EXPECT_EQ(pronStageDictionary(p, a, b), kProcSuccess);
    EXPECT_EQ(morphs(), c.after);
    EXPECT_EQ(dictionaries.asked.front(), 22);
  }
}

TEST_F(OriginDictionaryStagesTest, AOneSyllableStemBecomesOneRootWithoutSuffixAnalysis) {
  auto suffixes = recording(wordclass::analyzeSuffixes, "analyzeSuffixes", kProcSuccess);
  word("strength");
  EXPECT_EQ(analyzeMorphs(p), kProcSuccess);
  EXPECT_EQ(morphs(), "strength:root/no");
  EXPECT_TRUE(calls.empty());
}

TEST_F(OriginDictionaryStagesTest, MorphAnalysisTriesItsStepsInOrder) {
  // The suffix analysis comes right after the one-syllable test; the -man, -land, -mouth endings only
  // when it split nothing. The origin guesses decide nothing, so the compound split is always tried.
  auto suffixes = recording(wordclass::analyzeSuffixes, "analyzeSuffixes", kProcSuccess);
  auto endings = recording(wordclass::stripManLandMouthEnding, "stripManLandMouthEnding");
  auto er = recording(wordclass::stripErSuffix, "stripErSuffix");
  auto compound = recording(pronunciation::tryCompoundSplit, "tryCompoundSplit");
  auto root = recording(pronunciation::tryRootLookup, "tryRootLookup");
  PrefixSetDoubles prefixes(p);
  word("xylophone");
  p.suffixFound.value = 1;
  EXPECT_EQ(analyzeMorphs(p), kProcSuccess);
  EXPECT_EQ(calls, (std::vector<std::string>{"analyzeSuffixes", "stripManLandMouthEnding", "tryCompoundSplit",
                                             "stripErSuffix", "tryRootLookup"}));
  EXPECT_EQ(morphs(), "xylophone:root/no");
  EXPECT_EQ(p.originRuleFlag.value, 0);
}

TEST_F(OriginDictionaryStagesTest, MorphAnalysisEndsWhereAStepFoundTheStem) {
  struct Case {
    const char* name;
    int compoundAnswer;
    int rootLookupState;
    bool hitInSuffixes;
    std::vector<std::string> calls;
  } cases[] = {
      {"a dictionary hit in the suffix analysis",
       kProcFailure,
       1,
       true,
       {"analyzeSuffixes", "stripManLandMouthEnding"}},
      {"a compound split", kProcSuccess, 1, false, {"analyzeSuffixes", "stripManLandMouthEnding", "tryCompoundSplit"}},
      {"two roots from the split",
       kProcFailure,
       2,
       false,
       {"analyzeSuffixes", "stripManLandMouthEnding", "tryCompoundSplit"}},
  };
  for (const Case& c : cases) {
    calls.clear();
    Step suffixes(wordclass::analyzeSuffixes, [&](RuleProgram& p) {
      calls.push_back("analyzeSuffixes");
      if (c.hitInSuffixes) p.dictionaryHit.value = 1;
      return kProcSuccess;
    });
    auto endings = recording(wordclass::stripManLandMouthEnding, "stripManLandMouthEnding");
    Step compound(pronunciation::tryCompoundSplit, [&](RuleProgram& p) {
      calls.push_back("tryCompoundSplit");
      p.rootLookupState.value = static_cast<std::int16_t>(c.rootLookupState);
      return c.compoundAnswer;
    });
    word("xylophone");
    p.dictionaryHit.value = 0;
    EXPECT_EQ(analyzeMorphs(p), kProcSuccess) << c.name;
    EXPECT_EQ(calls, c.calls) << c.name;
    EXPECT_EQ(morphs(), "xylophone:root") << c.name;  // the text phase's root, untouched
  }
}

TEST_F(OriginDictionaryStagesTest, SplitSuffixesKeepTheEndingsProcedureAway) {
  auto endings = recording(wordclass::stripManLandMouthEnding, "stripManLandMouthEnding");
  Step suffixes(wordclass::analyzeSuffixes, [&](RuleProgram& p) {
    calls.push_back("analyzeSuffixes");
    p.morphEndMark = at(0, 6);
    return kProcSuccess;
  });
  word("xylophones");
  EXPECT_EQ(analyzeMorphs(p), kProcSuccess);
  EXPECT_EQ(calls, std::vector<std::string>{"analyzeSuffixes"});
}

TEST_F(OriginDictionaryStagesTest, AShortPrefixLeavesTheRestToTheDictionaries) {
  PrefixSetDoubles prefixes(p);
  DictionaryDoubles dictionaries(p, {}, {"broad"});
  word("abroad");
  p.wordAnalysisPhase.value = 2;
  EXPECT_EQ(analyzeMorphs(p), kProcSuccess);
  EXPECT_EQ(morphs(), "a:pre broad:root/dict");
  EXPECT_EQ(prefixes.taken, std::vector<std::string>{"a"});
}

TEST_F(OriginDictionaryStagesTest, APluralStemIsLookedUpFirst) {
  DictionaryDoubles dictionaries(p, {}, {"child"});
  word("childs");
  splitMorph(0, 5, 6, "suf", "s");
  p.morphEndMark = at(0, 5);
  p.dictionaryLookupFlag.value = 1;
  p.wordAnalysisPhase.value = 2;
  EXPECT_EQ(analyzeMorphs(p), kProcSuccess);
  EXPECT_EQ(morphs(), "child:root/dict s:suf/s");
}

TEST_F(OriginDictionaryStagesTest, SegmentationOfTheTextPhase) {
  struct Case {
    const char* word;
    const char* morphs;
    int plurals;  // calls of stripPluralSuffix
  } cases[] = {
      {"the", "the:root/worddict", 0},  // a word-level exception
      {"colonel", "colonel:root/rootdict", 0},
      {"boat", "boat:root", 1},                      // a plain stem: its plural is stripped, then one root
      {"unhappy", "un:pre happy:root/rootdict", 0},  // the rest behind the prefix is known
      {"xylophonic", "xylophonic:root", 1},          // no morph of its own
  };
  for (const Case& c : cases) {
    calls.clear();
    auto plural = recording(wordclass::stripPluralSuffix, "stripPluralSuffix");
    PrefixSetDoubles prefixes(p);
    DictionaryDoubles dictionaries(p, {}, {"colonel", "happy"}, {}, {"the"});
    word(c.word);
    p.wordAnalysisPhase.value = 1;
    EXPECT_EQ(segmentMorphs(p), kProcSuccess) << c.word;
    EXPECT_EQ(morphs(), c.morphs) << c.word;
    EXPECT_EQ(static_cast<int>(calls.size()), c.plurals) << c.word;
  }
}

TEST_F(OriginDictionaryStagesTest, SegmentationLeavesTheStemBeforeTheVerbSuffix) {
  // The suffix analysis (here a double that splits "-ing" the way it does) runs inside the morph
  // analysis, and the segmentation ends the stem where the ing morph begins.
  Step suffixes(wordclass::analyzeSuffixes, [&](RuleProgram& p) {
    std::string stem = lettersOf(p, p.morphStartMark, p.morphEndMark);
    if (!stem.ends_with("in") && !stem.ends_with("ing")) return kProcSuccess;
    int at = static_cast<int>(stem.size()) - (stem.ends_with("ing") ? 3 : 2);
    splitMorph(0, at, static_cast<int>(stem.size()), "suf", "ing");
    p.morphEndMark = this->at(0, at);
    return kProcSuccess;
  });
  struct Case {
    const char* word;
    int end;  // the word's end as the word rules set it (letters)
    const char* morphs;
    const char* stem;
  } cases[] = {
      {"walking", 7, "walk:root/no ing:suf/ing", "walk"},
      {"walkin'", 6, "walk:root/no in:suf/ing ':-", "walk"},  // "in" and an apostrophe after the word
  };
  for (const Case& c : cases) {
    word(c.word);
    p.wordEndMark = p.morphEndMark = at(0, c.end);
    p.wordAnalysisPhase.value = 1;
    EXPECT_EQ(segmentMorphs(p), kProcSuccess) << c.word;
    EXPECT_EQ(morphs(), c.morphs) << c.word;
    EXPECT_EQ(lettersOf(p, p.morphStartMark, p.morphEndMark), c.stem) << c.word;
  }
}

}  // namespace
}  // namespace miravel::tts::test
