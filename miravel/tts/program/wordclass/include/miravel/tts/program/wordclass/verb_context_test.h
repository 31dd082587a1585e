// The verb-reading test of the word-class resolution. Rule procedure: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The word at wordStartMark .. wordEndMark reads as a verb in its context; changes no field.
int resolveWordClassByContext(RuleProgram& p);

}  // namespace miravel::tts
