// The phone rules that need the neighbouring word, the first step of the syllable and stress phase:
// flapping of a final t or d before the next word's vowel, the reduced forms of the unstressed "and",
// "the", "to", "into", "onto", and the glottal onset of a word that begins with a vowel. Rule procedures:
// 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// For each word of the span (wordStartMark, wordEndMark on it): flapAcrossWords with the next word of its
// phrase (nextWordStartMark, nextWordEndMark) after a gap, in the default variant; reduceFunctionWords;
// markGlottalOnset. Succeeds.
int markPhoneAfter(RuleProgram& p, MarkCell& spanStart, MarkCell& spanEnd);
// A final t or d after a vowel, r or glide becomes F (diaph_ghost +t or +d) when the next word begins with
// a vowel, or with h and a vowel when testUnstressedHWord takes the h; phoneStartMark before it.
// Succeeds when it flapped.
int flapAcrossWords(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd, MarkCell& nextStart, MarkCell& nextEnd);
// An unstressed he, her, herself, him, himself, his, or a have of stress -2, loses its h: succeeds; 94
// otherwise.
int testUnstressedHWord(RuleProgram& p, MarkCell& nextStart, MarkCell& afterH, MarkCell& nextEnd);
// The reduced forms of an unstressed "and" (no d inside a phrase), "the" (i before a vowel, X otherwise,
// none at a phrase end) and "to", "into", "onto". 94 for a stressed word and for a phrase-final "the".
int reduceFunctionWords(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// The first vowel of a word that begins with one gets `after` glot after the same vowel, after a pause or
// at the chunk's start, or after a reduced vowel when it is stressed. Succeeds when it marked the word.
int markGlottalOnset(RuleProgram& p, MarkCell& wordStart);

}  // namespace miravel::tts
