// The origin and dictionary stages of the word pipeline, and the morph analysis they share with the
// segmentation of the text phase. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Stage 1: the per-word stage variables at their start values and the origin variables from the word
// token at wordStartMark. Succeeds.
int pronStageOrigin(RuleProgram& p);
// The start values of the per-word stage variables. Succeeds.
int initStageVariables(RuleProgram& p);
// Stage 2: covers the word's letters with morphs and gives every morph a dictionary knows its phones.
// Succeeds.
int pronStageDictionary(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// The analysis of the stem morphStartMark..morphEndMark; succeeds when the stem got a morph.
int analyzeMorphs(RuleProgram& p);
// The segmentation of the text phase (wordStartMark, morphStartMark..morphEndMark). Succeeds.
int segmentMorphs(RuleProgram& p);
// A root marked no over a plain one-syllable stem; fails when the stem is not one.
int insertSimpleStemRoot(RuleProgram& p);
// Word-origin guesses: no word's language of origin is ever guessed; they change nothing and answer 94.
int guessOriginB(RuleProgram& p);
int guessWordOrigin(RuleProgram& p);

}  // namespace miravel::tts
