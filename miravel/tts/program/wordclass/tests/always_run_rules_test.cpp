// Pronoun case and function-word stress, for one word at a time with its neighbours marked.
#include "miravel/tts/program/wordclass/always_run_rules.h"

#include "phrase_fixture.h"

namespace miravel::tts::test {
namespace {

// Checks the two rules that the driver runs on each word it visits, before it picks a list: one
// settles the subcat of a pronoun, the other adjusts the level of a function word. The driver
// ignores both answers, so what counts for the later rules is the field or level left on the word.
// The tests therefore compare the answer and the resulting value separately. Each case builds a
// sentence, marks one word with its neighbours and calls the rule directly.
class AlwaysRunRulesTest : public PhraseFixture {};

TEST_F(AlwaysRunRulesTest, PronounCase) {
  struct Case {
    const char* text;
    const char* type;  // of the phrase
    // Zero-based over the whole sentence: in "why are you here" the 2 picks "you".
    int word;
    int answer;
    // The value expected after the call. In the failing cases it is still subj_obj, but success
    // does not prove a change: the last case, "dog", answers success and keeps "non".
    const char* subcat;
  } cases[] = {
      {"why are{subcat=be} you{category=pro,subcat=subj_obj} here", ".", 2, kProcSuccess, "subj"},
      {"I saw you{category=pro,subcat=subj_obj}", ".", 2, kProcSuccess, "obj"},
      {"I saw you{category=pro,subcat=subj_obj} | and left", ".", 2, kProcSuccess, "obj"},
      // In the middle of a phrase with no subject context: kept.
      {"give you{category=pro,subcat=subj_obj} the book", ".", 1, kProcFailure, "subj_obj"},
      // At the end of a yes/no question, not after a phrase-initial auxiliary: kept.
      {"did he see you{category=pro,subcat=subj_obj}", "?", 3, kProcFailure, "subj_obj"},
      {"can{category=aux} you{category=pro,subcat=subj_obj} swim", "?", 1, kProcSuccess, "subj"},
      {"and{category=conj} can{category=aux} you{category=pro,subcat=subj_obj} swim", "?", 2, kProcSuccess, "subj"},
      {"can{category=aux,contrac=auxil} you{category=pro,subcat=subj_obj} swim", "?", 1, kProcFailure, "subj_obj"},
      {"can{category=aux} you{category=pro,subcat=subj_obj} swim", ".", 1, kProcFailure, "subj_obj"},
      {"better than{subcat=than} you{category=pro,subcat=subj_obj} can{category=verb}", ".", 2, kProcSuccess, "subj"},
      {"saw{category=verb} you{category=pro,subcat=subj_obj} go{category=verb}", ".", 1, kProcSuccess, "subj"},
      {"saw{category=verb} you{category=pro,subcat=subj_obj} there", ".", 1, kProcFailure, "subj_obj"},
      {"the dog{subcat=non}", ".", 1, kProcSuccess, "non"},
  };
  for (const Case& c : cases) {
    // The sentence has to come first, since the phrase type, the marks and the phrase start all
    // refer to it.
    words(c.text);
    setPhraseType(0, c.type);
    onWord(c.word);
    MarkCell s = chart->mark(chart->phraseStart(0));
    EXPECT_EQ(resolvePronounCase(p, s), c.answer) << c.text;
    EXPECT_EQ(valueOf(c.word, "subcat"), c.subcat) << c.text;
  }
}

TEST_F(AlwaysRunRulesTest, APronounWhereThePhraseIsAnchoredIsTheSubject) {
  words("so you{category=pro,subcat=subj_obj} know");
  // The anchor stands exactly at the start of the visited word, "you", and the expected result is
  // subj although no phrase type is set.
  setMarkNode(p, p.unitAnchorMark, chart->wordStart(1));
  onWord(1);
  MarkCell s = startOf(0);
  EXPECT_EQ(resolvePronounCase(p, s), kProcSuccess);
  EXPECT_EQ(valueOf(1, "subcat"), "subj");
}

// The rule reaches beyond pronouns: a noun_adj word between "a" and "car" has its category, not
// its subcat, rewritten.
TEST_F(AlwaysRunRulesTest, AnAdjectiveOrNounBecomesAnAdjective) {
  words("a red{category=noun_adj} car");
  onWord(1);
  MarkCell s = startOf(0);
  EXPECT_EQ(resolvePronounCase(p, s), kProcSuccess);
  EXPECT_EQ(valueOf(1, "category"), "adj");
}

TEST_F(AlwaysRunRulesTest, FunctionWordStress) {
  // Each row gives the sentence, the visited word, the answer and the level afterwards. Near-equal
  // rows show what decides: "none" rises to 3 after "has" but stays at 0 after "there is", and
  // "why" rises before "and" but not before "it".
  const LevelCase cases[] = {
      {"don't go", 0, kProcSuccess, 3},
      {"and{category=conj} don't go", 1, kProcSuccess, 3},
      {"so{subcat=so} nor do I", 1, kProcSuccess, 3},
      {"I don't go", 1, kProcFailure, 0},
      {"one{stress_level=0} very{category=adv} old{category=adj} house{category=noun}", 0, kProcSuccess, 3},
      {"one{stress_level=0} of them", 0, kProcFailure, 0},
      {"tea | or coffee", 1, kProcSuccess, -1},
      {"he has none", 2, kProcSuccess, 3},
      {"there is{subcat=be} none", 2, kProcSuccess, 0},  // no rule changes it; nothing to do
      {"I know why", 2, kProcSuccess, 3},
      {"I know why{stress_level=3}", 2, kProcFailure, 3},  // a stressed word is not touched
      {"I know why{annot=str}", 2, kProcSuccess, 0},       // the setter keeps an annotated word's level
      {"I know why{stress_level=0} it{category=pro} rained", 2, kProcFailure, 0},
      {"I know why{stress_level=0} and{category=conj} how", 2, kProcSuccess, 3},
      {"yes I will{category=noun}", 2, kProcSuccess, -1},
      {"yes I will{category=aux}", 2, kProcSuccess, 0},
      {"I will{category=aux} go", 1, kProcFailure, 0},
      {"this and{category=conj} and{category=conj} that", 1, kProcSuccess, 0},  // "and and": unchanged
      {"this and{category=conj}", 1, kProcSuccess, -1},
      {"bigger than", 1, kProcSuccess, -1},
      {"a dog", 1, kProcSuccess, 0},
  };
  for (const LevelCase& c : cases) {
    words(c.text);
    onWord(c.word);
    // Both marks bound the first phrase, also for "tea | or coffee", where the visited "or" stands
    // after the phrase break.
    MarkCell s = chart->mark(chart->phraseStart(0)), e = chart->mark(chart->phraseEnd(0));
    EXPECT_EQ(adjustFunctionWordStress(p, s, e), c.answer) << c.text;
    // The level is checked apart from the answer because success can leave it alone: "a dog"
    // answers success with "dog" still at 0.
    EXPECT_EQ(level(c.word), c.level) << c.text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
