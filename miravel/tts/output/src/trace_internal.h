// Internal errors of the speech output go to the trace output (speech output component, level 4).
#pragma once

#include "miravel/platform/trace.h"

#define tarnError(...)                                                                \
  do {                                                                                \
    if (ralTraceOn(kTraceSpeechOutput, 4)) ralTrace(kTraceSpeechOutput, __VA_ARGS__); \
  } while (0)
