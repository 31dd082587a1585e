// A display that no server answers on (a stale forwarding, say): the program says that the display
// cannot be opened and ends with 1, having made nothing, rather than waiting in a window nobody sees.
#include <cstdlib>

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

// A display whose server is there and refuses the program (no authorization it takes, as under `sudo -u`
// with DISPLAY kept): said as a refusal of that server, not as a display where no server answers.
TEST_F(Start, ADisplayWhoseServerRefusesTheProgramIsSaidAsSuch) {
  if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs xvfb-run for a server that asks for authorization";
  const std::string root = path("root").string();
  // xvfb-run's server takes only the cookie it made; the program is given none.
  orv::testsupport::ProgramRun program(
      {"/usr/bin/env", "xvfb-run", "-a", "-s", "-screen 0 640x480x24", "/bin/sh", "-c",
       "XAUTHORITY=/nonexistent \"$0\" \"$@\"; echo \"status $?\"", binary(RANQOR_BINARY), "--device-root", root},
      {"WAYLAND_DISPLAY=", "ORV_HEADLESS=", "ORV_FACE=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=dummy", "DEVICE_ROOT="});
  ASSERT_TRUE(program.WaitFor([&] { return !program.running(); }, 60)) << program.output();
  program.Wait();
  EXPECT_TRUE(has(program.output(), "status 1\n")) << program.output();
  EXPECT_TRUE(has(program.output(),
                  "\" cannot be opened: the X server there refuses this program (most often it takes no "
                  "authorization this user has: XAUTHORITY, or ~/.Xauthority, names none for it); ORV_HEADLESS=1 "
                  "runs without a window\n"))
      << program.output();
  EXPECT_TRUE(contents(root).empty()) << contents(root).front();
}

}  // namespace
}  // namespace startup
