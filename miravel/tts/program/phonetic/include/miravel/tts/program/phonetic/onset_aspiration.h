// The loudness of the breath of an [h] before a phone: aspirationAmp from the phone after a position, the
// voice's tilt, the phone's stress and the vocal tract.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int phoneContextD(RuleProgram& p, MarkCell& at);

}  // namespace miravel::tts
