// The phone rules of the stress stage, run over every phone of a word once its syllable stress is on the
// phones: fully reduced function words get reduced vowels, an unstressed r or l after a stressed full vowel
// joins the stressed syllable, x r becomes R, and t or d becomes a flap between vowels or t a glottal stop
// before a syllabic n. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Each phone of wordStartMark..wordEndMark (phoneStartMark, phoneEndMark on it) through the rules. Succeeds.
int applyPhoneStressRules(RuleProgram& p);
// In a word of stress level -2 (not "to", "into", "onto", "the"; "and", "an'", "as" at a phrase's start
// keep theirs): a vowel becomes X (from I), a (spelled "our") or x.
int reduceFunctionWordVowels(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd);
// An unstressed liquid starting a syllable after a stressed full vowel moves into that syllable.
int resyllabifyLiquid(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd);
// x r becomes R inside a syllable, or across a syllable boundary when a morph ends after the r (the
// boundary then moves behind it); phoneEnd moves behind the r.
int mergeSchwaR(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd);
// t or d after a vowel (or r) at an unstressed syllable's start: a glottal stop before a syllabic n, else a
// flap before a vowel.
int flapOrGlottalizeT(RuleProgram& p, MarkCell& phoneStart, MarkCell& phoneEnd);

}  // namespace miravel::tts
