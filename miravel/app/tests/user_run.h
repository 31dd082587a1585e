// The fixture of the end-to-end runs of the player as a new user meets it: a device root with songs and
// a playlist, runs of the binary headless and in a window under Xvfb, and their screenshots and output.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "compat/base/codepage.h"
#include "compat/soundlib/fixtures.h"
#include "dlg_testing.h"
#include "miravel/app/demo.h"
#include "miravel/app/playlist.h"
#include "testsupport/program_run.h"
#include "testsupport/xvfb.h"

namespace fs = std::filesystem;
namespace fx = orv::soundlib::fixtures;
using orv::testsupport::ProgramRun;

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t at(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
  // Whether both show the same pixels inside the rectangle.
  bool sameIn(const Image& other, const RECT& r) const {
    for (LONG y = r.top; y < r.bottom; ++y)
      for (LONG x = r.left; x < r.right; ++x)
        if (at(x, y) != other.at(x, y)) return false;
    return true;
  }
};

inline Image readImage(const fs::path& png) {
  Image image;
  std::string error;
  EXPECT_TRUE(orv::ui::readPng(png.string(), &image.width, &image.height, &image.rgb, &error)) << error;
  if (image.rgb.empty()) image = Image{1, 1, {0}};
  return image;
}

// A skin bitmap's colour as the 16-bit screen shows it.
inline std::uint32_t shownColour(LPCTSTR file) { return miravel::app::demo::skinColour(file) & 0xf8fcf8; }

// The loudest sample of each channel of a stereo WAV the player wrote (0, 0 when there is none).
inline std::pair<int, int> loudestOf(const fs::path& wav) {
  std::vector<std::int16_t> samples;
  int rate = 0, channels = 0;
  if (!fx::readWav(wav.string(), samples, rate, channels) || channels != 2) return {0, 0};
  int left = 0, right = 0;
  for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
    left = std::max(left, std::abs(static_cast<int>(samples[i])));
    right = std::max(right, std::abs(static_cast<int>(samples[i + 1])));
  }
  return {left, right};
}

// The text a registry value holds as stored ("<missing>" when it is not there), read without making it.
inline std::u16string peekText(const std::u16string& key, const std::u16string& name) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!orv::kernel::registryPeekValue(key, name, &type, &data)) return u"<missing>";
  std::u16string text;
  for (std::size_t i = 0; i + 1 < data.size() && (data[i] || data[i + 1]); i += 2)
    text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
  return text;
}

