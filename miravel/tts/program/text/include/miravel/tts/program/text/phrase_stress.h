// Phrase stress and accents: for one intonation phrase, the stress levels of its words, its nucleus (the
// word that carries the phrase's nuclear tone, level 5) and that word's accent value. a and b are the
// nodes before and after the phrase's inton_phr token. The leftward searches stay inside the phrase.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

int annotatePhraseWords(RuleProgram& p, MarkCell& a, MarkCell& b);
int setPhraseStress(RuleProgram& p, MarkCell& a, MarkCell& b);
// nucStart, nucEnd := the nucleus; 94 (nothing written) when the phrase's tone is none or noneZero.
int findPhraseNucleus(RuleProgram& p, MarkCell& a, MarkCell& b, MarkCell& nucStart, MarkCell& nucEnd);
int markNucleusStress(RuleProgram& p, MarkCell& a, MarkCell& b, MarkCell& nucStart, MarkCell& nucEnd);
int setWordAccents(RuleProgram& p, MarkCell& a, MarkCell& b, MarkCell& nucStart, MarkCell& nucEnd);
// Lowers the word right of m to v when its level is above v.
int capWordStressLevel(RuleProgram& p, MarkCell& m, ShortCell& v);

}  // namespace miravel::tts
