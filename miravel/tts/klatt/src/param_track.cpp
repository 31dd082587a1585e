// Parameter track store: tracks of compactly coded (time, value) points in growable ring buffers.
//
// Each entry is 32 bits, low half first: a normal point is (time - last written time, value); a point 65535 ms or
// more after the previous one is (65535, value) followed by (time >> 16, time & 65535).
#include <cctype>
#include <new>

#include "param_track_internal.h"

namespace {

// Stores each track's points in a ring of 32-bit entries that doubles when full and halves as it
// drains. Writing codes a time as its distance from lastWrittenTime, and reading adds the
// distances up again in lastReadTime, so points must come out in the order they went in. A table
// is allocated first, given its tracks once, and then named by successive declarations.
constexpr std::uint32_t kFarDelta = 0xFFFFu;

std::uint32_t entry(std::uint32_t low, std::uint32_t high) { return (low & 0xFFFFu) | (high << 16); }

// Moves the held entries, oldest first, into fresh storage of the given capacity. False when it cannot be had.
bool relocate(RingBuffer* b, std::uint32_t capacity, std::uint32_t count) {
  // The new storage is obtained before the old is released, so a failure leaves the ring as it
  // was.
  auto* fresh = new (std::nothrow) std::uint32_t[capacity];
  if (!fresh) return false;
  // Unwraps the ring: with capacity 4, readIndex 3 and count 4, slots 3, 0, 1, 2 land in 0 to 3.
  for (std::uint32_t i = 0; i < count; ++i) fresh[i] = b->entries[(b->readIndex + i) % b->capacity];
  delete[] b->entries;
  b->entries = fresh;
  b->capacity = static_cast<std::uint16_t>(capacity);
  b->readIndex = 0;
  // The count must be below the new capacity, or the indices would no longer describe the held
  // entries.
  b->writeIndex = static_cast<std::uint16_t>(count);
  return true;
}

bool equalNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return i == a.size() && !b[i];
}

ParamTrack* trackAt(const ParamTrackTable* table, int index) {
  if (!table || index < 0 || index >= table->count) return nullptr;
  return &table->tracks[index];
}

// Undoes the last push (used when the second entry of a far point cannot be stored).
void ringBufferUnpush(RingBuffer* b) {
  // An index of 0 means the last push wrote the final slot and wrapped, so stepping back goes to
  // capacity - 1.
  b->writeIndex = static_cast<std::uint16_t>(b->writeIndex == 0 ? b->capacity - 1 : b->writeIndex - 1);
}

// Returns 0 on success and 1 on refusal, the reverse of the ring functions. Equal times are
// accepted, earlier ones are not.
int appendPoint(ParamTrack* t, std::int16_t value, std::uint32_t time) {
  if (time < t->lastWrittenTime) return 1;
  const std::uint32_t delta = time - t->lastWrittenTime;
  const auto v = static_cast<std::uint16_t>(value);
  if (delta < kFarDelta) {
    if (!ringBufferPush(&t->points, entry(delta, v))) return 1;
  } else {
    if (!ringBufferPush(&t->points, entry(kFarDelta, v))) return 1;
    // The far form carries the absolute time: 70000 is stored as (1, 4464), since 65536 + 4464 =
    // 70000.
    if (!ringBufferPush(&t->points, entry(time >> 16, time & 0xFFFFu))) {
      ringBufferUnpush(&t->points);
      return 1;
    }
  }
  // Moved only once the point is fully stored, so a refused point does not shift the times of
  // later ones.
  t->lastWrittenTime = time;
  return 0;
}

}  // namespace

const char* const paramTrackRuleNames[PARAM_TRACK_RULE_COUNT] = {
    "F0",  "F1", "F2", "F3", "F4", "F5", "B1", "B2", "B3",  "B4",  "B5",  "FNP", "FNZ", "FTP",
    "FTZ", "TL", "OQ", "FL", "DI", "AV", "AH", "AF", "A1F", "A2F", "A3F", "A4F", "A5F", "AB"};

