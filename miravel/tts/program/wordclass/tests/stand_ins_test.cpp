// The entries of the word classification rules that still run their stand-ins leave the chart as it was.
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

TEST_F(ProgramFixture, WordclassStandInsChangeNoToken) { expectStandInsChangeNoToken("wordclass"); }

}  // namespace miravel::tts::test
