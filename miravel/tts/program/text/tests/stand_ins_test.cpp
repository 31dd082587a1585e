// The entries of the text analysis rules that still run their stand-ins leave the chart as it was.
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

TEST_F(ProgramFixture, TextStandInsChangeNoToken) { expectStandInsChangeNoToken("text"); }

}  // namespace miravel::tts::test
