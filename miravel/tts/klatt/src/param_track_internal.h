// Layout of the parameter track store, shared by its source and its tests.
#pragma once

#include <cstdint>
#include <string>

#include "miravel/tts/klatt/param_track.h"

// A growable ring of 32-bit entries: empty when the indices are equal; a push that fills it grows it at once.
struct RingBuffer {
  std::uint32_t* entries = nullptr;
  std::uint16_t capacity = 0;
  std::uint16_t readIndex = 0;
  std::uint16_t writeIndex = 0;
  std::uint16_t initialCapacity = 0;
};

void ringBufferCreate(RingBuffer* b, std::uint16_t n);
void ringBufferFree(RingBuffer* b);
int ringBufferReset(RingBuffer* b);
int ringBufferIsEmpty(const RingBuffer* b);
int ringBufferPush(RingBuffer* b, std::uint32_t entry);
int ringBufferPeek(const RingBuffer* b, std::uint32_t* out);
int ringBufferPop(RingBuffer* b, std::uint32_t* out);

constexpr std::uint16_t kTrackInitialCapacity = 300;

struct ParamTrack {
  RingBuffer points;
  bool named = false;
  std::string name;
  std::uint32_t lastWrittenTime = 0;
  std::uint32_t lastReadTime = 0;

  ParamTrack() { ringBufferCreate(&points, kTrackInitialCapacity); }
  ~ParamTrack() { ringBufferFree(&points); }
  ParamTrack(const ParamTrack&) = delete;
  ParamTrack& operator=(const ParamTrack&) = delete;
};

struct ParamTrackTable {
  ParamTrack* tracks = nullptr;
  std::int16_t count = 0;
  std::int16_t nextIndex = 0;
};
