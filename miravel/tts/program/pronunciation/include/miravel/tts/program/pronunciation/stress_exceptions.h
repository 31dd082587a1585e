// The root stress exceptions and special rules: the syllable after "re-", noun/verb homographs whose
// stress follows their use, word lists of stress patterns, roots stressed on their last syllable (mostly
// French), the test for a secondary stress on a root's last syllable, and the initial secondary stress.
// Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int applyStressExceptions(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd);
int stressByWordList(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd);
int stressByWordPattern(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd);
int stressHomographs(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd);
int stressByRootEnding(RuleProgram& p);
int testSecondaryFinal(RuleProgram& p);
int stressInitialSecondary(RuleProgram& p, MarkCell& rootStart);

}  // namespace miravel::tts
