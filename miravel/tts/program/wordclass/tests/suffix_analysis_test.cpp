// The suffix analysis: the stem test, the split and the stem repairs, shown on words whose endings the
// ending procedures hand to it, and the suffix analysis inside the morph stage.
#include "miravel/tts/program/wordclass/suffix_analysis.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "miravel/tts/program/wordclass/origin_dictionary_stages.h"
#include "miravel/tts/program/wordclass/services.h"
#include "suffix_fixture.h"

namespace miravel::tts::test {
namespace {

class SuffixAnalysisTest : public SuffixFixture {};

TEST_F(SuffixAnalysisTest, VerbEndingsLeaveARepairedStem) {
  struct Case {
    const char* word;
    std::set<std::string> known;  // the stems the dictionary knows
    const char* morphs;           // the word's letters by morph after the analysis
    const char* stem;             // morphStartMark..morphEndMark
  } cases[] = {
      {"hoping", {}, "hope:- ing:suf/ing", "hope"},     // consonant, vowel, consonant: the "e" comes back
      {"hoping", {"hop"}, "hop:- ing:suf/ing", "hop"},  // the dictionary knows the stem as it is
      {"boycotting", {}, "boycott:- ing:suf/ing", "boycott"},
      {"controlling", {}, "control:- ing:suf/ing", "control"},  // a stem whose l is written double
      {"stuffing", {}, "stuff:- ing:suf/ing", "stuff"},
      {"running", {}, "run:- ing:suf/ing", "run"},
      {"skied", {}, "ski:- ed:suf/ed", "ski"},  // the final i stays
      {"amazing", {}, "amaze:- ing:suf/ing", "amaze"},
      {"sneezing", {}, "sneeze:- ing:suf/ing", "sneeze"},
      {"abusing", {}, "abuse:- ing:suf/ing", "abuse"},
      {"focusing", {}, "focus:- ing:suf/ing", "focus"},
      {"walking", {}, "walk:- ing:suf/ing", "walk"},
      {"sing", {}, "sing:-", "sing"},                    // a stem of one letter is never split
      {"happiness", {}, "hap:- y:suf ness:suf", "hap"},  // happi-ness: happy, whose y is an ending too
      {"realise", {}, "real:- ize:suf", "real"},         // -ise is respelled -ize
      {"promise", {}, "promise:-", "promise"},           // an -ise word keeps its s
      {"realisation", {}, "real:- ize:suf ation:suf", "real"},
      {"hopefulness", {}, "hope:- ful:suf ness:suf", "hope"},
      {"schism", {}, "sch:- ism:suf", "sch"},  // the ending forces the split: no vowel is needed
  };
  for (const Case& c : cases) {
    bareWord(c.word);
    known = c.known;
    EXPECT_EQ(analyzeSuffixes(p), kProcSuccess) << c.word;
    EXPECT_EQ(outcome(), c.morphs) << c.word;
    EXPECT_EQ(stem(), c.stem) << c.word;
    // No repair setting outlives its attempt.
    EXPECT_EQ(p.finalERepairMode.value + p.undoubleAllowed.value + p.finalYRepairAllowed.value + p.forceStemSplit.value,
              0)
        << c.word;
    EXPECT_TRUE(stackAtBase(p)) << c.word;
  }
}

TEST_F(SuffixAnalysisTest, TheSplitHandsTheEndingOverAndLooksTheStemUp) {
  bareWord("walking");
  EXPECT_EQ(analyzeSuffixes(p), kProcSuccess);
  EXPECT_EQ(endings, std::vector<std::string>{"ing"});
  EXPECT_EQ(asked, std::vector<std::string>{"walk"});  // once: nothing re-armed the lookup after that
  EXPECT_EQ(p.suffixStripped.value, 1);

  // A word taken from a user dictionary gets no lookup after the split (the repair's own lookup stays).
  bareWord("hoping");
  p.wordFromUserDictionary.value = 1;
  analyzeSuffixes(p);
  EXPECT_EQ(outcome(), "hope:- ing:suf/ing");
  EXPECT_EQ(asked, std::vector<std::string>{"hop"});
}

TEST_F(SuffixAnalysisTest, StemTest) {
  struct Case {
    const char* word;
    int stemEnd;  // letters before the stem's end
    int force;
    int answer;
    int originClass;
  } cases[] = {
      {"flying", 3, 0, kProcSuccess, 0},   // a y after a letter is vowel enough
      {"xing", 1, 0, kProcFailure, 0},     // one letter
      {"brrring", 4, 0, kProcFailure, 0},  // no vowel
      {"brrring", 4, 1, kProcSuccess, 0},  // unless the ending forces the split
      {"answer", 4, 0, kProcFailure, 0},   // never split
      {"cartier", 4, 0, kProcFailure, 3},  // a French name in -ier
  };
  for (const Case& c : cases) {
    bareWord(c.word);
    p.forceStemSplit.value = c.force;
    p.finalERepairMode.value = p.undoubleAllowed.value = p.finalYRepairAllowed.value = p.suffixStripped.value = 1;
    MarkCell end = at(0, c.stemEnd);
    EXPECT_EQ(checkStem(p, end), c.answer) << c.word;
    EXPECT_EQ(p.originClass.value, c.originClass) << c.word;
    const int cleared = c.answer == kProcFailure ? 0 : 1;
    for (ShortCell* v : {&p.finalERepairMode, &p.undoubleAllowed, &p.finalYRepairAllowed, &p.suffixStripped})
      EXPECT_EQ(v->value, cleared) << c.word;
  }
  // A stem mark without a position is refused like any other stem, and nothing is read at it.
  bareWord("waitress");
  p.finalERepairMode.value = p.suffixStripped.value = 1;
  MarkCell unset;
  EXPECT_EQ(checkStem(p, unset), kProcFailure);
  EXPECT_EQ(p.finalERepairMode.value, 0);
  EXPECT_EQ(p.suffixStripped.value, 0);
  EXPECT_EQ(analyzeStem(p, unset), kProcFailure);
  EXPECT_EQ(outcome(), "waitress:-");
}

TEST_F(SuffixAnalysisTest, FinalERules) {
  struct Case {
    const char* stem;  // the morph as the split left it
    int mode;          // finalERepairMode
    int answer;
    const char* after;  // its letters afterwards, and the word's origin when one was set
  } cases[] = {
      {"hop", 1, kProcSuccess, "hope"},
      {"hop", 2, kProcSuccess, "hope"},
      {"hors", 1, kProcSuccess, "horse"},                   // a stem of the e-stem list
      {"control", 1, kProcFailure, "control"},              // never takes an e
      {"hop{origin=frnch}", 1, kProcFailure, "hop frnch"},  // only the first rules give a French word its e
      {"hors{origin=frnch}", 1, kProcSuccess, "horse frnch"},
      {"ortiz", 1, kProcFailure, "ortiz spnsh"},  // a Spanish name in -iz keeps its z
      {"amaz", 1, kProcSuccess, "amaze"},
      {"sneez", 1, kProcSuccess, "sneeze"},
      {"alias", 1, kProcFailure, "alias"},          // an -as word
      {"carlos", 1, kProcFailure, "carlos spnsh"},  // a Spanish name in -s
      {"church", 1, kProcFailure, "church"},
      {"headach", 1, kProcSuccess, "headache"},
      {"abus", 1, kProcSuccess, "abuse"},
      {"us", 1, kProcSuccess, "use"},  // the ending is the whole morph: the later rules decide
      {"creat", 1, kProcSuccess, "create"},
      {"initiat", 1, kProcSuccess, "initiate"},
      {"consider", 1, kProcSuccess, "consider"},  // kept
      {"carv", 1, kProcSuccess, "carve"},
      {"singl", 1, kProcSuccess, "single"},
      {"chang", 1, kProcSuccess, "change"},
      {"judg", 1, kProcSuccess, "judge"},
      {"kingdom", 1, kProcFailure, "kingdom"},
      {"walk", 1, kProcFailure, "walk"},
  };
  for (const Case& c : cases) {
    bareWord(c.stem);
    p.finalERepairMode.value = c.mode;
    EXPECT_EQ(restoreFinalE(p), c.answer) << c.stem;
    std::string after = c.after;
    after.insert(std::min(after.find(' '), after.size()), ":-");
    EXPECT_EQ(outcome(), after) << c.stem;
  }
}

TEST_F(SuffixAnalysisTest, MorphStageSplitsTheEndingsOff) {
  // The segmentation of the text phase runs the morph analysis on an -ing word and keeps the stem.
  bareWord("walking");
  p.wordAnalysisPhase.value = 1;
  EXPECT_EQ(wordclass::segmentMorphs(p), kProcSuccess);
  EXPECT_EQ(outcome(), "walk:root/no ing:suf/ing");
  EXPECT_EQ(stem(), "walk");
  // The morph analysis of the pronunciation phase takes two endings off.
  bareWord("hopefulness");
  EXPECT_EQ(wordclass::analyzeMorphs(p), kProcSuccess);
  EXPECT_EQ(outcome(), "hope:root/no ful:suf ness:suf");
  EXPECT_EQ(stem(), "hope");
}

}  // namespace
}  // namespace miravel::tts::test
