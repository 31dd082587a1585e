// The passes after the word loop: a final preposition (or its object) stressed, and long runs of
// unstressed words broken by one stressed word.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int stressFinalPreposition(RuleProgram& p, MarkCell& spanEnd);
int stressUnstressedRun(RuleProgram& p, MarkCell& from, MarkCell& to);

}  // namespace miravel::tts
