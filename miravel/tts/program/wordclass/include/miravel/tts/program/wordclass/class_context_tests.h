// The context tests of the word-class resolution: how the word at wordStartMark .. wordEndMark reads from
// its neighbours. They change no field; some answer differently in the first and in the last context
// pass. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The word reads as a noun.
int testNounContext(RuleProgram& p);
// The word reads as an adjective.
int testAdjectiveContext(RuleProgram& p);
// A nominal context that rules out a verb: after a determiner, a preposition, a quantifier and the like.
int testVerbContext(RuleProgram& p);
// After a sentence-initial plural demonstrative, without an s morph.
int testThoseContext(RuleProgram& p);
// A determiner, a possessive or a quantifier follows in the phrase.
int testDeterminerAfter(RuleProgram& p);

}  // namespace miravel::tts
