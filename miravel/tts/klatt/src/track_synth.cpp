// Track-driven synthesis: frames built from defaults and interpolated parameter tracks.
#include <algorithm>
#include <new>

#include "miravel/tts/klatt/track_synth.h"

// Turns parameter tracks into a run of synthesizer frames. klattDriveFrames owns the time line: it
// settles the span, asks a KlattFrameSource to begin, then has it fill one frame per step and
// passes that to the synthesizer. TrackSource is the source for tracks; it interpolates between
// track points through a cursor that reads forward and holds one segment per track. The cursor is
// kept in the state between calls, so that a continued call can resume in mid-segment, until
// klattFreeTrackCursor releases it.
struct KlattTrackCursor {
  // The segment being interpolated, from (t0, y0) to (t1, y1). A t1 of -1 means that no point has
  // been read yet.
  struct ReadState {
    std::int32_t t0, y0, t1, y1;
  };
  ReadState* reads = nullptr;
  int count = 0;
  std::int32_t start = 0;
  std::int32_t end = 0;
};

namespace {

// Track index of a map entry, or -1 when the entry names no track the cursor can read.
int mappedTrack(const std::int32_t* map, int param, int trackCount) {
  const std::int32_t k = map[1 + param];
  return k >= 0 && k < trackCount ? k : -1;
}

bool stopRequested(const KlattTrackState* st) { return st->stopRequested && st->stopRequested(st->stopData) != 0; }

}  // namespace

KlattTrackCursor* klattTrackCursorCreate(KlattTrackState* state, std::int32_t start, std::int32_t end) {
  if (!state) return nullptr;
  auto* cursor = new (std::nothrow) KlattTrackCursor{};
  if (!cursor) return nullptr;
  const int count = paramTrackCount(state->tracks);
  if (count > 0) {
    cursor->reads = new (std::nothrow) KlattTrackCursor::ReadState[count]{};
    if (!cursor->reads) {
      delete cursor;
      return nullptr;
    }
  }
  cursor->count = count;
  // The new entries are zeroed, and a t1 of 0 would pass for a point already read; the reset sets
  // the -1 that marks a fresh track.
  klattTrackCursorReset(state, cursor, start, end);
  return cursor;
}

// Forgets the segments held by the cursor but does not touch the tracks themselves.
void klattTrackCursorReset(KlattTrackState*, KlattTrackCursor* cursor, std::int32_t start, std::int32_t end) {
  if (!cursor) return;
  cursor->start = start;
  cursor->end = end;
  for (int i = 0; i < cursor->count; ++i) cursor->reads[i].t1 = -1;
}

void klattFreeTrackCursor(KlattTrackState* state) {
  if (!state || !state->cursor) return;
  delete[] state->cursor->reads;
  delete state->cursor;
  state->cursor = nullptr;
}

namespace {

// klattTrackValueAt for a track the cursor is known to hold.
inline std::int32_t trackValueAt(KlattTrackState* state, KlattTrackCursor* cursor, int track, std::int32_t t) {
  KlattTrackCursor::ReadState& r = cursor->reads[track];
  while (t > r.t1) {
    std::uint32_t time = 0;
    std::int32_t value = 0;
    const bool got = paramTrackReadPoint(state->tracks, track, &time, &value) != 0;
    if (r.t1 == -1) {
      r.t0 = 0;
      r.y0 = r.y1 = got ? value : 0;
      r.t1 = got ? static_cast<std::int32_t>(time) : cursor->end;
    } else {
      r.t0 = r.t1;
      r.y0 = r.y1;
      if (got) {
        r.t1 = static_cast<std::int32_t>(time);
        r.y1 = value;
      } else {
        // y1 is left equal to y0, so the last value runs flat to the end. If a resumed stretch
        // moves the end, a later t comes back here and tries to read again.
        r.t1 = cursor->end;
      }
    }
    // Without the break, a t beyond the cursor's end would loop forever, as t1 could not pass it.
    if (!got) break;  // nothing more to read: the value stays where it is
  }
  // Also keeps two points at the same time from causing a division by zero. The product is taken
  // in 64 bits, and the division truncates toward zero.
  if (r.y1 != r.y0 && r.t1 != r.t0) {
    const std::int64_t span = static_cast<std::int64_t>(r.t1) - r.t0;
    return static_cast<std::int32_t>(r.y0 + (static_cast<std::int64_t>(t) - r.t0) * (r.y1 - r.y0) / span);
  }
  return r.y0;
}

}  // namespace

std::int32_t klattTrackValueAt(KlattTrackState* state, KlattTrackCursor* cursor, int track, std::int32_t t) {
  if (!state || !cursor || track < 0 || track >= cursor->count) return 0;
  return trackValueAt(state, cursor, track, t);
}

