// The game in a real window on a virtual X display of 640x480: the whole screen is shown, and a signal
// closes the window as the game's quit does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "compat/ui/host.h"
#include "testsupport/desktop.h"
#include "testsupport/file_size_limit.h"
#include "testsupport/program_run.h"
#include "testsupport/temp_root.h"
#include "testsupport/xvfb.h"

namespace {

namespace fs = std::filesystem;

using orv::testsupport::HaveXvfb;
using orv::testsupport::SignalInWindow;
using orv::testsupport::SignalledRun;
using orv::testsupport::UnderXvfb;
using orv::testsupport::WindowEnvironment;

TEST(RanqorWindow, OnA640x480DisplayTheWindowShowsTheWholeScreen) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  orv::testsupport::TempFolder folder("ranqor-window");
  const fs::path dir = folder.path();
  const std::string output = orv::testsupport::ScreenshotInBothFaces(
      {RANQOR_PROGRAM, "--device-root", (dir / "root").string()}, dir.string(), 300);
  EXPECT_NE(output.find("window face: 240x320 at 1x on a 640x480 display"), std::string::npos) << output;
  EXPECT_NE(output.find("status 0"), std::string::npos) << output;
  // The title screen as the window shows it, pixel for pixel what the headless run drew.
  std::string why;
  EXPECT_TRUE(orv::testsupport::WindowShowsTheHeadlessScreen(dir.string(), &why)) << why;
}

// In a window the "_" button minimises the game; brought back by a tap on the window (a desktop
// without a window manager cannot restore it from a task bar), it shows the title as it was.
TEST(RanqorWindow, MinimisedAndBroughtBackTheWindowShowsTheGameAgain) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  orv::testsupport::TempFolder folder("ranqor-window");
  const fs::path dir = folder.path();
  std::ofstream(dir / "w.txt") << "wait 300\nscreenshot " << (dir / "0.png").string() << "\ntap 220 277\nwait 500\n"
                               << "screenshot " << (dir / "1.png").string() << "\ntap 120 160\nwait 500\n"
                               << "screenshot " << (dir / "2.png").string() << "\n";
  orv::testsupport::ProgramRun run(
      UnderXvfb({RANQOR_PROGRAM, "--device-root", (dir / "root").string(), "--script", (dir / "w.txt").string()}),
      WindowEnvironment());
  run.Wait();
  ASSERT_NE(run.output().find("status 0"), std::string::npos) << run.output();
  std::vector<std::uint32_t> shots[3];
  for (int i = 0; i < 3; ++i) {
    int w = 0, h = 0;
    std::string why;
    ASSERT_TRUE(orv::ui::readPng((dir / (std::to_string(i) + ".png")).string(), &w, &h, &shots[i], &why)) << why;
  }
  EXPECT_EQ(shots[1], std::vector<std::uint32_t>(shots[0].size(), 0u));
  EXPECT_EQ(shots[2], shots[0]);
}

// In a window, settings that cannot be kept are said in a box the window shows: a settings file that
// cannot be read before the game starts, a quit that cannot write them (a full disk) as the game ends.
// Either way the program ends with status 1: nothing of the run is kept.
TEST(RanqorWindow, SettingsThatCannotBeKeptAreSaidInABox) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  struct Case {
    const char* name;
    std::string registry;       // the settings file as it is before the start
    std::size_t fileSizeLimit;  // 0: none
    const char* script;
    const char* status;
  } cases[] = {
      {"a corrupt settings file", "garbage\n", 0, "screenshot BOX\nanswer OK\n", "status 1"},
      {"a full disk at the quit",
       "orvane registry 1\nkey HKEY_CURRENT_USER\\Software\\Filler\nvalue 3 " + std::string(400000, 'a') +
           " bytes\nend\n",
       300000, "tap 60 215\nwait 300\nscreenshot BOX\nanswer OK\n", "status 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orv::testsupport::TempFolder folder("ranqor-window");
    const fs::path dir = folder.path(), box = dir / "box.png";
    fs::create_directories(dir / "root");
    std::ofstream(dir / "root" / ".registry") << c.registry;
    std::string script = c.script;
    script.replace(script.find("BOX"), 3, box.string());
    std::ofstream(dir / "s.txt") << script;
    std::string output;
    {
      std::optional<orv::testsupport::FileSizeLimit> full;
      if (c.fileSizeLimit) full.emplace(c.fileSizeLimit);
      orv::testsupport::ProgramRun run(
          UnderXvfb({RANQOR_PROGRAM, "--device-root", (dir / "root").string(), "--script", (dir / "s.txt").string()}),
          WindowEnvironment());
      run.Wait();
      output = run.output();
    }
    EXPECT_NE(output.find(c.status), std::string::npos) << output;
    EXPECT_NE(output.find("message box"), std::string::npos) << output;
    // The box: a white panel across the middle of the screen, which no screen of the game has.
    int w = 0, h = 0;
    std::vector<std::uint32_t> shown;
    std::string why;
    ASSERT_TRUE(orv::ui::readPng(box.string(), &w, &h, &shown, &why)) << why;
    int white = 0;
    for (int y = 100; y < 200; ++y)
      for (int x = 20; x < 220; ++x) white += (shown[static_cast<std::size_t>(y) * w + x] & 0xF0F0F0) == 0xF0F0F0;
    EXPECT_GT(white, 10000) << white;
  }
}

