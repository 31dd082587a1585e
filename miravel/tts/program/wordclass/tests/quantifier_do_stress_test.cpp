// Stress of quantifiers, of the forms of "do" and of the stranded auxiliary of a comparison.
#include "miravel/tts/program/wordclass/quantifier_do_stress.h"

#include "unstressed_fixture.h"

namespace miravel::tts::test {
namespace {

class QuantifierDoStressTest : public UnstressedFixture {};

#define SOME "{category=quant,subcat=some}"
#define QUANT "{category=quant}"

TEST_F(QuantifierDoStressTest, Quantifiers) {
  auto quantifier = [&](MarkCell& s, MarkCell& e) { return stressQuantifier(p, s, e); };
  EXPECT_EQ(run("some" SOME " of{subcat=of} them", 0, quantifier), "0 some:3 of:0 them:0 @-");
  EXPECT_EQ(run("There are" BE " some" SOME ".", 2, quantifier), "0 there:0 are:0 some:0 @-");
  EXPECT_EQ(run("There are{subcat=be} some{category=quant,subcat=some,stress_level=-1}.", 2, quantifier),
            "0 there:0 are:0 some:0 @-");
  EXPECT_EQ(run("There are" BE " some" SOME " cats", 2, quantifier), "0 there:0 are:0 some:0 cats:0 @-");
  EXPECT_EQ(run("I saw none" QUANT ".", 2, quantifier), "0 i:0 saw:0 none:3 @-");
  EXPECT_EQ(run("I have{category=aux,subcat=hav,contrac=no} some" SOME ".", 2, quantifier),
            "0 i:0 have:3 some:-1 @have");
  EXPECT_EQ(run("I not{category=not} have{category=verb,subcat=hav,contrac=no} some" SOME ".", 3, quantifier),
            "0 i:0 not:-1 have:3 some:-1 @have");
  EXPECT_EQ(run("for some" SOME " time", 1, quantifier), "0 for:0 some:3 time:0 @-");
  EXPECT_EQ(run("some" SOME " kind of{subcat=of} man", 0, quantifier), "0 some:3 kind:0 of:0 man:0 @-");
  EXPECT_EQ(run("and some" SOME " went" VERB, 1, quantifier), "0 and:0 some:0 went:0 @-");
  EXPECT_EQ(run("some" SOME " went" VERB, 0, quantifier), "0 some:3 went:0 @-");
  EXPECT_EQ(run("any" QUANT " cat", 0, quantifier), "0 any:3 cat:0 @-");
  // The second stress goes to the second quantifier, the word the rule tested.
  EXPECT_EQ(run("I want some" SOME " or" CONJ " all" QUANT " of it", 2, quantifier),
            "0 i:0 want:0 some:3 or:0 all:3 of:0 it:0 @-");
  EXPECT_EQ(run("the dog", 1, quantifier), "94 the:0 dog:0 @-");
}

TEST_F(QuantifierDoStressTest, DoForms) {
  auto doForm = [&](MarkCell& s, MarkCell& e) { return stressDoAndFocusWords(p, s, e); };
  EXPECT_EQ(run("Do" DOES " it.", 0, doForm), "0 do:3 it:0 @-");
  EXPECT_EQ(run("so do" DOES " I.", 1, doForm), "0 so:0 do:0 i:0 @so");
  EXPECT_EQ(run("a job to{subcat=inf} do" DOES ".", 3, doForm), "0 a:0 job:0 to:0 do:0 @to");
  EXPECT_EQ(run("I want to{subcat=inf} do" DOES ".", 3, doForm), "0 i:0 want:0 to:0 do:3 @to");
  EXPECT_EQ(run("I don't{category=aux,subcat=does,contrac=negat}.", 1, doForm), "94 i:0 don't:0 @-");
  EXPECT_EQ(run("I do" DOES " too{subcat=too}.", 1, doForm), "94 i:0 do:0 too:0 @-");
  EXPECT_EQ(run("get it" OBJ " done" DOES ".", 2, doForm), "0 get:0 it:0 done:3 @get");
  EXPECT_EQ(run("well done" DOES, 1, doForm), "0 well:0 done:3 @-");
  EXPECT_EQ(run("do" DOES " anything", 0, doForm), "0 do:0 anything:0 @-");
  EXPECT_EQ(run("I always do" DOES ".", 2, doForm), "0 i:0 always:0 do:3 @-");  // a frequency word before it
  EXPECT_EQ(run("I" SUBJ " do" DOES ".", 1, doForm), "0 i:0 do:3 @i");          // after its subject
  EXPECT_EQ(run("what" WH " do" DOES " you want", 1, doForm, "wh?"), "0 what:0 do:0 you:0 want:0 @-");
  EXPECT_EQ(run("do" DOES " you" SUBJ " go", 0, doForm, "?"), "0 do:0 you:0 go:0 @-");
}

TEST_F(QuantifierDoStressTest, Comparisons) {
  auto comparison = [&](MarkCell&, MarkCell& e) { return stressComparison(p, e); };
  EXPECT_EQ(run("more people than{subcat=than} he" SUBJ " is" BE ".", 4, comparison),
            "0 more:0 people:0 than:0 he:3 is:0 @he");
  // A stressed "than" loses its stress to the subject.
  EXPECT_EQ(
      run("taller{category=adj,stress_level=3} than{subcat=than,stress_level=3} he" SUBJ " is" BE ".", 3, comparison),
      "0 taller:3 than:0 he:3 is:0 @he");
  EXPECT_EQ(run("more people than{subcat=than} I" SUBJ " would{category=aux,subcat=modal} have" HAV ".", 5, comparison),
            "0 more:0 people:0 than:0 i:3 would:0 have:0 @i");
  EXPECT_EQ(run("as big" QUANT " as{subcat=as} it" SUBJ " is" BE ".", 4, comparison),
            "94 as:0 big:0 as:0 it:0 is:0 @-");
  EXPECT_EQ(run("I know what" WH " he" SUBJ " is" BE ".", 4, comparison), "94 i:0 know:0 what:0 he:0 is:0 @-");
  EXPECT_EQ(run("he is" BE ".", 1, comparison), "94 he:0 is:0 @-");
}

#undef SOME
#undef QUANT

}  // namespace
}  // namespace miravel::tts::test
