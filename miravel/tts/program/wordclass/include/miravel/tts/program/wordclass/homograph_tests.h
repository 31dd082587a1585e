// The homograph context tests: how a word such as "record" or "permit" is used in its sentence, left as a
// use code in homographEvidence (0 no evidence, 1 noun, 2 verb, 3 adjective or the like) for the stress
// rules. Each test widens its marks to the word that holds the homograph's letters. Rule procedures: 0 for
// success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The word is a linking verb, or an -ed form of "believe", "call", "consider", "found", "report" after a
// form of "be" (over adverbs and "not"): "was not considered".
int testBeParticiple(RuleProgram& p, MarkCell& start, MarkCell& end);
// The affixes around the homograph's letters inside its word give a code; fails when none does (also when
// the letters are the whole word). Sets `code` only on success.
int testDerivedForm(RuleProgram& p, MarkCell& wordStart, MarkCell& start, MarkCell& end, MarkCell& wordEnd,
                    ShortCell& code);
// The four tests of a homograph's use; each sets homographEvidence and succeeds. The last three also set
// the next-word marks, testNeighbourWordClass the previous-word marks.
int testNounUse(RuleProgram& p, MarkCell& start, MarkCell& end);
int testFollowingVerbOrNoun(RuleProgram& p, MarkCell& start, MarkCell& end);
int testNeighbourWordClass(RuleProgram& p, MarkCell& start, MarkCell& end);
int testPrecedingVerb(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
