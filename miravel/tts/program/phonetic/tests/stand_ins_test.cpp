// The stand-ins of the phonetic and prosodic rules (what their entries run where those rules are not installed) leave
// the chart as it was.
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

TEST_F(ProgramFixture, PhoneticStandInsChangeNoToken) { expectStandInsChangeNoToken("phonetic"); }

}  // namespace miravel::tts::test
