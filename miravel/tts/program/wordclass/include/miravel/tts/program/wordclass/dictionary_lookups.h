// Dictionary lookups and morph insertion: the word-level and the morph-level exception lookups, the root
// morph that records what they found, and the two shape tests of stems. Each is a rule procedure: 0 for
// success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Looks the letters from..to up in the exception dictionaries, only while dictionaryLookupFlag is 1,
// which it clears.
int lookupMorphPronunciation(RuleProgram& p, MarkCell& from, MarkCell& to);
// The user dictionary first (a hit needs no further morph), then the function-word exceptions (set 22)
// and the context-dependent words (set 5); a match of those is recorded as a root morph.
int lookupWordExceptions(RuleProgram& p, MarkCell& from, MarkCell& to);
// Sets 23 (only in the default variant), 13 to 18, 11, 12 and 4, the first match recorded as a root morph.
int lookupExceptionDictionaries(RuleProgram& p, MarkCell& from, MarkCell& to);
// Records a match: during the first walk of the word analysis a root morph marked rootdict (kind
// rootLookupKind) or worddict; later a root morph (the one there, or a new one) marked dict. Sets
// dictionaryHit.
int insertDictionaryMorph(RuleProgram& p, MarkCell& from, MarkCell& to, ShortCell& kind);
// Makes sure a root morph covers from..to, looked up in the pronunciation phase (no when nothing knew it).
int insertRootMorph(RuleProgram& p, MarkCell& from, MarkCell& to);
// Succeeds when from..to is a plain stem of one syllable.
int testStemLetters(RuleProgram& p, MarkCell& from, MarkCell& to);
// stemEnd := wordEnd moved left over the word's trailing clitic morphs and one suffix morph. Succeeds.
int testMorphType(RuleProgram& p, MarkCell& stemEnd, MarkCell& wordEnd);

}  // namespace miravel::tts