// Gives the time up to which every mapped track still has data, or limit if that is earlier or
// nothing is mapped.
std::int32_t klattTracksEarliestEnd(KlattTrackState* state, const std::int32_t* map, std::int32_t limit) {
  if (!state || !map) return limit;
  const int count = paramTrackCount(state->tracks);
  std::int32_t earliest = limit;
  for (int i = 0; i < KLATT_PARAM_COUNT; ++i) {
    const int k = mappedTrack(map, i, count);
    if (k < 0) continue;
    earliest = std::min(earliest, static_cast<std::int32_t>(paramTrackLastTime(state->tracks, k)));
  }
  return earliest;
}

namespace {

// Reads the mapped parameters from the parameter tracks through the state's cursor.
class TrackSource final : public KlattFrameSource {
 public:
  TrackSource(KlattTrackState* state, const std::int32_t* map) : state_(state), map_(map) {}

  std::int32_t dataEnd(std::int32_t limit) override { return klattTracksEarliestEnd(state_, map_, limit); }

  bool begin(std::int32_t start, std::int32_t end, bool resume) override {
    if (!state_->cursor) {
      state_->cursor = klattTrackCursorCreate(state_, start, end);
      if (!state_->cursor) return false;
    } else if (resume) {
      // A reset here would make the next point's value hold flat from the start, losing the slope
      // that leads to it.
      state_->cursor->end = end;  // the tracks are read on from where the previous stretch left them
    } else {
      klattTrackCursorReset(state_, state_->cursor, start, end);
    }
    // Most of the frame's parameters have no track: the ones that do are listed once, not looked for per frame.
    mappedCount_ = 0;
    // The cursor's own count is the bound, because its reads array was sized by it.
    for (int i = 0; i < KLATT_PARAM_COUNT; ++i) {
      const int k = mappedTrack(map_, i, state_->cursor->count);
      if (k >= 0) mapped_[mappedCount_++] = Mapped{i, k};
    }
    return true;
  }

  // Writes the mapped parameters alone. The caller reuses one frame, so the others keep their
  // defaults.
  bool fill(std::int32_t t, KlattFrame& frame) override {
    KlattTrackCursor* cursor = state_->cursor;
    if (t < cursor->start || t >= cursor->end) return false;
    for (int m = 0; m < mappedCount_; ++m)
      frame.p[mapped_[m].param] = trackValueAt(state_, cursor, mapped_[m].track, t);
    return true;
  }

 private:
  struct Mapped {
    int param, track;
  };
  KlattTrackState* state_;
  const std::int32_t* map_;
  Mapped mapped_[KLATT_PARAM_COUNT];
  int mappedCount_ = 0;
};

}  // namespace

// Returns 1 when the span is finished or a stop was requested, and 0 for bad arguments, a source
// that cannot begin or a failed frame.
int klattDriveFrames(KlattTrackState* state, std::int32_t start, std::int32_t end, int cont, int restart, int noTrim,
                     std::int32_t ui, const std::int32_t* defaults, KlattFrameSource& source) {
  if (!state || !defaults || ui < 1) return 0;
  if (start == 0) state->markerBase = 0;
  state->requestedEnd = end;

  KlattFrame frame;
  std::copy(defaults, defaults + KLATT_PARAM_COUNT, frame.p);
  frame.p[KP_UI] = ui;

  if (cont) {
    if (!restart) start = state->timelinePosition;
    if (!noTrim) {
      // Trims to whole frames: with start 0, ui 10 and data up to 57, end becomes 50, and the next
      // continued call takes up from there. The max gives an empty span, not a negative one, when
      // the data ends before start.
      const std::int32_t m = std::max(start, source.dataEnd(end));
      end = m - static_cast<std::int32_t>((static_cast<std::int64_t>(m) - start) % ui);
    }
    // Set before the loop, so the position moves on even if a stop or a failed frame cuts the span
    // short.
    state->timelinePosition = end;
  }
  state->synthesizedEnd = end;

  if (!source.begin(start, end, cont && !restart)) return 0;

  // t is 64 bits wide so that adding ui near the 32-bit limit cannot overflow.
  for (std::int64_t t = start;; t += ui) {
    if (stopRequested(state)) break;
    if (t >= end || !source.fill(static_cast<std::int32_t>(t), frame)) break;
    // For a span of 25 with ui 10 the frames last 10, 10 and 5.
    if (t + ui > end) frame.p[KP_UI] = static_cast<std::int32_t>(end - t);  // the last frame ends at end
    if (!KlattSynthFrame(state->synth, &frame)) return 0;
  }
  return 1;
}

int klattSynthFromTracks(KlattTrackState* state, std::int32_t start, std::int32_t end, int cont, int restart,
                         int noTrim, int /*reserved*/, std::int32_t ui, const std::int32_t* map,
                         const std::int32_t* defaults) {
  if (!state || !map || !defaults || ui < 1) return 0;
  TrackSource source(state, map);
  return klattDriveFrames(state, start, end, cont, restart, noTrim, ui, defaults, source);
}
