// The speech output's trace hook: its functions report entries and results here, and nothing is
// written.
#pragma once

namespace miravel::tts {

// Accepts a line and does nothing.
void traceHook(const char* format, ...);

}  // namespace miravel::tts
