// Root and compound lookup: a stem that no dictionary knows as a whole (morphStartMark..morphEndMark) split
// into two roots at a known second part, a known first part or an inner capital, the right part made a
// root of its own and the left part looked up again. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Rule set 6 on the stem, else the first split (from after the third letter) whose right part is a known
// second part (key list 357), unless its left part is only consonants and apostrophes. Succeeds when the
// stem was split.
int tryCompoundSplit(RuleProgram& p);
// The last split (from the end leftwards, at least three letters with a vowel or y to its right) whose left
// part is a known first part (key list 358), else findCaseSplit. Succeeds when the stem was split.
int tryRootLookup(RuleProgram& p);
// The stem may be split: rootSplitAllowed, five letters or more, no plain one-syllable stem, not a key of
// key list 360.
int testCompoundCandidate(RuleProgram& p);
// The split before an inner capital: a letter, two or more lower-case letters, then a capital and two or
// more lower-case letters, neither part only consonants and apostrophes. `split` is out.
int findCaseSplit(RuleProgram& p, MarkCell& split);
// The right part (split..morphEndMark) becomes a root, looked up; morphEndMark := split, and the left part
// is looked up, else stripped of a plural, -er or -ing, and made a root. rootLookupState := 2. Succeeds.
int lookupRootMorph(RuleProgram& p, MarkCell& split);

}  // namespace miravel::tts