void ringBufferCreate(RingBuffer* b, std::uint16_t n) {
  b->entries = new (std::nothrow) std::uint32_t[n == 0 ? 1 : n];
  // With no storage the capacity is 0, which makes pushes fail and the ring read as empty.
  b->capacity = b->entries ? n : 0;
  b->initialCapacity = n;
  b->readIndex = b->writeIndex = 0;
}

void ringBufferFree(RingBuffer* b) {
  delete[] b->entries;
  b->entries = nullptr;
  b->capacity = b->readIndex = b->writeIndex = 0;
}

// Drops the entries and goes back from any grown size to the initial capacity; 0 means the new
// storage could not be had.
int ringBufferReset(RingBuffer* b) {
  const std::uint16_t n = b->initialCapacity;
  ringBufferFree(b);
  ringBufferCreate(b, n);
  return b->entries ? 1 : 0;
}

int ringBufferIsEmpty(const RingBuffer* b) {
  // Equal indices can stand for empty because a push that would make them meet either grows the
  // ring or is taken back.
  return !b->entries || b->capacity == 0 || b->readIndex == b->writeIndex ? 1 : 0;
}

int ringBufferPush(RingBuffer* b, std::uint32_t value) {
  if (!b->entries || b->capacity == 0) return 0;
  const std::uint16_t oldWrite = b->writeIndex;
  b->entries[b->writeIndex] = value;
  b->writeIndex = static_cast<std::uint16_t>((b->writeIndex + 1) % b->capacity);
  if (b->writeIndex != b->readIndex) return 1;
  // Full: double the capacity, oldest entry first. A capacity beyond 16 bits is refused.
  const std::uint32_t grown = 2u * b->capacity;
  // Starting from 300, the capacity can double up to 38400; the next step, 76800, does not fit the
  // 16-bit fields.
  if (grown > 0xFFFFu || !relocate(b, grown, b->capacity)) {
    // The refused value stays in its slot but outside the held range, so the older entries are
    // untouched.
    b->writeIndex = oldWrite;
    return 0;
  }
  return 1;
}

int ringBufferPeek(const RingBuffer* b, std::uint32_t* out) {
  if (ringBufferIsEmpty(b)) return 0;
  *out = b->entries[b->readIndex];
  return 1;
}

int ringBufferPop(RingBuffer* b, std::uint32_t* out) {
  if (ringBufferIsEmpty(b)) return 0;
  *out = b->entries[b->readIndex];
  b->readIndex = static_cast<std::uint16_t>((b->readIndex + 1) % b->capacity);
  // Capacity only doubles from the initial one, so halving returns to it exactly, as 600 to 300.
  if (b->capacity > b->initialCapacity) {
    const std::uint32_t count = b->writeIndex > b->readIndex
                                    ? static_cast<std::uint32_t>(b->writeIndex - b->readIndex)
                                    : static_cast<std::uint32_t>(b->capacity - b->readIndex + b->writeIndex);
    // Strictly less than half, so the smaller ring keeps a free slot: 600 shrinks to 300 once 299
    // entries remain.
    if (count < b->capacity / 2u && !relocate(b, b->capacity / 2u, count)) {
      // The smaller storage cannot be had: keep the larger one, entries moved to the front.
      relocate(b, b->capacity, count);
      return 0;
    }
  }
  return 1;
}

// Returns -2 when memory runs out, leaving the slot unchanged. A table already in the slot is not
// released here.
int paramTrackTableAlloc(ParamTrackTable** slot) {
  if (!slot) return 0;
  auto* table = new (std::nothrow) ParamTrackTable{};
  if (!table) return -2;
  *slot = table;
  return 0;
}

void paramTrackTableFree(ParamTrackTable** slot) {
  if (!slot || !*slot) return;
  // Deleting the tracks runs their destructors, which free the rings.
  delete[](*slot)->tracks;
  delete *slot;
  *slot = nullptr;
}

