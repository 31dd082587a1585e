// The kinds of question the sentence analysis tells apart by their words: wh-questions and alternative
// questions. Both only read the chart. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The phrase opens like a wh-question: a wh word, after at most two prepositions or coordinators, or
// "since when".
int testWhQuestion(RuleProgram& p, MarkCell& phraseStart);
// The phrase holds the conjunction "or".
int testAlternativeQuestion(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd);

}  // namespace miravel::tts
