// Prepositions and particles, run through the driver over one phrase.
#include "miravel/tts/program/wordclass/preposition_rules.h"

#include "miravel/tts/program/services/wordclass.h"
#include "phrase_fixture.h"

namespace miravel::tts::test {
namespace {

class PrepositionRulesTest : public PhraseFixture {};

#define PREP "{category=prep}"
#define VERB "{category=verb}"
#define NOUN "{category=noun}"

struct Phrase {
  const char* text;
  const char* levels;
};

TEST_F(PrepositionRulesTest, ParticlesAndPrepositions) {
  const Phrase cases[] = {
      {"look" VERB " after" PREP, "look:0 after:3"},
      // The object pronoun after a preposition that is still unstressed when the driver visits it is stressed.
      {"they looked" VERB " after" PREP " him{category=pro,subcat=obj}", "they:0 looked:0 after:3 him:3"},
      {"ever after" PREP, "ever:0 after:3"},
      {"after" PREP " the{category=det} war" NOUN, "after:0 the:0 war:0"},
      {"it was{subcat=be} after" PREP, "it:0 was:0 after:3"},
      {"come" VERB " near" PREP " the{category=det} house{category=noun,stress_level=3}",
       "come:0 near:0 the:0 house:3"},
      {"come" VERB " near{category=prep,stress_level=3} the{category=det} house" NOUN, "come:0 near:3 the:0 house:0"},
      {"near{category=prep,stress_level=3} the{category=det} house" NOUN, "near:0 the:0 house:0"},
      {"before{category=prep,stress_level=3} the{category=det} war" NOUN, "before:3 the:0 war:0"},
      {"close by" PREP, "close:0 by:3"},
      {"he went" VERB " right by" PREP, "he:0 went:0 right:0 by:3"},
      {"by" PREP " the{category=det} way" NOUN, "by:0 the:0 way:0"},
      // "up" after the up-object words.
      {"light" NOUN " up" PREP, "light:0 up:0"},
      {"light" VERB " up{category=prep,stress_level=3}", "light:0 up:3"},
      {"light" NOUN " up{category=prep,stress_level=3}", "light:0 up:0"},
      {"light" VERB " up{category=prep,stress_level=3} and{category=conj} home{stress_level=3}",
       "light:0 up:0 and:0 home:3"},
      {"book" VERB " up{category=prep,stress_level=3}", "book:0 up:0"},
      {"book" NOUN " up{category=prep,stress_level=3}", "book:0 up:0"},
      {"up{category=prep,stress_level=3} to the top", "up:0 to:0 the:0 top:0"},
      {"he sat" VERB " down{category=prep,stress_level=3}", "he:0 sat:0 down:3"},
      {"go down{category=prep,stress_level=3} the{category=det} road", "go:0 down:3 the:0 road:0"},
      {"put down{category=prep,stress_level=3} the{category=det} book{stress_level=3}", "put:0 down:0 the:0 book:3"},
      {"they fell down{category=prep,stress_level=3} the{category=det} stairs", "they:0 fell:0 down:3 the:0 stairs:0"},
      // "out".
      {"the candle" NOUN " out{category=prep,stress_level=3}", "the:0 candle:0 out:-1"},
      {"get out{category=prep,stress_level=3} of{category=prep,subcat=of} here", "get:0 out:3 of:0 here:0"},
      {"a way out{category=prep,stress_level=3} of{category=prep,subcat=of} it{stress_level=3}",
       "a:0 way:0 out:3 of:0 it:3"},
      {"a box out{category=prep,stress_level=3} of{category=prep,subcat=of} it{stress_level=3}",
       "a:0 box:0 out:0 of:0 it:3"},
      // "with", "in".
      {"is{subcat=be} he with" PREP " them{subcat=obj,stress_level=3}", "is:0 he:0 with:0 them:3"},
      {"he is{category=aux,subcat=be} with" PREP " them{subcat=obj}", "he:0 is:0 with:3 them:0"},
      {"come" VERB " in" PREP, "come:0 in:3"},
      {"let it{subcat=obj} in" PREP, "let:0 it:0 in:3"},
      {"in" PREP " the{category=det} house" NOUN, "in:0 the:0 house:0"},
      // A preposition no rule recognises keeps its level.
      {"under{category=prep,stress_level=3} the{category=det} bed" NOUN, "under:3 the:0 bed:0"},
  };
  // The final-preposition pass runs after the loop: an unstressed preposition before unstressed words at
  // the phrase's end is stressed there whatever these rules left, so most cases end on a stressed word.
  for (const Phrase& c : cases) {
    words(c.text);
    EXPECT_EQ(runPhrase(), kProcSuccess) << c.text;
    EXPECT_EQ(levels(), c.levels) << c.text;
  }
}

TEST_F(PrepositionRulesTest, CloseByTakesTheAdjectivesPhones) {
  words("close by" PREP);
  runPhrase();
  EXPECT_EQ(level(1), 3);
  EXPECT_EQ(phones(0), "k l o s");
  words("stand by" PREP);
  runPhrase();
  EXPECT_EQ(level(1), 3);
  EXPECT_EQ(phones(0), "");
}

// A reflexive before a clause-final particle: the reflexive rules run on the window one word to the left,
// then the particle is stressed when the reflexive is weak.
TEST_F(PrepositionRulesTest, HimselfIn) {
  words("he let himself{category=pro,subcat=refl,stress_level=3} in" PREP);
  runPhrase();
  EXPECT_EQ(levels(), "he:0 let:0 himself:-1 in:3");
}

TEST_F(PrepositionRulesTest, AnUnrecognisedPrepositionAnswers94AndIsStillSettled) {
  words("under{category=prep,stress_level=3} it");
  onWord(0);
  MarkCell s = startOf(0), e = endOf(1);
  EXPECT_EQ(classifyPreposition(p, s, e), kProcFailure);
}

#undef PREP
#undef VERB
#undef NOUN

}  // namespace
}  // namespace miravel::tts::test
