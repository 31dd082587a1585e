// The stand-ins of the word classification rules (what their entries run where those rules are not installed) leave
// the chart as it was.
#include "miravel/tts/program/testing/fixture.h"

namespace miravel::tts::test {

TEST_F(ProgramFixture, WordclassStandInsChangeNoToken) { expectStandInsChangeNoToken("wordclass"); }

}  // namespace miravel::tts::test
