// The text-phase driver: walks the characters of one chunk and asks the character rules, in a fixed
// order, to handle the text at each position; builds word tokens where a rule asked for them, ends a
// sentence that grew too long, and hands sentence ends to the sentence analysis.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The phase: always 0.
int runTextPhase(RuleProgram& p, MarkCell& chunkStart, MarkCell& chunkEnd);
// Clears the per-position state (wordRequest kept in lastWordRequest, punctClass, the number state ...).
int resetPositionState(RuleProgram& p, MarkCell& at);
// Two spaces of one input piece before the position become one.
int collapseDoubleSpace(RuleProgram& p, MarkCell& at);
// 0 when a space starts at the position; end after it.
int skipSpace(RuleProgram& p, MarkCell& at, MarkCell& end);
int clearPassedBoundaryMark(RuleProgram& p, MarkCell& start, MarkCell& end);
// 0 (after ending the sentence) when the sentence has grown too long.
int testChunkLength(RuleProgram& p, MarkCell& at);
int endSentenceAt(RuleProgram& p, MarkCell& m);
int finishAtInputEnd(RuleProgram& p, MarkCell& m);
// A chunk at its character limit that the rules did not close into a sentence (a long run without a blank
// or a sentence mark) and that reading cannot lengthen is closed where the walk stopped: 0 when a word lies
// before `reach` and the sentence was closed there, else 94.
int closeSentenceAtChunkLimit(RuleProgram& p, MarkCell& reach);
int keepInputEndPosition(RuleProgram& p, MarkCell& startMark, MarkCell& at);
// Binds a into the phone, morph, word, klatt, syllable and Ms streams (b: a later node of each).
int bindToWordStreams(RuleProgram& p, MarkCell& a, MarkCell& b);
int buildRequestedWords(RuleProgram& p, MarkCell& start, MarkCell& end);
int insertWordToken(RuleProgram& p, MarkCell& start, MarkCell& end);
int advanceWordTemplate(RuleProgram& p);
int resetWordTemplateClass(RuleProgram& p, MarkCell& at);
// 94 when the template is annotated str or str_acc; else an unstressed year word unless " to " follows.
int setWordTemplateStress(RuleProgram& p, MarkCell& p0, MarkCell& r, MarkCell& s, MarkCell& q);

}  // namespace miravel::tts
