// The game in a real SDL2 window on a virtual X display: the cover page as the window shows it is
// what the headless screen draws, a relaunch keeps the window, the keys ride the bike, one signal ends
// the game at any box of its start, and a rider's name is kept as the keyboard typed it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "compat/base/codepage.h"
#include "compat/ui/host.h"
#include "testsupport/desktop.h"
#include "testsupport/program_run.h"
#include "testsupport/temp_root.h"
#include "testsupport/xvfb.h"

namespace {

namespace fs = std::filesystem;
using orv::testsupport::HaveXvfb;

// The relaunches are read from the trace.
std::vector<std::string> traced(std::vector<std::string> env) {
  env.push_back("ORV_TRACE=1");
  return env;
}

TEST(VelodriftWindow, TheCoverPageShowsInTheWindow) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  orv::testsupport::TempFolder folder("velodrift-window");
  const fs::path dir = folder.path();
  const std::string output = orv::testsupport::ScreenshotInBothFaces(
      {VELODRIFT_PROGRAM, "--device-root", (dir / "root").string()}, dir.string(), 400, {"--window"});
  EXPECT_NE(output.find("window face: 240x320 at 1x on a 640x480 display"), std::string::npos) << output;
  EXPECT_NE(output.find("status 0"), std::string::npos) << output;
  // The cover as the window shows it, pixel for pixel what the headless run drew.
  std::string why;
  EXPECT_TRUE(orv::testsupport::WindowShowsTheHeadlessScreen(dir.string(), &why)) << why;
}

// A relaunch (here the settings page's Restart) runs the next instance in the same window: the window
// is opened once and never goes away between the two, and it shows the intro page afterwards.
TEST(VelodriftWindow, ARelaunchKeepsTheWindow) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  orv::testsupport::TempFolder folder("velodrift-window-relaunch");
  const fs::path dir = folder.path();
  std::ofstream(dir / "restart.txt") << "wait 300\nscreenshot " << (dir / "settings.png").string()
                                     << "\ntap 182 302\nwait 900\nscreenshot " << (dir / "intro.png").string() << "\n";
  orv::testsupport::ProgramRun run(
      orv::testsupport::UnderXvfb({VELODRIFT_PROGRAM, "--device-root", (dir / "root").string(), "--window", "--script",
                                   (dir / "restart.txt").string(), "ARG:gsetting"}),
      traced(orv::testsupport::WindowEnvironment()));
  run.Wait();
  const std::string& out = run.output();
  ASSERT_NE(out.find("status 0"), std::string::npos) << out;
  ASSERT_NE(out.find("process start: \\Program Files\\Velodrift\\bin\\velodrift.exe ARG:intro"), std::string::npos)
      << out;
  const size_t opened = out.find("window face:");
  ASSERT_NE(opened, std::string::npos) << out;
  EXPECT_EQ(out.find("window face:", opened + 1), std::string::npos) << out;
  std::vector<std::uint32_t> settings, intro;
  int w = 0, h = 0;
  std::string why;
  ASSERT_TRUE(orv::ui::readPng((dir / "settings.png").string(), &w, &h, &settings, &why)) << why;
  ASSERT_TRUE(orv::ui::readPng((dir / "intro.png").string(), &w, &h, &intro, &why)) << why;
  int changed = 0;
  for (size_t k = 0; k < settings.size() && k < intro.size(); ++k) changed += settings[k] != intro[k];
  EXPECT_GT(changed, 20000);
}

