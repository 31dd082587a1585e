// The unstressed-word bodies as the word-class driver runs them over a whole phrase.
#include "miravel/tts/program/services/wordclass.h"
#include "unstressed_fixture.h"

namespace miravel::tts::test {
namespace {

// Draws each sentence, lets runPhrase take the driver over it and compares the level of every
// word, so a case covers the choice of body as well as its effect.
class UnstressedWordsDriverTest : public UnstressedFixture {};

TEST_F(UnstressedWordsDriverTest, FunctionWordsAListenerExpectsStressed) {
  struct Case {
    const char* text;
    const char* type;  // of the phrase
    const char* levels;
  } cases[] = {
      {"right now.", ".", "right:-1 now:3"},
      {"even so{subcat=so}.", ".", "even:0 so:3"},
      {"nor can{category=aux,subcat=modal,contrac=no} you{category=pro,subcat=subj_obj}.", ".", "nor:0 can:-1 you:3"},
      {"I" SUBJ " can't{category=aux,subcat=modal,contrac=negat}.", ".", "i:0 can't:3"},
      {"Is" BE " it" SUBJ, "?", "is:3 it:0"},
      {"come" VERB " here{category=there}", ".", "come:-1 here:3"},
      {"What" WH " about{category=prep} him" OBJ, "wh?", "what:3 about:0 him:3"},
  };
  for (const Case& c : cases) {
    words(c.text);
    setPhraseType(0, c.type);
    // runPhrase is called here without runOn, which would set these three marks, so the loop sets
    // them itself. They must follow words(), because their nodes come from the chart of the
    // current sentence.
    setMarkNode(p, p.unitAnchorMark, chart->node(0));
    setMarkNode(p, p.chartStartMark, chart->node(0));
    setMarkNode(p, p.sentenceEndMark, chart->wordEnd(chart->wordCount() - 1));
    EXPECT_EQ(runPhrase(), kProcSuccess) << c.text;
    EXPECT_EQ(levels(), c.levels) << c.text;
  }
}

}  // namespace
}  // namespace miravel::tts::test
