// The consonant place loci: for the current phone of the phonetic phase, its formant targets at both ends by
// its place of articulation and its neighbours (labial, alveolar, interdental, palatal, velar, and the
// liquids and glides r, l, w, y). Each is a rule procedure that sets targets of the current phone and
// succeeds.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int labialPlaceTargets(RuleProgram& p);
int alveolarPlaceTargets(RuleProgram& p);
int interdentalPlaceTargets(RuleProgram& p);
int palatalPlaceTargets(RuleProgram& p);
int velarPlaceTargets(RuleProgram& p);
int rPlaceTargets(RuleProgram& p);
int lPlaceTargets(RuleProgram& p);
int wPlaceTargets(RuleProgram& p);
int yPlaceTargets(RuleProgram& p);

}  // namespace miravel::tts
