// The speech output's entry and result trace: its functions report what they were called with and what
// they answer to the trace output (speech output component) at level 3, which is off unless a host
// raises the component's level.
#pragma once

namespace miravel::tts {

inline constexpr int kTraceEntryLevel = 3;

// Formats and writes one line when the speech output's level is at least kTraceEntryLevel.
void traceHook(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace miravel::tts
