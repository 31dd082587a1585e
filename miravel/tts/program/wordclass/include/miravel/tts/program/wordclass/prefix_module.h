// The prefix module: the four prefix procedures run in their fixed order, the insertion of a prefix morph,
// and the syllable test that decides whether the letters after a candidate prefix can begin a syllable.
// Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Splits prefixes off morphStartMark..morphEndMark: the name, a- and combining-form prefixes, then un-,
// non- and re-, then the common prefixes. Fails when the un-/non-/re- procedure fails.
int wordAffixModule(RuleProgram& p);
// Puts a pre morph over start..end (of type final when `final` is 1), re-arms dictionaryLookupFlag, counts
// the prefix and moves start to end.
int insertAffixMorph(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& final);
// At least two letters follow `at` inside the morph, one of them a vowel or "y", and the consonants right
// after `at` form an allowed onset.
int testPrefixSyllable(RuleProgram& p, MarkCell& at);
// The consonant letters right after `at` form an allowed syllable onset (none at all is allowed).
int testOnsetCluster(RuleProgram& p, MarkCell& at);

}  // namespace miravel::tts
