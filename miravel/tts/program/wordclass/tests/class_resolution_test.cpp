// The resolution of unclassified and ambiguous words in the two context passes: the class each word has
// after pass 1 and after pass 2.
#include <string>
#include <vector>

#include "miravel/tts/program/services/exceptions.h"
#include "miravel/tts/program/wordclass/class_resolution.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

// Resolves one word of a small annotated text in pass 1 and again in pass 2, and compares its
// category, subcategory and number after each. expectCases draws a row once and does not redraw
// between the passes, so pass 2 works on what pass 1 wrote, and a row describes a sequence rather
// than two separate runs. The features in braces give the word its open class and its neighbours
// the classes that decide it. The last test puts a double in place of the ambiguous word set and
// records which words reach it.
struct Case {
  const char* text;
  int word;
  int sMorph;         // the word ends in an s morph of this many letters (0: none)
  const char* pass1;  // category subcat number after pass 1
  const char* pass2;  // and after pass 2
};

class ClassResolutionTest : public WordClassFixture {
 protected:
  // Success is expected in both passes even where the class stays open: "barks" behind a comma is
  // still undef after pass 2. The s morph is set before pass 1 because it can decide both class
  // and number. The marks are made anew for each pass, so a pass that moved its own could not
  // shift the word for the next.
  void expectCases(std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      draw(c.text, c.word);
      endInSMorph(c.word, c.sMorph);
      for (int n : {1, 2}) {
        pass(n);
        MarkCell a = startOf(c.word), b = endOf(c.word);
        EXPECT_EQ(resolveAmbiguousWordClass(p, a, b), kProcSuccess) << c.text;
        EXPECT_EQ(classOf(c.word), n == 1 ? c.pass1 : c.pass2) << c.text << " after pass " << n;
        EXPECT_TRUE(stackAtBase(p)) << c.text;
      }
    }
  }
};

// A determiner, "very" or a subject pronoun before the word settles it in pass 1. The two "barks"
// rows without a comma differ just in the s morph: with one the verb is sg, without it the number
// is ambig. In the first "blah" row the word stays undef, yet the pl it was drawn with survives
// pass 1 and is nonapp after pass 2.
TEST_F(ClassResolutionTest, UnclassifiedWords) {
  expectCases({
      {"the{category=det} dog| barked", 1, 0, "noun non sg", "noun non sg"},
      // Left open in pass 1: a noun after a verb, or the sentence's only verb, in pass 2.
      {"they ate{category=verb} bread", 2, 0, "undef non nonapp", "noun non sg"},
      {"the{category=det} dog{category=noun} barks", 2, 0, "undef non nonapp", "verb non ambig"},
      {"the{category=det} dog{category=noun} barks", 2, 1, "undef non nonapp", "verb non sg"},
      {"the{category=det} dog{category=noun}, | barks", 2, 0, "undef non nonapp", "undef non nonapp"},
      {"blah{number=pl} blah", 0, 0, "undef non pl", "undef non nonapp"},
      {"very{subcat=very} blah", 1, 0, "adj non nonapp", "adj non nonapp"},
      {"they{subcat=subj} blah", 1, 0, "verb non nonapp", "verb non nonapp"},
      {"the{category=det} blah", 1, 0, "noun non sg", "noun non sg"},
  });
}

// The subcategory outlives the decision: num and proper are still there once noun or adj is
// chosen. "two" before "big dogs" is an adjective at once, while "two" at the end waits for pass 2
// to become a noun and keeps its pl. "black" between "the" and "hat" stays noun_adj even after
// pass 2, so an open class is a valid final answer here.
TEST_F(ClassResolutionTest, NumberWordsBetweenNounAndAdjective) {
  expectCases({
      {"two{category=noun_adj,subcat=num,number=pl} big{category=adj} dogs{category=noun}", 0, 0, "adj num pl",
       "adj num pl"},
      {"tens{category=noun_adj,subcat=num}", 0, 0, "noun num nonapp", "noun num nonapp"},
      {"we saw two{category=noun_adj,subcat=num,number=pl}", 2, 0, "noun_adj num pl", "noun num pl"},
      {"the{category=det} black{category=noun_adj}", 1, 0, "noun non sg", "noun non sg"},
      {"the{category=det} black{category=noun_adj} hat{category=noun}", 1, 0, "noun_adj non nonapp",
       "noun_adj non nonapp"},
      {"very{subcat=very} black{category=noun_adj} hat{category=noun}", 1, 0, "adj non nonapp", "adj non nonapp"},
      {"we saw Black{category=noun_adj,subcat=proper}", 2, 0, "noun_adj proper nonapp", "noun proper nonapp"},
  });
}

