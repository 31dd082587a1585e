#include "miravel/tts/program/phases.h"

#include <atomic>

namespace miravel::tts {
namespace {

constexpr int kPhaseCount = static_cast<int>(Phase::Count);

const char* const kPhaseNames[kPhaseCount] = {
    "readInputCharacters",   "readInputSentence",      "runTextPhase",
    "advanceBreakState",     "runPronunciationPhase",  "runSyllableStressPhase",
    "writePronunciationText", "runSegmentTimingPhase", "runAccentIntonationPhase",
    "runPhoneticPhase",      "flushPhoneticSpan",
};

// Registered once at start-up by each phase library; read by every running program.
std::atomic<PhaseProcedure> registry[kPhaseCount];

}  // namespace

const char* phaseName(Phase phase) { return kPhaseNames[static_cast<int>(phase)]; }

void registerPhase(Phase phase, PhaseProcedure procedure) { registry[static_cast<int>(phase)].store(procedure); }

int runPhase(Phase phase, RuleProgram& p, MarkCell* a, MarkCell* b)
{
    PhaseProcedure procedure = registry[static_cast<int>(phase)].load();
    return procedure ? procedure(p, a, b) : kProcSuccess;
}

std::vector<std::string> missingPhases()
{
    std::vector<std::string> out;
    for (int i = 0; i < kPhaseCount; ++i)
        if (!registry[i].load())
            out.emplace_back(kPhaseNames[i]);
    return out;
}

}  // namespace miravel::tts
