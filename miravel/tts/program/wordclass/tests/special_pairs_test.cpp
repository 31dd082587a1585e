// The stress of names and set phrases.
#include "miravel/tts/program/wordclass/special_pairs.h"

#include <string>

#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/runtime/primitives.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

constexpr int kOk = kProcSuccess;
constexpr int kNo = kProcFailure;

// A pair: the right word's index (the left word is the one before it), the answer and the levels after.
struct PairCase {
  // A hyphen separates words here: "a one-way street" has four, so its right word 2 is "way".
  const char* text;
  int right;
  int answer;
  // Covers the whole sentence, so a row also fixes what happens to words outside the pair.
  const char* levels;
};

// Checks which words of a pair are raised or lowered in stress. A row goes through run, which
// draws the sentence, gives it a common starting level, marks the neighbouring words and calls
// stressSpecialPair on the pair. levels then reads back the whole sentence. Starting from 2 makes
// both a raise to 3 and a drop to 0 visible.
class SpecialPairsTest : public WordClassFixture {
 protected:
  // Draws the sentence with every word at level 2 unless it gives one, and runs the rules on the pair.
  int run(const char* text, int right) {
    draw(text, right);
    // Level 0 counts as not given, so a row cannot start a word at 0: even an explicit
    // stress_level=0 would become 2. Levels such as 3 and -1 stay as written.
    for (int i = 0; i < chart->wordCount(); ++i)
      if (stressOf(i) == 0) Word(p, startOf(i), endOf(i)).set<"stress_level">(2);
    ShortCell three(3);
    text::markNeighbourWords(p, three, three);
    // The left word is right - 1, so right must be at least 1.
    MarkCell ls = startOf(right - 1), le = endOf(right - 1), rs = startOf(right), re = endOf(right);
    return stressSpecialPair(p, ls, le, rs, re);
  }
  // Gives lower-case letters and level for each word, as in "long:3 beach:0" for "Long Beach". The
  // blank goes before every word but the first, so expected strings have none at the end.
  std::string levels() {
    std::string out;
    for (int i = 0; i < chart->wordCount(); ++i)
      out += (i ? " " : "") + lettersOf(p, startOf(i), endOf(i)) + ":" + std::to_string(stressOf(i));
    return out;
  }
  // levels reads the sentence drawn by the latest run, so it has to follow that row's run and come
  // before the next one.
  void expectPairs(std::initializer_list<PairCase> cases) {
    for (const PairCase& c : cases) {
      EXPECT_EQ(run(c.text, c.right), c.answer) << c.text;
      EXPECT_EQ(levels(), c.levels) << c.text;
      EXPECT_TRUE(stackAtBase(p)) << c.text;
    }
  }
};

// Capitals decide many rows: "Long Beach" becomes 3 and 0, but "Long beach" stays at 2 and 2.
// Success does not mean that a level changed: "Prime Minister" answers kOk with both words still
// at 2, which keeps it apart from "Trade Union" with 3 and 0.
TEST_F(SpecialPairsTest, Names) {
  // "York" is a place name, "Empire" and "Garden" are not.
  ScopedDouble place(wordclass::testPlaceNameEnd, [](RuleProgram& q, MarkCell& a, MarkCell& b) {
    // The comparison is with "york" in lower case because lettersOf returns lower-case letters.
    // The double has to be in place before the rows run; with it "the Garden State" passes and
    // "the New York State" fails.
    return lettersOf(q, a, b) == "york" ? kProcSuccess : kProcFailure;
  });
  // The level a word brings along can matter: "Administration" drops to 0 after "Ford" at 3, but
  // nothing happens with "Ford" at 2. In "New York City" the pair is "York City", yet "New" before
  // it drops from 3 to 0 as well; lower-case "new" keeps its 3.
  expectPairs({
      {"Long Beach", 1, kOk, "long:3 beach:0"},
      {"long beach", 1, kNo, "long:2 beach:2"},
      {"Long beach", 1, kNo, "long:2 beach:2"},
      {"We met the Prime Minister.", 4, kOk, "we:2 met:2 the:2 prime:2 minister:2"},
      {"We met the Soviet Union.", 4, kOk, "we:2 met:2 the:2 soviet:2 union:2"},
      {"We met the Labour Party.", 4, kNo, "we:2 met:2 the:2 labour:2 party:2"},
      {"We met the Trade Union.", 4, kOk, "we:2 met:2 the:2 trade:3 union:0"},
      {"We met the trade Union.", 4, kNo, "we:2 met:2 the:2 trade:2 union:2"},
      {"We met the Trade{stress_level=-1} Union.", 4, kNo, "we:2 met:2 the:2 trade:-1 union:2"},
      {"Go to Fifth Street.", 3, kOk, "go:2 to:2 fifth:3 street:0"},
      {"Go to fifth Street.", 3, kOk, "go:2 to:2 fifth:3 street:0"},
      {"Go to fifth street.", 3, kNo, "go:2 to:2 fifth:2 street:2"},
      {"Go to Main Street.", 3, kOk, "go:2 to:2 main:3 street:0"},  // an institution word after a name
      {"Go to main Street.", 3, kNo, "go:2 to:2 main:2 street:2"},
      {"Smith and Sons", 2, kOk, "smith:2 and:2 sons:0"},
      {"Smith and Company", 2, kOk, "smith:2 and:2 company:0"},
      {"smith and Sons", 2, kNo, "smith:2 and:2 sons:2"},
      {"the Ford{stress_level=3} Administration", 2, kOk, "the:2 ford:3 administration:0"},
      {"the Ford Administration", 2, kNo, "the:2 ford:2 administration:2"},
      {"the{subcat=def} Empire State Building", 2, kOk, "the:2 empire:0 state:2 building:2"},
      {"the{subcat=def} Garden State", 2, kOk, "the:2 garden:3 state:0"},
      {"the{subcat=def} big Garden State", 3, kOk, "the:2 big:2 garden:3 state:0"},
      {"a Garden State", 2, kNo, "a:2 garden:2 state:2"},
      {"the{subcat=def} New York State", 3, kNo, "the:2 new:2 york:2 state:2"},
      {"New{stress_level=3} York City", 2, kOk, "new:0 york:0 city:2"},
      {"new{stress_level=3} York City", 2, kOk, "new:3 york:0 city:2"},
      {"Greater York County", 2, kOk, "greater:2 york:0 county:2"},
  });
}

