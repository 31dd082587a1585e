// Set-up and housekeeping procedures of the rule program: resets and set-ups of variables and marks run
// when the program opens or resets, at each chunk, word and syllable. Each is a rule procedure: it runs in
// its own frame and returns 0, or 94 when it failed or a runtime error unwound it.
#pragma once

#include "miravel/tts/program/program.h"

struct ParamTrackTable;

namespace miravel::tts {

// Declares the 28 parameter tracks in the given table once per instance: 0, or 1 when a declaration
// went to another index. The done flag is set only once the tracks exist.
int setupOutputParameters(RuleProgram& p, ParamTrackTable* tracks);
int initParameterSets(RuleProgram& p);
int initProgramVariables(RuleProgram& p);

int initPronunciationVariables(RuleProgram& p);
int resetPronunciationVariables(RuleProgram& p);
int resetSpeechState(RuleProgram& p);
int advanceSentenceCounter(RuleProgram& p);
int setupChunk(RuleProgram& p);
int emptyChunkProcedure(RuleProgram& p);
int setupChunkWords(RuleProgram& p);
int setupWordSpans(RuleProgram& p);
int setWordBounds(RuleProgram& p);
int countSyllables(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n);
int findKeyPair(RuleProgram& p);
int classifyIntonationPhrase(RuleProgram& p);
int setupIntonationPhrase(RuleProgram& p);
int setupWordSynthesis(RuleProgram& p);
int setupSyllable(RuleProgram& p);

}  // namespace miravel::tts
