// The compound stress of word pairs: a pair whose stress falls on its first word ("apple cake",
// "step-mother", "lead time") lowers its second word, along a chain of such pairs leftwards. Rule
// procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The current word (wordStartMark .. wordEndMark) and the word before it, then leftwards while each pair
// is a compound. count (in and out) grows by one for every pair handled; the word marks are left on the
// last word reached, and resumeWordStartMark with them.
int setWordClassFromCase(RuleProgram& p, MarkCell& leftStart, MarkCell& leftEnd, ShortCell& count);
// Whether two nouns form a compound, from word lists and rule sets 0 and 1: flag 1 when they do. rightEnd
// (in and out) is moved back before a plural s morph.
int classifyCompoundPair(RuleProgram& p, MarkCell& leftStart, MarkCell& leftEnd, MarkCell& rightStart,
                         MarkCell& rightEnd, ShortCell& flag);

}  // namespace miravel::tts