// The marks are checked straight after each run, because the next run draws another sentence. In
// "New York City" the pair is words 1 and 2, and the marks go back to word 0, which was lowered.
// In "the First World War" they go back to word 1, "First".
TEST_F(SpecialPairsTest, TheWordsANameRuleLowersBeforeThePairAreWhereTheDriverGoesOn) {
  EXPECT_EQ(run("New{stress_level=3} York City", 2), kOk);
  EXPECT_EQ(markNode(p, p.resumeWordStartMark), chart->wordStart(0));
  EXPECT_EQ(markNode(p, p.scratchWordMark), chart->wordStart(0));
  EXPECT_EQ(markNode(p, p.prevWord2EndMark), chart->wordEnd(0));
  EXPECT_EQ(run("the First World War", 3), kOk);
  EXPECT_EQ(markNode(p, p.resumeWordStartMark), chart->wordStart(1));
  // Here the pair is "Empire State", and the next-word mark must stand on word 3, "Building", the
  // last word of the name.
  EXPECT_EQ(run("the{subcat=def} Empire State Building", 2), kOk);
  EXPECT_EQ(markNode(p, p.nextWordStartMark), chart->wordStart(3));
}

// The hyphen is part of the phrase: "next-door" gives 3 and 0, "next door" 0 and 2, and
// "world-war" is left alone where "world war" gives 3 and 0. The word before counts too: "long
// run" needs "the", and "hundred number" needs "eight".
TEST_F(SpecialPairsTest, SetPhrases) {
  expectPairs({
      {"a one-way street", 2, kOk, "a:2 one:3 way:0 street:2"},
      {"a one-way street{stress_level=-1}", 2, kNo, "a:2 one:2 way:2 street:-1"},
      {"a one way street", 2, kNo, "a:2 one:2 way:2 street:2"},
      {"in the{subcat=def} long run", 3, kOk, "in:2 the:2 long:3 run:0"},
      {"a long run", 2, kNo, "a:2 long:2 run:2"},
      {"the{subcat=def} second place", 2, kOk, "the:2 second:3 place:0"},
      {"an eight hundred number", 3, kOk, "an:2 eight:2 hundred:3 number:0"},
      {"a hundred number", 2, kNo, "a:2 hundred:2 number:2"},
      {"no man's land", 2, kOk, "no:2 man's:0 land:0"},
      {"a man's land", 2, kNo, "a:2 man's:2 land:2"},
      {"hors d'oeuvre", 1, kOk, "hors:-1 d'oeuvre:2"},
      {"who's who", 1, kOk, "who's:3 who:3"},
      {"kingdom come", 1, kOk, "kingdom:2 come:2"},
      {"next-door", 1, kOk, "next:3 door:0"},
      {"next door", 1, kOk, "next:0 door:2"},
      {"World War Two", 1, kOk, "world:0 war:0 two:2"},
      {"the First World War", 3, kOk, "the:2 first:0 world:0 war:2"},
      {"the last world war", 3, kOk, "the:2 last:2 world:0 war:2"},
      {"world war", 1, kOk, "world:3 war:0"},
      {"world-war", 1, kNo, "world:2 war:2"},
  });
}

// The bar ends a phrase, so "with him| now" passes, while without it "now" belongs to the same
// phrase and the pair fails. Before the pair a conjunction such as "and" is accepted but "well" is
// not; before "this time", "by" is accepted and "at" is not.
TEST_F(SpecialPairsTest, PairsThatFillTheirPhrase) {
  expectPairs({
      {"with{category=prep} him{category=pro,subcat=obj}", 1, kOk, "with:0 him:3"},
      {"with{category=prep} you", 1, kOk, "with:0 you:3"},
      {"with{category=prep} these{category=dem}", 1, kOk, "with:0 these:3"},
      {"and{category=conj} with{category=prep} him{subcat=obj}", 2, kOk, "and:2 with:0 him:3"},
      {"well with{category=prep} him{subcat=obj}", 2, kNo, "well:2 with:2 him:2"},
      {"with{category=prep} him{subcat=obj}| now", 1, kOk, "with:0 him:3 now:2"},
      {"with{category=prep} him{subcat=obj} now", 1, kNo, "with:2 him:2 now:2"},
      {"with{category=prep} Sam", 1, kNo, "with:2 sam:2"},
      {"this time", 1, kOk, "this:3 time:0"},
      {"at{category=prep} this time", 2, kNo, "at:2 this:2 time:2"},
      {"by{category=prep} this time", 2, kOk, "by:2 this:3 time:0"},
      {"this times", 1, kNo, "this:2 times:2"},
  });
}

}  // namespace
}  // namespace miravel::tts::test
