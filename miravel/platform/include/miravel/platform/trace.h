// The shared trace output of the speech side. A component writes a line only when its own level
// (TraceLevels[component]) is at least the line's level: 2 errors, 3 entry and exit, 4 internal
// errors, 5 inputs and outputs, 6 per-buffer entry and exit. Levels and the callback start unset
// (0), so by default nothing is formatted or delivered.
#pragma once

#include <atomic>
#include <cstdint>

#include "miravel/platform/strtype.h"

enum TraceComponentId : std::int32_t {
  kTraceAudio = 3,
  kTraceDataLoader = 4,
  kTraceRecognizer = 6,
  kTraceOsLayer = 7,
  kTraceSpeechOutput = 8,
  kTraceBaseform = 9,
};

// One level word per component, indexed by TraceComponentId.
extern std::atomic<std::int32_t> TraceLevels[10];

// The one trace sink: (string type of the line, the line, the registered user word).
using RalTraceCallback = void (*)(StrType type, const void* line, std::uintptr_t user);

// For a host: registers the callback (null: none) and its user word, and sets a component's level.
void ralTraceSetCallback(RalTraceCallback callback, std::uintptr_t user);
void ralTraceSetLevel(TraceComponentId component, std::int32_t level);

// Whether a line of the level would be written by the component.
inline bool ralTraceOn(TraceComponentId component, std::int32_t level) {
  return TraceLevels[component].load(std::memory_order_relaxed) >= level;
}

// Formats an 8-bit line: the tick count in lower-case hexadecimal and a blank, then the message,
// cut to fit 512 bytes with its terminator; the last line feed of the message becomes a blank.
// Returns 0, or 6 when the message cannot be formatted (nothing is delivered).
int ralTrace(TraceComponentId component, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The same for a format of the given string type (0 and 2: 8-bit, 1: UCS-2 with UCS-2 string
// arguments); lines hold at most 520 characters. Returns 0, or 7 for another type.
int ralTraceTyped(StrType type, const void* format, ...);
