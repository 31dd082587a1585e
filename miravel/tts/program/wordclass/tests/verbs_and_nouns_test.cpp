// Common verbs read as verbs or nouns, verbs after a context word, number agreement and "called".
#include "miravel/tts/program/wordclass/verbs_and_nouns.h"
#include "miravel/tts/program/chart.h"

#include <vector>

#include "miravel/tts/program/exceptions/services.h"
#include "miravel/tts/program/word.h"
#include "phrase_fixture.h"

namespace miravel::tts::test {
namespace {

// Checks how verbs are told from nouns and what that does to the stress of the phrase. Each test
// draws a phrase, puts the rules on one word and calls a rule, in most tests with a mark at the
// phrase end. It then compares the answer and, depending on the test, the word's class, the stress
// levels of the whole phrase and the word at which the rules resume. That word can lie before the
// one classified, because a rule may change an earlier word or move back to it.
class VerbsAndNounsTest : public PhraseFixture {
 protected:
  // The order matters: words() draws the chart that the other two steps work on, and the end mark
  // has to come from that same chart. The class and levels stay there for the caller to read.
  int verbOrNoun(const char* text, int word) {
    words(text);
    onWordResuming(word);
    MarkCell e = chart->mark(chart->phraseEnd(0));
    return classifyVerbOrNoun(p, e);
  }
};

// "books" and "pick" are not common verbs, so the list's own words stand for them here.
TEST_F(VerbsAndNounsTest, CommonVerbsAsNounsOrVerbs) {
  // Success means that the word is a common verb the rule has dealt with, not that its class is
  // settled: "this calling" succeeds and stays undef. The number comes from the demonstrative, so
  // "these looks" is plural and "this call" singular, while "the call of" keeps nonapp. Stress can
  // change without a class: "going" before "to go" drops from 3 to -1, and "go" after "and" drops
  // to 0.
  struct Case {
    const char* text;
    int word;
    int answer;
    const char* category;
    const char* number;
    const char* levels;
    const char* resume;
  } cases[] = {
      {"these{category=dem,number=pl} looks{stress_level=3}", 1, kProcSuccess, "noun", "pl", "these:0 looks:3",
       "looks"},
      {"this{category=dem,number=sg} call{stress_level=3}", 1, kProcSuccess, "noun", "sg", "this:0 call:3", "call"},
      {"this{category=dem,number=sg} calling{subcat=ing,stress_level=3}", 1, kProcSuccess, "undef", "nonapp",
       "this:0 calling:3", "calling"},
      {"it looks{stress_level=3} and{subcat=coord} feels{stress_level=3}", 3, kProcSuccess, "verb", "nonapp",
       "it:0 looks:3 and:0 feels:3", "looks"},
      {"he is{subcat=be} going{stress_level=3} to go{category=verb}", 2, kProcSuccess, "undef", "nonapp",
       "he:0 is:0 going:-1 to:0 go:0", "going"},
      {"all gone{stress_level=3}", 1, kProcSuccess, "undef", "nonapp", "all:0 gone:3", "all"},
      {"and{category=conj} go{stress_level=3}", 1, kProcSuccess, "undef", "nonapp", "and:0 go:0", "go"},
      {"anything goes{stress_level=3}", 1, kProcSuccess, "undef", "nonapp", "anything:0 goes:3", "anything"},
      {"always call{stress_level=3}", 1, kProcSuccess, "verb", "nonapp", "always:0 call:3", "always"},
      {"the call{stress_level=3} of{subcat=of} it", 1, kProcSuccess, "noun", "nonapp", "the:0 call:3 of:0 it:0",
       "call"},
      {"call{stress_level=3} again", 0, kProcSuccess, "verb", "nonapp", "call:3 again:0", "call"},
      {"get{category=verb} hold{stress_level=3} of{subcat=of} it", 1, kProcSuccess, "noun", "nonapp",
       "get:0 hold:3 of:0 it:0", "hold"},
      {"hold{stress_level=3} talks{stress_level=3}", 1, kProcSuccess, "noun", "nonapp", "hold:3 talks:3", "hold"},
      // The particle after "take" or a c- or p- verb before a determiner: stressed with a stressed verb.
      {"call{category=verb,stress_level=3} up the{category=det} man", 0, kProcSuccess, "verb", "nonapp",
       "call:3 up:3 the:0 man:0", "call"},
      {"take{category=verb,stress_level=3} in the{category=det} view", 0, kProcSuccess, "verb", "nonapp",
       "take:3 in:3 the:0 view:0", "take"},
      {"call{category=verb,stress_level=3} up", 0, kProcSuccess, "verb", "nonapp", "call:3 up:0", "call"},
      // The gate: not a common verb, or a noun already.
      {"books{stress_level=3}", 0, kProcFailure, "undef", "nonapp", "books:3", "books"},
      {"call{category=noun,stress_level=3}", 0, kProcFailure, "noun", "nonapp", "call:3", "call"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(verbOrNoun(c.text, c.word), c.answer) << c.text;
    EXPECT_EQ(valueOf(c.word, "category"), c.category) << c.text;
    EXPECT_EQ(valueOf(c.word, "number"), c.number) << c.text;
    EXPECT_EQ(levels(), c.levels) << c.text;
    // In "it looks and feels" the rule is asked about "feels", word 3, but resumes at "looks", the
    // verb it is joined to.
    EXPECT_EQ(resumedAt(-1), c.resume) << c.text;
  }
}

// The set looks up the letters "live" of the word itself, wherever the word stands in its phrase (a span
// from the phrase's first word is no key, and the word would keep no phones).
TEST_F(VerbsAndNounsTest, LiveGoesThroughTheHomographRuleSetAndGetsADictionaryRoot) {
  for (const char* text : {"they live{stress_level=3}", "he lives{stress_level=3}"}) {
    // Made anew for each text so that the count below covers one call, and declared before the
    // double so that they outlive the lambda that refers to them.
    std::vector<std::string> asked, spans;
    ScopedDouble set4(exceptions::homographRuleSet,
                      [&](RuleProgram& q, MarkCell& s, MarkCell& e, MarkCell& ws, MarkCell& we) {
                        // Two things are recorded because they differ for "lives": the word marks
                        // cover the whole word, and the start and end marks only the "live" in it.
                        asked.push_back(Word(q, ws, we).letters());
                        spans.push_back(inpLetters(q, markNode(q, s), markNode(q, e)));
                        // The double fails on purpose, which leaves the dictionary as the source
                        // of the root's phones.
                        return kProcFailure;
                      });
    EXPECT_EQ(verbOrNoun(text, 1), kProcSuccess) << text;
    // Stops the test if the set was not asked exactly once, since the next checks read element 0.
    ASSERT_EQ(asked.size(), 1u) << text;
    EXPECT_EQ(asked[0], std::string(text).find("lives") != std::string::npos ? "lives" : "live") << text;
    EXPECT_EQ(spans[0], "live") << text;
    // One root morph over "live", its phones from the dictionary.
    SyncNode* n = chart->wordStart(1);
    TokenNode* morph = asToken(n->fwd[kStreamMorph]);
    const StreamDesc& m = p.stream(kStreamMorph);
    EXPECT_STREQ(m.fields[0].valueNames[fieldGet(m, 0, morph->record)], "root") << text;
    EXPECT_STREQ(m.fields[chart::kPhonesAssigned].valueNames[fieldGet(m, chart::kPhonesAssigned, morph->record)],
                 "dict")
        << text;
    EXPECT_EQ(inpLetters(p, morph->start, morph->end), "live") << text;
  }
}

// The context word may be a modal, a form of "do", the infinitive "to", or "be" with a subject
// pronoun between. In "they do know it" the verb falls from 3 to 0, "do" ends at 3, and the rules
// resume at "do". After "to" the verb "buy" keeps its 3. "He went" has no such context word, so
// the rule fails and leaves the levels alone.
TEST_F(VerbsAndNounsTest, AVerbAfterAContextWord) {
  struct Case {
    const char* text;
    int word;
    int answer;
    const char* levels;
    const char* resume;
  } cases[] = {
      {"the dog{category=noun} can{category=aux,subcat=modal} swim{stress_level=3} well{stress_level=3}", 3,
       kProcSuccess, "the:0 dog:0 can:0 swim:0 well:3", "swim"},
      {"they do{category=aux,subcat=does} know{stress_level=3} it{stress_level=3}", 2, kProcSuccess,
       "they:0 do:3 know:0 it:3", "do"},
      {"to{subcat=inf} buy{stress_level=3} it", 1, kProcSuccess, "to:0 buy:3 it:0", "buy"},
      {"is{subcat=be} he{category=pro,subcat=subj} going{stress_level=3} home{stress_level=3}", 2, kProcSuccess,
       "is:0 he:0 going:0 home:3", "going"},
      {"he{category=pro} went{stress_level=3} home{stress_level=3}", 1, kProcFailure, "he:0 went:3 home:3", "went"},
  };
  for (const Case& c : cases) {
    words(c.text);
    onWordResuming(c.word);
    MarkCell e = chart->mark(chart->phraseEnd(0));
    EXPECT_EQ(classifyGetVerb(p, e), c.answer) << c.text;
    EXPECT_EQ(levels(), c.levels) << c.text;
    EXPECT_EQ(resumedAt(-1), c.resume) << c.text;
  }
}

// Equal numbers are not the whole test: two singulars agree, but two plurals do not. An ambiguous
// number agrees with nonapp, and two "ing" forms agree even when one is marked plural.
TEST_F(VerbsAndNounsTest, NumberAgreement) {
  struct Case {
    const char* text;
    int answer;
  } cases[] = {
      {"a{number=sg} b{number=sg}", kProcSuccess},
      {"a{number=sg} b{number=pl}", kProcFailure},
      {"a{number=ambig} b{number=nonapp}", kProcSuccess},
      {"a{subcat=ed} b{subcat=ed}", kProcSuccess},
      {"a{subcat=ing} b{subcat=ing,number=pl}", kProcSuccess},
      {"a{number=pl} b{number=pl}", kProcFailure},
  };
  for (const Case& c : cases) {
    words(c.text);
    // The rule gets only the start of each word and finds the features from there.
    MarkCell a = startOf(0), b = startOf(1);
    EXPECT_EQ(testNumberAgreement(p, a, b), c.answer) << c.text;
  }
}

// The verb loses its stress before a capitalised name, so "called John" goes from 3 to 0. "Him"
// and the all-capital "JOHN" leave it at 3, though the rule still succeeds. The noun "name" needs
// "the" before it: after "a" the rule fails.
TEST_F(VerbsAndNounsTest, CalledBeforeAName) {
  const LevelCase cases[] = {
      {"called{stress_level=3} John", 0, kProcSuccess, 0},
      {"called{stress_level=3} him", 0, kProcSuccess, 3},
      {"named{stress_level=3} JOHN", 0, kProcSuccess, 3},
      {"the{subcat=def} name{stress_level=3} Smith", 1, kProcSuccess, 0},
      {"a name{stress_level=3} Smith", 1, kProcFailure, 3},
  };
  for (const LevelCase& c : cases) {
    words(c.text);
    onWord(c.word);
    EXPECT_EQ(classifyCalledName(p), c.answer) << c.text;
    EXPECT_EQ(level(c.word), c.level) << c.text;
  }
  // Through the verb rules: "called" is a common verb and stops there.
  EXPECT_EQ(verbOrNoun("called{stress_level=3} John", 0), kProcSuccess);
  // A level of 0 shows that the verb rules reached the name rule, and did not just accept "called"
  // as a common verb.
  EXPECT_EQ(level(0), 0);
}

}  // namespace
}  // namespace miravel::tts::test
