// Stage 5 of the word pipeline: the word's phones divided into syllable tokens inside morph groups (each
// prefix on its own while prefixCount is not 0, each root with the suffixes right after it), every vowel
// starting a syllable whose boundary takes as many consonants before it as form an allowed onset. Rule
// procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Syllables for the word's morph groups; syllableCount ends as the number of vowels, morphStartMark on
// the start of the last root. A token gets 1 while the word has had one vowel so far, else 0. Succeeds.
int pronStageSyllables(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// One group: a syllable boundary at each vowel's onset and at the group's end, then a token in each
// stretch without one from the group's end leftwards to its start (or, when the start is no syllable
// boundary, to the chart start). Succeeds.
int syllabifyMorphGroup(RuleProgram& p, MarkCell& groupStart, MarkCell& groupEnd);
// The onset of the vowel right after `vowel`: the group's start or a prefix's end when only consonants
// lie between, else the longest allowed cluster of the onset rules, else the vowel itself. No phone
// left of wordStartMark is read. Succeeds.
int findSyllableOnset(RuleProgram& p, MarkCell& vowel, MarkCell& onset);

}  // namespace miravel::tts
