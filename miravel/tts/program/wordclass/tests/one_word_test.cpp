// The word "one": numeral, pronoun, adjective or possessive, its stress, and the number-word tests.
#include "miravel/tts/program/wordclass/one_word.h"
#include "class_case_fixture.h"
#include "miravel/tts/program/wordclass/verb_forms.h"

namespace miravel::tts::test {
namespace {

// Sends every case through classifyVerbForms, so the handling of "one" is checked by way of the
// general classifier and not by a call of its own.
class OneWordTest : public ClassCaseFixture {
 protected:
  void expectCases(std::initializer_list<ClassCase> cases) { expectClassCases(classifyVerbForms, cases); }
};

// Offsets count letters and the end is exclusive: in "one's", 3 to 5 covers the apostrophe and the
// "s", leaving "one" as the stem.
const Splits kOnes = {{3, 5, "suf", "clitic"}};

// Near-identical texts show which neighbour decides. "no one" ends with 0 but "no one came" with
// -1, and "the only one" differs from "the only one here" in the same way. The clitic split alone
// does not fix the class either: after "no" it gives pro2, after "same" a possessive determiner.
TEST_F(OneWordTest, NoOneAndQualifiedOnes) {
  expectCases({
      {"no one", 1, 1, "category=undef"},  // nothing in the first pass
      {"no one", 1, 2, "category=pro2 subcat=quantif", 0},
      {"no one came", 1, 2, "category=pro2 subcat=quantif", -1},
      {"no one's car", 1, 2, "category=pro2 subcat=be_poss_nom", -1, kOnes},
      {"no one man", 1, 2, "category=adj", 3},
      {"number one", 1, 2, "subcat=num", 3},
      {"the{subcat=def} only{subcat=only} one", 2, 2, "subcat=num", 0},
      {"the{subcat=def} only{subcat=only} one here", 2, 2, "subcat=num", -1},
      {"the{subcat=def} very one", 2, 2, "subcat=num", 3},
      {"the{subcat=def} same one's car", 2, 2, "category=det subcat=poss", 3, kOnes},
  });
}

// The word before "one" is not enough: after "another", a following "third" gives num with 3,
// while "came" gives non with 0. In "one by one" the index 2 picks the second "one".
TEST_F(OneWordTest, NumeralsAndPronouns) {
  expectCases({
      {"only{subcat=only} one", 1, 2, "subcat=num", 3},
      {"another one third", 1, 2, "subcat=num", 3},  // a numeral before a fraction
      {"another one came", 1, 2, "subcat=non", 0},   // otherwise a pronoun
      {"one{subcat=one} by one", 2, 2, "subcat=num", 3},
      {"One, two, three", 0, 2, "category=noun subcat=num"},
      {"ones and twos", 0, 2, "category=noun subcat=num", 3},
      {"big ones here", 1, 2, "category=noun subcat=num", 0},
      {"one{} of{subcat=of} them{category=pro,subcat=obj,number=pl}", 0, 2, "subcat=num", 3},
      {"one or more", 0, 2, "subcat=num", 3},
      {"one inch", 0, 2, "subcat=num", 3},
      {"one can", 0, 2, "subcat=non", 0},  // "can" is no container here
      {"one in ten{subcat=num}", 0, 2, "subcat=num", 3},
      {"one plus two{subcat=num}", 0, 2, "subcat=num", 3},
      {"it was one", 2, 2, "subcat=non", 0},
  });
}

// The two tests overlap without either containing the other's rule: "seven" passes both, "third"
// and "half" only the fraction test, and "second" neither.
TEST_F(OneWordTest, NumberWordsAndFractions) {
  struct Case {
    const char* text;
    int input, fraction;
  } cases[] = {
      {"seven{subcat=num}", kProcSuccess, kProcSuccess},
      {"minus", kProcSuccess, kProcSuccess},
      {"zee", kProcSuccess, kProcSuccess},
      {"third", kProcFailure, kProcSuccess},
      {"second", kProcFailure, kProcFailure},
      {"half", kProcFailure, kProcSuccess},
      {"dog", kProcFailure, kProcFailure},
  };
  for (const Case& c : cases) {
    draw(c.text);
    // Taken after draw, because the marks must refer to the words of the chart just drawn.
    MarkCell a = startOf(0), b = endOf(0);
    EXPECT_EQ(testWordInput(p, a, b), c.input) << c.text;
    EXPECT_EQ(testFractionWord(p, a, b), c.fraction) << c.text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
