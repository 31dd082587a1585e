// Rule sets 0, 1 and 3: listed noun compounds, and the class of words that depend on their neighbours.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Set 0: the first word is the key, the second its partner. Set 1: the second word is the key, the first
// its partner. For a key: number := 1 when the partner is in one of the key's lists (unchanged otherwise),
// and 0. 94 when the key word is no key.
int modifierNounRuleSet(RuleProgram& p, MarkCell& leftStart, MarkCell& leftEnd, MarkCell& rightStart,
                        MarkCell& rightEnd, ShortCell& number);
int compoundNounRuleSet(RuleProgram& p, MarkCell& rightStart, MarkCell& rightEnd, MarkCell& leftStart,
                        MarkCell& leftEnd, ShortCell& number);
// Set 3: in the first analysis pass marks a key `disambigDict`; in later passes its rule decides the word's
// class (and subcat, number, a neighbour's fields) from the neighbouring words, or leaves the word for a
// later pass: 0. 94 when the word is no key, or for well in a pass other than 1 that no context decides.
int ambiguousWordRuleSet(RuleProgram& p, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
