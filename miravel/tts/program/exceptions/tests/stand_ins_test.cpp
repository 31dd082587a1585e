// The stand-ins of the exception rule sets (what their entries run where those rules are not installed) leave
// the chart as it was.
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

TEST_F(ProgramFixture, ExceptionStandInsChangeNoToken) { expectStandInsChangeNoToken("exceptions"); }

}  // namespace miravel::tts::test
