// The fixed expressions of the stressed-word list, each on the word the driver would be visiting.
#include "miravel/tts/program/wordclass/fixed_expressions.h"

#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/word.h"
#include "phrase_fixture.h"

namespace miravel::tts::test {
namespace {

// Checks the classifiers of fixed expressions on short sentences whose braces preset word fields
// such as stress_level. Each test wraps a classifier in a lambda and hands it to run, which draws
// the words, puts the driver on one of them and only then calls the lambda. The answer, the
// resulting levels and the resume word come back as one string to compare. In these cases an
// answer of 94 goes with levels left as drawn, while 0 can come with or without a change. valueOf
// reads the sentence of the latest run, so such a check must directly follow its run.
class FixedExpressionsTest : public PhraseFixture {
 protected:
  // The body's answer, the levels and the word the driver resumes at: "0 either:0 you:3 or:0 me:3 @-".
  template <class Body>
  std::string run(const char* text, int word, Body&& body) {
    // The sentence has to exist before the marks can be put on it, and the marks must stand before
    // body() runs. That is why callers pass a callable and not a finished answer.
    words(text);
    onWordResuming(word);
    return outcome(body(), word);
  }
  // Reads the chart, so it is valid only once words() has drawn a sentence; it covers the first
  // phrase only.
  MarkCell spanEnd() { return chart->mark(chart->phraseEnd(0)); }
};

// Joins the word's literal before it, giving that word a starting level of 3. Words without it
// start at 0 unless their own braces set a level, so a 3 that becomes 0 shows a reduction and a 0
// that becomes 3 a promotion.
#define S3 "{stress_level=3}"

TEST_F(FixedExpressionsTest, EitherOrAndSoForth) {
  auto either = [&] { return classifyEitherOr(p); };
  EXPECT_EQ(run("either" S3 " you" S3 " or me" S3, 0, either), "0 either:0 you:3 or:0 me:3 @-");
  EXPECT_EQ(run("neither" S3 " he nor she", 0, either), "0 neither:0 he:0 nor:0 she:0 @-");
  // No "or" follows, so the answer is still 0 but "either" keeps its 3.
  EXPECT_EQ(run("either" S3 " way" S3, 0, either), "0 either:3 way:3 @-");
  EXPECT_EQ(run("either" S3 " or", 0, either), "0 either:3 or:0 @-");  // no word between
  EXPECT_EQ(run("whether" S3 " you or me", 0, either), "94 whether:3 you:0 or:0 me:0 @-");
  auto forth = [&] { return classifySoForth(p); };
  // "forth" is the word visited: its 3 moves back to "so" and the driver resumes at "and", two
  // words earlier. With "we" after it, as in the next case, nothing moves.
  EXPECT_EQ(run("and so{subcat=so} forth" S3, 2, forth), "0 and:0 so:3 forth:0 @and");
  EXPECT_EQ(run("and so{subcat=so} forth" S3 " we", 2, forth), "94 and:0 so:0 forth:3 we:0 @-");
}

TEST_F(FixedExpressionsTest, Thing) {
  auto thing = [&] {
    // Made inside the lambda because each run draws a new sentence; a mark taken once outside
    // would not belong to it.
    MarkCell e = spanEnd();
    return classifyThingWord(p, e);
  };
  EXPECT_EQ(run("that{category=dem} kind" S3 " of thing" S3, 3, thing), "0 that:3 kind:0 of:0 thing:0 @that");
  EXPECT_EQ(valueOf(3, "annot"), "str");
  EXPECT_EQ(run("like{category=prep} that{category=dem} kind" S3 " of thing" S3, 4, thing),
            "0 like:0 that:3 kind:0 of:0 thing:0 @that");
  // Here "like" has no category and the noun is plural: "kind" and "things" still drop to 0, but
  // "that" is not raised as it is above.
  EXPECT_EQ(run("I like that{category=dem} kind" S3 " of things" S3, 5, thing),
            "0 i:0 like:0 that:0 kind:0 of:0 things:0 @that");
  EXPECT_EQ(run("some things" S3 " happen", 1, thing), "0 some:3 things:0 happen:0 @some");
  // "things" was drawn without a category, so the value was written by the classifier.
  EXPECT_EQ(valueOf(1, "category"), "noun");
  EXPECT_EQ(run("all things" S3, 1, thing), "0 all:0 things:3 @-");
  EXPECT_EQ(run("things" S3 " happen", 0, thing), "94 things:3 happen:0 @-");
  EXPECT_EQ(run("the{subcat=def} thing" S3, 1, thing), "0 the:0 thing:0 @-");
  // With a word between "the" and "thing" and more words after it, "thing" keeps its 3, whereas
  // the bare "the thing" above loses it.
  EXPECT_EQ(run("the{subcat=def} right thing" S3 " is{subcat=be} this", 2, thing),
            "0 the:0 right:0 thing:3 is:0 this:0 @the");
  EXPECT_EQ(run("such a thing" S3 " happened", 2, thing), "0 such:0 a:0 thing:0 happened:0 @such");
  EXPECT_EQ(run("one other thing" S3 " happened", 2, thing), "0 one:0 other:0 thing:0 happened:0 @other");
  EXPECT_EQ(run("a thing" S3 " happened", 1, thing), "94 a:0 thing:3 happened:0 @-");
}

TEST_F(FixedExpressionsTest, NamesAndPossessives) {
  auto mine = [&] { return classifyOfPossessive(p); };
  EXPECT_EQ(run("a friend" S3 " of{subcat=of} mine{category=pro,subcat=nomposs,stress_level=3}", 3, mine),
            "0 a:0 friend:3 of:0 mine:0 @-");
  // Differs from the case above only in the level of "friend": with no stress there, "mine" keeps
  // its own.
  EXPECT_EQ(run("a friend of{subcat=of} mine{category=pro,subcat=nomposs,stress_level=3}", 3, mine),
            "94 a:0 friend:0 of:0 mine:3 @-");
  auto name = [&] { return classifyNameModifier(p); };
  EXPECT_EQ(run("Vice" S3 " President" S3, 0, name), "0 vice:0 president:3 @-");
  EXPECT_EQ(run("vice" S3 " squad" S3, 0, name), "94 vice:3 squad:3 @-");
  // Capitals alone do not make a name: "Vice" gives way before "President" but not before "Squad".
  EXPECT_EQ(run("Vice" S3 " Squad" S3, 0, name), "94 vice:3 squad:3 @-");
  EXPECT_EQ(run("New" S3 " York" S3, 0, name), "0 new:0 york:3 @-");
  EXPECT_EQ(run("North" S3 " Sea" S3, 0, name), "94 north:3 sea:3 @-");
  EXPECT_EQ(run("New" S3, 0, name), "94 new:3 @-");
}

TEST_F(FixedExpressionsTest, MatterAndTimeSpans) {
  auto matter = [&] { return classifyMatter(p); };
  EXPECT_EQ(run("for{category=prep} that{category=dem} matter" S3, 2, matter), "0 for:0 that:3 matter:0 @that");
  EXPECT_EQ(run("it is{subcat=be} the{subcat=def} matter" S3, 3, matter), "94 it:0 is:0 the:0 matter:3 @-");
  EXPECT_EQ(run("it really{category=verb} matters" S3 " now{category=adv}", 2, matter),
            "0 it:0 really:0 matters:0 now:0 @-");
  auto span = [&] { return classifyTimeSpan(p); };
  // "little" loses its 3 at the end of the phrase but keeps it before "dog" in the next case; both
  // resume at "a".
  EXPECT_EQ(run("wait a{subcat=indef} little" S3, 2, span), "0 wait:0 a:0 little:0 @a");
  EXPECT_EQ(run("a{subcat=indef} little" S3 " dog", 1, span), "0 a:0 little:3 dog:0 @a");
  EXPECT_EQ(run("wait a{subcat=indef} little while" S3, 3, span), "0 wait:0 a:0 little:0 while:0 @a");
  // A "for" in front moves the resume word one further back, from "a" to "for".
  EXPECT_EQ(run("for a{subcat=indef} while" S3, 2, span), "0 for:0 a:0 while:0 @for");
  EXPECT_EQ(run("a{subcat=indef} moment" S3, 1, span), "0 a:0 moment:3 @a");
  EXPECT_EQ(run("the moment" S3, 1, span), "94 the:0 moment:3 @-");
}

TEST_F(FixedExpressionsTest, PerceptionThisWayAtLeastEachOther) {
  auto good = [&] { return classifyAfterPerceptionVerb(p); };
  EXPECT_EQ(run("it doesn't{contrac=negat} look" S3 " good" S3, 3, good), "0 it:0 doesn't:0 look:3 good:0 @look");
  EXPECT_EQ(run("not{category=not} feeling" S3 " too{subcat=too}" S3 " well" S3, 3, good),
            "0 not:0 feeling:3 too:0 well:0 @feeling");
  // Without a negation before the verb, "good" keeps its 3.
  EXPECT_EQ(run("it looks" S3 " good" S3, 2, good), "94 it:0 looks:3 good:3 @-");
  auto way = [&] { return classifyThisWay(p); };
  EXPECT_EQ(run("it is{category=aux,subcat=be} this way" S3, 3, way), "0 it:0 is:0 this:3 way:0 @is");
  EXPECT_EQ(run("it is{category=aux,subcat=be,stress_level=3} this way" S3, 3, way),
            "0 it:0 is:0 this:3 way:0 @is");  // a stressed "is" loses it
  // After "be" as a verb the stress goes to "be" itself, not to "that".
  EXPECT_EQ(run("be{category=verb} that way" S3, 2, way), "0 be:3 that:0 way:0 @be");
  // A resume word can be set even when the answer is 94, so the two must be checked separately.
  EXPECT_EQ(run("write{category=verb} this way" S3, 2, way), "94 write:0 this:0 way:3 @write");
  auto least = [&] { return classifyAtLeast(p); };
  EXPECT_EQ(run("help him{category=pro,subcat=obj} at least" S3, 3, least), "0 help:0 him:3 at:0 least:0 @at");
  EXPECT_EQ(run("at least" S3 " two", 1, least), "94 at:0 least:3 two:0 @-");
  auto other = [&] { return classifyEachOther(p); };
  EXPECT_EQ(run("each" S3 " other{category=other,stress_level=3}", 1, other), "0 each:0 other:0 @each");
  EXPECT_EQ(run("the other{category=other,stress_level=3}", 1, other), "94 the:0 other:3 @-");
}

#undef S3

}  // namespace
}  // namespace miravel::tts::test
