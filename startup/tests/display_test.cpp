// A display that no server answers on (a stale forwarding, say): the program says that the display
// cannot be opened and ends with 1, having made nothing, rather than waiting in a window nobody sees.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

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

// A virtual X server, which the test can stop (as one stopped in its terminal or held in a debugger): it
// then takes connections and answers none. It goes on, and ends, with the test.
class VirtualServer {
 public:
  explicit VirtualServer(const std::string& numberFile)
      : server_({"/bin/sh", "-c", "exec Xvfb -displayfd 3 -nolisten tcp -screen 0 640x480x24 3>\"$0\"", numberFile}, {},
                orv::testsupport::InOwnProcessGroup) {
    // The server writes its display's number once it listens.
    server_.WaitFor([&] { return readNumber(numberFile); });
  }
  ~VirtualServer() {
    server_.Signal(SIGTERM);
    server_.Signal(SIGCONT);
    server_.Wait();
  }
  // ":N", or "" when the server did not start.
  const std::string& display() const { return display_; }
  void Stop() { server_.Signal(SIGSTOP); }

 private:
  bool readNumber(const std::string& file) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line) || in.eof() || line.empty()) return false;  // not yet whole
    display_ = ":" + line;
    return true;
  }

  orv::testsupport::ProgramRun server_;
  std::string display_;
};

// A display whose server takes the connection and then answers nothing (stopped): the start says, while it
// lasts, that it waits for that display, and ends with one line and status 1 at its bound; one close signal
// meanwhile ends the program at once, by that signal. Nothing is made in the root either way.
TEST_F(Start, AWaitForADisplayThatDoesNotAnswerIsToldAndEnds) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs Xvfb for a server to stop";
  VirtualServer server(path("display").string());
  ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
  server.Stop();
  const std::string root = path("root").string();
  const struct {
    std::vector<std::string> argv;
    std::string name;
    int signal;  // sent once the wait is told (0: none, the wait reaches its bound)
  } programs[] = {
      {{RANQOR_BINARY, "--device-root", root}, "ranqor", 0},
      {{MIRAVEL_BINARY, "--root", root}, "miravel", SIGTERM},
      {{VELODRIFT_BINARY, "--device-root", root}, "velodrift", SIGINT},
      {{RANQOR_BINARY, "--device-root", root}, "ranqor", SIGHUP},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name + (p.signal ? std::string(" and ") + strsignal(p.signal) : std::string()));
    std::vector<std::string> argv = p.argv;
    argv[0] = binary(argv[0]);
    orv::testsupport::ProgramRun program(
        argv, {"DISPLAY=" + server.display(), "WAYLAND_DISPLAY=", "ORV_HEADLESS=", "ORV_FACE=", "SDL_VIDEODRIVER=",
               "SDL_AUDIODRIVER=dummy", "DEVICE_ROOT="});
    ASSERT_TRUE(program.WaitForOutput(p.name + ": waiting for the display \"" + server.display() +
                                      "\" to answer; the start is given up unless it answers within "))
        << program.output();
    if (p.signal) program.Signal(p.signal);
    const int status = program.Wait();
    const std::string& out = program.output();
    if (p.signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == p.signal) << status << out;
      EXPECT_TRUE(has(out, p.name + ": closing on " + strsignal(p.signal) + ";")) << out;
      EXPECT_TRUE(has(out, p.name + ": closed while waiting for the display \"" + server.display() + "\" to answer\n"))
          << out;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << out;
      EXPECT_TRUE(
          has(out, p.name + ": the display \"" + server.display() + "\" cannot be opened: it did not answer within "))
          << out;
    }
    EXPECT_TRUE(contents(root).empty()) << contents(root).front();
    fs::remove_all(root);
  }
}

// A window open on a display whose server then stops: the program's close (its quit by a signal or by its
// script) does what it does before its window goes, ranqor's settings saved among it, then says after 2 s
// that it waits for the display, and ends with one line and status 1 at its bound, without its window. A
// close signal that comes during that wait, or during a screenshot's, ends the program at once, by that
// signal.
TEST_F(Start, AWindowWhoseDisplayStopsAnsweringLetsTheProgramEnd) {
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs Xvfb for a server to stop";
  const std::string root = path("root").string();
  // A script's quit or screenshot comes well after the window opens, when the server is stopped.
  const std::string quits = write("quits.txt", "wait 4000\nquit\n");
  const std::string shoots = write("shoots.txt", "wait 4000\nscreenshot " + path("shot.png").string() + "\nquit\n");
  const struct {
    std::vector<std::string> argv;
    std::string name;
    int closeBy;           // the signal that closes it once the server is stopped (0: its script quits)
    std::string waitTold;  // what its wait for the display says it gives up
    int during;            // the signal sent once that wait is told (0: none, the wait reaches its bound)
  } programs[] = {
      {{RANQOR_BINARY, "--device-root", root}, "ranqor", SIGTERM, "the program ends without closing its window", 0},
      {{MIRAVEL_BINARY, "--root", root, "--window", "--script", quits},
       "miravel",
       0,
       "the program ends without closing its window",
       0},
      {{MIRAVEL_BINARY, "--root", root, "--window", "--script", quits},
       "miravel",
       0,
       "the program ends without closing its window",
       SIGINT},
      {{MIRAVEL_BINARY, "--root", root, "--window", "--script", shoots},
       "miravel",
       0,
       "the screenshot is given up",
       SIGHUP},
  };
  for (const auto& p : programs) {
    SCOPED_TRACE(p.name + " " + p.waitTold + (p.closeBy ? std::string(" after ") + strsignal(p.closeBy) : "") +
                 (p.during ? std::string(" and ") + strsignal(p.during) : std::string()));
    VirtualServer server(path("display").string());
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    std::vector<std::string> argv = p.argv;
    argv[0] = binary(argv[0]);
    orv::testsupport::ProgramRun program(
        argv, {"DISPLAY=" + server.display(), "WAYLAND_DISPLAY=", "ORV_HEADLESS=", "ORV_FACE=", "SDL_VIDEODRIVER=",
               "SDL_AUDIODRIVER=dummy", "DEVICE_ROOT=", "ORV_SCRIPT_CLOCK="});
    ASSERT_TRUE(program.WaitForOutput("window face: ")) << program.output();
    server.Stop();
    if (p.closeBy) program.Signal(p.closeBy);
    const std::string told = p.name + ": waiting for the display \"" + server.display() + "\" to answer; " +
                             p.waitTold + " unless it answers within ";
    ASSERT_TRUE(program.WaitForOutput(told)) << program.output();
    if (p.during) program.Signal(p.during);
    const int status = program.Wait();
    const std::string& out = program.output();
    if (p.during) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == p.during) << status << out;
      EXPECT_TRUE(has(out, p.name + ": closed while waiting for the display \"" + server.display() + "\" to answer\n"))
          << out;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << out;
      EXPECT_TRUE(has(out, p.name + ": the window on the display \"" + server.display() +
                               "\" was not closed: the display did not answer within "))
          << out;
    }
    if (p.name == "ranqor") {
      std::ifstream registry(path("root/.registry"));
      const std::string saved((std::istreambuf_iterator<char>(registry)), std::istreambuf_iterator<char>());
      EXPECT_TRUE(has(saved, "key HKEY_CURRENT_USER\\Software\\Ranqor\\Settings\n")) << saved;
    }
    fs::remove_all(root);
    fs::remove(path("display"));
  }
}

}  // namespace
}  // namespace startup
