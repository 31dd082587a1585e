// The entries of the phonetic and prosodic rules that still run their stand-ins leave the chart as it was.
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

TEST_F(ProgramFixture, PhoneticStandInsChangeNoToken) { expectStandInsChangeNoToken("phonetic"); }

}  // namespace miravel::tts::test
