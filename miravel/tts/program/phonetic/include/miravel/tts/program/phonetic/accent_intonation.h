// The accent and intonation phase: per syllable, the phrase set-up (syllable count, pitch settings, nucleus),
// the word and syllable states towards the nucleus, which accent rule runs, deferred targets, the phrase-end
// rules, and the targets that carry the contour over a change of voice settings between words.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int runAccentIntonationPhase(RuleProgram& p);
int setUpIntonationPhrase(RuleProgram& p);
// count := the syllables of the words from `from` to `to` (syllable tokens, else vowel phones, else an
// estimate from the letters).
int countPhraseSyllables(RuleProgram& p, MarkCell& from, MarkCell& to, ShortCell& count);
int chooseNucleus(RuleProgram& p);
int updateWordNuclearState(RuleProgram& p);
int updateSyllableState(RuleProgram& p);
int isAccentable(RuleProgram& p);
int runNuclearAccent(RuleProgram& p);
int resetForNewSettings(RuleProgram& p);
int holdBeforeNewSettings(RuleProgram& p);
int placeDeferredTarget(RuleProgram& p);
int runPostNuclearRule(RuleProgram& p);
int runPhraseEndRules(RuleProgram& p);

}  // namespace miravel::tts
