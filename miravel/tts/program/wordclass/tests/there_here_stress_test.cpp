// Stress of "there" and "here".
#include "miravel/tts/program/wordclass/there_here_stress.h"

#include "unstressed_fixture.h"

namespace miravel::tts::test {
namespace {

// Runs stressThere on one word of a short sentence and compares the answer, the level of each word
// and the word to resume at, which run packs into one string. Neighbouring cases often differ by a
// single word or field, so a failing one points at the context that decides the stress.
class ThereHereStressTest : public UnstressedFixture {};

// Joined to the word before it by string literal concatenation; the "here" cases carry the same
// category.
#define THERE "{category=there}"

TEST_F(ThereHereStressTest, ThereAndHere) {
  // run passes both ends of the phrase, but stressThere takes only the end, so the start is
  // dropped.
  auto there = [&](MarkCell&, MarkCell& e) { return stressThere(p, e); };
  EXPECT_EQ(run("up there" THERE ".", 1, there), "0 up:0 there:0 @up");
  EXPECT_EQ(run("up{stress_level=3} there" THERE ".", 1, there), "0 up:0 there:0 @up");
  EXPECT_EQ(run("it is" BE " up there" THERE, 3, there), "0 it:0 is:0 up:0 there:3 @is");
  EXPECT_EQ(run("There" THERE " is" BE " a house", 0, there), "0 there:0 is:0 a:0 house:0 @-");
  EXPECT_EQ(run("There{category=there,stress_level=3} is" BE " a house", 0, there), "0 there:3 is:0 a:0 house:0 @-");
  // The bar makes "there" open a second phrase, and runOn(1) passes the span of that phrase, not
  // of "Yes,".
  words("Yes, | there" THERE " is" BE ".");
  EXPECT_EQ(runOn(1, there), "0 yes:0 there:0 is:3 @-");
  EXPECT_EQ(run("there" THERE " isn't{category=aux,subcat=be,contrac=negat} any{category=quant}.", 0, there),
            "0 there:0 isn't:3 any:0 @-");
  EXPECT_EQ(run("there" THERE " are" BE " some{category=quant}", 0, there), "0 there:0 are:3 some:0 @-");
  // A noun after "some" turns the previous case round: the answer is 94 and "are" stays at 0
  // instead of rising to 3.
  EXPECT_EQ(run("there" THERE " are" BE " some{category=quant} cats", 0, there), "94 there:0 are:0 some:0 cats:0 @-");
  EXPECT_EQ(run("put it" OBJ " there" THERE, 2, there), "0 put:0 it:0 there:3 @put");
  EXPECT_EQ(run("put it" OBJ " in" PREP " there" THERE, 3, there), "0 put:0 it:0 in:0 there:3 @-");
  EXPECT_EQ(run("get it" OBJ " there" THERE, 2, there), "0 get:3 it:0 there:0 @get");
  EXPECT_EQ(run("come here" THERE, 1, there), "0 come:-1 here:3 @come");
  // Compare the case above: with a level 3 word later in the phrase, "come" and "here" both stay
  // at 0.
  EXPECT_EQ(run("come here" THERE " with" PREP " me{stress_level=3}", 1, there), "0 come:0 here:0 with:0 me:3 @-");
  EXPECT_EQ(run("Mary" NOUN " is" BE " there" THERE ".", 2, there), "0 mary:0 is:0 there:0 @-");
  EXPECT_EQ(run("the man" NOUN " is" BE " there" THERE ".", 3, there), "0 the:0 man:0 is:0 there:3 @is");
  EXPECT_EQ(run("way there" THERE, 1, there), "0 way:0 there:3 @way");
  EXPECT_EQ(run("right there" THERE, 1, there), "0 right:0 there:3 @right");
  EXPECT_EQ(run("not{category=not} there" THERE, 1, there), "0 not:-1 there:3 @not");
  EXPECT_EQ(run("is" BE " he" SUBJ " there" THERE, 2, there, "wh?"), "0 is:0 he:0 there:3 @is");
  EXPECT_EQ(run("he is" BE " out there" THERE, 3, there), "0 he:0 is:0 out:3 there:0 @is");
  EXPECT_EQ(run("out there" THERE, 1, there), "0 out:0 there:3 @-");
  EXPECT_EQ(run("the{subcat=def} only{subcat=only} one{subcat=one,stress_level=3} there" THERE, 3, there),
            "0 the:0 only:0 one:3 there:0 @-");
  EXPECT_EQ(run("they" THERE " went", 0, there), "0 they:0 went:0 @-");
  // Without the category the answer is 94, while "they" just above carries it and gets 0 with its
  // levels unchanged.
  EXPECT_EQ(run("the dog", 1, there), "94 the:0 dog:0 @-");
}

#undef THERE

}  // namespace
}  // namespace miravel::tts::test
