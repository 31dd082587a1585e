// Stress of auxiliaries and "get".
#include "miravel/tts/program/wordclass/auxiliary_verb_stress.h"

#include "unstressed_fixture.h"

namespace miravel::tts::test {
namespace {

// Each expectation picks a word by its index from 0, runs one stress rule on it and compares a
// single string: the rule's answer, every word with its stress level, and a word after @, or - for
// none. In these tables 94 comes with no stress set and @-, while 0 can also leave the levels as
// they were.
class AuxiliaryVerbStressTest : public UnstressedFixture {};

// Adjacent string literals are joined, so the braces end up right behind the word before the macro
// and set that word's fields. The two macros differ only in contrac.
#define NEG_MODAL "{category=aux,subcat=modal,contrac=negat}"
#define NO_MODAL "{category=aux,subcat=modal,contrac=no}"

TEST_F(AuxiliaryVerbStressTest, NegatedAndDoubledAuxiliaries) {
  auto negated = [&](MarkCell& s, MarkCell&) { return stressNegatedAuxiliary(p, s); };
  EXPECT_EQ(run("I" SUBJ " can't" NEG_MODAL ".", 1, negated), "0 i:0 can't:3 @i");
  // A subj_obj form passes as the subject at the sentence's start or after a conjunction; behind
  // "saw" the same two words are refused.
  EXPECT_EQ(run("you{subcat=subj_obj} can't" NEG_MODAL, 1, negated), "0 you:0 can't:3 @you");
  EXPECT_EQ(run("and{category=conj} you{subcat=subj_obj} can't" NEG_MODAL, 2, negated), "0 and:0 you:0 can't:3 @you");
  EXPECT_EQ(run("saw you{subcat=subj_obj} can't" NEG_MODAL, 2, negated), "94 saw:0 you:0 can't:0 @-");
  EXPECT_EQ(run("I" SUBJ " can" NO_MODAL, 1, negated), "94 i:0 can:0 @-");
  auto pair = [&](MarkCell&, MarkCell&) { return stressAuxiliaryPair(p); };
  // The rule is run on the second auxiliary (word 1) but gives level 3 to the first (word 0).
  EXPECT_EQ(run("might" MODAL " could" MODAL, 1, pair), "0 might:3 could:0 @might");
  // Regular chains must be refused: "will be", "was being", "has had" and, below, "had done" keep
  // level 0 on both words.
  EXPECT_EQ(run("will" MODAL " be" BE, 1, pair), "94 will:0 be:0 @-");
  EXPECT_EQ(run("was" BE " being" BE, 1, pair), "94 was:0 being:0 @-");
  EXPECT_EQ(run("has" HAV " had" HAV, 1, pair), "94 has:0 had:0 @-");
  EXPECT_EQ(run("was" BE " seen{category=aux}", 1, pair), "0 was:3 seen:0 @was");
  EXPECT_EQ(run("had" HAV " done" DOES, 1, pair), "94 had:0 done:0 @-");
}

TEST_F(AuxiliaryVerbStressTest, GetForms) {
  auto get = [&](MarkCell&, MarkCell&) { return stressGetForm(p); };
  EXPECT_EQ(run("I" SUBJ " got it" OBJ ".", 1, get), "0 i:0 got:3 it:0 @-");
  EXPECT_EQ(run("hard to get at", 2, get), "0 hard:0 to:0 get:3 at:0 @-");
  // Answer 0 without stress: a noun phrase follows "at", so "get" keeps 0, whereas in "hard to get
  // at" it receives 3.
  EXPECT_EQ(run("what time does the bus" NOUN " get at the{category=det} station", 5, get),
            "0 what:0 time:0 does:0 the:0 bus:0 get:0 at:0 the:0 station:0 @-");
  EXPECT_EQ(run("hard{category=adj} to{subcat=inf} get over" PREP, 2, get), "0 hard:0 to:0 get:3 over:3 @-");
  EXPECT_EQ(run("they{stress_level=-1} got there", 1, get), "0 they:-1 got:3 there:0 @-");
  EXPECT_EQ(run("get going", 0, get), "0 get:3 going:0 @-");  // a get-word at the sentence anchor
  EXPECT_EQ(run("put", 0, get), "94 put:0 @-");
}

TEST_F(AuxiliaryVerbStressTest, StrandedAuxiliaries) {
  auto prep = [&](MarkCell&, MarkCell&) { return stressModalBeforePreposition(p); };
  EXPECT_EQ(run("you could" NO_MODAL " in" PREP " time", 1, prep), "0 you:0 could:3 in:0 time:0 @-");
  EXPECT_EQ(run("you'd{category=aux,subcat=modal,contrac=auxil} in" PREP, 0, prep), "94 you'd:0 in:0 @-");
  auto always = [&](MarkCell&, MarkCell&) { return stressBeAtPhraseEnd(p); };
  EXPECT_EQ(run("It always is{category=aux,subcat=be,contrac=no}.", 2, always), "0 it:0 always:0 is:3 @always");
  // A "been" after the auxiliary does not block the stress, but "red" in the next case does.
  EXPECT_EQ(run("he never has{category=aux,subcat=hav,contrac=no} been" BE ".", 2, always),
            "0 he:0 never:0 has:3 been:0 @never");
  EXPECT_EQ(run("It always is{category=aux,subcat=be,contrac=no} red.", 2, always), "94 it:0 always:0 is:0 red:0 @-");
  auto comma = [&](MarkCell& s, MarkCell& e) { return stressAuxiliaryBeforeComma(p, s, e); };
  EXPECT_EQ(run("if you can" MODAL ", | I will.", 2, comma, ","), "94 if:0 you:0 can:0 i:0 will:0 @-");
  // The same "can" as above, now with a phrase holding only a conjunction in between: the answer
  // turns from 94 to 0. Two phrases need a type here, so the sentence is set up step by step
  // before runOn.
  words("if you can" MODAL ", | if" CONJ ", | I will.");
  setPhraseType(0, ",");
  setPhraseType(1, ",");
  EXPECT_EQ(runOn(2, comma), "0 if:0 you:0 can:3 if:0 i:0 will:0 @-");
  auto haveTo = [&](MarkCell&, MarkCell&) { return stressHaveTo(p); };
  EXPECT_EQ(run("I have" HAV " to.", 1, haveTo), "0 i:0 have:3 to:0 @-");
  // A level already present on the second "have" is overwritten: 3 becomes -2.
  EXPECT_EQ(run("I have" HAV " to have{category=aux,subcat=hav,stress_level=3}.", 1, haveTo),
            "0 i:0 have:3 to:0 have:-2 @-");
  EXPECT_EQ(run("I have" HAV " to go.", 1, haveTo), "94 i:0 have:0 to:0 go:0 @-");
}

TEST_F(AuxiliaryVerbStressTest, ModalWithCertainty) {
  auto certainty = [&](MarkCell&, MarkCell& e) { return stressModalWithCertainty(p, e); };
  // The certainty word two places before leaves the three words as they are.
  EXPECT_EQ(run("I'm sure he" SUBJ " will" MODAL ".", 3, certainty), "0 i'm:0 sure:0 he:0 will:0 @sure");
  EXPECT_EQ(run("he" SUBJ " will" MODAL ".", 1, certainty), "0 he:0 will:3 @he");
  EXPECT_EQ(run("I'm sure will" MODAL ".", 2, certainty), "94 i'm:0 sure:0 will:0 @-");  // directly before: no
  EXPECT_EQ(run("whatever you{subcat=subj_obj} did" DOES ".", 2, certainty), "0 whatever:0 you:0 did:0 @whatever");
  // With a pro2 word before the auxiliary, the pronoun takes the 3 and "did" stays at 0.
  EXPECT_EQ(run("someone{category=pro2} did" DOES ".", 1, certainty), "0 someone:3 did:0 @someone");
  // "have been" may follow the modal when the rule runs on "could"; run on "have", as in the next
  // case, it refuses.
  EXPECT_EQ(run("he" SUBJ " could" MODAL " have" HAV " been" BE ".", 1, certainty), "0 he:0 could:3 have:0 been:0 @he");
  EXPECT_EQ(run("he" SUBJ " could" MODAL " have" HAV ".", 2, certainty), "94 he:0 could:0 have:0 @-");
  EXPECT_EQ(run("and{subcat=coord} will" MODAL ".", 1, certainty), "0 and:0 will:3 @and");
  EXPECT_EQ(run("he" SUBJ " will" MODAL " go.", 1, certainty), "94 he:0 will:0 go:0 @-");
}

#undef NEG_MODAL
#undef NO_MODAL

}  // namespace
}  // namespace miravel::tts::test
