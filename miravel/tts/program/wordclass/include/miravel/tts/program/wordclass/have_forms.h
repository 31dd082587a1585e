// The pass over a phrase before the word loop: forms of the auxiliary "have" made weak, and "have to"
// said with the phones h A f.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int reduceHaveForms(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);

}  // namespace miravel::tts
