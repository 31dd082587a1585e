// Stage 6 of the word pipeline: where each word's stress falls. Prefixes, stressed suffixes and each root
// morph get their stressed syllable (1 main, 2 secondary) by rewriting the word's syllable tokens; a root
// takes the stress of its phonetic input, a stored pattern, its one syllable, or the root stress rules.
// Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The stage. A one-vowel word with a negative stress level that does not end its intonation phrase gets
// one syllable 0 and nothing else. Succeeds.
int pronStageLetterSyllables(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// A root ending in "alty" or "elty" ends before its "ty": the mark moves there (succeeds); otherwise fails.
int splitTyFromRoot(RuleProgram& p, MarkCell& rootEnd);
// Each of the word's prefixCount prefixes gets the syllable of its first full vowel stressed (1 for "up"
// and "love" and the words of key lists 443 and 444, 2 otherwise and for list 445, 0 for a reduced
// vowel). A prefix without a vowel is passed over. `morph` ends on the last prefix's end. Succeeds.
int stressPrefixes(RuleProgram& p, MarkCell& wordStart, MarkCell& morph);
// "-ee", "-eer" (1), "-ize", "-ise" (2) or a suffixStressKey already set: the suffix's first full vowel
// gets that stress. Fails without one (also when the suffix has no full vowel).
int stressSuffix(RuleProgram& p, MarkCell& wordEnd);
// The exceptions, then the ending rules in their order, then the default; then the initial secondary
// stress. Succeeds.
int applyRootStressRules(RuleProgram& p, MarkCell& rootStart, MarkCell& rootEnd);

}  // namespace miravel::tts
