// Rule sets 0 and 1 on pairs of words (listed noun compounds) and rule set 3 on ambiguous words in the
// analysis passes.
#include "miravel/tts/program/exceptions/ambiguous_words.h"
#include "miravel/tts/program/chart.h"
#include "miravel/tts/program/names.h"
#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/word.h"
#include "set_fixture.h"

namespace miravel::tts::test {
namespace {

class AmbiguousWordsTest : public SetFixture {
 protected:
  std::string field(int i, int f) { return wordField(i, f); }
  std::int32_t stress(int i) { return wordStress(i); }
  MarkCell ws(int i) { return mark(chart().wordStart(i)); }
  MarkCell we(int i) { return mark(chart().wordEnd(i)); }
};

constexpr int ok = kProcSuccess, no = kProcFailure;

// The compound rule's order: set 1 with the second word as key, set 0 only when that is no key.
TEST_F(AmbiguousWordsTest, ListedNounCompounds) {
  struct Case {
    const char* pair;
    int set1;    // set 1's answer
    int set0;    // set 0's answer when it is consulted
    int number;  // the number afterwards (7 before)
  } cases[] = {
      {"air force", no, ok, 1},     // force is no key of set 1; air lists force
      {"fire engine", ok, -1, 1},   // engine lists fire
      {"blue engine", ok, -1, 7},   // a key that does not list blue: set 0 is not consulted
      {"art book", ok, -1, 1},      // the fields of study are tried for book
      {"guest book", ok, -1, 1},    // book's own list
      {"phone call", ok, -1, 1},    // a pair of the compound word list
      {"tennis court", ok, -1, 1},  // sports and games
      {"air chair", ok, -1, 7},    {"water tower", ok, -1, 7},
      {"tax return", no, ok, 1},   {"air taxis", no, ok, 7},  // list words match only as stored
      {"blue sky", no, no, 7},
  };
  for (const Case& c : cases) {
    drawn(c.pair);
    MarkCell a = ws(0), b = we(0), x = ws(1), y = we(1);
    ShortCell number(7);
    int r1 = compoundNounRuleSet(p, x, y, a, b, number);
    EXPECT_EQ(r1, c.set1) << c.pair;
    if (r1 != ok) {
      EXPECT_EQ(modifierNounRuleSet(p, a, b, x, y, number), c.set0) << c.pair;
    }
    EXPECT_EQ(number.value, c.number) << c.pair;
    EXPECT_TRUE(stackAtBase(p)) << c.pair;
  }
}

TEST_F(AmbiguousWordsTest, TheFirstPassOnlyMarksTheWord) {
  drawn("the{subcat=def} very man{category=noun}");
  p.analysisPass.value = 0;
  MarkCell a = ws(1), b = we(1);
  ASSERT_EQ(ambiguousWordRuleSet(p, a, b), ok);
  EXPECT_EQ(field(1, chart::kWordCategory), "disambigDict");
  drawn("street");
  a = ws(0), b = we(0);
  EXPECT_EQ(ambiguousWordRuleSet(p, a, b), no);
}

TEST_F(AmbiguousWordsTest, ClassesByTheNeighbours) {
  struct Case {
    const char* sentence;
    int word;
    int pass;
    int result;
    const char* category;
    const char* subcat;
    const char* number;
  } cases[] = {
      {"the{subcat=def} very man{category=noun}", 1, 1, ok, "adj", "very", "nonapp"},
      {"very good{category=adj}", 0, 1, ok, "adv", "very", "nonapp"},
      {"the{subcat=def} very thing{category=undef}", 1, 1, ok, "disambigDict", "non", "nonapp"},  // left
      {"the{subcat=def} very thing{category=undef}", 1, 2, ok, "adv", "very", "nonapp"},
      {"long ago{category=postpos}", 0, 1, ok, "adv", "non", "nonapp"},
      {"so long", 1, 1, ok, "adj", "non", "nonapp"},
      {"even more{category=adj}", 0, 1, ok, "adv", "non", "nonapp"},
      {"an{category=det,subcat=indef} even number{category=noun,number=sg}", 1, 1, ok, "adj", "non", "nonapp"},
      {"three{category=noun,subcat=num} point five{subcat=num}", 1, 1, ok, "noun", "non", "nonapp"},
      {"the{subcat=def} point", 1, 1, ok, "undef", "non", "nonapp"},
      {"somebody{category=pro2} else", 1, 1, ok, "adj", "non", "nonapp"},
      {"or else", 1, 1, ok, "adv", "non", "nonapp"},
      {"my{subcat=poss} own", 1, 1, ok, "noun_adj", "non", "nonapp"},
      {"own", 0, 1, ok, "verb", "non", "nonapp"},
      {"well-known", 0, 2, ok, "adv", "non", "nonapp"},
      {"well", 0, 1, ok, "adv", "non", "nonapp"},
      {"well", 0, 2, no, "disambigDict", "non", "nonapp"},  // keeps the class it has
      {"either way{category=noun}", 0, 1, ok, "adj", "non", "nonapp"},
      {"good{category=adj} enough", 1, 1, ok, "adv", "non", "nonapp"},
      // A verb after either: a noun when the words after it run to the phrase's end, not to a coordinator.
      {"either is{category=aux} fine{category=adj}", 0, 1, ok, "noun", "non", "sg"},
      {"either go{category=verb} or{category=conj,subcat=coord} stay", 0, 1, ok, "adv", "non", "nonapp"},
      // After the, just is an adjective only when a noun follows the adjective after the coordinator.
      {"the{category=det,subcat=def} just and{category=conj,subcat=coord} fair{category=adj} judge{category=noun}", 1,
       1, ok, "adj", "non", "nonapp"},
      {"the{category=det,subcat=def} just and{category=conj,subcat=coord} fair{category=adj} judge{category=verb}", 1,
       1, ok, "noun", "non", "sg"},
      {"enough money{category=noun}", 0, 1, ok, "adj", "non", "nonapp"},
  };
  for (const Case& c : cases) {
    drawn(c.sentence);
    Word(p, ws(c.word), we(c.word)).set<"category", "disambigDict">();
    p.analysisPass.value = static_cast<std::int16_t>(c.pass);
    MarkCell a = ws(c.word), b = we(c.word);
    EXPECT_EQ(ambiguousWordRuleSet(p, a, b), c.result) << c.sentence;
    EXPECT_EQ(field(c.word, chart::kWordCategory), c.category) << c.sentence;
    EXPECT_EQ(field(c.word, chart::kWordSubcat), c.subcat) << c.sentence;
    EXPECT_EQ(field(c.word, chart::kWordNumber), c.number) << c.sentence;
    EXPECT_TRUE(stackAtBase(p)) << c.sentence;
    EXPECT_FALSE(ruleHasError(p)) << c.sentence;
  }
}

TEST_F(AmbiguousWordsTest, NeighboursTheRulesDecideToo) {
  p.analysisPass.value = 1;
  drawn("long ago{category=postpos}");
  MarkCell a = ws(0), b = we(0);
  ASSERT_EQ(ambiguousWordRuleSet(p, a, b), ok);
  EXPECT_EQ(stress(1), 3);  // ago

  drawn("just cause");  // at the start of the text
  a = ws(0), b = we(0);
  ASSERT_EQ(ambiguousWordRuleSet(p, a, b), ok);
  EXPECT_EQ(field(0, chart::kWordCategory), "adj");
  EXPECT_EQ(field(1, chart::kWordCategory), "noun");
  EXPECT_EQ(field(1, chart::kWordNumber), "sg");

  drawn("would{category=aux,subcat=modal} just cause");
  a = ws(1), b = we(1);
  ASSERT_EQ(ambiguousWordRuleSet(p, a, b), ok);
  EXPECT_EQ(field(1, chart::kWordCategory), "adv");
  EXPECT_EQ(stress(1), -1);
  EXPECT_EQ(field(2, chart::kWordCategory), "verb");
}

// The word-class context tests read the word through wordStartMark and wordEndMark, which the set
// puts on its word.
TEST_F(AmbiguousWordsTest, ContextTestsSeeTheWordsMarks) {
  p.analysisPass.value = 1;
  drawn("co-worker");
  SyncNode *seenStart = nullptr, *seenEnd = nullptr;
  ScopedDouble verbContext(wordclass::testVerbContext, [&](RuleProgram& q) {
    seenStart = markNode(q, q.wordStartMark);
    seenEnd = markNode(q, q.wordEndMark);
    return kProcSuccess;
  });
  MarkCell a = ws(0), b = we(0);
  ASSERT_EQ(ambiguousWordRuleSet(p, a, b), ok);
  EXPECT_EQ(seenStart, chart().wordStart(0));
  EXPECT_EQ(seenEnd, chart().wordEnd(0));
  EXPECT_EQ(field(0, chart::kWordCategory), "adj");
}

}  // namespace
}  // namespace miravel::tts::test
