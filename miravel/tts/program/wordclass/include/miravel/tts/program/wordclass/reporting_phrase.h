// The reporting phrase that hangs on the phrase before it ("John said", "said the old man", "according to
// the report"): the question-break pause is shortened only before one. Rule procedure: 0 for success, 94
// for failure; it changes nothing.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Mode 1 (through the break pause by context) asks for a phrase that closes the sentence and accepts
// "according to ..."; every other mode is the phrase-break procedure's own question.
int testIntroductoryPhrase(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd, ShortCell& mode);

}  // namespace miravel::tts