// A race in the window, ridden with the handheld's keys: the throttle (Left) held, a tap of each
// steering key (Up, Down); the window's screenshots change as the bike moves and turns. Each tap is
// looked at 300 ms later.
TEST(VelodriftWindow, TheKeysRideTheBikeInTheWindow) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  orv::testsupport::TempFolder folder("velodrift-window-race");
  const fs::path dir = folder.path();
  const std::string shot = "screenshot " + dir.string() + "/";
  std::ofstream(dir / "ride.txt") << "wait 4500\n"
                                  << shot << "0.png\nkey LEFT down\nwait 800\n"
                                  << shot << "1.png\nkey UP\nwait 300\n"
                                  << shot << "2.png\nkey DOWN\nwait 300\n"
                                  << shot << "3.png\nkey LEFT up\nkey TAB\nwait 4500\n"
                                  << shot << "4.png\n";
  orv::testsupport::ProgramRun run(
      orv::testsupport::UnderXvfb({VELODRIFT_PROGRAM, "--device-root", (dir / "root").string(), "--window", "--script",
                                   (dir / "ride.txt").string(), "ARG:goNow/0,0,0,1,Alice"}),
      orv::testsupport::WindowEnvironment());
  run.Wait();
  ASSERT_NE(run.output().find("status 0"), std::string::npos) << run.output();
  std::vector<std::vector<std::uint32_t>> shots;
  for (int i = 0; i < 5; ++i) {
    int w = 0, h = 0;
    std::vector<std::uint32_t> rgb;
    std::string why;
    ASSERT_TRUE(orv::ui::readPng((dir / (std::to_string(i) + ".png")).string(), &w, &h, &rgb, &why)) << why;
    shots.push_back(rgb);
  }
  for (int i = 0; i < 3; ++i) {
    int changed = 0;
    for (size_t k = 0; k < shots[i].size(); ++k) changed += shots[i][k] != shots[i + 1][k];
    EXPECT_GT(changed, 2000) << i;
  }
  // TAB puts the frame rate in white at the top left ("100.0" on the script's clock); its figure is the benchmark's
  // business.
  auto white = [](const std::vector<std::uint32_t>& rgb) {
    int n = 0;
    for (int y = 2; y < 16; ++y)
      for (int x = 28; x < 100; ++x) {
        const std::uint32_t c = rgb[static_cast<size_t>(y * 240 + x)];
        n += ((c >> 16) & 255) >= 240 && ((c >> 8) & 255) >= 240 && (c & 255) >= 240;  // near white: 16-bit display
      }
    return n;
  };
  EXPECT_GT(white(shots[4]), white(shots[3]) + 20);
}

// A folder put in the place of the file at `name` below the device root.
std::function<void(const fs::path& root)> folderAt(const fs::path& name) {
  return [name](const fs::path& root) {
    fs::remove(root / name);
    fs::create_directory(root / name);
  };
}

