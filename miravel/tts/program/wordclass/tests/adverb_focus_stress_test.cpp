// Stress of "now", "then", "just", "so", "too", "since" and of the word after "like", "even" or "not".
#include "miravel/tts/program/wordclass/adverb_focus_stress.h"

#include "unstressed_fixture.h"

namespace miravel::tts::test {
namespace {

// Checks five bodies of the unstressed list, each run on one word of a short sentence given by its
// zero-based index. The expected string holds the answer, then every word with its stress level,
// then a resume place after "@". An answer of 0 settles the word and ends the driver's list even
// when no level changed, while 94 lets the next body try. The driver goes on with the word that
// ends at or left of the resume mark, so a word named after "@" is passed over.
class AdverbFocusStressTest : public UnstressedFixture {};

TEST_F(AdverbFocusStressTest, NowAndThen) {
  auto body = [&](MarkCell& s, MarkCell& e) { return stressNowThen(p, s, e); };
  EXPECT_EQ(run("Then we go.", 0, body), "0 then:3 we:0 go:0 @-");  // opens the sentence
  // An "if" in an earlier phrase leaves "then" at 0, but the answer is still 0, so no later body
  // can stress it. Without the "if", the next case gives 3.
  EXPECT_EQ(run("If" CONJ " it rains, | then we go.", 3, body), "0 if:0 it:0 rains:0 then:0 we:0 go:0 @-");
  EXPECT_EQ(run("It rains, | then we go.", 2, body), "0 it:0 rains:0 then:3 we:0 go:0 @-");
  // A ";" before a phrase ends the search for the "if" that would leave "then" alone.
  EXPECT_EQ(run("If" CONJ " it rains; | so | then we go.", 4, body), "0 if:0 it:0 rains:0 so:0 then:3 we:0 go:0 @-");
  // The same words with a comma for the semicolon: the search goes past "so" to the "if", and
  // "then" drops from 3 to 0.
  EXPECT_EQ(run("If" CONJ " it rains, | so | then we go.", 4, body), "0 if:0 it:0 rains:0 so:0 then:0 we:0 go:0 @-");
  EXPECT_EQ(run("It rains; | then we go.", 2, body), "0 it:0 rains:0 then:3 we:0 go:0 @-");
  EXPECT_EQ(run("It rains, | then"
                " after" PREP " it.",
                2, body),
            "0 it:0 rains:0 then:0 after:0 it:0 @-");
  EXPECT_EQ(run("It rains, | then if" CONJ " we go.", 2, body), "0 it:0 rains:0 then:0 if:0 we:0 go:0 @-");
  EXPECT_EQ(run("if" CONJ " so, then.", 2, body), "0 if:0 so:0 then:0 @-");  // in a span opened by "if"
  // Two words are settled in one visit: "now" rises to 3 and "right" falls to -1. The resume place
  // moves to "right" so that the driver does not work on it again.
  EXPECT_EQ(run("right now.", 1, body), "0 right:-1 now:3 @right");
  EXPECT_EQ(run("now and then.", 2, body), "0 now:-1 and:0 then:3 @now");
  EXPECT_EQ(run("not now.", 1, body), "0 not:0 now:3 @-");
  EXPECT_EQ(run("and now.", 1, body), "0 and:0 now:0 @-");
  EXPECT_EQ(run("I go now.", 2, body), "0 i:0 go:0 now:3 @-");  // after two unstressed words
  EXPECT_EQ(run("why now", 1, body, "wh?"), "0 why:0 now:3 @-");
  // The body can also write to the word on its right: here "wait" gets the 3 and "now" keeps 0. In
  // "Now go." it is the other way round.
  EXPECT_EQ(run("Now wait.", 0, body), "0 now:0 wait:3 @-");
  EXPECT_EQ(run("Now, go.", 0, body), "0 now:0 go:3 @-");
  EXPECT_EQ(run("Now go.", 0, body), "0 now:3 go:0 @-");
  EXPECT_EQ(run("soon", 0, body), "94 soon:0 @-");
}

TEST_F(AdverbFocusStressTest, Just) {
  auto body = [&](MarkCell&, MarkCell&) { return stressJust(p); };
  EXPECT_EQ(run("just in case.", 0, body), "0 just:3 in:0 case:0 @-");
  EXPECT_EQ(run("I have" HAV " just finished{category=verb,subcat=ed}.", 2, body),
            "0 i:0 have:0 just:3 finished:0 @have");
  EXPECT_EQ(run("what's{category=wh,contrac=auxil,stress_level=-1} just happened{subcat=ed}", 1, body),
            "0 what's:-1 just:3 happened:0 @-");
  EXPECT_EQ(run("it is just.", 2, body), "0 it:0 is:0 just:3 @-");
  EXPECT_EQ(run("just after it", 0, body), "0 just:3 after:0 it:0 @-");
  EXPECT_EQ(run("it is just as big", 2, body), "0 it:0 is:0 just:3 as:0 big:0 @-");
  EXPECT_EQ(run("just walking{subcat=ing} home", 0, body), "0 just:3 walking:0 home:0 @-");
  // Settled without a change: "hoping" keeps "just" at 0, where "walking" in the case above lets
  // it rise to 3.
  EXPECT_EQ(run("just hoping{subcat=ing} so", 0, body), "0 just:0 hoping:0 so:0 @-");
  EXPECT_EQ(run("a just{category=adj} man.", 1, body), "0 a:0 just:0 man:0 @-");
  // The visited word is now the one after "just". A pronoun directly after it takes "just" up to 3
  // as well; with "for" between them, as in the next case, "just" stays at 0.
  EXPECT_EQ(run("just him" PRO ".", 1, body), "0 just:3 him:3 @just");
  EXPECT_EQ(run("just for" PREP " him" PRO " now{category=adv}", 2, body), "0 just:0 for:0 him:3 now:0 @just");
  EXPECT_EQ(run("just for this" DEM ".", 2, body), "0 just:0 for:0 this:3 @just");
  EXPECT_EQ(run("just him" PRO " and", 1, body), "94 just:0 him:0 and:0 @-");
  EXPECT_EQ(run("the dog.", 1, body), "94 the:0 dog:0 @-");
}

TEST_F(AdverbFocusStressTest, SoTooAndSince) {
  auto soToo = [&](MarkCell&, MarkCell&) { return stressSoToo(p); };
  EXPECT_EQ(run("I did" DOES " too{subcat=too}.", 2, soToo), "0 i:0 did:3 too:3 @-");
  // "did" rises to 3 before both words, but "too" rises with it and "so" stays at 0.
  EXPECT_EQ(run("I did" DOES " so{subcat=so}.", 2, soToo), "0 i:0 did:3 so:0 @-");
  EXPECT_EQ(run("me too{subcat=too}.", 1, soToo), "0 me:0 too:3 @-");
  EXPECT_EQ(run("big" S3 " too{subcat=too,stress_level=-1} big" S3, 1, soToo), "0 big:3 too:0 big:3 @-");
  EXPECT_EQ(run("even so{subcat=so}.", 1, soToo), "94 even:0 so:0 @-");  // the list goes on
  EXPECT_EQ(run("so{subcat=so} big.", 0, soToo), "0 so:0 big:0 @-");
  auto since = [&](MarkCell&, MarkCell&) { return stressSince(p); };
  EXPECT_EQ(run("ever since.", 1, since), "0 ever:0 since:3 @-");
  EXPECT_EQ(run("I have{category=aux,subcat=hav,stress_level=-1} since gone", 2, since),
            "0 i:0 have:-1 since:3 gone:0 @have");
  // The stress moves to the auxiliary: "have" goes from -1 to 3 and "since" stays at 0. Before
  // "gone" it was the reverse, with "have" kept at -1 and "since" at 3.
  EXPECT_EQ(run("I have{category=aux,subcat=hav,stress_level=-1} since the{subcat=def} war" PRO, 2, since),
            "0 i:0 have:3 since:0 the:0 war:0 @have");
  EXPECT_EQ(run("I have{category=aux,subcat=hav,stress_level=-1} since monday", 2, since),
            "0 i:0 have:3 since:0 monday:0 @have");
  EXPECT_EQ(run("since been", 0, since), "0 since:3 been:0 @-");
  EXPECT_EQ(run("since then", 0, since), "0 since:0 then:0 @-");
  EXPECT_EQ(run("then", 0, since), "94 then:0 @-");
}

TEST_F(AdverbFocusStressTest, WordsAfterLikeEvenOrNot) {
  auto like = [&](MarkCell&, MarkCell&) { return keepWordAfterLike(p); };
  // The level stays at 0, and the answer matters: it ends the list before stressAfterEvenOrNot and
  // the later bodies can raise the pronoun.
  EXPECT_EQ(run("just like{subcat=lik} him" PRO ".", 2, like), "0 just:0 like:0 him:0 @-");
  EXPECT_EQ(run("like{subcat=lik} him" PRO ".", 1, like), "94 like:0 him:0 @-");  // nothing before "like"
  EXPECT_EQ(run("just like{subcat=lik} him" PRO " now", 2, like), "94 just:0 like:0 him:0 now:0 @-");
  auto evenNot = [&](MarkCell&, MarkCell&) { return stressAfterEvenOrNot(p); };
  // stressSoToo comes earlier in the driver's list and answers 94 for this same phrase, which is
  // how the word gets as far as this body.
  EXPECT_EQ(run("even so{subcat=so}.", 1, evenNot), "0 even:0 so:3 @even");
  EXPECT_EQ(run("not that" DEM ".", 1, evenNot), "0 not:0 that:3 @not");
  // A further word after "that" is enough to leave the phrase unsettled; at the end of the phrase
  // "that" rose to 3.
  EXPECT_EQ(run("not that" DEM " one", 1, evenNot), "94 not:0 that:0 one:0 @-");
  EXPECT_EQ(run("even the{subcat=def}", 1, evenNot), "94 even:0 the:0 @-");
}

}  // namespace
}  // namespace miravel::tts::test