// One SIGTERM ends the game at the box of its start (settings that cannot be read): the box is closed as
// its close button closes it, the game goes on to its frames and quits as its QUIT does. The settings
// were not kept, so it ends with status 1.
TEST(RanqorWindow, OneSignalEndsTheGameAtTheBoxOfItsStart) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  orv::testsupport::TempFolder folder("ranqor-window");
  const fs::path dir = folder.path();
  fs::create_directories(dir / "root" / ".registry");
  const SignalledRun run = SignalInWindow({RANQOR_PROGRAM, "--device-root", (dir / "root").string()}, SIGTERM);
  ASSERT_TRUE(run.opened) << run.output;
  ASSERT_GT(run.pid, 0) << run.output;
  const std::string& out = run.output;
  EXPECT_TRUE(run.ended) << "one SIGTERM did not end it\n" << out;
  EXPECT_NE(out.find("ranqor: closing on Terminated; another signal ends it at once\n"), std::string::npos) << out;
  EXPECT_NE(out.find("message box \"ranqor\": ranqor cannot read its settings: registry file \"" +
                     (dir / "root").string() + "/.registry\" is a folder, not a file."),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("cannot keep them until the file is mended or moved away. -> 1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("status 1\n"), std::string::npos) << out;
  const size_t box = out.find("message box");
  EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
}

TEST(RanqorWindow, ASignalClosesTheWindowAsTheQuitDoes) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  orv::testsupport::TempFolder folder("ranqor-window");
  const fs::path dir = folder.path();
  const SignalledRun run = SignalInWindow({RANQOR_PROGRAM, "--device-root", (dir / "root").string()}, SIGINT);
  ASSERT_TRUE(run.opened) << run.output;
  ASSERT_GT(run.pid, 0) << run.output;
  EXPECT_NE(run.output.find("status 0"), std::string::npos) << run.output;
  EXPECT_TRUE(fs::exists(dir / "root" / ".registry"));
  std::ifstream in(dir / "root" / ".registry");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("OnlineHelp"), std::string::npos) << text;
}

// A game on a desktop whose window the test looks at, clicks in as a person does, and moves the desktop's
// focus away from and back to.
struct GameOnDesktop {
  explicit GameOnDesktop(orv::testsupport::Desktop& desktop, const fs::path& root)
      : run({RANQOR_PROGRAM, "--device-root", root.string()}, desktop.Environment()) {
    window = desktop.WindowOf(run.pid());
    if (window) desktop.Person(&person, window, &why);
  }
  // What the window shows (nothing while the desktop does not show it).
  std::vector<std::uint32_t> shown() {
    std::vector<std::uint32_t> rgb;
    int width = 0;
    if (!person.look(&rgb, &width) || width != 240) rgb.clear();
    return rgb;
  }
  // Clicks at x, y and waits until the window shows something else and then stands still; false when it
  // never did.
  bool clickAndSettle(int x, int y) {
    const std::vector<std::uint32_t> before = shown();
    if (!person.click(x, y, &why)) return false;
    std::vector<std::uint32_t> settled;
    return run.WaitFor([&] { return shown() != before; }, 30) &&
           orv::testsupport::StandsStill([&] { return shown(); }, std::chrono::milliseconds(800), 30, &settled);
  }

  orv::testsupport::ProgramRun run;
  unsigned long window = 0;
  orv::testsupport::XDesktop person;
  std::string why;
};

// The squares of the board's top four rows (the computer's three and the empty one below them) as shown.
std::vector<std::uint32_t> computersRows(const std::vector<std::uint32_t>& shown) {
  if (shown.size() < 240u * 120u) return {};
  return std::vector<std::uint32_t>(shown.begin(), shown.begin() + 240 * 120);
}