// One SIGTERM ends the game at any box of its start: the box is closed as its close button closes it (the
// memory warning is answered No) and the game ends from there, or goes on to make its frame and closes
// that; no other box follows. A box waits for a person only in a window here: a script would answer it.
TEST(VelodriftWindow, OneSignalEndsTheGameAtAnyBoxOfItsStart) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  struct Case {
    const char* what;
    std::function<void(const fs::path& root)> spoil;  // on a root the game has made its resources in
    std::vector<std::string> arguments, env;
    const char *box, *answered;  // the beginning of the box's line, and its end with the answer
    int status;
  };
  const fs::path resources = "Program Files/Velodrift/resources";
  const Case cases[] = {
      {"the settings box",
       folderAt(resources / "GUI/gsetting.properties"),
       {"ARG:intro"},
       {},
       "message box \"Velodrift\": The settings \"gsetting.properties\" cannot be read: ",
       "it is a folder, not a regular file. The game plays with the defaults. -> 1\n",
       0},
      {"the damaged-archive box",
       [&](const fs::path& root) {
         const fs::path zip = root / resources / "scenes/scenes.zip";
         fs::resize_file(zip, fs::file_size(zip) / 2);
       },
       {"ARG:intro"},
       {},
       "message box \"Velodrift\": The file \"resources\\scenes\\scenes.zip\" is damaged: it is not a whole zip "
       "archive.",
       "Delete it and start Velodrift again: the game makes its missing files anew. -> 1\n",
       1},
      {"the lock box",
       folderAt(".velodrift.lock"),
       {},
       {},
       "message box \"Velodrift\": The file \"\\.velodrift.lock\" cannot be used: ",
       "start Velodrift again: the game makes its missing files anew. -> 1\n",
       1},
      {"the box of a page asked for that cannot be read",
       folderAt(resources / "GUI/intro.properties"),
       {"ARG:intro"},
       {},
       "message box \"Error\": The page \"intro.properties\" cannot be loaded: ",
       "it is a folder, not a regular file. -> 1\n",
       1},
      {"the memory warning",
       [](const fs::path&) {},
       {},
       {"ORV_MEMORY_FREE_MB=4"},
       "message box \"Memory Warning\": Velodrift needs   6.0MB memory.",
       "continue to run Velodrift? -> 7\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orv::testsupport::TempFolder folder("velodrift-window-box");
    const fs::path dir = folder.path(), root = dir / "root";
    std::ofstream(dir / "made.txt") << "wait 100\n";
    {
      orv::testsupport::ProgramRun made(
          {VELODRIFT_PROGRAM, "--device-root", root.string(), "--script", (dir / "made.txt").string(), "ARG:intro"},
          {"ORV_HEADLESS=1"});
      ASSERT_EQ(made.Wait(), 0) << made.output();
    }
    c.spoil(root);
    // What the game alone is given (the free memory it sees) goes through env(1), not to the display.
    std::vector<std::string> line = {"/usr/bin/env"};
    if (!c.env.empty()) {
      for (std::string e : orv::testsupport::preloading(ORV_FREE_MEMORY_MODULE))
        line.push_back(e.rfind("ASAN_OPTIONS=", 0) == 0 ? e + ":detect_leaks=0" : e);
      line.insert(line.end(), c.env.begin(), c.env.end());
    }
    line.insert(line.end(), {VELODRIFT_PROGRAM, "--device-root", root.string(), "--window"});
    line.insert(line.end(), c.arguments.begin(), c.arguments.end());
    const orv::testsupport::SignalledRun run = orv::testsupport::SignalInWindow(line, SIGTERM);
    ASSERT_TRUE(run.opened) << run.output;
    ASSERT_GT(run.pid, 0) << run.output;
    const std::string& out = run.output;
    EXPECT_TRUE(run.ended) << "one SIGTERM did not end it\n" << out;
    EXPECT_NE(out.find("velodrift: closing on Terminated; another signal ends it at once\n"), std::string::npos) << out;
    const size_t shown = out.find(c.box);
    EXPECT_NE(shown, std::string::npos) << out;
    EXPECT_NE(out.find(c.answered, shown), std::string::npos) << out;
    EXPECT_NE(out.find("status " + std::to_string(c.status) + "\n"), std::string::npos) << out;
    // One box, the one the start showed.
    const size_t box = out.find("message box");
    EXPECT_EQ(out.find("message box", box + 1), std::string::npos) << out;
  }
}

