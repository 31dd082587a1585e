// Whole frames of the 3-D renderer, reported as frames per second: the golden scene of the tests and
// a race-like scene (a road of 60 segments of 14 faces, four box bikes of 300 faces, 20 chips, fog),
// each at 16 bits (the screen's depth) and 32 bits, at zoom 1 and 0.5.
#include <benchmark/benchmark.h>

#include <memory>

#include "velodrift/engine/fixed.h"
#include "velodrift/engine/fixture_scenes.h"
#include "velodrift/engine/image.h"

using namespace velodrift::engine;

namespace {

using velodrift::engine::FixtureScene;

// Arguments: bits (16 or 32) and zoom in percent (100 or 50).
void runFrames(benchmark::State& state, std::unique_ptr<FixtureScene> (*build)()) {
  setFixedPointFormat(12, 4);
  const bool screenDepth = state.range(0) == 16;
  const float zoom = static_cast<float>(state.range(1)) / 100.0f;
  std::unique_ptr<FixtureScene> fixture = build();
  Image back(240, 320, screenDepth);
  velodrift::engine::attachScene(*fixture->scene, &back, zoom);
  for (auto _ : state) {
    fixture->scene->render();
    benchmark::DoNotOptimize(back.pixels);
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

std::unique_ptr<FixtureScene> golden() { return velodrift::engine::buildGoldenScene(0, 0); }

void BM_GoldenScene(benchmark::State& state) { runFrames(state, golden); }
void BM_RaceScene(benchmark::State& state) { runFrames(state, velodrift::engine::buildRaceScene); }

BENCHMARK(BM_GoldenScene)->ArgNames({"bits", "zoom%"})->ArgsProduct({{16, 32}, {100, 50}});
BENCHMARK(BM_RaceScene)->ArgNames({"bits", "zoom%"})->ArgsProduct({{16, 32}, {100, 50}});

}  // namespace
