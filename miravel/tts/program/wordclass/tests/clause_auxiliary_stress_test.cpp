// Stress of auxiliaries at the edge of a clause and the unstressed-neighbours test.
#include "miravel/tts/program/wordclass/clause_auxiliary_stress.h"

#include "unstressed_fixture.h"

namespace miravel::tts::test {
namespace {

// Checks which word near the edge of a clause gets the stress when an auxiliary stands there. Each
// run draws a text, applies one rule at the given word and returns a single string: 0 if the rule
// took the word or 94 if not, then the stress of each word, then a word after @, or - for none.
// Lambdas bring the rules to one shape, since some take both marks of the word, one takes the end
// mark and one takes no mark.
class ClauseAuxiliaryStressTest : public UnstressedFixture {};

// The literal joins the one before it, so "you" W1 is "you" drawn with stress -1. It can also
// follow another macro, as in "could" MODAL W1.
#define W1 "{stress_level=-1}"

TEST_F(ClauseAuxiliaryStressTest, UnstressedNeighbours) {
  // The marks handed in are left unused; the lambda makes its own from word 2, the same word that
  // run is given.
  auto test = [&](MarkCell&, MarkCell&) {
    MarkCell a = startOf(2), b = endOf(2);
    return testUnstressedNeighbours(p, a, b);
  };
  // The first and third texts differ just in the 3 on "b", directly before "c", and that turns 0
  // into 94. In the second the 3 stands on "a", two words back, and does not stop "c" from getting
  // its 3.
  EXPECT_EQ(run("a b c d", 2, test), "0 a:0 b:0 c:3 d:0 @-");
  EXPECT_EQ(run("a" S3 " b c d e", 2, test), "0 a:3 b:0 c:3 d:0 e:0 @-");
  EXPECT_EQ(run("a b" S3 " c d", 2, test), "94 a:0 b:3 c:0 d:0 @-");  // a word after the next is missing
}

TEST_F(ClauseAuxiliaryStressTest, InvertedAuxiliaryAndBeForms) {
  // The auxiliary is stressed when the subject ends the question: "Is it" gives 3, "Is it red"
  // gives 94 and leaves "is" at 0. The contracted "It's" is refused.
  auto inverted = [&](MarkCell& s, MarkCell& e) { return stressInvertedAuxiliary(p, s, e); };
  EXPECT_EQ(run("Is" BE " it" SUBJ, 0, inverted, "?"), "0 is:3 it:0 @-");
  EXPECT_EQ(run("Is" BE " it" SUBJ " red", 0, inverted, "?"), "94 is:0 it:0 red:0 @-");
  EXPECT_EQ(run("It's{category=aux,contrac=auxil} it" SUBJ, 0, inverted), "94 it's:0 it:0 @-");
  // A 0 does not imply stress: in "how big it is" and "the big it is" the rule takes "is" and
  // leaves it at 0, whereas "the dog is red" is not taken at all.
  auto be = [&](MarkCell&, MarkCell&) { return stressBeingAndBe(p); };
  EXPECT_EQ(run("I think he" SUBJ " is" BE ".", 3, be), "0 i:0 think:0 he:0 is:3 @he");
  EXPECT_EQ(run("he" SUBJ " sure is" BE ".", 2, be), "0 he:0 sure:0 is:3 @he");
  EXPECT_EQ(run("could" MODAL " it" SUBJ " be" BE, 2, be), "0 could:0 it:0 be:3 @could");
  EXPECT_EQ(run("how big it" SUBJ " is" BE, 3, be), "0 how:0 big:0 it:0 is:0 @how");
  EXPECT_EQ(run("the big{category=adj} it" SUBJ " is" BE, 3, be), "0 the:0 big:0 it:0 is:0 @-");
  EXPECT_EQ(run("not being{category=aux,subcat=be}.", 1, be), "0 not:0 being:3 @-");
  // A reduced be-form at the phrase end becomes weak and the list goes on.
  EXPECT_EQ(run("the dog is{category=aux,subcat=be,stress_level=-2}", 2, be), "94 the:0 dog:0 is:-1 @-");
  EXPECT_EQ(run("the dog is" BE " red", 2, be), "94 the:0 dog:0 is:0 red:0 @-");
}

// The stress may go to either word of the pair: "than he is" raises the pronoun to 3, "as we are"
// raises the auxiliary and leaves "we" at -1. In the inverted rows the word given is the pronoun
// and the rule reaches back to the auxiliary before it.
TEST_F(ClauseAuxiliaryStressTest, Comparisons) {
  auto comparison = [&](MarkCell& s, MarkCell& e) { return stressAuxiliaryInComparison(p, s, e); };
  EXPECT_EQ(run("taller than{subcat=than} he{category=pro,subcat=subj,stress_level=-1} is" BE ".", 3, comparison),
            "0 taller:0 than:0 he:3 is:0 @than");
  EXPECT_EQ(run("as{subcat=as} we{category=pro,subcat=subj,stress_level=-1} are" BE ".", 2, comparison),
            "0 as:0 we:-1 are:3 @as");
  EXPECT_EQ(run("than{subcat=than} could{category=aux,subcat=modal,contrac=no} he{category=pro,subcat=subj,"
                "stress_level=-1}.",
                2, comparison),
            "0 than:0 could:3 he:-1 @could");
  EXPECT_EQ(
      run("to be{category=aux,subcat=be,contrac=no} he{category=pro,subcat=subj,stress_level=-1}.", 2, comparison),
      "0 to:0 be:0 he:-1 @be");
  EXPECT_EQ(run("he is" BE ".", 1, comparison), "94 he:0 is:0 @-");
}

TEST_F(ClauseAuxiliaryStressTest, Questions) {
  auto question = [&](MarkCell&, MarkCell& e) { return stressAuxiliaryInQuestion(p, e); };
  EXPECT_EQ(run("How" WH " are" BE " you" W1, 2, question, "wh?"), "0 how:0 are:0 you:3 @-");
  EXPECT_EQ(run("What" WH " is" BE " it" W1, 2, question, "wh?"), "0 what:0 is:3 it:-1 @-");
  EXPECT_EQ(run("How many are" BE " there", 3, question, "wh?"), "0 how:0 many:0 are:3 there:0 @-");
  EXPECT_EQ(run("which one{subcat=one} is" BE " it" W1, 3, question, "wh?"), "0 which:0 one:3 is:3 it:-1 @-");
  EXPECT_EQ(run("why" WH " should" MODAL " I{category=pro,subcat=subj,stress_level=-1} be" BE " there" W1, 4, question,
                "wh?"),
            "0 why:0 should:3 i:-1 be:0 there:-1 @-");
  EXPECT_EQ(run("enough{subcat=quantif} to{subcat=inf} have{subcat=hav}.", 2, question), "0 enough:0 to:0 have:3 @to");
  EXPECT_EQ(run("all{category=quant} we" SUBJ " have{subcat=hav}.", 2, question), "0 all:0 we:0 have:3 @we");
  EXPECT_EQ(run("the dog is" BE, 2, question), "94 the:0 dog:0 is:0 @-");
}

// Of several auxiliaries the first is stressed: "could have been" lifts "could" from -1 to 3 and
// leaves the others. After "haven't", though, it is the final "have". In the exclamation "What"
// gets the 3 and "is" stays at 0.
TEST_F(ClauseAuxiliaryStressTest, AuxiliariesEndingAClause) {
  auto clause = [&](MarkCell& s, MarkCell& e) { return stressAuxiliaryInClause(p, s, e); };
  EXPECT_EQ(run("What a day" S3 " it" SUBJ " is" BE, 4, clause), "0 what:3 a:0 day:3 it:0 is:0 @it");
  EXPECT_EQ(run("could" MODAL W1 " have" HAV " been{category=aux,subcat=be,stress_level=-1}.", 2, clause),
            "0 could:3 have:0 been:-1 @could");
  EXPECT_EQ(run("I" W1 " have" HAV " them{category=pro,subcat=obj,stress_level=-1}.", 2, clause),
            "0 i:-1 have:3 them:-1 @i");
  EXPECT_EQ(run("I have" HAV " it" PRO ".", 1, clause), "0 i:0 have:3 it:0 @i");
  EXPECT_EQ(run("I haven't{category=aux,subcat=hav,contrac=negat} have{subcat=hav}.", 2, clause),
            "0 i:0 haven't:0 have:3 @haven't");
  EXPECT_EQ(run("the dog ran", 2, clause), "94 the:0 dog:0 ran:0 @-");
}

#undef W1

}  // namespace
}  // namespace miravel::tts::test
