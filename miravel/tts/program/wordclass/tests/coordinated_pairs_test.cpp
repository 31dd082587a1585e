// Coordinated pairs and weak prepositions.
#include "miravel/tts/program/wordclass/coordinated_pairs.h"

#include "phrase_fixture.h"

namespace miravel::tts::test {
namespace {

// The phrases are written with each word's features in braces; words() draws them and onWord()
// picks the current word. Each test then calls one rule directly, so a level that differs from the
// text comes from that rule.
class CoordinatedPairsTest : public PhraseFixture {};

// These must be macros: adjacent string literals join at compile time, so "he" SUBJ " and she"
// SUBJ is one text. A constant could not be joined this way.
#define SUBJ "{category=pro,subcat=subj}"
#define OBJ "{category=pro,subcat=obj}"

// The rule stands on the second member and looks back over "and" or "or" to the first. A match
// raises both members to 3 and leaves the coordinator at 0. Likeness alone is not enough: "him and
// him" repeats one word and fails, "here and there" passes but "there and here" does not, and "can
// and won't" differ in contrac. "you and me" passes at the start of the phrase or after a
// preposition, but not after "saw".
TEST_F(CoordinatedPairsTest, PairsOfOneKind) {
  struct Case {
    const char* text;
    int answer;
    // Covers the whole phrase, so a rule that touched a word outside the pair, such as "so" in "so
    // he or you", would show.
    const char* levels;
    int resume;  // the word resumeWordStartMark starts, -1: the current word
  } cases[] = {
      {"he" SUBJ " and she" SUBJ, kProcSuccess, "he:3 and:0 she:3", 0},
      {"so he" SUBJ " or you", kProcSuccess, "so:0 he:3 or:0 you:3", 1},
      {"him" OBJ " and him" OBJ, kProcFailure, "him:0 and:0 him:0", -1},
      {"him" OBJ " and her" OBJ, kProcSuccess, "him:3 and:0 her:3", 0},
      {"here{category=there} and there{category=there}", kProcSuccess, "here:3 and:0 there:3", 0},
      {"there{category=there} and here{category=there}", kProcFailure, "there:0 and:0 here:0", -1},
      {"you and me{category=pro}", kProcSuccess, "you:3 and:0 me:3", 0},
      {"with{category=prep} you and i{category=pro}", kProcSuccess, "with:0 you:3 and:0 i:3", 1},
      {"saw you and me{category=pro}", kProcFailure, "saw:0 you:0 and:0 me:0", -1},
      {"his{subcat=poss} or her", kProcSuccess, "his:3 or:0 her:3", 0},
      {"this{category=dem} and that{category=dem}", kProcSuccess, "this:3 and:0 that:3", 0},
      {"in{category=prep} and out{category=prep}", kProcSuccess, "in:3 and:0 out:3", 0},
      {"in{category=prep} and to{category=prep,subcat=inf}", kProcFailure, "in:0 and:0 to:0", -1},
      {"can{category=aux,subcat=modal} and will{category=aux,subcat=modal}", kProcSuccess, "can:3 and:0 will:3", 0},
      {"can't{category=aux,subcat=modal,contrac=negat} and won't{category=aux,subcat=modal,contrac=negat}",
       kProcSuccess, "can't:3 and:0 won't:3", 0},
      {"can{category=aux,subcat=modal} and won't{category=aux,subcat=modal,contrac=negat}", kProcFailure,
       "can:0 and:0 won't:0", -1},
      {"and she" SUBJ, kProcFailure, "and:0 she:0", -1},  // no second word before
      {"he" SUBJ " but she" SUBJ, kProcFailure, "he:0 but:0 she:0", -1},
  };
  for (const Case& c : cases) {
    words(c.text);
    // The second member is the last word in each text, which is where the rule has to start.
    const int last = chart->wordCount() - 1;
    onWord(last);
    // Preset to the current word, so that the rows with -1 can check that a failed match leaves
    // the mark alone.
    setMarkNode(p, p.resumeWordStartMark, chart->wordStart(last));
    EXPECT_EQ(classifyCoordinatedPair(p), c.answer) << c.text;
    EXPECT_EQ(levels(), c.levels) << c.text;
    // In "so he or you" the mark starts on word 3 and must move back to word 1, the first member.
    EXPECT_EQ(markNode(p, p.resumeWordStartMark), chart->wordStart(c.resume < 0 ? last : c.resume)) << c.text;
  }
}

// Success means that the rule has dealt with the word, not that its level changed: "with the dog"
// succeeds and stays at -2. Failure is for a word that is not at -2, or one at -2 like "dog" that
// is neither a preposition nor "as".
TEST_F(CoordinatedPairsTest, WeakPrepositions) {
  struct Case {
    const char* text;
    // The parts of a hyphenated word count separately: in "a lean-to", "to" is word 2.
    int word;
    int answer;
    // The neighbours are compared too, because the rule may change them: in "for now" the
    // preposition stays at -2 and "now" rises to 3.
    const char* levels;
  } cases[] = {
      {"look{category=verb} into{category=prep,stress_level=-2} it", 1, kProcSuccess, "look:0 into:-1 it:0"},
      {"the book{category=noun} into{category=prep,stress_level=-2} it", 2, kProcSuccess, "the:0 book:0 into:-2 it:0"},
      {"a lean-to{category=prep,stress_level=-2}", 2, kProcSuccess, "a:0 lean:0 to:0"},
      // Between two hyphens "to" goes on to the later rules.
      {"so well-to{category=prep,stress_level=-2}-do", 2, kProcSuccess, "so:0 well:0 to:-2 do:0"},
      {"I went to{category=prep,stress_level=-2} it", 2, kProcSuccess, "i:0 went:0 to:-1 it:0"},
      {"a{stress_level=-1} at{category=prep,stress_level=-2} b{stress_level=-1}", 1, kProcSuccess, "a:-1 at:-1 b:-1"},
      {"at{category=prep,stress_level=-2} home{stress_level=3}", 0, kProcSuccess, "at:-1 home:3"},
      {"it is as{subcat=as,stress_level=-2} a{stress_level=-1} rule", 2, kProcSuccess, "it:0 is:0 as:-1 a:-1 rule:0"},
      {"as{subcat=as,stress_level=-2} of now", 0, kProcSuccess, "as:-1 of:0 now:0"},
      {"such as{subcat=as,stress_level=-2}", 1, kProcSuccess, "such:0 as:-1"},
      {"as{subcat=as,stress_level=-2} big", 0, kProcSuccess, "as:-2 big:0"},
      {"for{category=prep,stress_level=-2} now{category=adv}", 0, kProcSuccess, "for:-2 now:3"},
      {"come to{category=prep,stress_level=-2}", 1, kProcSuccess, "come:0 to:3"},
      {"from{category=prep,stress_level=-2} there{category=conj}", 0, kProcSuccess, "from:-1 there:0"},
      {"with{category=prep,stress_level=-2}", 0, kProcSuccess, "with:0"},
      {"with{category=prep,stress_level=-2} the dog", 0, kProcSuccess, "with:-2 the:0 dog:0"},
      {"to{category=prep,subcat=inf,stress_level=-2}", 0, kProcSuccess, "to:-2"},
      {"with{category=prep,stress_level=-1}", 0, kProcFailure, "with:-1"},  // not at the lowest level
      {"dog{stress_level=-2}", 0, kProcFailure, "dog:-2"},
  };
  for (const Case& c : cases) {
    words(c.text);
    onWord(c.word);
    MarkCell s = chart->mark(chart->phraseStart(0)), e = chart->mark(chart->phraseEnd(0));
    MarkCell ws = startOf(c.word), we = endOf(c.word);
    EXPECT_EQ(classifyWeakPreposition(p, s, e, ws, we), c.answer) << c.text;
    EXPECT_EQ(levels(), c.levels) << c.text;
  }
}

TEST_F(CoordinatedPairsTest, AVerbBeforeIntoIsMadeAVerb) {
  words("look into{category=prep} it");
  // The current word is the preposition; the verb to be marked is the one before it, which starts
  // without a category.
  onWord(1);
  EXPECT_EQ(classifyVerbAfterPreposition(p), kProcSuccess);
  EXPECT_EQ(valueOf(0, "category"), "verb");
  // The preposition itself gets full stress here, unlike "into" after a verb in the weak
  // preposition rule, which ends at -1.
  EXPECT_EQ(level(1), 3);
}

#undef SUBJ
#undef OBJ

}  // namespace
}  // namespace miravel::tts::test
