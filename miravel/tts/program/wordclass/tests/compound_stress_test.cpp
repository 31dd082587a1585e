// The compound stress of word pairs and its walk along a chain of compounds.
#include "miravel/tts/program/wordclass/compound_stress.h"

#include <set>
#include <string>
#include <utility>

#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/runtime/primitives.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

constexpr int kOk = kProcSuccess;
constexpr int kNo = kProcFailure;

// A case of the walk: the current word, the letters of an s morph it ends in, the answer, the count,
// the levels and classes it leaves ("word:level" or "word:level:category"), and the word it ends on.
struct WalkCase {
  const char* text;
  int word;
  int sMorph;
  int answer;
  int count;
  const char* levels;
  const char* endsOn;
};

class CompoundStressTest : public WordClassFixture {
 protected:
  void SetUp() override {
    WordClassFixture::SetUp();
    // Rule set 1 stands in for the nouns it knows: it decides the pairs of `compounds` and nothing else.
    set1_ = std::make_unique<ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&, MarkCell&, MarkCell&, ShortCell&)>>(
        exceptions::compoundNounRuleSet,
        [this](RuleProgram& q, MarkCell& rs, MarkCell& re, MarkCell& ls, MarkCell& le, ShortCell& flag) {
          asked.push_back(lettersOf(q, ls, le) + "+" + lettersOf(q, rs, re));
          if (!compounds.count({lettersOf(q, ls, le), lettersOf(q, rs, re)})) return kProcFailure;
          flag.value = 1;
          return kProcSuccess;
        });
  }
  // Draws the sentence with every word at level 3 unless it gives one, and runs the walk from word i.
  int run(const WalkCase& c, ShortCell& count) {
    draw(c.text, c.word);
    endInSMorph(c.word, c.sMorph);
    for (int i = 0; i < chart->wordCount(); ++i)
      if (stressOf(i) == 0) Word(p, startOf(i), endOf(i)).set<"stress_level">(3);
    ShortCell three(3);
    text::markNeighbourWords(p, three, three);
    asked.clear();
    return setWordClassFromCase(p, p.prevWordStartMark, p.prevWordEndMark, count);
  }
  std::string levels() {
    std::string out;
    for (int i = 0; i < chart->wordCount(); ++i) {
      out += (i ? " " : "") + lettersOf(p, startOf(i), endOf(i)) + ":" + std::to_string(stressOf(i));
      if (valueOf(i, "category") != "undef") out += ":" + valueOf(i, "category");
    }
    return out;
  }
  void expectWalks(std::initializer_list<WalkCase> cases) {
    for (const WalkCase& c : cases) {
      ShortCell count(0);
      EXPECT_EQ(run(c, count), c.answer) << c.text;
      EXPECT_EQ(count.value, c.count) << c.text;
      EXPECT_EQ(levels(), c.levels) << c.text;
      EXPECT_EQ(lettersOf(p, p.wordStartMark, p.wordEndMark), c.endsOn) << c.text;
      EXPECT_TRUE(stackAtBase(p)) << c.text;
    }
  }

  std::set<std::pair<std::string, std::string>> compounds;
  std::vector<std::string> asked;

 private:
  std::unique_ptr<ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&, MarkCell&, MarkCell&, ShortCell&)>> set1_;
};

TEST_F(CompoundStressTest, PairsByTheirSpellingAndTheirWordLists) {
  expectWalks({
      {"cake", 0, 0, kNo, 0, "cake:3", "cake"},  // no word before
      {"we went{category=verb} home", 1, 0, kNo, 0, "we:3 went:3:verb home:3", "went"},
      {"apple cake", 1, 0, kOk, 1, "apple:3 cake:0", "apple"},
      {"chocolate cake", 1, 0, kNo, 0, "chocolate:3 cake:3", "cake"},
      {"apple cake{stress_level=-1}", 1, 0, kNo, 0, "apple:3 cake:-1", "cake"},  // a right word at 0 or below
      {"apple cake{annot=str}", 1, 0, kOk, 1, "apple:3 cake:3", "apple"},        // annotated: keeps its level
      {"the apple sauce's taste", 2, 0, kOk, 1, "the:3 apple:3 sauce's:0 taste:3", "apple"},  // the clitic is cut
      {"apple 's", 1, 0, kNo, 0, "apple:3 's:3", "'s"},
      {"my step-mother", 2, 0, kOk, 1, "my:3 step:3:noun mother:0", "step"},
      {"a check-in{category=prep}", 2, 0, kOk, 1, "a:3 check:3:noun in:0:prep", "check"},
      {"a check-in", 2, 0, kNo, 0, "a:3 check:3 in:3", "in"},
      {"a five-year-old", 2, 0, kOk, 1, "a:3 five:3 year:0 old:3", "five"},
      {"a paper-fold", 2, 0, kOk, 1, "a:3 paper:3:noun fold:0", "paper"},
      {"the go-aheads", 2, 0, kOk, 1, "the:3 go:3 aheads:0", "go"},
      {"the cast-offs", 2, 0, kOk, 1, "the:3 cast:3 offs:0", "cast"},
      {"the cast offs", 2, 0, kNo, 0, "the:3 cast:3 offs:3", "offs"},
      // Plurals: "troops" is looked up whole, a plural whose stem blocks the rules stops the walk.
      {"the ground troops", 2, 1, kOk, 1, "the:3 ground:3:noun troops:0", "ground"},
      {"the apple cakes", 2, 1, kOk, 1, "the:3 apple:3 cakes:0", "apple"},
      {"the golden ages", 2, 1, kNo, 0, "the:3 golden:3 ages:3", "ages"},
      // A right word of list 213 needs a subject of study before it.
      {"a math teacher", 2, 0, kOk, 1, "a:3 math:3 teacher:0", "math"},
      {"a good teacher", 2, 0, kNo, 0, "a:3 good:3 teacher:3", "teacher"},
      {"a presidential campaign", 2, 0, kOk, 1, "a:3 presidential:3 campaign:0", "presidential"},
      {"a dog lover", 2, 0, kOk, 1, "a:3 dog:3:noun lover:0", "dog"},
      {"a drug use", 2, 0, kOk, 1, "a:3 drug:3:noun use:0:noun", "drug"},
      // A word that is a noun and a verb becomes a noun; "lead" before "time" or "wire" a verb.
      {"the lead content", 2, 0, kOk, 1, "the:3 lead:3:noun content:0:noun", "lead"},
  });
}

