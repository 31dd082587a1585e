// Stage 7 of the word pipeline: the syllable stress copied onto the phones, the phone rules of the stress
// stage over the word, then the morph-level rules: a morph ending in l before another l, the reduced vowel
// of a root ending in a syllabic l before a suffix, the stress of a root before "able", and for roots whose
// phones came from the letter rules their long vowels and the reduction of their unstressed vowels. Rule
// procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int pronStageStress(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// A morph's final l: merged with an l after it, else its reduced vowel dropped before a suffix. Succeeds.
int adjustMorphFinalL(RuleProgram& p, MarkCell& morphEnd);
// The l from `lStart` to the morph's end deleted before an l (after "able"/"ible" before "ly" with the vowel
// before it and that syllable). Fails unless an l follows.
int mergeDoubleL(RuleProgram& p, MarkCell& lStart, MarkCell& morphEnd);
// A root ending in a consonant, x or X and a syllabic l before -ing (any suffix once suffixStripped is 1)
// loses the x or X and the syllable boundary before it; not after t or d. Fails when it changed nothing.
int syncopateSchwaBeforeL(RuleProgram& p, MarkCell& morphEnd);
// Before "able" a root's syllables 1 0 2 become 2 0 1. Succeeds.
int shiftStressBeforeAble(RuleProgram& p);

}  // namespace miravel::tts
