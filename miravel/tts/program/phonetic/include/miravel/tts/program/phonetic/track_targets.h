// The parameter-track targets: the writers every track point goes through, the adaptation of formants and
// bandwidths to the voice, the per-phone reset of the target variables and the per-phone writer that turns
// them into points, and the small writers and adjusters the phone-context rules call. Tracks are named by
// the program's track constants (trackF0 .. trackAB, 0 to 27); times are ms on the time axis of the chunk.
// Each is a rule procedure that succeeds: a point the track refuses (earlier than its last point) is
// dropped and counted (RuleProgram::phoneticCounters.refusedPoints), and the next step runs.
#pragma once

#include <cstdint>

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// One point when t1 equals t2, else a plateau: a point at t1 and, when that was stored, one at t2. A plateau
// that starts before the track's last point starts at that point (one point there when it ends there or
// before); a plateau that ends before it starts keeps its first point only.
int writeTrackPoint(RuleProgram& p, int track, std::int32_t value, std::int32_t t1, std::int32_t t2);
// One point; the point kind and the position are not used.
int writeTrackPointAt(RuleProgram& p, int track, std::int32_t value, std::int32_t time, std::int32_t kind,
                      MarkCell& position);

// A formant or bandwidth value as the voice in force speaks it (head size, female tract, 8000 Hz).
std::int16_t scaleForVoice(RuleProgram& p, int track, std::int32_t value);
int writeScaledPoint(RuleProgram& p, int track, std::int32_t value, std::int32_t t1, std::int32_t t2, MarkCell& a,
                     MarkCell& b);
// The start and end targets of a formant for the current phone: -1 holds the other end's value, -2 or 0
// leaves that end without a point.
int writeFormantTargets(RuleProgram& p, int track, std::int32_t start, std::int32_t end);

// Every target variable of the current phone back to its starting value.
int resetPhoneTargets(RuleProgram& p);
// All targets of the current phone (phoneStartMark .. phoneEndMark) into the tracks.
int writePhoneTargets(RuleProgram& p);
int writeSonorantSource(RuleProgram& p);
int writeObstruentSource(RuleProgram& p);
int writeFricativeVoicing(RuleProgram& p);
int writeReleaseAspiration(RuleProgram& p);
int writeGlottalization(RuleProgram& p);

int writeVoicingPlateau(RuleProgram& p, std::int32_t value, std::int32_t t1, std::int32_t t2, MarkCell& a, MarkCell& b);
int writeFricationPlateau(RuleProgram& p, std::int32_t value, std::int32_t t1, std::int32_t t2, MarkCell& a,
                          MarkCell& b);
// The parallel amplitudes of a noise source in the order a1 .. a5, ab, then its frication amplitude af.
struct ParallelAmplitudes {
  std::int32_t a1, a2, a3, a4, a5, ab, af;
};
int writeParallelAmplitudes(RuleProgram& p, const ParallelAmplitudes& amplitudes, std::int32_t t1, std::int32_t t2,
                            MarkCell& a, MarkCell& b);
int writeNasalPole(RuleProgram& p, std::int32_t value, std::int32_t t1, std::int32_t t2, MarkCell& a, MarkCell& b);
int writeNasalZero(RuleProgram& p, std::int32_t value, std::int32_t t1, std::int32_t t2, MarkCell& a, MarkCell& b);

// Aspiration (AH `amp`) from t1 to t2.
int writeAspiration(RuleProgram& p, std::int32_t amp, std::int32_t t1, std::int32_t t2);
// The voicing tail after the phone (its AV `av`) and the aspiration after it (`ah`).
int setReleaseAspiration(RuleProgram& p, std::int32_t av, std::int32_t ah);
int writeSibilantShape(RuleProgram& p);
int writeNasalAvPoint(RuleProgram& p);
int adjustVowelAv(RuleProgram& p);
int applyTiltToNoise(RuleProgram& p);
int setVoicedStopSource(RuleProgram& p);

}  // namespace miravel::tts
