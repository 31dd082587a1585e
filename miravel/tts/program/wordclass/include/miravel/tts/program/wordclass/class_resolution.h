// The resolution of unclassified and ambiguous word classes in the context passes of the word analysis:
// one resolver per ambiguous class, several acting only in the last pass. Rule procedures: 0 for success,
// 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Settles an undef, disambigDict, noun_adj, verb_adj, adj_adv or noun_verb word from its neighbours;
// other classes pass unchanged. Always succeeds.
int resolveAmbiguousWordClass(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// The word is the sentence's only verb candidate (last pass): verb and its number; fails otherwise.
int setVerbReading(RuleProgram& p, MarkCell& wordStart, MarkCell& wordEnd);
// The resolvers, on wordStartMark .. wordEndMark: each sets the class when its rules allow and succeeds,
// or fails without a change.
int resolveLateNoun(RuleProgram& p);
int resolveNounAdjReading(RuleProgram& p);
int resolveVerbAdjReading(RuleProgram& p);
int resolveAdjAdvReading(RuleProgram& p);
int resolveNounVerbReading(RuleProgram& p);

}  // namespace miravel::tts
