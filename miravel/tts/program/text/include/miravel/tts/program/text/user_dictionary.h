// The user dictionaries in the text: a word or an abbreviation replaced by the entry of the host's
// dictionary volume, kept only when it can be pronounced (phonetic input, or words with a vowel), else the
// key put back. Rule procedures: 0 succeeded, 94 failed.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The word start..end replaced by its entry in the word volume; 0 when an entry was applied.
int useUserDictionaryEntry(RuleProgram& p, MarkCell& start, MarkCell& end);
// The abbreviation start..end in inp replaced by its entry in the abbreviation volume; 0 when applied.
int lookupAbbreviationUserDictionary(RuleProgram& p, MarkCell& start, MarkCell& end);
// The word exception lookups and then the exception dictionaries (module 1 only); 0 when one applied.
int lookupWordDictionaries(RuleProgram& p, MarkCell& start, MarkCell& end);
// The replaced word in lower case with its morph token. Always 0.
int insertUserDictionaryMorph(RuleProgram& p, MarkCell& start, MarkCell& end);
// Puts the key of the volume's last lookup back into start..end. Always 0.
int restoreUserDictionaryKey(RuleProgram& p, MarkCell& start, MarkCell& end, ShortCell& volume);
// 0 when start..end is letters with a vowel, "y" counting, but not "y" alone (94 in module 5).
int testHasVowel(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
