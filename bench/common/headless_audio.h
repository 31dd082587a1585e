// The speech benchmarks' sound goes into the headless output's memory as fast as it is made: the audio layer
// opened on that output, or the benchmark skipped with the reason.
#pragma once

#include <benchmark/benchmark.h>

#include "compat/wave/wave.h"
#include "miravel/platform/eal.h"

inline bool openHeadlessAudio(benchmark::State& state) {
  orv::wave::useMemoryOutput();
  orv::wave::setPace(orv::wave::Pace::Fast);
  if (ealOpen() == 0) return true;
  state.SkipWithError("the audio layer did not open");
  return false;
}
