// The game in a real window on a virtual X display of 640x480: the whole screen is shown, and a signal
// closes the window as the game's quit does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "compat/ui/host.h"
#include "testsupport/program_run.h"
#include "testsupport/temp_root.h"
#include "testsupport/xvfb.h"

namespace {

namespace fs = std::filesystem;

using orv::testsupport::HaveXvfb;
using orv::testsupport::UnderXvfb;
using orv::testsupport::WindowEnvironment;

TEST(RanqorWindow, OnA640x480DisplayTheWindowShowsTheWholeScreen) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  orv::testsupport::TempFolder folder("ranqor-window");
  const fs::path dir = folder.path();
  const fs::path headless = dir / "headless.png", window = dir / "window.png";
  std::ofstream(dir / "h.txt") << "wait 300\nscreenshot " << headless.string() << "\n";
  std::ofstream(dir / "w.txt") << "wait 300\nscreenshot " << window.string() << "\n";
  const std::string root = (dir / "root").string();
  {
    orv::testsupport::ProgramRun run({RANQOR_PROGRAM, "--device-root", root, "--script", (dir / "h.txt").string()},
                                 {"ORV_HEADLESS=1"});
    ASSERT_EQ(run.Wait(), 0) << run.output();
  }
  orv::testsupport::ProgramRun run(UnderXvfb({RANQOR_PROGRAM, "--device-root", root, "--script", (dir / "w.txt").string()}),
                               WindowEnvironment());
  run.Wait();
  EXPECT_NE(run.output().find("window face: 240x320 at 1x on a 640x480 display"), std::string::npos) << run.output();
  EXPECT_NE(run.output().find("status 0"), std::string::npos) << run.output();
  // The title screen as the window shows it, pixel for pixel what the headless run drew.
  int w = 0, h = 0, hw = 0, hh = 0;
  std::vector<std::uint32_t> shown, drawn;
  std::string error;
  ASSERT_TRUE(orv::ui::read_png(window.string(), &w, &h, &shown, &error)) << error;
  ASSERT_TRUE(orv::ui::read_png(headless.string(), &hw, &hh, &drawn, &error)) << error;
  EXPECT_EQ(w, 240);
  EXPECT_EQ(h, 320);
  EXPECT_TRUE(shown == drawn);
}

TEST(RanqorWindow, ASignalClosesTheWindowAsTheQuitDoes) {
  if (!HaveXvfb()) GTEST_SKIP() << "xvfb-run is not installed";
  orv::testsupport::TempFolder folder("ranqor-window");
  const fs::path dir = folder.path();
  orv::testsupport::ProgramRun run(UnderXvfb({RANQOR_PROGRAM, "--device-root", (dir / "root").string()}),
                               WindowEnvironment());
  ASSERT_TRUE(run.WaitForOutput("window face:")) << run.output();
  const pid_t game = orv::testsupport::ReportedPid(run.output());
  ASSERT_GT(game, 0) << run.output();
  kill(game, SIGINT);
  run.Wait();
  EXPECT_NE(run.output().find("status 0"), std::string::npos) << run.output();
  EXPECT_TRUE(fs::exists(dir / "root" / ".registry"));
  std::ifstream in(dir / "root" / ".registry");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("OnlineHelp"), std::string::npos) << text;
}

}  // namespace
