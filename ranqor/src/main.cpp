// ranqor: the hidden-piece board game against the computer.
//   ranqor [--script FILE] [--device-root DIR]
// With a script the game is driven as a person would, through the platform's script driver (taps,
// keys, waits, message-box answers, screenshots; see compat/ui/script.h); the program ends after it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compat/base/devpath.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "ranqor/board_game.h"
#include "ranqor/resources.h"
#include "ranqor/settings_registry.h"
#include "ranqor/wave_sounds.h"

namespace {

// Waits (in real time, at most `timeoutMs`) until the frame thread has shown `count` more frames.
void waitForFlips(CGapiDisplay& display, int count, int timeoutMs) {
  const int target = display.flips() + count;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (display.flips() < target && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C and SIGTERM end the game as its quit button does, once its frames run (a request that comes
  // earlier waits for them; after the game has ended there is nothing left to quit).
  static std::mutex runningMutex;
  static ranqor::BoardGame* running = nullptr;
  orv::ui::closeOnSignals([] {
    std::lock_guard<std::mutex> lock(runningMutex);
    if (!running || running->display().flips() == 0) return false;
    running->game().quit();
    return true;
  });
  std::string scriptPath;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--script") && i + 1 < argc) {
      scriptPath = argv[++i];
    } else if (!std::strcmp(argv[i], "--device-root") && i + 1 < argc) {
      orv::base::setDeviceRoot(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: ranqor [--script FILE] [--device-root DIR]\n");
      return 2;
    }
  }
  // A script is read and checked whole before anything runs.
  std::string scriptText;
  if (!scriptPath.empty()) {
    std::ifstream in(scriptPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<orv::ui::ScriptStep> steps;
    std::string error;
    if (!in) error = "cannot read the script";
    else if (orv::ui::parseScript(text.str(), &steps, &error)) scriptText = text.str();
    if (!error.empty()) {
      std::fprintf(stderr, "script error: %s: %s\n", scriptPath.c_str(), error.c_str());
      return 2;
    }
  }
  ranqor::installResources();
  orv::ui::setWindowTitle("ranqor");
  // A real window when there is a display, else headless, where only a script can play.
  if (orv::ui::startFace() == orv::ui::Face::Headless && scriptPath.empty()) {
    std::fprintf(stderr, "ranqor: no window to play in (headless); drive it with --script FILE\n");
    return 2;
  }
  // A script moves the clock by itself, so sound must not wait for it: the output takes it at once, and
  // the looping music plays one round a start instead of filling memory for as long as the game runs.
  if (!scriptPath.empty()) orv::wave::setPace(orv::wave::Pace::Fast);
  static int module;
  ranqor::WaveSounds sounds(scriptPath.empty());
  ranqor::RegistrySettingsStore store;
  ranqor::BoardGame game(ranqor::boardGameConfig(reinterpret_cast<HINSTANCE>(&module)), sounds, &store);

  if (!scriptPath.empty()) {
    // The script runs on the manual clock while the frame thread draws in real time: every step of
    // the clock lets the game show a frame, so a script's waits see the frames they wait for.
    orv::ui::onClockAdvance([&game] {
      if (game.active() && !game.stopping()) waitForFlips(game.display(), 1, 500);
    });
    // The script starts once the first frame is on the screen.
    orv::ui::setIdleHook([&] {
      if (game.display().flips() == 0) return false;
      std::string error;
      if (!orv::ui::startScriptText(scriptText, scriptPath, &error)) {  // checked above
        std::fprintf(stderr, "script error: %s\n", error.c_str());
        orv::ui::setIdleHook(nullptr);
        game.requestQuit();
      }
      return true;
    });
  }
  {
    std::lock_guard<std::mutex> lock(runningMutex);
    running = &game;
  }
  const HRESULT result = game.run();
  {
    std::lock_guard<std::mutex> lock(runningMutex);
    running = nullptr;
  }
  orv::ui::stopScript();
  orv::ui::stopFace();
  return result < 0 ? 1 : 0;
}
