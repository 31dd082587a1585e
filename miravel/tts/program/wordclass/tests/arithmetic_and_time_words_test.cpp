// Arithmetic words, reflexives, "only" before a number and time adverbials.
#include "miravel/tts/program/wordclass/arithmetic_and_time_words.h"

#include "miravel/tts/program/services/wordclass.h"
#include "miravel/tts/program/word.h"
#include "phrase_fixture.h"

namespace miravel::tts::test {
namespace {

// Checks four bodies of the stressed list, which settle a word and often its left neighbours in a
// single visit. Each case builds a sentence, marks the visited word, runs the body and compares
// one string with the answer, all levels and the resume place. A word without a stress_level in
// the text shows up as 0, so a 3 in the input that comes back as 0 was removed by the body. An
// answer of 94 leaves the word to the next body in the list.
class ArithmeticAndTimeWordsTest : public PhraseFixture {
 protected:
  // Runs a body on the last word (or word `word`) and reports its answer, the levels and where the
  // driver would resume ("-" when at the word itself).
  template <class Body>
  std::string run(const char* text, Body&& body, int word = -1) {
    words(text);
    const int w = word < 0 ? chart->wordCount() - 1 : word;
    onWordResuming(w);
    // body() is an argument, so it has finished before outcome reads the levels and the resume
    // place.
    return outcome(body(), w);
  }
  // The number words are what the input test takes.
  ScopedDouble<int(RuleProgram&, MarkCell&, MarkCell&)> numberInput{
      wordclass::testWordInput, [](RuleProgram& q, MarkCell& s, MarkCell& e) {
        // Looks at the subcat alone, neither at spelling nor at stress, so a sentence decides by
        // its annotation which words count as numbers.
        return Word(q, s, e).is<"subcat", "num">() ? kProcSuccess : kProcFailure;
      }};
};

// Joined to the word before it as adjacent string literals: "two" NUM reads as
// "two{subcat=num,stress_level=3}".
#define NUM "{subcat=num,stress_level=3}"

TEST_F(ArithmeticAndTimeWordsTest, ArithmeticWords) {
  auto body = [&] { return classifyArithmeticWord(p); };
  // The visited word is the number "three", and the change falls on its left: "plus" goes from 3
  // to 0. Resuming at "plus" makes the driver pass over it.
  EXPECT_EQ(run("two" NUM " plus{stress_level=3} three" NUM, body), "0 two:3 plus:0 three:3 @plus");
  EXPECT_EQ(run("minus{stress_level=3} three" NUM, body), "0 minus:0 three:3 @-");  // still visited
  EXPECT_EQ(run("negative{stress_level=3} three" NUM, body), "0 negative:0 three:3 @-");
  EXPECT_EQ(run("ten" NUM " divided{stress_level=3} by five" NUM, body), "0 ten:3 divided:0 by:0 five:3 @divided");
  EXPECT_EQ(run("it added{stress_level=3} up{stress_level=3} to five" NUM, body),
            "0 it:0 added:0 up:0 to:0 five:3 @added");
  // After "a" the word "total" keeps its 3, while "up" falls to 0. The resume place is "to", so
  // "up" and "total" still get their own visits; with "added" above, the whole group is passed
  // over.
  EXPECT_EQ(run("a{subcat=indef} total{stress_level=3} up{stress_level=3} to five" NUM, body),
            "0 a:0 total:3 up:0 to:0 five:3 @to");
  EXPECT_EQ(run("additions{stress_level=3} up{stress_level=3} to five" NUM, body),
            "0 additions:3 up:0 to:0 five:3 @to");
  EXPECT_EQ(run("walk to five" NUM, body), "94 walk:0 to:0 five:3 @-");
  EXPECT_EQ(run("two" NUM " dogs{stress_level=3}", body), "94 two:3 dogs:3 @-");  // not a number word
}

TEST_F(ArithmeticAndTimeWordsTest, Reflexives) {
  auto body = [&] {
    // The same marks in the same order as the driver's call: two words to the left, the word
    // itself and the end of the next one.
    return classifyReflexiveContext(p, p.prevWord2StartMark, p.prevWordStartMark, p.prevWordEndMark, p.wordStartMark,
                                    p.wordEndMark, p.nextWordEndMark);
  };
  // A variable cannot be joined like the NUM literal, hence the std::string sums below.
  const char* refl = "{category=pro,subcat=refl,stress_level=3}";
  EXPECT_EQ(run((std::string("enjoy yourself") + refl).c_str(), body), "0 enjoy:0 yourself:-1 @enjoy");
  // With "and" behind it the reflexive keeps its 3, whereas at the end of the phrase it dropped to
  // -1.
  EXPECT_EQ(run((std::string("enjoy yourself") + refl + " and go").c_str(), body, 1),
            "0 enjoy:0 yourself:3 and:0 go:0 @-");
  EXPECT_EQ(run((std::string("for yourself") + refl).c_str(), body), "0 for:0 yourself:3 @-");
  EXPECT_EQ(run((std::string("went yourself") + refl + " to it").c_str(), body, 1),
            "0 went:0 yourself:-1 to:0 it:0 @went");
  EXPECT_EQ(run((std::string("went yourself") + refl + " out of it").c_str(), body, 1),
            "0 went:0 yourself:-1 out:0 of:0 it:0 @went");
  // No level changes, but the resume place moves two words left to "and", so "with" and "and" are
  // both passed over.
  EXPECT_EQ(run((std::string("and{subcat=coord} with yourself") + refl).c_str(), body),
            "0 and:0 with:0 yourself:3 @and");
  EXPECT_EQ(run((std::string("yourself") + refl).c_str(), body), "0 yourself:3 @-");
  EXPECT_EQ(run("enjoy it{stress_level=3}", body), "94 enjoy:0 it:3 @-");
}

TEST_F(ArithmeticAndTimeWordsTest, OnlyBeforeANumber) {
  auto body = [&] { return classifyOnlyBeforeNumber(p); };
  EXPECT_EQ(run("only{subcat=only,stress_level=3} two" NUM " books{category=noun}", body, 0),
            "0 only:0 two:3 books:0 @-");
  EXPECT_EQ(run("the{subcat=def} only{subcat=only,stress_level=3} two" NUM " books{category=noun}", body, 1),
            "94 the:0 only:3 two:3 books:0 @-");
  // The number has to carry stress itself: "two" is still a number here, but at level 0 it leaves
  // "only" at 3.
  EXPECT_EQ(run("only{subcat=only,stress_level=3} two{subcat=num} books{category=noun}", body, 0),
            "94 only:3 two:0 books:0 @-");
}

TEST_F(ArithmeticAndTimeWordsTest, TimeAdverbials) {
  auto body = [&] {
    MarkCell s = chart->mark(chart->phraseStart(0));
    return classifyTimeAdverbial(p, s);
  };
  EXPECT_EQ(run("ever since today{stress_level=3}", body), "94 ever:0 since:0 today:3 @-");
  EXPECT_EQ(run("the meeting{category=noun} today{stress_level=3}", body), "0 the:0 meeting:0 today:0 @-");
  // Must follow its own run, because the next one builds a new sentence. Besides losing its
  // stress, "today" had its category set to adv.
  EXPECT_EQ(valueOf(2, "category"), "adv");
  EXPECT_EQ(run("the meeting{category=noun} today{stress_level=3} and", body, 2),
            "94 the:0 meeting:0 today:3 and:0 @-");
  EXPECT_EQ(run("soon{stress_level=3} after{category=prep}", body, 0), "94 soon:3 after:0 @-");
  // The stress changes places: "did" rises from 0 to 3 and "sometime" falls from 3 to 0.
  EXPECT_EQ(run("you did{category=aux,subcat=does} sometime{stress_level=3}", body), "0 you:0 did:3 sometime:0 @did");
  EXPECT_EQ(run("it was real{category=adj,stress_level=3} soon{stress_level=3}", body),
            "94 it:0 was:0 real:3 soon:3 @-");
  EXPECT_EQ(run("it got big{category=adj,stress_level=3} soon{stress_level=3}", body),
            "0 it:0 got:0 big:3 soon:0 @big");
  // "again".
  EXPECT_EQ(run("look again{stress_level=3}", body), "0 look:0 again:3 @-");
  EXPECT_EQ(run("again and again{stress_level=3}", body), "0 again:0 and:0 again:3 @again");
  EXPECT_EQ(run("do it again{stress_level=3}", body), "0 do:0 it:0 again:3 @it");
  // "again" gives up its 3 here, with "it" already stressed and "do" marked as an auxiliary; in
  // the plain "do it again" above it kept it.
  EXPECT_EQ(run("do{category=aux,subcat=does} it{stress_level=3} again{stress_level=3}", body),
            "0 do:0 it:3 again:0 @-");
  // "one day", "this day".
  EXPECT_EQ(run("we met one{subcat=one,stress_level=3} day{stress_level=3}", body), "0 we:0 met:0 one:0 day:0 @met");
  // The body also writes the categories that the input left open: "one" becomes an adjective and
  // "day" a noun.
  EXPECT_EQ(valueOf(2, "category"), "adj");
  EXPECT_EQ(valueOf(3, "category"), "noun");
  // After a preposition "day" keeps its 3 and "one" alone is lowered; after "met" both fell to 0.
  EXPECT_EQ(run("for{category=prep} one{subcat=one,stress_level=3} day{stress_level=3}", body),
            "0 for:0 one:0 day:3 @for");
  EXPECT_EQ(run("this{category=dem} day{stress_level=3}", body), "0 this:0 day:3 @this");
  // With "we" following, the demonstrative takes the stress: "that" goes from 0 to 3 and "day"
  // from 3 to 0, the reverse of "this day" above.
  EXPECT_EQ(run("in{category=prep} that{category=dem} day{stress_level=3} we", body, 2),
            "0 in:0 that:3 day:0 we:0 @in");
  EXPECT_EQ(run("day{stress_level=3}", body), "94 day:3 @-");
}

#undef NUM

}  // namespace
}  // namespace miravel::tts::test
