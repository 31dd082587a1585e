// Whole race frames as the game runs them, headless at 240 x 320: the generated track with the player
// and three rivals, every bike's step, the camera following the player round the track, the scenes
// drawn and the head-up display; reported as frames per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "compat/base/devpath.h"
#include "compat/kernel/kernel.h"
#include "compat/ui/host.h"
#include "testsupport/temp_root.h"
#include "velodrift/engine/window.h"
#include "velodrift/game/game_canvas.h"
#include "velodrift/game/game_frame.h"
#include "velodrift/game/vehicle.h"
#include "velodrift/resgen/game_tree.h"

using namespace velodrift::game;

namespace {

void BM_RaceFrame(benchmark::State& state) {
  orv::testsupport::TempFolder root("velodrift-bench");
  orv::base::setDeviceRoot(root.path());
  setenv("ORV_FACE", "headless", 1);
  orv::ui::startFace();
  orv::ui::useManualClock(1000);
  orv::kernel::setProgramDevicePath(u"\\Program Files\\Velodrift\\bin\\velodrift.exe");
  std::string error;
  if (!velodrift::resgen::writeGameTree(root.path() + "/Program Files/Velodrift/resources", false, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  GameFrame* frame = openGameFrame(nullptr, u"goNow/0,0,1,1,Bench");
  velodrift::engine::drainMessages();
  GameCanvas* race = frame ? frame->raceCanvas : nullptr;
  if (!race || !race->ready) {
    state.SkipWithError("the race was not set up");
    return;
  }
  race->player->selfDriving = 1;                        // the player's bike rides by itself
  for (int i = 0; i < 4; ++i) race->onFpsReport(0.1f);  // past the lights
  const float dt = 1.0f / 30.0f;
  for (auto _ : state) {
    race->update(dt);
    race->renderScenes();
    race->drawHud(dt);
    if (race->endAsked >= 0) {  // round again
      race->endAsked = -1;
      race->lapsLeft = race->laps;
    }
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  frame->destroy();
  velodrift::engine::drainMessages();
  delete frame;
}

BENCHMARK(BM_RaceFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
