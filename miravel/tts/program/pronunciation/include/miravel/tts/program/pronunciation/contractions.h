// Contractions: the clitic at a word's end split off before the word gets its class: a possessive "'s" or
// "s'" gets its phone and clitic morph here, each contracted "'ll", "'d", "'re", "'ve" (two at most) goes to
// rule set 9. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// splitPossessiveS, else splitContractedEndings; `clitic` (set to the word's end by the caller) ends before
// the apostrophe of what was split off. Succeeds.
int analyzeContraction(RuleProgram& p, MarkCell& wordStart, MarkCell& clitic, MarkCell& wordEnd);
// A word ending in "'s" after a letter, or in "s'": one phone s and one suf morph of type clitic from the
// apostrophe (after the s for "s'") to the word's end; `clitic` := their start. 94 with nothing changed
// otherwise.
int splitPossessiveS(RuleProgram& p, MarkCell& wordStart, MarkCell& clitic, MarkCell& wordEnd);
// Up to two endings "ll", "d", "re", "ve" after an apostrophe that follows a letter of the word, read
// leftwards from `clitic`: each handed to rule set 9, `clitic` moved before its apostrophe. Succeeds.
int splitContractedEndings(RuleProgram& p, MarkCell& wordStart, MarkCell& clitic, MarkCell& wordEnd);

}  // namespace miravel::tts
