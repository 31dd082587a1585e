// The small procedures every stress rule shares: a stressed syllable put in (2 once the word has its main
// stress), the syllable a number of places before the root's last one stressed with its companion
// stresses, stress by a pattern code, lowering a syllable, the heavy-syllable test, the letters that
// begin a root, and the antepenult with a schwa. The current root is morphStartMark to morphEndMark. Rule
// procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// One syllable token with key `value` between the marks, 2 while primaryStressPlaced is 1; when the chart
// refuses, once more with the value as given. Fails when both refuse.
int insertStressedSyllable(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& value);
// `value` on the syllable `back` places before the root's last one (never left of wordStartMark; a
// count larger than the syllables there stops at the word's first syllable); then the root's first
// syllable 1 when the stressed one is its second and the value 2; then, for a third or later syllable,
// value 1 made firm (2 once a main stress stands), or, for the root's first, the other value on a
// syllable in the prefixes. Succeeds.
int stressSyllableFromEnd(RuleProgram& p, ShortCell& value, ShortCell& back);
// As stressSyllableFromEnd up to the second-syllable step; then the other value on the syllable two
// places before the stressed one when there is one. Succeeds.
int stressSyllableFromEndAlt(RuleProgram& p, ShortCell& value, ShortCell& back);
// Codes 1 first syllable, 2 second, 3 first with 2 on the second, 4 second with 2 on the first; any other
// code nothing. Succeeds.
int stressByPatternCode(RuleProgram& p, MarkCell& unused, ShortCell& code);
// The syllable that begins at the mark := 0 unless it is 1 (then fails; also without a syllable).
int demoteSyllable(RuleProgram& p, MarkCell& m);
// The syllable that ends at the boundary is heavy (succeeds) or light (fails).
int testHeavySyllable(RuleProgram& p, MarkCell& boundary);
// The root's letters begin with one of the listed openings ("ad", "com", "re", ... or a, o, su and a
// consonant that is not doubled).
int testLetterRun(RuleProgram& p);
// The phone before the root's last one is e: it becomes X and the antepenult takes the main stress.
// Fails otherwise.
int stressAntepenultWithSchwa(RuleProgram& p, MarkCell& unused1, MarkCell& unused2);

}  // namespace miravel::tts
