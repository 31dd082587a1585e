// The entries of the pronunciation rules that still run their stand-ins leave the chart as it was.
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

TEST_F(ProgramFixture, PronunciationStandInsChangeNoToken) { expectStandInsChangeNoToken("pronunciation"); }

}  // namespace miravel::tts::test
