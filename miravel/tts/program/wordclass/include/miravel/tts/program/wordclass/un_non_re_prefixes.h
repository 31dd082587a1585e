// The prefixes un-, non- and re- of the prefix module.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Splits "un" or "non", then "re", off morphStartMark..morphEndMark (prefix mode 0). Succeeds when the
// common prefixes may still be tried; a failure ends the prefix module (a prefix inserted before it stays).
int splitUnNonRePrefix(RuleProgram& p);

}  // namespace miravel::tts
