// The durations of consonants: one rule per consonant chooses consonantMs by context, and the stops their
// release (releaseMs); the phase's writers then lengthen, stretch and clamp them onto the time axis.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Times every phone token between the marks (the onset or the coda of the current syllable): its Ms
// token, and for a stop with a release, closure and release. A rule procedure: 0, or 94 when the marks
// have no position.
int phoneContextG(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
