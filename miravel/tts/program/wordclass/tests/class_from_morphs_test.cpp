// The first class of a word from its morphs: the inflection it reads, capitals, quotation marks, letter
// names, titles, clitics and possessives, and the order in which the lists and endings are tried.
#include <vector>

#include "miravel/tts/program/exceptions/services.h"
#include "miravel/tts/program/wordclass/class_from_morphs.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

struct Case {
  const char* text;
  int word;
  Splits splits;
  int clitic;             // letters of a split-off clitic at the word's end
  const char* wordClass;  // category subcat number
};

class ClassFromMorphsTest : public WordClassFixture {
 protected:
  void classify(const Case& c) {
    draw(c.text, c.word, c.splits);
    const int length = static_cast<int>(lettersOf(p, startOf(c.word), endOf(c.word)).size());
    MarkCell ws = startOf(c.word), ms = startOf(c.word), me = at(c.word, length - c.clitic), we = endOf(c.word);
    KeptSegmentation segmentation;
    EXPECT_EQ(classifyWordByMorphs(p, ws, ms, me, we), kProcSuccess) << c.text;
    EXPECT_EQ(segmentation.calls, 1) << c.text;
    EXPECT_TRUE(stackAtBase(p)) << c.text;
  }
  void expectCases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      classify(c);
      EXPECT_EQ(classOf(c.word), c.wordClass) << c.text;
    }
  }
};

TEST_F(ClassFromMorphsTest, InflectionCapitalsAndQuotes) {
  expectCases({
      {"cleaning", 0, {{5, 8, "suf", "ing"}}, 0, "undef ing nonapp"},
      {"a Cleaning man", 1, {{5, 8, "suf", "ing"}}, 0, "adj proper nonapp"},
      {"Cleaning", 0, {{5, 8, "suf", "ing"}}, 0, "undef ing nonapp"},  // the chunk's first word
      {"eaten", 0, {}, 0, "verb_adj ed nonapp"},                       // an irregular participle
      {"a Trapp", 1, {}, 0, "noun proper sg"},
      // Quoted: left as it is, the subcategory of earlier phases included.
      {"say \"clean{subcat=ing}\" now", 1, {}, 0, "undef ing nonapp"},
      {"say \"eaten\" now", 1, {}, 0, "undef non nonapp"},
      // Letter names.
      {"As{subcat=letname}", 0, {{1, 2, "suf", "s"}}, 0, "noun proper pl"},
      {"B{subcat=letname}", 0, {}, 0, "noun_adj proper sg"},
      {"xyzzy", 0, {}, 0, "undef non nonapp"},  // no rule takes it
  });
}

TEST_F(ClassFromMorphsTest, TitlesListsAndTheIngsPlural) {
  expectCases({
      {"we saw King{subcat=proper} Arthur", 3, {}, 0, "noun proper sg"},
      {"we saw king Arthur", 3, {}, 0, "noun proper sg"},  // a proper noun all the same
      {"we saw King{subcat=proper} arthur", 3, {}, 0, "undef non nonapp"},
      {"paintings", 0, {{5, 8, "suf", "ing"}, {8, 9, "suf", "s"}}, 0, "noun ing pl"},
      {"upstairs", 0, {}, 0, "adj_adv non nonapp"},
      {"always", 0, {}, 0, "adv non nonapp"},
      // The lists and endings in their order.
      {"cleans", 0, {{5, 6, "suf", "s"}}, 0, "verb non sg"},
      {"two dogs", 0, {}, 0, "noun_adj num pl"},
      {"dogs", 0, {{3, 4, "suf", "s"}}, 0, "noun_verb non nonapp"},
      {"Chinese food", 0, {}, 0, "noun_adj non nonapp"},
      {"unkind", 0, {{0, 2, "pre", "undef"}}, 0, "adj non nonapp"},
  });
}

