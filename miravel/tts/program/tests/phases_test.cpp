#include "miravel/tts/program/phases.h"

#include <gtest/gtest.h>

namespace miravel::tts {
namespace {

// The phases of the rule subsystems that are not built yet run stand-ins. This list shrinks as they are
// built; a phase that registers its procedure must be taken off it.
TEST(PhasesTest, StandInsAreListed)
{
    std::vector<std::string> expected = {
        "readInputCharacters",   "readInputSentence",      "runTextPhase",
        "advanceBreakState",     "runPronunciationPhase",  "runSyllableStressPhase",
        "writePronunciationText", "runSegmentTimingPhase", "runAccentIntonationPhase",
        "runPhoneticPhase",      "flushPhoneticSpan",
    };
    EXPECT_EQ(missingPhases(), expected);
}

TEST(PhasesTest, ARegisteredPhaseRunsInsteadOfTheStandIn)
{
    RuleProgram* p = progCreate();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(runPhase(Phase::RunPhoneticPhase, *p), kProcSuccess);
    registerPhase(Phase::RunPhoneticPhase, [](RuleProgram&, MarkCell*, MarkCell*) { return kProcFailure; });
    EXPECT_EQ(runPhase(Phase::RunPhoneticPhase, *p), kProcFailure);
    EXPECT_EQ(missingPhases().size(), 10u);
    registerPhase(Phase::RunPhoneticPhase, nullptr);
    progDestroy(p);
}

}  // namespace
}  // namespace miravel::tts
