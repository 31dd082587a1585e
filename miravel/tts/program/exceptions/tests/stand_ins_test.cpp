// The entries of the exception rule sets that still run their stand-ins leave the chart as it was.
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

TEST_F(ProgramFixture, ExceptionStandInsChangeNoToken) { expectStandInsChangeNoToken("exceptions"); }

}  // namespace miravel::tts::test
