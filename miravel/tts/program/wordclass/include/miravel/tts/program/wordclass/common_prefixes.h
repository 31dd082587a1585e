// The common prefixes of the prefix module.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Splits at most one common prefix off morphStartMark..morphEndMark: one of the clear prefixes ("anti",
// "over", "semi" ...) unless the letters only look like it, or one of the short ambiguous ones ("bi", "co",
// "in", "pro" ...) where a rule or a word list says so; respells "homoeo" as "homeo". Fails only when the
// stem begins with none of them.
int splitCommonPrefixes(RuleProgram& p);

}  // namespace miravel::tts