// A rider's name typed on the desktop's keyboard is kept as typed: the menu's file holds it once the main
// menu is left. Blanks, punctuation, Shift's characters ("!" of Shift+1), a letter the keyboard holds apart
// ("\u00eb") and letters past the code page (as a script's name is kept) come through; a character past the
// controls' 16-bit text is refused with the display's bell, never turned into another. Only letters, digits
// and blanks came through, and Shift+1 typed "1". The person looks at the window before each step: the menu as a
// headless run draws it, then the name editor open.
TEST(VelodriftWindow, ARidersNameTypedOnTheKeyboardIsKeptAsTyped) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  orv::testsupport::TempFolder folder("velodrift-window-name");
  const fs::path dir = folder.path();
  // The menu (its Name button) and the open editor, as the headless screen draws them.
  std::ofstream(dir / "look.txt") << "wait 300\nscreenshot " << (dir / "menu.png").string()
                                  << "\ntap 160 235\nwait 100\nscreenshot " << (dir / "editor.png").string() << "\n";
  {
    orv::testsupport::ProgramRun look({VELODRIFT_PROGRAM, "--device-root", (dir / "headless").string(), "--script",
                                       (dir / "look.txt").string(), "ARG:MainMenu"},
                                      {"ORV_HEADLESS=1"});
    ASSERT_EQ(look.Wait(), 0) << look.output();
  }
  std::vector<std::uint32_t> menu, editor;
  int w = 0, h = 0;
  std::string why;
  ASSERT_TRUE(orv::ui::readPng((dir / "menu.png").string(), &w, &h, &menu, &why)) << why;
  ASSERT_TRUE(orv::ui::readPng((dir / "editor.png").string(), &w, &h, &editor, &why)) << why;
  // Whether the window shows what `drawn` holds inside the rectangle.
  const auto showing = [](const std::vector<std::uint32_t>& drawn, int x0, int y0, int x1, int y1) {
    return [&drawn, x0, y0, x1, y1](const std::vector<std::uint32_t>& rgb, int width) {
      if (width != 240 || rgb.size() != drawn.size()) return false;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
          if (rgb[static_cast<size_t>(y * 240 + x)] != drawn[static_cast<size_t>(y * 240 + x)]) return false;
      return true;
    };
  };
  const struct {
    const char *typed, *kept;
    int bells;
  } cases[] = {
      {"Zo\u00eb R", "Zo\u00eb R", 0},
      {"Jo-Ann O'Neil!", "Jo-Ann O'Neil!", 0},
      {"Anna \u0150\u6885 Kis", "Anna \u0150\u6885 Kis", 0},
      {"Ann \U0001F600 Lee", "Ann  Lee", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const fs::path root = dir / "root";
    fs::remove_all(root);
    const fs::path file = root / "Program Files/Velodrift/resources/GUI/MainMenu.properties";
    // The menu's file, as text.
    const auto saved = [&] {
      std::ifstream in(file, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      return bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? bytes.substr(3)
                                                 : orv::base::wideToUtf8(orv::base::codePageToWide(bytes));
    };
    const std::string kept = std::string("text:") + c.kept + ",";
    const orv::testsupport::TypedRun typed = orv::testsupport::TypeInWindow(
        {VELODRIFT_PROGRAM, "--device-root", root.string(), "--window", "ARG:MainMenu"}, {}, "velodrift", c.typed,
        nullptr,
        [&](orv::testsupport::XDesktop& desk, std::string* why) {
          // Name, once the menu shows; the name, once the editor is open; its OK, and on to the playing
          // menu, which leaves the main menu.
          return desk.waitUntilShown(showing(menu, 130, 224, 190, 246), why) && desk.click(160, 235, why) &&
                 desk.waitUntilShown(showing(editor, 8, 250, 190, 270), why) && desk.type(c.typed, why) &&
                 desk.click(214, 235, why) && desk.click(196, 305, why);
        },
        [&] { return saved().find(kept) != std::string::npos; });
    EXPECT_EQ(typed.why, "") << typed.output;
    EXPECT_TRUE(typed.done) << saved() << typed.output;
    EXPECT_EQ(typed.bells, c.bells) << typed.output;
  }
}

// What a race on a desktop shows and plays: the window's pixels (none while the desktop does not show it) and
// how much sound its devices have written (ORV_AUDIO_OUT, a file each).
struct RaceSeen {
  std::vector<std::uint32_t> shown;
  std::uintmax_t played = 0;
  bool operator==(const RaceSeen& other) const { return shown == other.shown && played == other.played; }
};

// A race waits for its rider: with another window given the focus for 7 s, or its window minimised for 5 s,
// the race clock, the rivals and the music stand still, and they go on once the window is back at the front
// with the focus.
TEST(VelodriftWindow, ARaceWaitsForItsRiderWhileItsWindowIsMinimisedOrAnotherHasTheFocus) {
  using orv::testsupport::DesktopManager;
  if (const std::string missing = orv::testsupport::DesktopMissing(DesktopManager::Openbox); !missing.empty())
    GTEST_SKIP() << missing;
  orv::testsupport::Desktop desktop(DesktopManager::Openbox);
  ASSERT_TRUE(desktop.ready()) << desktop.error();
  orv::testsupport::TempFolder folder("velodrift-desktop");
  const fs::path dir = folder.path(), sound = dir / "sound";
  fs::create_directories(sound);
  std::vector<std::string> env = desktop.Environment();
  env.push_back("ORV_AUDIO_OUT=" + (sound / "race.wav").string());
  // A race on the first track with its music, the rider at the start line (nobody holds the throttle).
  orv::testsupport::ProgramRun run(
      {VELODRIFT_PROGRAM, "--device-root", (dir / "root").string(), "ARG:goNow/0,0,0,1,Alice"}, env);
  const unsigned long window = desktop.WindowOf(run.pid());
  ASSERT_NE(window, 0u) << run.output();
  orv::testsupport::XDesktop eyes;
  std::string why;
  ASSERT_TRUE(desktop.Person(&eyes, window, &why)) << why;
  const auto seen = [&] {
    RaceSeen now;
    int width = 0;
    if (!eyes.look(&now.shown, &width)) now.shown.clear();
    std::error_code error;
    for (const auto& file : fs::directory_iterator(sound, error)) now.played += fs::file_size(file.path(), error);
    return now;
  };
  const auto save = [&](const RaceSeen& now, const char* name) {
    if (now.shown.size() == 240u * 320u) orv::ui::writePng((dir / name).string(), 240, 320, now.shown, &why);
  };
  // The race clock shows (in yellow at the bottom left) once the start lights let the race go.
  const auto clockShown = [](const RaceSeen& now) {
    int yellow = 0;
    for (int y = 290; y < 320 && now.shown.size() == 240u * 320u; ++y)
      for (int x = 0; x < 120; ++x) {
        const std::uint32_t c = now.shown[static_cast<size_t>(y * 240 + x)];
        yellow += ((c >> 16) & 255) >= 240 && ((c >> 8) & 255) >= 240 && (c & 255) < 40;
      }
    return yellow > 50;
  };
  // Under way: the race clock shows and the music plays, the sound growing at every look for 3 s (longer
  // than the start's whistles), while the screen moves.
  const auto underWay = [&] {
    RaceSeen before = seen();
    int growing = 0;
    return run.WaitFor(
        [&] {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          RaceSeen now = seen();
          growing = clockShown(now) && now.played > before.played && now.shown != before.shown ? growing + 1 : 0;
          before = std::move(now);
          return growing >= 6;
        },
        120);
  };
  ASSERT_TRUE(underWay()) << run.output();
  save(seen(), "racing.png");

  {
    SCOPED_TRACE("another window given the focus for 7 s");
    ASSERT_TRUE(desktop.FocusElsewhere(window)) << describe(desktop.StateOf(window));
    RaceSeen still;
    ASSERT_TRUE(orv::testsupport::StandsStill(seen, std::chrono::milliseconds(1500), 30, &still))
        << "the race ran on: " << still.played << " bytes of sound\n"
        << run.output();
    save(still, "unfocused.png");
    ASSERT_TRUE(clockShown(still)) << "the window is shown beside the other one, its race clock with it";
    int changed = 0, focused = 0;
    for (int i = 0; i < 70; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      changed += !(seen() == still);
      focused += desktop.StateOf(window).focused;
    }
    EXPECT_EQ(changed, 0) << "looks of 70 in 7 s at a race that moved or played";
    EXPECT_EQ(focused, 0) << "looks of 70 at a race that took the focus back";
    ASSERT_TRUE(desktop.BringBack(window)) << describe(desktop.StateOf(window));
    EXPECT_TRUE(underWay()) << run.output();
    save(seen(), "back.png");
  }
  {
    SCOPED_TRACE("the window minimised for 5 s");
    ASSERT_TRUE(desktop.Minimise(window)) << describe(desktop.StateOf(window));
    RaceSeen still;
    ASSERT_TRUE(orv::testsupport::StandsStill(seen, std::chrono::milliseconds(1500), 30, &still))
        << "the race ran on: " << still.played << " bytes of sound\n"
        << run.output();
    EXPECT_TRUE(still.shown.empty()) << "the minimised window is not shown";
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_EQ(seen().played, still.played) << "the music played on while the window was minimised";
    ASSERT_TRUE(desktop.BringBack(window)) << describe(desktop.StateOf(window));
    EXPECT_TRUE(underWay()) << run.output();
  }
  run.Signal(SIGTERM);
  const int status = run.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.output();
}

}  // namespace
