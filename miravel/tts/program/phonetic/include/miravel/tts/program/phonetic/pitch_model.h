// The pitch model of the accent and intonation phase: the phrase's pitch settings from the voice (range,
// bottom line, floor, declination rates), the value of a target of a given height on a syllable, and the
// writer that turns a position, a time percentage and a height percentage into an F0 point.
#pragma once

#include <cstdint>

#include "miravel/tts/program/program.h"

namespace miravel::tts {

// pitchRange, pitchBottom and pitchFloor from the voice in force.
int computeRangeAndBottom(RuleProgram& p);
// computeRangeAndBottom, then the declination levels, scales and rates over phraseSyllableCount syllables.
int computePitchSettings(RuleProgram& p);
// The declination steps per syllable that take v towards v + level x scale over n syllables; fails, leaving
// the rate unchanged, when v is 0.
int computeDecayRate(RuleProgram& p, ShortCell& n, ShortCell& v, ShortCell& level, ShortCell& scale, ShortCell& rate);
// The F0 value (tenths of a hertz) of a target `height` percent up the range at declination index `index`.
std::int16_t pitchTargetValue(RuleProgram& p, std::int32_t height, std::int32_t index);

// Places an F0 target at `time` percent of the anchor span of `position`, `height` percent up the range; fails
// without an anchor, succeeds without a point when the target would not come after the last one.
int placePitchTarget(RuleProgram& p, MarkCell& position, std::int16_t time, std::int16_t height);
// The anchor span of a position; lowers the declination index when an accent mark lies before the syllable.
int findPitchAnchor(RuleProgram& p, MarkCell& position, MarkCell& anchorStart, MarkCell& anchorEnd, ShortCell& index);
// The absolute time of a target `offset` ms into the anchor span (time); fails when it does not come after
// lastPointTime (a first point at 0 in a fresh chunk excepted).
int checkTargetTime(RuleProgram& p, MarkCell& anchorStart, ShortCell& offset, LongCell& time);
// The position lies in the syllable: it is the syllable's end, or the nearest syllable boundary at or before
// it is the syllable's start.
int isPositionInSyllable(RuleProgram& p, MarkCell& position, MarkCell& start, MarkCell& end);

}  // namespace miravel::tts
