// The game left alone on each of its screens: the share of one core the whole process uses there (every
// thread: frames, the message loop, its timers, the window and the sound), and how much its memory grows.
// The game runs as the program runs it, on the real clock, in a window when there is a display (run it
// under xvfb-run for one) and headless otherwise; taps reach it as the window's stylus messages.
// Exits with 1 when a screen costs more than the goal.
//   ranqor_idle [SECONDS_PER_SCREEN] [GOAL_PERCENT]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "compat/base/devpath.h"
#include "compat/ui/host.h"
#include "ranqor/board_game.h"
#include "ranqor/resources.h"
#include "ranqor/settings_registry.h"
#include "ranqor/wave_sounds.h"

namespace {

double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Resident memory in KiB.
long residentKib() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void sleepSeconds(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }

void tap(ranqor::BoardGame& game, int x, int y) {
  PostMessage(game.window(), WM_LBUTTONDOWN, 0, MAKELONG(x, y));
  PostMessage(game.window(), WM_LBUTTONUP, 0, MAKELONG(x, y));
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5;
  const double goal = argc > 2 ? std::atof(argv[2]) : 2;
  if (seconds <= 0 || goal <= 0) {
    std::fprintf(stderr, "usage: ranqor_idle [SECONDS_PER_SCREEN>0] [GOAL_PERCENT>0]\n");
    return 2;
  }
  char folder[] = "/tmp/ranqor-idle-XXXXXX";
  if (!mkdtemp(folder)) {
    std::perror("mkdtemp");
    return 2;
  }
  orv::base::setDeviceRoot(folder);
  ranqor::installResources();
  orv::ui::setWindowTitle("ranqor");
  const bool window = orv::ui::startFace() == orv::ui::Face::Window;
  static int module;
  ranqor::WaveSounds sounds;
  ranqor::RegistrySettingsStore store;
  ranqor::BoardGame game(ranqor::boardGameConfig(reinterpret_cast<HINSTANCE>(&module)), sounds, &store);

  int status = 0;
  std::thread driver([&] {
    while (game.display().flips() == 0) sleepSeconds(0.05);
    struct Step {
      const char* screen;
      int x, y;  // the tap that leads there (none for the first)
    } steps[] = {
        {"title", -1, -1},  {"how to play", 100, 148}, {"title", 225, 10}, {"settings", 100, 173},
        {"title", 225, 10}, {"about", 100, 198},       {"title", 225, 10}, {"deployment", 100, 120},
        {"play", 40, 277},  {"results", 100, 277},
    };
    std::printf("ranqor idle, %s face, %.0f s a screen (goal: at most %.1f %% of a core)\n",
                window ? "window" : "headless", seconds, goal);
    std::printf("%-12s %10s %14s\n", "screen", "% of core", "memory KiB/min");
    for (const Step& step : steps) {
      if (step.x >= 0) tap(game, step.x, step.y);
      sleepSeconds(1);  // the screen's music starts, its first frames are made
      const long memoryBefore = residentKib();
      const double before = processCpuSeconds();
      const auto start = std::chrono::steady_clock::now();
      sleepSeconds(seconds);
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double share = (processCpuSeconds() - before) / wall * 100;
      const double growth = static_cast<double>(residentKib() - memoryBefore) / wall * 60;
      std::printf("%-12s %10.2f %14.0f\n", step.screen, share, growth);
      std::fflush(stdout);
      if (share > goal) status = 1;
    }
    game.requestQuit();
  });
  game.run();
  driver.join();
  orv::ui::stopFace();
  std::filesystem::remove_all(folder);
  return status;
}
