// The passes after the word loop: a final preposition or its object stressed, and long unstressed runs
// broken up.
#include "miravel/tts/program/wordclass/phrase_post_passes.h"

#include "phrase_fixture.h"

namespace miravel::tts::test {
namespace {

class PhrasePostPassesTest : public PhraseFixture {};

TEST_F(PhrasePostPassesTest, FinalPreposition) {
  struct Case {
    const char* text;
    int answer;
    const char* levels;
  } cases[] = {
      // A preposition of the list before an unstressed word, after an unstressed one: 3.
      {"walk{stress_level=3} it upon{category=prep} it.", kProcSuccess, "walk:3 it:0 upon:3 it:0"},
      {"they told{stress_level=3} them{subcat=obj} about{category=prep} her{subcat=obj}.", kProcSuccess,
       "they:0 told:3 them:0 about:0 her:3"},
      {"I looked{stress_level=3} at{category=prep} it{subcat=obj}.", kProcFailure, "i:0 looked:3 at:0 it:0"},
      {"he{stress_level=3} thought{stress_level=3} about{category=prep} it{subcat=obj}.", kProcFailure,
       "he:3 thought:3 about:0 it:0"},  // the word before the preposition is stressed
      {"I{subcat=subj} came over{category=prep} it.", kProcSuccess, "i:0 came:0 over:3 it:0"},
      {"things to{category=prep} think{stress_level=3}.", kProcFailure, "things:0 to:0 think:3"},
      // A preposition that is itself the phrase's last word is never chosen.
      {"something to look{stress_level=-1} upon{category=prep}.", kProcFailure, "something:0 to:0 look:-1 upon:0"},
  };
  for (const Case& c : cases) {
    words(c.text);
    MarkCell e = chart->mark(chart->phraseEnd(0));
    EXPECT_EQ(stressFinalPreposition(p, e), c.answer) << c.text;
    EXPECT_EQ(levels(), c.levels) << c.text;
  }
}

TEST_F(PhrasePostPassesTest, UnstressedRuns) {
  struct Case {
    const char* text;
    const char* levels;
    int moveTo;  // the word whose end `from` reaches; -1: the span's end
  } cases[] = {
      // Six unstressed words: the first verb gets 3.
      {"a b went{category=verb} c d e f", "a:0 b:0 went:3 c:0 d:0 e:0 f:0", 2},
      {"a b c went{category=verb} d e g{stress_level=3}", "a:0 b:0 c:0 went:3 d:0 e:0 g:3", 3},
      // A verb after the sixth word is not in the run: its last word takes the stress.
      {"and so it is that he went{category=verb} away", "and:0 so:0 it:0 is:0 that:0 he:3 went:0 away:0", 5},
      // No verb: the last word of the run when it is at 0, else the last one at 0 before it.
      {"a b c d e f g{stress_level=3}", "a:0 b:0 c:0 d:0 e:0 f:3 g:3", 5},
      {"a b c d e f{stress_level=-1} g{stress_level=3}", "a:0 b:0 c:0 d:0 e:3 f:-1 g:3", 4},
      // Five words before the phrase's end make a run; five before a stressed word do not.
      {"a b c d e", "a:0 b:0 c:0 d:0 e:3", 4},
      {"a b c d e f{stress_level=3}", "a:0 b:0 c:0 d:0 e:0 f:3", -1},
      {"a b c d", "a:0 b:0 c:0 d:0", -1},
      // "going to" is no verb of the run.
      {"so I am going{category=verb} to it now", "so:0 i:0 am:0 going:0 to:0 it:3 now:0", 5},
      // All below 0: from moves past the first word.
      {"a{stress_level=-1} b{stress_level=-1} c{stress_level=-1} d{stress_level=-1} e{stress_level=-1}",
       "a:-1 b:-1 c:-1 d:-1 e:-1", 0},
  };
  for (const Case& c : cases) {
    words(c.text);
    MarkCell from = chart->mark(chart->phraseStart(0)), to = chart->mark(chart->phraseEnd(0));
    EXPECT_EQ(stressUnstressedRun(p, from, to), kProcSuccess) << c.text;
    EXPECT_EQ(levels(), c.levels) << c.text;
    SyncNode* expected = c.moveTo < 0 ? chart->phraseEnd(0) : chart->wordEnd(c.moveTo);
    EXPECT_EQ(markNode(p, from), expected) << c.text;
  }
}

TEST_F(PhrasePostPassesTest, ARunEndsAtAPhraseBoundary) {
  words("a b c | d e f");
  MarkCell from = chart->mark(chart->phraseStart(0)), to = chart->mark(chart->phraseEnd(1));
  EXPECT_EQ(stressUnstressedRun(p, from, to), kProcSuccess);
  EXPECT_EQ(levels(), "a:0 b:0 c:0 d:0 e:0 f:0");
}

}  // namespace
}  // namespace miravel::tts::test
