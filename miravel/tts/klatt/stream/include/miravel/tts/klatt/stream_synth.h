// Synthesis driven by chart tokens: the same frame loop as klattSynthFromTracks, with the mapped parameters
// taken from the numeric keys of tokens of a rule program's chart and the time line measured by a time stream
// whose keys are milliseconds (the English program's "Ms").
//
// The time of a position is the sum of the time stream's keys from the chart start to it. A frame at time t
// takes, for each mapped parameter, the key of the token of its stream that is in force at the time stream's
// last boundary at or before t: the token that starts there, or the one that started at an earlier shared
// boundary and has not yet ended there (0 when the stream has an empty stretch there). A boundary of a parameter
// stream that the time stream does not share has no time, so its change takes effect at the next boundary they
// share. Beyond the end position the values of the span's last time token hold.
#pragma once

#include <cstdint>

#include "miravel/tts/klatt/track_synth.h"
#include "miravel/tts/runtime/runtime.h"

// A stream map: word 0 is not read; words 1 to 62 give, per frame parameter, the number of the stream that drives
// it (a negative number, or one that is no stream of the program, leaves the parameter at its default); the word
// after them gives the time stream.
constexpr int KLATT_STREAM_MAP_TIME = KLATT_TRACK_MAP_WORDS;
constexpr int KLATT_STREAM_MAP_WORDS = KLATT_TRACK_MAP_WORDS + 1;
constexpr std::int32_t KLATT_NO_STREAM = -10;

// Synthesizes the span between two positions of the time stream, which start must not follow, lasting duration
// ms from start's time. cont, restart, noTrim, reserved, ui and defaults are as for klattSynthFromTracks; in
// continued mode the data end used for trimming is the time of the end position. Returns 1 when the loop ran to
// its end or to a stop request; 0, with nothing synthesized and the state untouched, when a position is no live
// node of the time stream, end lies before start, the map's time stream is not a time stream, or an argument is
// missing; 0 after a failed frame.
int klattSynthFromStream(miravel::tts::RuleRuntime& rt, KlattTrackState* state, const miravel::tts::MarkCell& start,
                         const miravel::tts::MarkCell& end, std::int32_t duration, int cont, int restart, int noTrim,
                         int reserved, std::int32_t ui, const std::int32_t* map, const std::int32_t* defaults);

// Sum of the keys of the time stream's tokens from start to end (ms); 0 for an empty span, and 0 when a position
// is no live node of that stream, end lies before start, or timeStream is not a time stream.
std::int32_t klattSpanDuration(miravel::tts::RuleRuntime& rt, const miravel::tts::MarkCell& start,
                               const miravel::tts::MarkCell& end, int timeStream);
