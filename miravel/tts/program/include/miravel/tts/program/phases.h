// The rule phases the main procedures call, as a registry: each phase subsystem registers its procedure
// when it is built; a phase without one runs a stand-in that does nothing and reports success, and
// missingPhases() lists every such stand-in so that it is always visible what is not built yet.
#pragma once

#include <string>
#include <vector>

#include "miravel/tts/program/program.h"

namespace miravel::tts {

enum class Phase {
    ReadInputCharacters,      // text analysis
    ReadInputSentence,
    RunTextPhase,             // (program, chunk start, sentence end)
    AdvanceBreakState,
    RunPronunciationPhase,    // pronunciation (program, span start, span end)
    RunSyllableStressPhase,
    WritePronunciationText,
    RunSegmentTimingPhase,    // phonetic and prosodic rules
    RunAccentIntonationPhase,
    RunPhoneticPhase,
    FlushPhoneticSpan,        // (program, mark)
    Count,
};

using PhaseProcedure = int (*)(RuleProgram& p, MarkCell* a, MarkCell* b);

const char* phaseName(Phase phase);
void registerPhase(Phase phase, PhaseProcedure procedure);
// Runs a phase: its registered procedure, or the stand-in (0, nothing done).
int runPhase(Phase phase, RuleProgram& p, MarkCell* a = nullptr, MarkCell* b = nullptr);
// The phases that still run a stand-in.
std::vector<std::string> missingPhases();

}  // namespace miravel::tts
