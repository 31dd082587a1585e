// The speech output's entry and result trace.
#include "miravel/tts/qvi/trace_hook.h"

#include <cstdarg>
#include <cstdio>

#include "miravel/platform/trace.h"

namespace miravel::tts {

void traceHook(const char* format, ...) {
  // Nothing is formatted while the level is off: the command interface traces every call.
  if (!ralTraceOn(kTraceSpeechOutput, kTraceEntryLevel)) return;
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n >= 0) ralTrace(kTraceSpeechOutput, "%s", text);
}

}  // namespace miravel::tts
