// The report of a finished stretch and its synthesis request: the phone that begins the stretch is reported
// to the front end, and the stretch of the time axis is synthesized from the parameter tracks with the
// settings of the current voice.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// Reports the first phone after `start` (and, when `end` is where the sentence's input ends, the sentence
// end), then, unless synthesis is switched off, requests the stretch startMs .. endMs with the hold time:
// 0, or 94 when the request failed.
int reportAndSynthesize(RuleProgram& p, ShortCell& tag, MarkCell& start, MarkCell& end, LongCell& startMs,
                        LongCell& endMs, LongCell& holdMs);
// The request itself: nothing when the stretch is empty; 94 when the front end reports a failure.
int requestSynthesis(RuleProgram& p, ShortCell& tag, MarkCell& start, MarkCell& end, LongCell& startMs, LongCell& endMs,
                     LongCell& holdMs);

}  // namespace miravel::tts
