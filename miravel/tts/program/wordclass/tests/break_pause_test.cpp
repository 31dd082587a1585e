// The break before a discourse marker or a closing form of address: tone request, pause and hand-over.
#include "miravel/tts/program/wordclass/break_pause.h"
#include "miravel/tts/program/services/text.h"
#include "word_class_fixture.h"

namespace miravel::tts::test {
namespace {

class BreakPauseTest : public WordClassFixture {};

TEST_F(BreakPauseTest, MarkersAndFormsOfAddressAreSetOffLightlyOtherPhrasesAreHandedOn) {
  struct Case {
    const char* text;
    int phrase;
    int tone;     // breakType afterwards (0: none set)
    bool paused;  // a 50 ms pause was asked for before the phrase
    bool handed;  // the question-break pause was asked instead
  } cases[] = {
      {"It was late,| however,| we went on.", 1, 2, true, false},
      {"However we went on.", 0, 0, false, true},  // not alone in its phrase
      {"We left,| in fact,| early.", 1, 2, true, false},
      {"In other words,| no.", 0, 2, true, false},
      {"Thank you,| your majesty.", 1, 3, true, false},
      {"Your majesty,| we went.", 0, 0, false, true},  // does not close the sentence
      {"Thank you,| my majesty.", 1, 0, false, true},
      {"Thank you,| my dear.", 1, 3, true, false},
      {"Yes,| we did.", 0, 0, false, true},
      {"Go,| please.", 1, 3, true, false},
      {"Go,| sir.", 1, 3, true, false},
  };
  for (const Case& c : cases) {
    draw(c.text);
    p.breakType.value = 0;
    bool paused = false, handed = false;
    ScopedDouble pause(text::setPauseDuration, [&](RuleProgram& prog, MarkCell& at, ShortCell& ms) {
      paused = markNode(prog, at) == chart->phraseStart(c.phrase) && ms.value == 50;
      return kProcSuccess;
    });
    ScopedDouble question(text::setQuestionBreakPause, [&](RuleProgram&, MarkCell&, MarkCell&, ShortCell& kind) {
      handed = kind.value == 1;
      return kProcFailure;
    });
    MarkCell s = mark(chart->phraseStart(c.phrase)), e = mark(chart->phraseEnd(c.phrase));
    EXPECT_EQ(setBreakPauseByContext(p, s, e), c.handed ? kProcFailure : kProcSuccess) << c.text;
    EXPECT_EQ(p.breakType.value, c.tone) << c.text;
    EXPECT_EQ(paused, c.paused) << c.text;
    EXPECT_EQ(handed, c.handed) << c.text;
  }
}

TEST_F(BreakPauseTest, TheQuestionBreakPauseDecidesAPhraseNeitherTestTakes) {
  draw("Yes,| we did.");
  ScopedDouble question(text::setQuestionBreakPause,
                        [&](RuleProgram&, MarkCell&, MarkCell&, ShortCell&) { return kProcSuccess; });
  MarkCell s = mark(chart->phraseStart(0)), e = mark(chart->phraseEnd(0));
  EXPECT_EQ(setBreakPauseByContext(p, s, e), kProcSuccess);
}

}  // namespace
}  // namespace miravel::tts::test
