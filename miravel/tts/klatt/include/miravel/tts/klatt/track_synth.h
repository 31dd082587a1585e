// Track-driven synthesis: steps through a stretch of the rule program's time line in frames, builds each frame
// from default values and from the parameter tracks mapped to frame parameters (linear interpolation between
// points, consuming them), and synthesizes it.
#pragma once

#include <cstdint>

#include "miravel/tts/klatt/klatt.h"
#include "miravel/tts/klatt/param_track.h"

struct KlattTrackCursor;

// The part of a program's synthesis state that the driver reads and writes. Its owner keeps the synthesizer and
// the table; the driver makes the cursor and frees it in klattFreeTrackCursor.
struct KlattTrackState {
  KlattSynth* synth = nullptr;
  ParamTrackTable* tracks = nullptr;
  KlattTrackCursor* cursor = nullptr;
  std::int32_t timelinePosition = 0;  // end of the last synthesized frame in continued mode
  std::int32_t synthesizedEnd = 0;    // end of the stretch the last call actually synthesized
  std::int32_t requestedEnd = 0;      // end the last call was asked for
  std::int32_t markerBase = 0;        // set to 0 when a stretch starts at time 0
  // Polled once per frame; nonzero stops the loop before the next frame.
  int (*stopRequested)(void* data) = nullptr;
  void* stopData = nullptr;
};

// Map word 0 is not read; words 1 to 62 give, per frame parameter, the index of its track or -1.
constexpr int KLATT_TRACK_MAP_WORDS = 1 + KLATT_PARAM_COUNT;

// Synthesizes frames of ui ms from start to end (ms). With cont set the time line continues: unless restart is
// set, start is where the previous call stopped, and unless noTrim is set, end is cut back to the last whole frame
// for which every mapped track has points. reserved is not read. defaults holds 62 values in frame order.
// Returns 1 when the loop ran to its end or to a stop request; 0 when a frame failed, ui < 1, or memory was short.
int klattSynthFromTracks(KlattTrackState* state, std::int32_t start, std::int32_t end, int cont, int restart,
                         int noTrim, int reserved, std::int32_t ui, const std::int32_t* map,
                         const std::int32_t* defaults);
// Frees the cursor and its read states; the next call makes a new one.
void klattFreeTrackCursor(KlattTrackState* state);

// Where the frame loop gets the mapped parameters from: the parameter tracks (klattSynthFromTracks) or the
// tokens of a rule program's chart (klattSynthFromStream, in miravel_tts_klatt_stream).
class KlattFrameSource {
 public:
  virtual ~KlattFrameSource() = default;
  // The time up to which every mapped parameter has data, or limit when that is earlier.
  virtual std::int32_t dataEnd(std::int32_t limit) = 0;
  // Called once per stretch, after the time line is settled: frames may be read in [start, end). resume is set
  // when reading goes on from where the previous stretch left off. False when memory is short.
  virtual bool begin(std::int32_t start, std::int32_t end, bool resume) = 0;
  // Sets the mapped parameters of frame for time t. False when t lies outside the readable range.
  virtual bool fill(std::int32_t t, KlattFrame& frame) = 0;
};

// The frame loop shared by both drivers: settles the stretch on the time line exactly as klattSynthFromTracks
// describes (cont, restart and noTrim have the same meaning), builds each frame from defaults and the source, and
// synthesizes it. Same results as klattSynthFromTracks.
int klattDriveFrames(KlattTrackState* state, std::int32_t start, std::int32_t end, int cont, int restart, int noTrim,
                     std::int32_t ui, const std::int32_t* defaults, KlattFrameSource& source);

KlattTrackCursor* klattTrackCursorCreate(KlattTrackState* state, std::int32_t start, std::int32_t end);
void klattTrackCursorReset(KlattTrackState* state, KlattTrackCursor* cursor, std::int32_t start, std::int32_t end);
// Value of the track at time t: constant at its first value before its first point, linear between points,
// constant at its last value after them, 0 with no points at all. Points passed are consumed.
std::int32_t klattTrackValueAt(KlattTrackState* state, KlattTrackCursor* cursor, int track, std::int32_t t);
// Smallest last written time among the mapped tracks, or limit when that is smaller (signed comparisons).
std::int32_t klattTracksEarliestEnd(KlattTrackState* state, const std::int32_t* map, std::int32_t limit);
