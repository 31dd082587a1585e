// qviNew plus qviDelete cycles per second with the built-in English engine and the headless sound
// device: the cost of one instance as baseform generation pays it for every song title.
#include <benchmark/benchmark.h>

#include "../common/headless_audio.h"
#include "compat/wave/wave.h"
#include "miravel/platform/eal.h"
#include "miravel/tts/qvi/qvi.h"

namespace {

namespace tts = miravel::tts;

void newAndDelete(benchmark::State& state) {
  if (!openHeadlessAudio(state)) return;
  for (auto _ : state) {
    tts::qviHandle h = tts::qviNew();
    if (!h) {
      state.SkipWithError("qviNew failed");
      break;
    }
    tts::qviDelete(h);
  }
  ealClose();
  state.counters["cycles_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(newAndDelete)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
