// The voicing amplitude of a syllable's vowel: vowelAv and vowelEndAv by the nucleus phone and its
// context (phoneContextB), then lowered by stress and by the syllable's place in the phrase (reduceVowelAv).
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int phoneContextB(RuleProgram& p);
int reduceVowelAv(RuleProgram& p);

}  // namespace miravel::tts