// With another window given the focus while the computer thinks, the game waits for the player: it draws
// nothing more, the computer does not answer, and the focus stays where the person gave it (the game used
// to take the front back). Given the focus again, the game goes on and the computer answers.
TEST(RanqorWindow, WithAnotherWindowFocusedTheGamePausesAndLeavesTheFocusThere) {
  using orv::testsupport::DesktopManager;
  if (const std::string missing = orv::testsupport::DesktopMissing(DesktopManager::Openbox); !missing.empty())
    GTEST_SKIP() << missing;
  orv::testsupport::Desktop desktop(DesktopManager::Openbox);
  ASSERT_TRUE(desktop.ready()) << desktop.error();
  orv::testsupport::TempFolder folder("ranqor-desktop");
  const fs::path dir = folder.path();
  GameOnDesktop game(desktop, dir / "root");
  ASSERT_NE(game.window, 0u) << game.run.output();
  ASSERT_EQ(game.why, "");
  std::vector<std::uint32_t> title;
  ASSERT_TRUE(orv::testsupport::StandsStill([&] { return game.shown(); }, std::chrono::milliseconds(1500), 60, &title));
  // START GAME, then START: the battle, the player to move; the piece help off ("?"), so that the board
  // shows whole, and one of the player's pieces selected, at the left of the third row from the bottom.
  ASSERT_TRUE(game.clickAndSettle(125, 122)) << game.why;
  ASSERT_TRUE(game.clickAndSettle(40, 277)) << game.why;
  ASSERT_TRUE(game.clickAndSettle(180, 277)) << game.why;
  ASSERT_TRUE(game.clickAndSettle(15, 165)) << game.why;
  const std::vector<std::uint32_t> before = game.shown();
  orv::ui::writePng((dir / "before.png").string(), 240, 320, before, &game.why);
  // The piece steps up to the empty row, and the person turns to another window at once: the computer
  // answers two seconds after a move.
  ASSERT_TRUE(game.person.click(15, 135, &game.why)) << game.why;
  ASSERT_TRUE(desktop.FocusElsewhere(game.window)) << describe(desktop.StateOf(game.window));
  std::vector<std::uint32_t> paused;
  ASSERT_TRUE(
      orv::testsupport::StandsStill([&] { return game.shown(); }, std::chrono::milliseconds(1500), 30, &paused));
  orv::ui::writePng((dir / "paused.png").string(), 240, 320, paused, &game.why);
  int changed = 0, focused = 0;
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    changed += game.shown() != paused;
    focused += desktop.StateOf(game.window).focused;
  }
  EXPECT_EQ(changed, 0) << "looks of 50 in 5 s at a game that drew on";
  EXPECT_EQ(focused, 0) << "looks of 50 at a game that took the focus back";
  EXPECT_EQ(computersRows(paused), computersRows(before)) << "the computer answered while the game waited";
  // Back with the focus, the game goes on: the computer answers.
  ASSERT_TRUE(desktop.BringBack(game.window)) << describe(desktop.StateOf(game.window));
  EXPECT_TRUE(game.run.WaitFor([&] { return computersRows(game.shown()) != computersRows(before); }, 30));
  orv::ui::writePng((dir / "answered.png").string(), 240, 320, game.shown(), &game.why);
  game.run.Signal(SIGTERM);
  const int status = game.run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << game.run.output();
}

// The window's close button ends the game without keeping its settings, which only QUIT and Ctrl-C keep: the
// sound turned off on the title is not saved. The README says so.
TEST(RanqorWindow, TheWindowsCloseButtonEndsTheGameWithoutKeepingItsSettings) {
  using orv::testsupport::DesktopManager;
  if (const std::string missing = orv::testsupport::DesktopMissing(DesktopManager::Openbox); !missing.empty())
    GTEST_SKIP() << missing;
  orv::testsupport::Desktop desktop(DesktopManager::Openbox);
  ASSERT_TRUE(desktop.ready()) << desktop.error();
  orv::testsupport::TempFolder folder("ranqor-desktop");
  const fs::path root = fs::path(folder.path()) / "root";
  GameOnDesktop game(desktop, root);
  ASSERT_NE(game.window, 0u) << game.run.output();
  ASSERT_EQ(game.why, "");
  std::vector<std::uint32_t> title;
  ASSERT_TRUE(orv::testsupport::StandsStill([&] { return game.shown(); }, std::chrono::milliseconds(1500), 60, &title));
  ASSERT_TRUE(game.clickAndSettle(200, 277)) << game.why;  // "S": the sound off
  desktop.Close(game.window);
  const int status = game.run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << game.run.output();
  std::ifstream registry(root / ".registry");
  const std::string saved((std::istreambuf_iterator<char>(registry)), std::istreambuf_iterator<char>());
  EXPECT_EQ(saved.find("SoundFX"), std::string::npos) << saved;

  std::ifstream in(RANQOR_README);
  std::string readme((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::replace(readme.begin(), readme.end(), '\n', ' ');
  const std::size_t told = readme.find("The window's close button");
  ASSERT_NE(told, std::string::npos) << "the README says what the close button keeps";
  const std::string sentence = readme.substr(told, readme.find(". ", told) - told);
  EXPECT_NE(sentence.find("without keeping the settings"), std::string::npos) << sentence;
}

}  // namespace
