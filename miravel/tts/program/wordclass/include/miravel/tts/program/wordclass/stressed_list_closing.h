// The last bodies of the stressed-word list: "time" in "this time" at a phrase's end, and a closing
// "please".
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int stressThisTime(RuleProgram& p);
int destressPlease(RuleProgram& p);

}  // namespace miravel::tts
