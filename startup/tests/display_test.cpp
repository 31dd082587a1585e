// A display that no server answers on (a stale forwarding, say): the program says that the display
// cannot be opened and ends with 1, having made nothing, rather than waiting in a window nobody sees.
#include "start_run.h"

namespace startup {
namespace {

TEST_F(Start, ADisplayWithNoServerIsSaidAndTheProgramEnds) {
  const std::string display = ":151";
  if (fs::exists("/tmp/.X11-unix/X151")) GTEST_SKIP() << "a server answers on " << display;
  const std::string root = path("root").string();
  const struct {
    std::vector<std::string> argv;
    std::string name;
  } programs[] = {
      {{MIRAVEL_BINARY, "--root", root}, "miravel"},
      {{VELODRIFT_BINARY, "--device-root", root}, "velodrift"},
      {{RANQOR_BINARY, "--device-root", root}, "ranqor"},
      {{MEDIA_HOST_BINARY, "--device-root", root, "configure"}, "media-host"},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name);
    std::vector<std::string> argv = p.argv;
    argv[0] = binary(argv[0]);
    orv::testsupport::ProgramRun program(argv, {"DISPLAY=" + display, "WAYLAND_DISPLAY=", "ORV_HEADLESS=", "ORV_FACE=",
                                                "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=dummy", "DEVICE_ROOT="});
    // One that waits in a window nobody sees is ended by the program run when the test goes on.
    ASSERT_TRUE(program.WaitFor([&] { return !program.running(); }, 60)) << program.output();
    const int status = program.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << program.output();
    EXPECT_TRUE(has(program.output(), p.name + ": the display \"" + display + "\" cannot be opened: "))
        << program.output();
    EXPECT_TRUE(contents(root).empty()) << contents(root).front();
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace startup
