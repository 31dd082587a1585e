// Verb forms and auxiliaries: each word's reading from its neighbours, in the first and the last pass.
#include "miravel/tts/program/wordclass/verb_forms.h"
#include "class_case_fixture.h"
#include "miravel/tts/program/keys.h"

namespace miravel::tts::test {
namespace {

// Draws short sentences, with word features in braces, and checks the class that classifyVerbForms
// gives one word from its neighbours. A case row holds the sentence, the word counted from 0, the
// pass, the features to find afterwards and, in some rows, a last number that goes with the
// reading. Tests that need phones or a phrase type set up the chart themselves, choose the pass
// and then call the rule with the word's two marks. A word that its neighbours do not settle can
// stay undef in pass 1 and get its class in pass 2.
class VerbFormsTest : public ClassCaseFixture {
 protected:
  // Fixes the rule under test, so that a row needs to give only its sentence and what to expect.
  void expectCases(std::initializer_list<ClassCase> cases) { expectClassCases(classifyVerbForms, cases); }
};

// The word before often decides: "can" is a modal after "I" but a noun after "a tin". The bar in
// "does| ran" ends the phrase, so "ran" belongs to the next one and "does" stands last in its own.
TEST_F(VerbFormsTest, AuxiliariesAndTheirNounReadings) {
  expectCases({
      {"Pan{subcat=proper} Am", 1, 1, "category=noun", 3},
      {"pan{subcat=proper} am", 1, 1, "category=aux subcat=be number=sg", -2},  // no capital
      {"I am", 1, 1, "category=aux subcat=be number=sg", -2},
      {"the{category=det} being", 1, 1, "category=noun", 3},
      {"human being", 1, 1, "category=noun", 3},
      {"is being", 1, 1, "category=aux subcat=be", 0},
      {"a tin can", 2, 1, "category=noun", 3},
      {"an oil can", 2, 1, "category=noun", 3},
      {"I can go", 1, 1, "category=aux subcat=modal number=ambig", -2},
      {"the{category=det} does| ran", 1, 1, "category=noun number=pl", 3},
      {"How much does it cost", 2, 1, "category=aux subcat=does number=sg"},
      {"the{subcat=def} more does", 2, 1, "category=aux subcat=does"},
      {"This{category=dem,number=sg} does", 1, 1, "category=aux subcat=does"},
      {"I get it", 1, 1, "category=verb number=ambig", 0},
      {"I can't{category=aux,subcat=modal,contrac=negat} get away{category=adv}", 2, 1, "category=verb", 3},
      {"a{subcat=indef} must", 1, 1, "category=noun number=sg", 3},
      {"you must go", 1, 1, "category=aux subcat=modal number=ambig"},
      {"he might go", 1, 1, "category=aux subcat=modal number=ambig", 0},
      {"I am still here", 2, 1, "category=adv subcat=tim", 3},
      {"wait till dawn", 1, 1, "category=prep"},
  });
}

// The noun reading changes more than the class. The word is drawn with the phones d, a, z, so
// reading back d, o, z shows that the rule replaced them.
TEST_F(VerbFormsTest, TheNounDoesTakesItsOwnPhones) {
  SentenceChart s(p, "the{category=det} does| ran");
  s.builder().add("phone", "c4 d p1 a p2 z c8");
  ASSERT_TRUE(s.build()) << s.error();
  pass(1);
  MarkCell a = s.mark(s.wordStart(1)), b = s.mark(s.wordEnd(1));
  EXPECT_EQ(classifyVerbForms(p, a, b), kProcSuccess);
  std::string phones;
  // Collects the phones that start inside word 1, stopping before its end node so that "ran" adds
  // none. A node may have no part in the phone stream, or its forward link may lead to another
  // sync; both are passed over, because asToken is meant for a token.
  for (SyncNode* n = s.wordStart(1); n && n != s.wordEnd(1); n = n->chainNext)
    if (n->takesPart(kStreamPhone) && n->fwd[kStreamPhone] && !n->fwd[kStreamPhone]->isSync)
      phones +=
          std::string(keys::kPhoneNames[fieldGet(p.stream(kStreamPhone), 0, asToken(n->fwd[kStreamPhone])->record)]) +
          " ";
  EXPECT_EQ(phones, "d o z ");
  // The same call must also mark the word as plural, not just give it new phones.
  EXPECT_EQ(fieldGet(p.stream(kStreamWord), names::field<"word", "number">, s.word(1)->record),
            (names::value<"word", "number", "pl">));
}

// Some words wait for pass 2: "like" in "it is like snow" is undef in pass 1 and a preposition in
// pass 2. Others are settled at once: "may" after "in" and before a number is the proper noun, and
// "mine" after "to" and before a determiner is a verb.
TEST_F(VerbFormsTest, LikeMayAndMine) {
  expectCases({
      {"child-like", 1, 1, "category=adj", 0},
      {"the{subcat=def} like", 1, 1, "category=noun number=sg", 3},
      {"would{subcat=modal} like", 1, 1, "category=verb number=ambig", 3},
      {"I like it", 1, 1, "category=verb", 3},
      {"to{subcat=inf} like cheese{category=noun}", 1, 1, "category=undef"},
      {"to{subcat=inf} like", 1, 1, "category=verb", 3},
      {"we{subcat=subj} like cheese", 1, 1, "category=verb", 3},
      {"it is like snow", 2, 1, "category=undef"},
      {"it is like snow", 2, 2, "category=prep subcat=lik"},
      // "May I go?": the first word of the chunk is no capitalised word; a question makes it a modal.
      {"May I{subcat=subj} go", 0, 1, "category=aux subcat=modal number=ambig"},
      {"in May 2004{subcat=num}", 1, 1, "category=noun subcat=proper number=sg", 3},
      {"May the{subcat=def} fifth", 0, 1, "category=noun subcat=proper number=sg", 3},
      {"May 5{subcat=num}", 0, 1, "category=noun subcat=proper"},
      {"May this{category=dem} year", 0, 1, "category=noun subcat=proper"},
      {"May daylight come", 0, 1, "category=noun subcat=proper"},
      {"May it", 0, 1, "category=undef"},
      {"May it", 0, 2, "category=noun subcat=proper"},
      {"you may go", 1, 1, "category=aux subcat=modal number=ambig"},
      {"Mine is red", 0, 1, "category=pro subcat=nomposs", 3},
      {"a{category=det} mine", 1, 1, "category=noun number=sg", 3},
      {"John's{category=det} mine", 1, 1, "category=undef"},
      {"a coal mine", 2, 1, "category=noun number=sg"},
      {"to{subcat=inf} mine the{category=det} hill", 1, 1, "category=verb number=ambig", 3},
      {"the mine shaft", 1, 1, "category=noun"},
      {"it is mine", 2, 1, "category=undef", 3},
      {"it is mine", 2, 2, "category=pro subcat=nomposs"},
  });
}

TEST_F(VerbFormsTest, MayInAQuestionPhraseIsAModal) {
  draw("May John", 0);
  // The drawn text has no question mark, so the type is written straight into the phrase's record.
  // It has to be there before the rule runs: "May it" in pass 2, without it, comes out as a proper
  // noun.
  fieldSet(p.stream(kStreamIntonPhr), names::field<"inton_phr", "type">, chart->phrase(0)->record,
           names::value<"inton_phr", "type", "?">);
  pass(2);
  MarkCell a = startOf(0), b = endOf(0);
  EXPECT_EQ(classifyVerbForms(p, a, b), kProcSuccess);
  EXPECT_EQ(valueOf(0, "subcat"), "modal");
}

// "That" is a demonstrative right after a preposition, but a complementizer between "know" and
// "the man". With an adjective next, as in "that old dogs", pass 1 leaves it undef. "Will" depends
// on its capital as well as its place: "and Will" is a proper noun, while "Will you" at the start
// of the phrase is a modal.
TEST_F(VerbFormsTest, ThatWhileAndWill) {
  expectCases({
      {"in{category=prep} that", 1, 1, "category=dem number=sg", 3},
      {"I{subcat=subj} like{category=verb} that much", 2, 1, "category=dem number=sg", 0},
      {"I know{category=verb} that{} the{category=det} man", 2, 1, "category=comp", -2},
      {"I know{category=verb} that there{category=there} is{category=aux}", 2, 1, "category=comp"},
      {"so that therefore", 1, 1, "category=comp"},
      {"the man{category=noun} that really{category=adv} ran{category=verb}", 2, 1, "category=comp"},
      {"I know{category=verb} that old{category=adj} dogs{category=noun}", 2, 1, "category=undef"},
      {"it is that", 2, 1, "category=undef"},
      {"it is that", 2, 2, "category=dem number=sg"},
      {"to{subcat=inf} while away", 1, 1, "category=verb number=ambig", 3},
      {"the man{category=noun} while singing{subcat=ing}", 2, 1, "category=conj subcat=subord"},
      {"a{category=det} while", 1, 1, "category=noun number=sg", 3},
      {"it is while we", 2, 1, "category=undef"},
      {"it is while we", 2, 2, "category=conj subcat=subord"},
      {"Will you", 0, 1, "category=aux subcat=modal number=ambig", -2},
      {"Will you", 0, 2, "category=aux subcat=modal"},
      {"he will go{category=verb}", 1, 1, "category=aux subcat=modal"},
      {"John will", 1, 1, "category=undef"},
      {"John will", 1, 2, "category=aux subcat=modal"},
      {"to{subcat=inf} will", 1, 1, "category=noun number=sg", 3},
      {"his last will", 2, 1, "category=noun"},
      {"a{subcat=indef} strong{category=adj} will", 2, 1, "category=noun"},
      {"the{category=det} fifth will", 2, 1, "category=noun"},
      {"and Will", 1, 1, "category=noun subcat=proper"},
  });
}

}  // namespace
}  // namespace miravel::tts::test