int paramTracksCreate(ParamTrackTable* table, std::int16_t n) {
  // Tracks can be created once per table; a second call is refused and keeps the existing ones.
  if (!table || n < 1 || table->count > 0) return 0;
  auto* tracks = new (std::nothrow) ParamTrack[static_cast<std::size_t>(n)];
  if (!tracks) return 0;
  table->tracks = tracks;
  table->count = n;
  return 1;
}

int paramTrackDeclare(ParamTrackTable* table, std::int16_t index, const char* name) {
  if (!table || table->nextIndex >= table->count || !name) return 0;
  ParamTrack& t = table->tracks[table->nextIndex];
  try {
    t.name = name;
  } catch (const std::bad_alloc&) {
    return 0;
  }
  t.named = true;
  // The name goes to the next free track whatever index was passed; the index is only checked.
  // Passing 3 when track 2 is next names track 2 and returns 0.
  const std::int16_t declared = table->nextIndex++;
  return declared == index ? 1 : 0;
}

// Ignores case and skips undeclared tracks; of duplicate names the lowest index wins.
int paramTrackFind(const ParamTrackTable* table, const char* name) {
  if (!table || !name) return -1;
  for (int i = 0; i < table->count; ++i)
    if (table->tracks[i].named && equalNoCase(table->tracks[i].name, name)) return i;
  return -1;
}

int paramTrackCount(const ParamTrackTable* table) { return table ? table->count : 0; }

std::uint32_t paramTrackLastTime(const ParamTrackTable* table, int index) {
  const ParamTrack* t = trackAt(table, index);
  return t ? t->lastWrittenTime : 0;
}

int paramTrackAddPoint(ParamTrackTable* table, std::int16_t track, std::int16_t value, std::int32_t timeMs) {
  ParamTrack* t = trackAt(table, track);
  return t ? appendPoint(t, value, static_cast<std::uint32_t>(timeMs)) : 1;
}

// Holds a value over a span by writing it at both ends. If the end point is refused, the start
// point stays stored.
int paramTrackAddSegment(ParamTrackTable* table, std::int16_t track, std::int16_t value, std::int32_t startMs,
                         std::int32_t endMs) {
  if (paramTrackAddPoint(table, track, value, startMs) != 0) return 1;
  return paramTrackAddPoint(table, track, value, endMs);
}

int paramTrackReadPoint(ParamTrackTable* table, int index, std::uint32_t* timeMs, std::int32_t* value) {
  ParamTrack* t = trackAt(table, index);
  if (!t || ringBufferIsEmpty(&t->points)) return 0;
  std::uint32_t e = 0;
  ringBufferPop(&t->points, &e);  // a failed shrink still delivers the entry
  const std::uint32_t low = e & 0xFFFFu;
  // The cast through 16 bits brings back the sign: 0xFFFE reads as -2.
  if (value) *value = static_cast<std::int16_t>(e >> 16);
  std::uint32_t time;
  if (low == kFarDelta) {
    if (ringBufferIsEmpty(&t->points)) return 0;
    std::uint32_t far = 0;
    ringBufferPop(&t->points, &far);
    // Rebuilds the absolute time, (1, 4464) giving 70000, without using lastReadTime.
    time = ((far & 0xFFFFu) << 16) | (far >> 16);
  } else {
    time = t->lastReadTime + low;
  }
  t->lastReadTime = time;
  if (timeMs) *timeMs = time;
  return 1;
}

int paramTrackClearAll(ParamTrackTable* table) {
  if (!table) return 0;
  for (int i = 0; i < table->count; ++i) {
    ParamTrack& t = table->tracks[i];
    ringBufferReset(&t.points);
    // Both times restart together, because the first new distance is written from one and read
    // back against the other. Names and declarations are kept.
    t.lastWrittenTime = 0;
    t.lastReadTime = 0;
  }
  return 0;
}
