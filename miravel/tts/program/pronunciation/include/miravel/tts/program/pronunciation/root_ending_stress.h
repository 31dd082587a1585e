// The root stress rules that decide from a root's last letters (its syllable count and spelling origin
// too), each a table of rows (data/stress_endings.txt) naming the placement it makes, and the default
// rule tried last. Each reads the root from morphStartMark..morphEndMark. Rule procedures: 0 for success
// (the stress is placed), 94 for failure (nothing changed).
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int stressByFinalLetters(RuleProgram& p);
int stressLongRootEndings(RuleProgram& p);
// Penultimate main stress, and 2 on the last syllable when testSecondaryFinal holds. Succeeds.
int stressFinalWithSecondary(RuleProgram& p);
int stressByOryAryEnding(RuleProgram& p);
int stressByAtiveEnding(RuleProgram& p);
int stressByIstPath(RuleProgram& p);
int stressByGreekEnding(RuleProgram& p);
int stressByLatinEnding(RuleProgram& p);
// Two syllables: the first; more: the penultimate when heavy, else the antepenultimate; then 2 on the
// last when testSecondaryFinal holds. Succeeds.
int stressByDefault(RuleProgram& p);

}  // namespace miravel::tts
