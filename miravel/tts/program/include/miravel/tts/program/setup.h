// Set-up and housekeeping procedures of the rule program: resets and set-ups of variables and marks run
// when the program opens or resets, at each chunk, word and syllable. Each is a rule procedure: it runs in
// its own frame and returns 0, or 94 when it failed or a runtime error unwound it.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int initPronunciationVariables(RuleProgram& p);
int resetPronunciationVariables(RuleProgram& p);
int resetSpeechState(RuleProgram& p);
int advanceSentenceCounter(RuleProgram& p);
int setupChunkWords(RuleProgram& p);
int setupWordSpans(RuleProgram& p);
int setWordBounds(RuleProgram& p);
int countSyllables(RuleProgram& p, MarkCell& a, MarkCell& b, ShortCell& n);
int findKeyPair(RuleProgram& p);

}  // namespace miravel::tts
