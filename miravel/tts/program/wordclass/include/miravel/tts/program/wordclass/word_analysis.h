// The word analysis of a sentence: a first walk that splits off clitics and gives every word without a
// class its first class, then two context passes that settle ambiguous classes, verb forms and
// subcategories from the neighbouring words. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Analyses the words of sentenceStartMark .. sentenceEndMark; always succeeds. The word procedures run
// through their guarded invocations.
int runWordAnalysis(RuleProgram& p);
// analysisPass := 0; while the module selector is 1, wordAnalysisPhase and exceptionLookupOnly := 1 (the
// exception dictionaries only answer whether a word is theirs).
int beginWordAnalysis(RuleProgram& p);
// Clears the neighbour-word marks; while the module selector is 1, wordAnalysisPhase := 2 and
// exceptionLookupOnly := 0.
int endWordAnalysis(RuleProgram& p);

}  // namespace miravel::tts
