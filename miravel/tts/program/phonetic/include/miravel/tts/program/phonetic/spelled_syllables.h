// An estimate of a word's syllables from its letters, for a word not yet pronounced when the pitch of its
// phrase is laid out.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Adds the estimate for the letters between the two marks to count; succeeds.
int countSpelledSyllables(RuleProgram& p, ShortCell& count, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
