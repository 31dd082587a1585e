// Whether a word may end a subject before its verb: the test behind a word's break priority 20.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int testSubjectVerbBoundary(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);

}  // namespace miravel::tts
