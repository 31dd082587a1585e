// Stress of pronouns, demonstratives and wh-words.
#include "miravel/tts/program/wordclass/pronoun_stress.h"

#include "unstressed_fixture.h"

namespace miravel::tts::test {
namespace {

class PronounStressTest : public UnstressedFixture {};

#define ONE "{subcat=one}"

TEST_F(PronounStressTest, OneAndInitialDemonstratives) {
  auto one = [&](MarkCell&, MarkCell&) { return stressOneContexts(p); };
  EXPECT_EQ(run("I want this one" ONE, 3, one), "0 i:0 want:0 this:3 one:0 @-");
  EXPECT_EQ(run("this one" ONE " of them", 1, one), "0 this:0 one:0 of:0 them:0 @-");
  EXPECT_EQ(run("not that{subcat=that} one" ONE ".", 2, one), "0 not:0 that:3 one:0 @-");
  EXPECT_EQ(run("I" SUBJ " will" MODAL " be{subcat=be} one" ONE ".", 3, one), "0 i:0 will:3 be:0 one:0 @-");
  EXPECT_EQ(run("I" SUBJ " have" HAV " got one" ONE ".", 3, one), "0 i:0 have:0 got:3 one:0 @-");
  EXPECT_EQ(run("someone{category=pro2} got one" ONE ".", 2, one), "0 someone:0 got:3 one:0 @-");
  EXPECT_EQ(run("one" ONE, 0, one), "94 one:0 @-");  // nothing before it
  auto initial = [&](MarkCell& s, MarkCell&) { return stressInitialDemonstrative(p, s); };
  EXPECT_EQ(run("this is it", 0, initial), "0 this:3 is:0 it:0 @-");
  EXPECT_EQ(
      run("and" CONJ " those" DEM " were{stress_level=-1} not{stress_level=-1} here{stress_level=-1}", 1, initial),
      "0 and:0 those:3 were:-1 not:-1 here:-1 @-");
  EXPECT_EQ(run("those" DEM " were here", 0, initial), "94 those:0 were:0 here:0 @-");
  // After a comma phrase an initial "that" leaves the list going on.
  EXPECT_EQ(run("yes, | that{category=dem,subcat=that} was{stress_level=-1} it{stress_level=-1} "
                "then{stress_level=-1}",
                1, initial, ","),
            "94 yes:0 that:0 was:-1 it:-1 then:-1 @-");
}

TEST_F(PronounStressTest, WhWords) {
  auto wh = [&](MarkCell& s, MarkCell&) { return stressWhWord(p, s); };
  EXPECT_EQ(run("How" WH " come", 0, wh, "wh?"), "0 how:3 come:0 @-");
  EXPECT_EQ(run("How" WH " are you", 0, wh, "wh?"), "0 how:0 are:0 you:0 @-");
  EXPECT_EQ(run("and" CONJ " where" WH " did you go", 1, wh, "wh?"), "0 and:0 where:3 did:0 you:0 go:0 @-");
  EXPECT_EQ(run("where" WH " did you go", 0, wh), "94 where:0 did:0 you:0 go:0 @-");  // no wh-question
  EXPECT_EQ(run("What is it", 0, wh), "0 what:3 is:0 it:0 @-");
  EXPECT_EQ(run("to" PREP " whom", 1, wh), "0 to:0 whom:3 @-");
  EXPECT_EQ(run("I know where" WH " he went", 2, wh, "wh?"), "94 i:0 know:0 where:0 he:0 went:0 @-");
}

TEST_F(PronounStressTest, CoordinatedAndSomePronouns) {
  auto coordinated = [&](MarkCell&, MarkCell&) { return destressCoordinatedPronoun(p); };
  EXPECT_EQ(run("he" SUBJ S3 " and{subcat=coord} I", 0, coordinated), "0 he:0 and:0 i:0 @-");
  EXPECT_EQ(run("everyone{category=pro2} but{subcat=coord} me" OBJ, 2, coordinated), "0 everyone:0 but:0 me:0 @but");
  EXPECT_EQ(run("someone{category=pro2} but{subcat=coord} me" OBJ, 2, coordinated), "94 someone:0 but:0 me:0 @but");
  EXPECT_EQ(run("the dog and{subcat=coord} me" OBJ, 3, coordinated), "94 the:0 dog:0 and:0 me:0 @and");
  EXPECT_EQ(run("according to him" OBJ, 2, coordinated), "0 according:0 to:0 him:0 @-");
  EXPECT_EQ(run("according to it" OBJ, 2, coordinated), "94 according:0 to:0 it:0 @-");
  EXPECT_EQ(run("thanks to her" OBJ " mother" NOUN, 2, coordinated), "94 thanks:0 to:0 her:0 mother:0 @-");
  auto some = [&](MarkCell&, MarkCell& e) { return stressSomePronoun(p, e); };
  EXPECT_EQ(run("Really something{category=pro2}.", 1, some), "0 really:0 something:3 @really");
  EXPECT_EQ(run("there is something{category=pro2} else", 2, some), "0 there:0 is:0 something:3 else:0 @there");
  EXPECT_EQ(run("I saw" VERB " someone{category=pro2}.", 2, some), "0 i:0 saw:3 someone:0 @-");
  EXPECT_EQ(run("someone{category=pro2} came", 0, some), "0 someone:3 came:0 @-");
  EXPECT_EQ(run("anyone{category=pro2} came", 0, some), "94 anyone:0 came:0 @-");
}

TEST_F(PronounStressTest, ThatAndThose) {
  auto those = [&](MarkCell& s, MarkCell&) { return stressThatThose(p, s); };
  EXPECT_EQ(run("nor can{category=aux,contrac=no} you.", 2, those), "0 nor:0 can:-1 you:3 @nor");
  EXPECT_EQ(run("as do{category=aux} those" DEM ".", 2, those), "0 as:0 do:-1 those:3 @as");
  EXPECT_EQ(run("those" DEM " who came", 0, those), "0 those:3 who:0 came:0 @-");
  EXPECT_EQ(run("that{category=dem,subcat=that} who came", 0, those), "94 that:0 who:0 came:0 @-");
  EXPECT_EQ(run("bigger than{subcat=than} those" DEM, 2, those), "0 bigger:0 than:0 those:3 @-");
  EXPECT_EQ(run("those" DEM " in{category=prep} the car", 0, those), "0 those:3 in:0 the:0 car:0 @-");
  EXPECT_EQ(run("so that{subcat=that} this" DEM " went" VERB, 2, those), "0 so:0 that:0 this:3 went:0 @that");
  EXPECT_EQ(run("what's{category=wh,subcat=be} that" DEM, 1, those, "wh?"), "0 what's:0 that:3 @-");
  EXPECT_EQ(run("I saw those" DEM " cars", 2, those), "94 i:0 saw:0 those:0 cars:0 @-");
}

TEST_F(PronounStressTest, ObjectPronouns) {
  auto object = [&](MarkCell& s, MarkCell&) { return stressObjectPronoun(p, s); };
  EXPECT_EQ(run("What about him" OBJ, 2, object, "wh?"), "0 what:0 about:0 him:3 @about");
  EXPECT_EQ(run("What about it" OBJ, 2, object, "wh?"), "0 what:0 about:3 it:0 @about");
  EXPECT_EQ(run("I did" DOES " it for you" OBJ ".", 4, object), "0 i:0 did:3 it:0 for:0 you:3 @did");
  EXPECT_EQ(run("not I" SUBJ ".", 1, object), "0 not:0 i:3 @-");
  EXPECT_EQ(run("all but{subcat=coord} him" OBJ ".", 2, object), "0 all:0 but:0 him:3 @-");
  EXPECT_EQ(run("some{category=quant,subcat=some} of{category=prep,subcat=of} them" OBJ ".", 2, object),
            "0 some:3 of:0 them:0 @-");
  EXPECT_EQ(run("to{category=prep} and{subcat=coord} from" PREP " him" OBJ ".", 3, object),
            "0 to:0 and:0 from:3 him:0 @-");
  EXPECT_EQ(run("I looked at" PREP " it" OBJ ".", 3, object), "0 i:0 looked:0 at:3 it:0 @-");
  EXPECT_EQ(run("I sent it to" PREP " him" OBJ ".", 4, object), "0 i:0 sent:0 it:0 to:0 him:3 @-");
  EXPECT_EQ(run("sent him" OBJ " to" PREP " me" OBJ ".", 3, object), "0 sent:0 him:0 to:0 me:0 @-");
  EXPECT_EQ(run("the dog", 1, object), "94 the:0 dog:0 @-");
  auto asIs = [&](MarkCell&, MarkCell&) { return stressAsIs(p); };
  EXPECT_EQ(run("As is.", 1, asIs), "0 as:0 is:3 @as");
  EXPECT_EQ(run("as is the case", 1, asIs), "94 as:0 is:0 the:0 case:0 @-");
  auto afterNot = [&](MarkCell&, MarkCell&) { return stressPronounAfterNot(p); };
  EXPECT_EQ(run("not{category=not} him" PRO ".", 1, afterNot), "0 not:0 him:3 @not");
  EXPECT_EQ(run("not{category=not} him" PRO " now", 1, afterNot), "94 not:0 him:0 now:0 @-");
}

#undef ONE

}  // namespace
}  // namespace miravel::tts::test
