// The segment timing phase: the time axis of a syllable in the Ms stream (a transition gap after every
// phone, the pauses after a word, the nucleus, the timing span, the durations of consonants and vowel,
// the syllable's start and end times), and the procedures through which every duration reaches the axis.
// Each is a rule procedure: 0, or 94 when it failed.
#pragma once

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// The six steps for the current syllable (syllableStartMark .. syllableEndMark).
int runSegmentTimingPhase(RuleProgram& p);

// Step 1: a transition gap with its Ms token after every phone of the syllable, and the aspiration
// before the first phone of a sentence whose first phone carries after = h.
int insertPhoneTransitions(RuleProgram& p);
// The length of an h aspiration before the phone after `second`: 80, 75 or 50 ms by that phone's stress
// and its word's stress level (`first` is not read).
int aspirationMs(RuleProgram& p, MarkCell& first, MarkCell& second, ShortCell& duration);
int setDurationOne(RuleProgram& p, ShortCell& duration);
// Lengthens, stretches and clamps the duration (kind msKindPhone, msKindRelease or msKindTransition) and
// puts one Ms token with it between the marks in place of those there.
int insertDuration(RuleProgram& p, LongCell& duration, MarkCell& start, MarkCell& end, ShortCell& kind);
// Splits the current stop (phoneStartMark .. phoneEndMark) into closure and a release of releaseMs.
int insertRelease(RuleProgram& p);
// The speaking-rate stretch of one duration that starts at `start`.
int applyStretch(RuleProgram& p, LongCell& duration, MarkCell& start);
// x 12/10 on the main-stressed syllable of a word whose stress level is above lengthenStressLevel.
int applyStressLengthening(RuleProgram& p, LongCell& duration);

// Step 2: the pause phones after the word's last syllable: merged, timed, or removed.
int timePausesAfterWord(RuleProgram& p);
int removePausePhones(RuleProgram& p, MarkCell& start, MarkCell& end);

// Step 3: the nucleus (nucleusStartMark .. nucleusEndMark): the first vowel of the syllable and the
// glide or liquids that close it.
int phoneContextE(RuleProgram& p);
// Step 4: the timing span (timingStartMark .. timingEndMark).
int setTimingSpan(RuleProgram& p);
int stretchAroundVoiceChange(RuleProgram& p);
// Step 5: the consonant rules over onset and coda, then the syllable target and the vowel.
int timeSyllableSegments(RuleProgram& p);
// Step 6: syllableStartMs and syllableEndMs.
int computeSyllableTimes(RuleProgram& p);

// The guarded invocations of the timing modules: each runs its module while the module selector is 1
// and succeeds whether or not it ran.
int invokePhoneContextE(RuleProgram& p);
int invokePhoneContextF(RuleProgram& p);
int invokePhoneContextG(RuleProgram& p, MarkCell& start, MarkCell& end);
int invokePhoneContextH(RuleProgram& p, ShortCell& duration);

}  // namespace miravel::tts