class UserRun : public DialogTest {
 protected:
  // Three one-second songs in two folders, the playlist Mix.asx of one of them, and the player's data
  // where the installer puts it.
  void makeDevice() {
    fs::create_directories(root_ / "Music");
    fs::create_directories(root_ / "Storage Card");
    ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Alpha.mp3").string(), 440, 1.0)) << "lame is needed";
    ASSERT_TRUE(fx::writeToneMp3((root_ / "Music" / "Beta.mp3").string(), 660, 1.0));
    ASSERT_TRUE(fx::writeToneMp3((root_ / "Storage Card" / "Gamma.mp3").string(), 880, 1.0));
    CStringArray mix;
    mix.Add(u"\\Storage Card\\Gamma.mp3");
    CPlaylist(u"\\Music\\Mix.asx", mix).PlaylistWriteAsx();
    installData();
    orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", kDefaultInstallDir);
    orv::kernel::registryReload();
  }
  // The next run starts from the installer's settings again.
  void resetSettings() {
    fs::remove(root_ / ".registry");
    orv::kernel::registryReload();
    orv::kernel::registrySeedString(kSettingsPath, u"InstallDir", kDefaultInstallDir);
  }
  void installData() {
    ASSERT_TRUE(miravel::app::demo::writeSkin(CString(kDefaultInstallDir) + u"\\"));
    ASSERT_TRUE(miravel::app::demo::writeSpeechData(CString(kDefaultInstallDir) + u"\\"));
  }
  std::string writeScript(const std::string& name, const std::string& script) {
    std::ofstream(root_ / name) << script;
    return (root_ / name).string();
  }
  std::vector<std::string> playerLines(const std::string& script) {
    return {MIRAVEL_BINARY, "--root", root_.string(), "--script", script};
  }
  // The environment of a headless run with the player's trace, on the real clock, writing no sound file.
  const std::vector<std::string> kHeadlessTraced = {"ORV_TRACE=1", "ORV_HEADLESS=1",
                                                    "ORV_FACE=", "ORV_SCRIPT_CLOCK=", "ORV_AUDIO_OUT="};
  // A first start that ends by itself: it writes the settings and what it keeps of the song names, so that
  // a later save has files to keep.
  void startOnce() {
    ProgramRun first(playerLines(writeScript("first.txt", "wait 300\nquit\n")), kHeadlessTraced);
    ASSERT_EQ(first.Wait(), 0) << first.output();
  }
  // A headless run of a script to its end (on the script's own clock with `scriptClock`), with the
  // player's trace unless `trace` is false.
  std::string runHeadless(const std::string& script, int* status = nullptr, bool scriptClock = false,
                          bool trace = true) {
    ProgramRun run(playerLines(script), {trace ? "ORV_TRACE=1" : "ORV_TRACE=", "ORV_HEADLESS=1",
                                         "ORV_FACE=", "ORV_AUDIO_OUT=" + (root_ / "out.wav").string(),
                                         scriptClock ? "ORV_SCRIPT_CLOCK=manual" : "ORV_SCRIPT_CLOCK="});
    int s = run.Wait();
    if (status) *status = s;
    return run.output();
  }
  // A headless run of `script` (which ends in a long wait) on the real clock: the most memory it holds
  // (kilobytes) by the time `ready` holds (a file the script writes, or its output), and its output. It is
  // then closed as its close button closes it.
  struct Peak {
    long kilobytes = 0;
    std::string output;
  };
  Peak peakOf(const std::string& script, const std::function<bool(const std::string& output)>& ready,
              const std::vector<std::string>& env = {}) {
    ProgramRun run(playerLines(script), measuring("ORV_SCRIPT_CLOCK=", env));
    // A safety net for a hang, not a measure of speed.
    EXPECT_TRUE(run.WaitFor([&] { return ready(run.output()); }, 300)) << run.output().substr(0, 4000);
    Peak peak{run.PeakKilobytes(), {}};
    run.Signal(SIGTERM);
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    peak.output = run.output();
    return peak;
  }
  // A headless run of `script` to its end on the script's own clock (its waits are the clock's time, however
  // fast the machine runs them): the most memory it held (kilobytes, read as it runs, to its last moments),
  // and its output.
  Peak peakToEnd(const std::string& script, const std::vector<std::string>& env = {}) {
    ProgramRun run(playerLines(script), measuring("ORV_SCRIPT_CLOCK=manual", env));
    Peak peak;
    // A safety net for a hang, not a measure of speed.
    EXPECT_FALSE(run.WaitFor(
        [&] {
          peak.kilobytes = std::max(peak.kilobytes, run.PeakKilobytes());
          return false;
        },
        300))
        << run.output().substr(0, 4000);
    const int status = run.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    peak.output = run.output();
    return peak;
  }
  // The environment of a headless run whose memory is measured, on the clock `scriptClock` names, then `env`.
  static std::vector<std::string> measuring(const std::string& scriptClock, const std::vector<std::string>& env) {
    std::vector<std::string> environment = {
        "ORV_TRACE=1", "ORV_HEADLESS=1", "ORV_FACE=", scriptClock, "ORV_AUDIO_PACE=", "ORV_AUDIO_OUT="};
#if defined(__SANITIZE_ADDRESS__)
    // The memory the program holds, not what AddressSanitizer keeps of what it freed (up to 256 MB, to
    // catch a use after a free).
    const char* asan = std::getenv("ASAN_OPTIONS");
    environment.push_back("ASAN_OPTIONS=" + (asan && *asan ? std::string(asan) + ":" : std::string()) +
                          "quarantine_size_mb=16");
#endif
    environment.insert(environment.end(), env.begin(), env.end());
    return environment;
  }
  // The same in the window face on a 640x480 virtual display.
  std::string runInWindow(const std::string& script) {
    std::vector<std::string> env = orv::testsupport::WindowEnvironment();
    env.push_back("ORV_AUDIO_OUT=" + (root_ / "window.wav").string());
    env.push_back("ORV_TRACE=1");
    std::vector<std::string> player = playerLines(script);
    player.push_back("--window");
    ProgramRun run(orv::testsupport::UnderXvfb(player), env);
    run.Wait();
    return run.output();
  }
  // Runs `check` for a headless run and, when Xvfb is there, for a run in a window, each from the
  // installer's settings.
  template <class Check>
  void inEachFace(Check check) {
    for (bool window : {false, true}) {
      SCOPED_TRACE(window ? "window" : "headless");
      if (window && !orv::testsupport::HaveXvfb()) continue;
      check(window);
      resetSettings();
    }
  }
  std::set<std::string> playlists() {
    std::set<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root_))
      if (e.path().extension() == ".asx") found.insert(fs::relative(e.path(), root_).string());
    return found;
  }
};

inline bool has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

// How many message boxes of a dialog (the message box stand-in's lines) the run shows.
inline std::size_t dialogBoxesIn(const std::string& output) {
  std::size_t boxes = 0;
  for (std::size_t at = output.find("message box \""); at != std::string::npos;
       at = output.find("message box \"", at + 1))
    ++boxes;
  return boxes;
}

// How many message boxes the run's trace shows.
inline std::size_t boxesIn(const std::string& output) {
  std::size_t boxes = 0;
  for (std::size_t at = output.find("box: "); at != std::string::npos; at = output.find("box: ", at + 1)) ++boxes;
  return boxes;
}

// Whether the run ends within `seconds` of real time (a bound for a run that could hang, far above what
// the run takes on a loaded machine); one that does not is killed.
inline bool endsWithin(ProgramRun& run, int seconds) {
  const bool ended = run.WaitFor([&] { return !run.running(); }, seconds);
  if (!ended) run.Signal(SIGKILL);
  return ended;
}
