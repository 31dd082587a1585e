// ranqor: the hidden-piece board game against the computer.
//   ranqor [--script FILE] [--device-root DIR]
// A script drives the game as a person would, one command a line: "tap X Y", "down X Y", "up X Y",
// "key NAME down|up", "wait MS", "screenshot FILE.png", "quit". The program ends after the script.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "compat/base/devpath.h"
#include "compat/ui/host.h"
#include "ranqor/board_game.h"
#include "ranqor/resources.h"
#include "ranqor/settings_registry.h"

namespace {

struct QuietSounds : ranqor::SoundService {
  void playSound(int, bool) override {}
  void stopSound() override {}
};

bool waitForFlips(CGapiDisplay& display, int count, int timeoutMs) {
  const int target = display.flips() + count;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (display.flips() < target) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

int keyCode(const std::string& name) {
  if (name == "UP") return 0x26;
  if (name == "DOWN") return 0x28;
  if (name == "LEFT") return 0x25;
  if (name == "RIGHT") return 0x27;
  if (name == "ENTER" || name == "RETURN") return 0x0D;
  if (name == "ESCAPE") return 0x1B;
  if (name.size() == 1) return static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(name[0])));
  return std::atoi(name.c_str());
}

void runScript(ranqor::BoardGame& app, const std::string& path, std::atomic<bool>& failed) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "ranqor: cannot read script %s\n", path.c_str());
    failed = true;
    app.requestQuit();
    return;
  }
  waitForFlips(app.display(), 1, 10000);
  std::string line;
  int number = 0;
  while (std::getline(in, line) && !app.stopping()) {
    ++number;
    std::istringstream words(line);
    std::string command;
    if (!(words >> command) || command[0] == '#') continue;
    if (command == "tap" || command == "down" || command == "up") {
      int x, y;
      if (!(words >> x >> y)) goto bad;
      const LPARAM at = MAKELONG(x, y);
      if (command != "up") app.postMessage(ranqor::msg::kLButtonDown, 0, at);
      if (command != "down") app.postMessage(ranqor::msg::kLButtonUp, 0, at);
    } else if (command == "key") {
      std::string name, state;
      if (!(words >> name >> state)) goto bad;
      app.postMessage(state == "up" ? ranqor::msg::kKeyUp : ranqor::msg::kKeyDown, keyCode(name), 1);
    } else if (command == "wait") {
      int ms;
      if (!(words >> ms)) goto bad;
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (command == "screenshot") {
      std::string file;
      if (!(words >> file)) goto bad;
      waitForFlips(app.display(), 2, 2000);  // a frame drawn after everything before it
      if (!app.display().SaveScreen(file)) {
        std::fprintf(stderr, "ranqor: cannot write %s\n", file.c_str());
        failed = true;
      }
    } else if (command == "quit") {
      break;
    } else if (command == "answer" || command == "mic") {
      // No message box or microphone in this program.
    } else {
      goto bad;
    }
    continue;
  bad:
    std::fprintf(stderr, "ranqor: %s:%d: cannot understand \"%s\"\n", path.c_str(), number, line.c_str());
    failed = true;
    break;
  }
  app.postMessage(ranqor::msg::kSysCommand, ranqor::msg::kScClose, 0);
}

}  // namespace

int main(int argc, char** argv) {
  std::string script;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--script") && i + 1 < argc) {
      script = argv[++i];
    } else if (!std::strcmp(argv[i], "--device-root") && i + 1 < argc) {
      SetDeviceRoot(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: ranqor [--script FILE] [--device-root DIR]\n");
      return 2;
    }
  }
  ranqor::installResources();
  // A real window when there is a display, else headless, where only a script can play.
  if (orv::ui::start_face() == orv::ui::Face::Headless && script.empty()) {
    std::fprintf(stderr, "ranqor: no window to play in (headless); drive it with --script FILE\n");
    return 2;
  }
  static int module;
  QuietSounds sounds;
  ranqor::RegistrySettingsStore store;
  ranqor::BoardGame game(ranqor::boardGameConfig(reinterpret_cast<HINSTANCE>(&module)), sounds, &store);

  std::atomic<bool> failed{false};
  std::thread driver;
  if (!script.empty()) driver = std::thread([&] { runScript(game, script, failed); });
  const HRESULT result = game.run();
  if (driver.joinable()) {
    game.requestQuit();
    driver.join();
  }
  orv::ui::stop_face();
  if (result < 0) return 1;
  return failed ? 1 : 0;
}
