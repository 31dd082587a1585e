// The game in a real SDL2 window on a virtual X display: the cover page as the window shows it is
// what the headless screen draws.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "compat/ui/host.h"
#include "testsupport/program_run.h"
#include "testsupport/temp_root.h"
#include "testsupport/xvfb.h"

namespace {

namespace fs = std::filesystem;
using orv::testsupport::HaveXvfb;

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

}  // namespace