// In "the cuts" the noun reading drops the subcategory ed and takes its pl from the s morph; "the
// cut", without one, becomes sg. "green cut" has an open word before it, so pass 1 leaves it and
// pass 2 makes it a noun.
TEST_F(ClassResolutionTest, NounOrVerbByTheNounBefore) {
  expectCases({
      // After a plural noun and before a determiner: a verb without an s morph; after a singular noun,
      // only with one.
      {"dogs{category=noun,number=pl} chase{category=noun_verb} the{category=det} cat", 1, 0, "verb non ambig",
       "verb non ambig"},
      {"dogs{category=noun,number=pl} chases{category=noun_verb} the{category=det} cat", 1, 2, "noun_verb non nonapp",
       "noun_verb non nonapp"},
      {"a dog{category=noun,number=sg} chases{category=noun_verb} the{category=det} cat", 2, 2, "verb non sg",
       "verb non sg"},
      {"a dog{category=noun,number=sg} chase{category=noun_verb} the{category=det} cat", 2, 0, "noun_verb non nonapp",
       "noun_verb non nonapp"},
      {"the{category=det} cuts{category=noun_verb,subcat=ed}", 1, 1, "noun non pl", "noun non pl"},
      {"the cut{category=noun_verb} is{category=aux}", 1, 0, "noun non sg", "noun non sg"},
      {"green{category=noun_adj} cut{category=noun_verb}", 1, 0, "noun_verb non nonapp", "noun non sg"},
  });
}

// The word after counts as well as the word before: "clean" is a verb before a determiner or an
// adverb and an adjective before a preposition. "cleaned by" becomes an adjective but keeps ed.
TEST_F(ClassResolutionTest, VerbOrAdjective) {
  expectCases({
      // After "to" a verb takes no number; elsewhere its number is open.
      {"to{category=prep,subcat=inf} clean{category=verb_adj} the{category=det} house", 1, 0, "verb non nonapp",
       "verb non nonapp"},
      {"they clean{category=verb_adj} the{category=det} house", 1, 0, "verb non ambig", "verb non ambig"},
      {"a{category=det} clean{category=verb_adj}", 1, 0, "adj non nonapp", "adj non nonapp"},
      {"the dog{category=noun} cleaned{category=verb_adj,subcat=ed} by{category=prep} him", 2, 0, "adj ed nonapp",
       "adj ed nonapp"},
      {"clean{category=verb_adj} in{category=prep} there", 0, 0, "adj non nonapp", "adj non nonapp"},
      {"we clean{category=verb_adj} quickly{category=adv}", 1, 0, "verb non ambig", "verb non ambig"},
      {"green{category=noun_adj} clean{category=verb_adj}", 1, 0, "verb_adj non nonapp", "adj non nonapp"},
  });
}

// These rows are settled in pass 1 and pass 2 must not change them. In "my very upstairs" the
// adverb between does not hide the possessive, so the word is still an adjective.
TEST_F(ClassResolutionTest, AdjectiveOrAdverb) {
  expectCases({
      // At the start of a sentence, with no word before: an adverb unless a context says otherwise.
      {"upstairs{category=adj_adv} we go", 0, 0, "adv non nonapp", "adv non nonapp"},
      {"the{category=det} upstairs{category=adj_adv}", 1, 0, "adj non nonapp", "adj non nonapp"},
      {"my{subcat=poss} very{category=adv} upstairs{category=adj_adv}", 2, 0, "adj non nonapp", "adj non nonapp"},
      {"is{subcat=be} upstairs{category=adj_adv}", 1, 0, "adj non nonapp", "adj non nonapp"},
      {"we went upstairs{category=adj_adv}", 2, 0, "adv non nonapp", "adv non nonapp"},
  });
}

TEST_F(ClassResolutionTest, TheAmbiguousWordSetDecidesItsWordsAndOtherClassesStay) {
  std::vector<std::string> asked;
  // The double takes whatever word it is given and makes it an adverb, so a word sent to it by
  // mistake would show up both in its class and in the list.
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> set3(exceptions::ambiguousWordRuleSet,
                                                             [&](RuleProgram& p, MarkCell& a, MarkCell& b) {
                                                               asked.push_back(lettersOf(p, a, b));
                                                               Word(p, a, b).set<"category", "adv">();
                                                               return kProcSuccess;
                                                             });
  expectCases({
      {"very{category=disambigDict} good", 0, 0, "adv non nonapp", "adv non nonapp"},
      {"the{category=det} dog{category=verb}", 1, 0, "verb non nonapp", "verb non nonapp"},
      {"the{category=det} dog{category=noun,number=pl}", 1, 0, "noun non pl", "noun non pl"},
  });
  // One entry for three rows of two passes: "very" is asked about in pass 1, is adv from then on
  // and is not asked about again in pass 2, and the verb and the noun never reach the set.
  EXPECT_EQ(asked, std::vector<std::string>{"very"});
}

}  // namespace
}  // namespace miravel::tts::test
