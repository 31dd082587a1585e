// The consonant and glide rules: for a phone outside the nucleus, one rule by its name fills in its
// formant, source, burst and noise targets (through the place loci), then the phone's writer runs.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int phoneContextC(RuleProgram& p);
// The targets the phone's rule chooses and the tilt of its noise, not yet written.
int consonantTargets(RuleProgram& p);

}  // namespace miravel::tts
