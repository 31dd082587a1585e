// The pause and tone request of a break by the phrase it opens: a discourse marker ("however", "in other
// words") or a form of address closing the sentence ("sir", "your majesty") is set off lightly; any other
// phrase goes to the question-break pause. Rule procedures: 0 for success, 94 for failure.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Handles the break before the phrase start..end: succeeds when one of the two phrase tests or the
// question-break pause handled it.
int setBreakPauseByContext(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd);
// The phrase is a discourse marker of one, two or three words: tone request 2, a 50 ms pause before it.
int testDiscourseMarkerPhrase(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd);
// The phrase is a form of address that closes the sentence: tone request 3, a 50 ms pause before it.
int testAddressPhrase(RuleProgram& p, MarkCell& phraseStart, MarkCell& phraseEnd);

}  // namespace miravel::tts
