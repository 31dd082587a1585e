// The game in a real SDL2 window on a virtual X display: the cover page as the window shows it is
// what the headless screen draws.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compat/ui/host.h"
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

}  // namespace
