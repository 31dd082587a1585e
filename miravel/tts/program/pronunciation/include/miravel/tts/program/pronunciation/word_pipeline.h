// The pronunciation phase: the words of a span handed one by one to the pipeline of eight stages, and the
// last stage, which rewrites a word's phones into the reduced set the phonetic rules expect. Rule
// procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Each word token from spanStart (moved over the empty stretches of the word stream) up to spanEnd goes
// through pronounceWord with wordStartMark and wordEndMark on it, while moduleSelector is 1; spanStart :=
// spanEnd. Succeeds.
int runPronunciationPhase(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
// The eight stages, each once and in order, none of their answers tested: origin and dictionary
// (wordclass), letter-to-sound, voicing, syllables, letter syllables, stress, and rewriteFinalPhones.
// Stage 1 reads wordStartMark. Succeeds.
int pronounceWord(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// Stage 8: the word's phones into the reduced set (the two-character vowels, the diphthongs split into a
// vowel and a glide, the affricates into two phones, and the vowels before r); phoneStartMark and
// phoneEndMark are left on the last phone examined. Succeeds.
int rewriteFinalPhones(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);

}  // namespace miravel::tts
