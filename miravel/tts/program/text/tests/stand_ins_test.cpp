// The stand-ins of the text analysis rules (what their entries run where the rules are not installed)
// leave the chart as it was; the neighbour-mark setters follow their whole contract.
#include "miravel/tts/program/services/text.h"
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

TEST_F(ProgramFixture, TextStandInsChangeNoToken) { expectStandInsChangeNoToken("text"); }

// Whatever the marks held, no neighbour word is left: all twelve marks lose their position.
TEST_F(ProgramFixture, ClearingTheWordContextLeavesNoNeighbour) {
  SentenceChart& s = sentence("one two three");
  MarkCell* marks[] = {&p.prevWordStartMark,  &p.prevWordEndMark,  &p.prevWord2StartMark, &p.prevWord2EndMark,
                       &p.prevWord3StartMark, &p.prevWord3EndMark, &p.nextWordStartMark,  &p.nextWordEndMark,
                       &p.nextWord2StartMark, &p.nextWord2EndMark, &p.nextWord3StartMark, &p.nextWord3EndMark};
  for (MarkCell* m : marks) setMarkNode(p, *m, s.wordStart(1));
  ASSERT_EQ(text::clearWordContextMarks(p), kProcSuccess);
  for (MarkCell* m : marks) EXPECT_EQ(markNode(p, *m), nullptr);
}

}  // namespace miravel::tts::test
