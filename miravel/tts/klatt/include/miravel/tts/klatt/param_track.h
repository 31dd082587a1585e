// Parameter track store: named tracks of (time, value) points that the rules write and the synthesis driver
// consumes. Each track is a first-in first-out queue of points whose times do not decrease. One table per rule
// program; one thread uses it; there is no locking.
#pragma once

#include <cstdint>

struct ParamTrackTable;

// The 28 tracks the rule program declares, in its order: F0 F1..F5 B1..B5 FNP FNZ FTP FTZ TL OQ FL DI AV AH AF
// A1F..A5F AB.
constexpr int PARAM_TRACK_RULE_COUNT = 28;
extern const char* const paramTrackRuleNames[PARAM_TRACK_RULE_COUNT];

// Makes an empty table (no tracks) and stores it in *slot. 0, or -2 when memory is short. A null slot does nothing.
int paramTrackTableAlloc(ParamTrackTable** slot);
// Destroys every track and the table, and clears *slot. Null does nothing.
void paramTrackTableFree(ParamTrackTable** slot);

// Creates n unnamed empty tracks. 1, or 0 when n < 1, the table already has tracks, or memory is short.
int paramTracksCreate(ParamTrackTable* table, std::int16_t n);
// Names the next unnamed track (tracks are named in order). 1 when that track's index equals index; 0 when it
// does not, or when every track is already named (then nothing is named).
int paramTrackDeclare(ParamTrackTable* table, std::int16_t index, const char* name);
// Index of the first track with this name, case ignored; -1 when none.
int paramTrackFind(const ParamTrackTable* table, const char* name);
int paramTrackCount(const ParamTrackTable* table);
// Time (ms) of the last point appended to the track (0 when none, or after paramTrackClearAll).
std::uint32_t paramTrackLastTime(const ParamTrackTable* table, int index);

// Appends a point. 0 on success; 1 when refused: unknown track, a time before the track's last point, or no
// room. A refused point leaves the track exactly as it was.
int paramTrackAddPoint(ParamTrackTable* table, std::int16_t track, std::int16_t value, std::int32_t timeMs);
// Appends (start, value) and then (end, value). 0 when both were stored; 1 otherwise (the second is not tried
// when the first is refused).
int paramTrackAddSegment(ParamTrackTable* table, std::int16_t track, std::int16_t value, std::int32_t startMs,
                         std::int32_t endMs);
// Consumes the track's oldest point. 1 with time and value (sign-extended), 0 when the track is empty.
int paramTrackReadPoint(ParamTrackTable* table, int index, std::uint32_t* timeMs, std::int32_t* value);
// Empties every track; their last written and last read times become 0. Returns 0.
int paramTrackClearAll(ParamTrackTable* table);
