// The speech output's silent trace hook.
#include "miravel/tts/frontend/trace_hook.h"

namespace miravel::tts {

void traceHook(const char*, ...) {}

}  // namespace miravel::tts
