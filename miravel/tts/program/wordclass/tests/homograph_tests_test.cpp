// The homograph context tests: the use codes they leave for the stress rules and the neighbour marks.
#include <tuple>
#include <vector>

#include "miravel/tts/program/word.h"
#include "miravel/tts/program/wordclass/homograph_tests.h"
#include "morph_fixture.h"

namespace miravel::tts::test {
namespace {

class HomographTestsTest : public MorphFixture {
 protected:
  // Draws the sentence, splits off the suffix morphs given as letters of word `w`, and puts the
  // homograph's letters at [from, to) of that word.
  void draw(const char* text, int w, int from, int to, std::vector<std::tuple<int, int, const char*>> suffixes = {}) {
    word(text, w);
    for (const auto& [a, b, type] : suffixes) splitMorph(w, a, b, "suf", type);
    start = at(w, from);
    end = at(w, to);
  }
  MarkCell start, end;
};

using UseTest = int (*)(RuleProgram&, MarkCell&, MarkCell&);

TEST_F(HomographTestsTest, DerivedFormsGiveTheirCodeFromTheAffixes) {
  struct Case {
    const char* word;
    int from, to;
    std::vector<std::tuple<int, int, const char*>> suffixes;
    int answer;
    int code;
  } cases[] = {
      {"record", 0, 6, {}, kProcFailure, 9},  // no affix: no code
      {"recording", 0, 6, {}, kProcSuccess, 2},
      {"recorders", 0, 6, {}, kProcSuccess, 2},
      {"recordless", 0, 6, {}, kProcSuccess, 1},
      {"recordly", 0, 6, {}, kProcSuccess, 3},
      {"rerecord", 2, 8, {}, kProcSuccess, 2},
      {"imperfect", 2, 9, {}, kProcSuccess, 3},
      {"imports", 2, 6, {{6, 7, "s"}}, kProcFailure, 9},  // "im" before a plural does not count
      {"records", 0, 6, {{6, 7, "s"}}, kProcFailure, 9},
      {"xrecord", 1, 7, {}, kProcFailure, 9},
  };
  for (const Case& c : cases) {
    draw(c.word, 0, c.from, c.to, c.suffixes);
    ShortCell code(9);
    MarkCell ws = p.wordStartMark, we = p.wordEndMark;
    EXPECT_EQ(testDerivedForm(p, ws, start, end, we, code), c.answer) << c.word;
    EXPECT_EQ(code.value, c.code) << c.word;
  }
}

TEST_F(HomographTestsTest, EachTestLeavesItsUseCode) {
  struct Case {
    const char* text;
    int word, from, to;
    std::vector<std::tuple<int, int, const char*>> suffixes;
    int nounUse, followingVerbOrNoun, neighbourWordClass, precedingVerb;
  } cases[] = {
      // The whole word: no code from the affixes; its category decides.
      {"record{category=noun}", 0, 0, 6, {}, 1, 3, 1, 1},
      {"record{category=verb}", 0, 0, 6, {}, 0, 2, 2, 2},
      {"record{category=adj}", 0, 0, 6, {}, 3, 3, 3, 1},
      {"record", 0, 0, 6, {}, 0, 0, 0, 0},
      // An affix decides before any category.
      {"recording{category=noun}", 0, 0, 6, {}, 2, 2, 2, 2},
      // A plural morph makes a noun.
      {"records", 0, 0, 6, {{6, 7, "s"}}, 1, 0, 0, 0},
      {"records{category=noun,number=pl}", 0, 0, 6, {}, 1, 3, 1, 1},
      {"record's{subcat=poss}", 0, 0, 6, {}, 1, 0, 0, 0},
      {"recorder", 0, 0, 6, {}, 3, 0, 0, 2},
      {"recordal", 0, 0, 6, {}, 0, 0, 0, 2},
      // A degree word or "is" before the homograph.
      {"It is record", 2, 0, 6, {}, 3, 0, 3, 0},
      {"It is | record", 2, 0, 6, {}, 0, 0, 0, 0},  // not across a phrase boundary
      {"It was{subcat=be} really{category=adv} record", 3, 0, 6, {}, 0, 0, 3, 0},
      // The letters do not start the word: no word at their start.
      {"rerecord{category=noun}", 0, 2, 8, {}, 2, 2, 2, 2},
      {"xrecord{category=noun}", 0, 1, 7, {}, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    struct Run {
      UseTest test;
      int expected;
      const char* name;
    } runs[] = {{testNounUse, c.nounUse, "testNounUse"},
                {testFollowingVerbOrNoun, c.followingVerbOrNoun, "testFollowingVerbOrNoun"},
                {testNeighbourWordClass, c.neighbourWordClass, "testNeighbourWordClass"},
                {testPrecedingVerb, c.precedingVerb, "testPrecedingVerb"}};
    for (const Run& r : runs) {
      draw(c.text, c.word, c.from, c.to, c.suffixes);
      p.homographEvidence.value = 9;
      EXPECT_EQ(r.test(p, start, end), kProcSuccess) << c.text << " " << r.name;
      EXPECT_EQ(p.homographEvidence.value, r.expected) << c.text << " " << r.name;
      EXPECT_TRUE(stackAtBase(p)) << c.text;
    }
  }
}

TEST_F(HomographTestsTest, TheTestsMarkTheNeighbourWords) {
  draw("the old record{category=verb} player", 2, 0, 6);
  EXPECT_EQ(testNeighbourWordClass(p, start, end), kProcSuccess);
  EXPECT_EQ(Word::next(p).letters(), "player");

  // At the end of the phrase the next-word marks are left without a position, not on an old word.
  draw("the old record{category=verb} | player", 2, 0, 6);
  EXPECT_EQ(testPrecedingVerb(p, start, end), kProcSuccess);
  EXPECT_FALSE(Word::next(p).exists());

  // The word before, or the one before an adverb when that one decides.
  draw("It was{subcat=be} really{category=adv} record", 3, 0, 6);
  EXPECT_EQ(testNeighbourWordClass(p, start, end), kProcSuccess);
  EXPECT_EQ(Word::previous(p).letters(), "was");
  draw("It really{category=adv} record", 2, 0, 6);
  EXPECT_EQ(testNeighbourWordClass(p, start, end), kProcSuccess);
  EXPECT_EQ(p.homographEvidence.value, 0);
  EXPECT_EQ(Word::previous(p).letters(), "it");
}

TEST_F(HomographTestsTest, BeParticipleTakesLinkingVerbsAndPassivesOfBe) {
  struct Case {
    const char* text;
    int word;
    std::vector<std::tuple<int, int, const char*>> suffixes;
    int answer;
  } cases[] = {
      {"He was{subcat=be} not{category=not} considered{subcat=ed}", 3, {{8, 10, "ed"}}, kProcSuccess},
      {"It was{subcat=be} | really{category=adv} found{subcat=ed}", 3, {}, kProcSuccess},  // across phrases
      {"He considered{subcat=ed}", 1, {{8, 10, "ed"}}, kProcFailure},                      // no form of "be"
      {"was{subcat=be} considered", 1, {{8, 10, "ed"}}, kProcFailure},                     // no ed form
      {"They became", 1, {}, kProcSuccess},                                                // a linking verb
      {"It looks", 1, {{4, 5, "s"}}, kProcSuccess},                                        // its stem is one
      {"It looks", 1, {}, kProcFailure},
  };
  for (const Case& c : cases) {
    word(c.text, c.word);
    for (const auto& [a, b, type] : c.suffixes) splitMorph(c.word, a, b, "suf", type);
    MarkCell s = p.wordStartMark, e = p.wordEndMark;
    EXPECT_EQ(testBeParticiple(p, s, e), c.answer) << c.text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