TEST_F(ClassFromMorphsTest, CliticsAndPossessives) {
  const Splits dogs = {{3, 4, "suf", "s"}, {4, 5, "suf", "clitic"}};
  const Splits johns = {{4, 6, "suf", "clitic"}};
  expectCases({
      {"the dogs'| bowls", 1, dogs, 1, "noun nomposs nonapp"},
      {"in{category=prep} the{subcat=def} dogs' house", 2, dogs, 1, "noun poss_nom nonapp"},
      {"in the{subcat=def} dogs' house", 2, dogs, 1, "noun poss nonapp"},
      {"to{category=prep} dogs' homes", 1, dogs, 1, "noun poss_nom nonapp"},
      {"my dogs' house", 1, dogs, 1, "noun poss nonapp"},
      {"dogs' house", 0, dogs, 1, "noun poss nonapp"},
      {"John's dog", 0, johns, 2, "noun be_poss_nom nonapp"},
      {"let's go", 0, {{3, 5, "suf", "clitic"}}, 2, "verb non nonapp"},
      // A clitic that is no possessive: a noun all the same.
      {"dog'll bark", 0, {{3, 6, "suf", "clitic"}}, 3, "noun non nonapp"},
  });
  classify({"let's go", 0, {{3, 5, "suf", "clitic"}}, 2, ""});
  EXPECT_EQ(valueOf(0, "contrac"), "auxil");
}

TEST_F(ClassFromMorphsTest, AnApostropheSWithoutANextWordIsNominal) {
  // The next-word marks are cleared when no word follows, rather than left on an earlier word.
  draw("he saw John's", 2);
  splitMorph(2, 4, 6, "suf", "clitic");
  setMarkNode(p, p.nextWordStartMark, chart->wordStart(0));
  setMarkNode(p, p.nextWordEndMark, chart->wordEnd(0));
  MarkCell ws = startOf(2), ms = startOf(2), me = at(2, 4), we = endOf(2);
  KeptSegmentation segmentation;
  ASSERT_EQ(classifyWordByMorphs(p, ws, ms, me, we), kProcSuccess);
  EXPECT_EQ(classOf(2), "noun nomposs nonapp");
  EXPECT_EQ(markNode(p, p.nextWordEndMark), nullptr);
}

TEST_F(ClassFromMorphsTest, TheAmbiguousWordSetTakesItsWordsBeforeTheLists) {
  std::vector<std::string> asked;
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> set3(exceptions::ambiguousWordRuleSet,
                                                             [&](RuleProgram& p, MarkCell& a, MarkCell& b) {
                                                               asked.push_back(lettersOf(p, a, b));
                                                               if (asked.back() != "enough") return kProcFailure;
                                                               Word(p, a, b).set<"category", "disambigDict">();
                                                               return kProcSuccess;
                                                             });
  expectCases({
      {"enough", 0, {}, 0, "disambigDict non nonapp"},
      {"upstairs", 0, {}, 0, "adj_adv non nonapp"},
      {"say \"clean\" now", 1, {}, 0, "undef non nonapp"},  // quoted: the set is not asked
  });
  EXPECT_EQ(asked, (std::vector<std::string>{"enough", "upstairs"}));
}

TEST_F(ClassFromMorphsTest, PastForms) {
  struct PastCase {
    const char* word;
    Splits splits;
    int answer;
  } cases[] = {
      {"walked", {{4, 6, "suf", "ed"}}, kProcSuccess},
      {"eaten", {}, kProcSuccess},
      {"walk", {}, kProcFailure},
      {"walking", {{4, 7, "suf", "ing"}}, kProcFailure},
  };
  for (const PastCase& c : cases) {
    draw(c.word, 0, c.splits);
    KeptSegmentation segmentation;
    wordclass::segmentMorphs(p);
    EXPECT_EQ(testEdForm(p), c.answer) << c.word;
  }
}

}  // namespace
}  // namespace miravel::tts::test