TEST_F(CompoundStressTest, TheRuleSetsDecideWhatTheListsLeaveOpen) {
  compounds = {{"lead", "time"}, {"strawberry", "cheese"}, {"dry", "goods"}};
  expectWalks({
      {"the lead time", 2, 0, kOk, 1, "the:3 lead:3:verb time:0:noun", "lead"},
      {"the lead-wire", 2, 0, kNo, 0, "the:3 lead:3 wire:3", "wire"},
      {"the dry goods", 2, 1, kOk, 1, "the:3 dry:3 goods:0", "dry"},
      // A chain: the last two words get 0, the count 2, and the walk ends on the first word.
      {"a strawberry cheese cake", 3, 0, kOk, 2, "a:3 strawberry:3 cheese:0 cake:0", "strawberry"},
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"strawberry+cheese", "a+strawberry"}));
  EXPECT_EQ(markNode(p, p.resumeWordStartMark), chart->wordStart(1));
  EXPECT_EQ(markNode(p, p.scratchWordMark), chart->wordStart(1));
}

// "dog's": the pair is asked about "dog"; an apostrophe that begins the word stays.
TEST_F(CompoundStressTest, TheRightWordIsLookedUpWithoutItsClitic) {
  compounds = {{"hot", "dog"}, {"hot", "dogs"}, {"good", "'s"}};
  expectWalks({
      {"a hot dog's bun", 2, 0, kOk, 1, "a:3 hot:3 dog's:0:noun bun:3", "hot"},
      {"the hot dogs' buns", 2, 0, kOk, 1, "the:3 hot:3 dogs':0 buns:3", "hot"},
      {"the good 's", 2, 0, kOk, 1, "the:3 good:3 's:0", "good"},
  });
}

TEST_F(CompoundStressTest, ANameOrSetPhraseEndsTheWalk) {
  expectWalks({
      {"in Long Beach", 2, 0, kOk, 1, "in:3 long:3 beach:0", "beach"},
      {"the apple cake in Long Beach", 5, 0, kOk, 1, "the:3 apple:3 cake:3 in:3 long:3 beach:0", "beach"},
      {"an apple world war", 3, 0, kOk, 1, "an:3 apple:3 world:3 war:0", "war"},
  });
}

TEST_F(CompoundStressTest, TheCompoundTestAlone) {
  struct Case {
    const char* text;
    int sMorph;
    int answer;
    int flag;
    const char* rightWord;  // the right word as the test leaves its end
  } cases[] = {
      {"rush hour", 0, kOk, 1, "hour"},
      {"the apple cakes", 1, kOk, 1, "cake"},
      {"the ground troops", 1, kOk, 1, "troops"},
      {"the golden ages", 1, kNo, 0, "ages"},
      {"a good teacher", 0, kOk, 0, "teacher"},
      {"chocolate cake", 0, kOk, 0, "cake"},
      {"a big dog", 0, kNo, 0, "dog"},
  };
  for (const Case& c : cases) {
    draw(c.text);
    const int right = chart->wordCount() - 1;
    endInSMorph(right, c.sMorph);
    MarkCell ls = startOf(right - 1), le = endOf(right - 1), rs = startOf(right), re = endOf(right);
    ShortCell flag(0);
    EXPECT_EQ(classifyCompoundPair(p, ls, le, rs, re, flag), c.answer) << c.text;
    EXPECT_EQ(flag.value, c.flag) << c.text;
    EXPECT_EQ(lettersOf(p, rs, re), c.rightWord) << c.text;
    EXPECT_TRUE(stackAtBase(p)) << c.text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
