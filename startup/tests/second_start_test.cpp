// A second start on a device root where the program already runs: it asks the running one to come to the
// front, says in one line what came of it, and ends with 0 having made nothing; a running one that is
// stopped (Ctrl-Z) is told as one that does not answer, and one closing signal ends the wait for it.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "start_run.h"
#include "testsupport/desktop.h"

namespace startup {
namespace {

// A line of the process's status ("State:", "ShdPnd:", ...) after its name; empty when it cannot be read.
std::string statusOf(pid_t pid, const std::string& name) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(name, 0) == 0) return line.substr(name.size());
  return "";
}

// Whether the process has a SIGUSR1 waiting for it (a stopped process keeps a request to come to the front
// until it goes on).
bool requestWaitsFor(pid_t pid) {
  return (std::strtoull(statusOf(pid, "ShdPnd:").c_str(), nullptr, 16) >> (SIGUSR1 - 1)) & 1;
}

// Whether the process is stopped (a signal that stops it takes effect after its sender has gone on).
bool stopped(pid_t pid) { return statusOf(pid, "State:").find("T (stopped)") != std::string::npos; }

using orv::testsupport::occurrences;

// The three window programs as the desktop tests start them.
struct WindowProgram {
  std::string name;
  std::string binary;
  std::vector<std::string> page;  // the page it shows: one whose timers keep its script's wait going
  std::string minimise;           // script lines that minimise the window from inside the program, if it can
};
const WindowProgram kWindowPrograms[] = {
    {"miravel", MIRAVEL_BINARY, {}, ""},
    {"velodrift", VELODRIFT_BINARY, {"ARG:intro"}, ""},
    {"ranqor", RANQOR_BINARY, {}, "tap 220 277\nwait 500\n"},
};

// A window program started on a desktop on a root of its own, running a script that writes `ready` once it
// has done what it does first and then waits; its window as the window manager manages it (0 when it did not
// get that far).
struct OnDesktop {
  std::vector<std::string> env;  // the environment of every start on that root: the desktop's, and the root
  std::unique_ptr<orv::testsupport::ProgramRun> first;
  unsigned long window = 0;
};

OnDesktop startOnDesktop(orv::testsupport::Desktop& desktop, const WindowProgram& p, const fs::path& root,
                         const std::string& script, const fs::path& ready) {
  OnDesktop on;
  on.env = desktop.Environment();
  on.env.push_back("DEVICE_ROOT=" + root.string());
  std::vector<std::string> line = {binary(p.binary), "--script", script};
  line.insert(line.end(), p.page.begin(), p.page.end());
  on.first = std::make_unique<orv::testsupport::ProgramRun>(line, on.env);
  if (on.first->WaitFor([&] { return fs::exists(ready); }, 120)) on.window = desktop.WindowOf(on.first->pid());
  return on;
}

// The window shown at the desktop's front: neither minimised nor covered, with the focus, named active.
bool atFront(const orv::testsupport::DesktopWindowState& s) {
  return !s.minimised && !s.covered && s.focused && s.active;
}

// The first start, closed by SIGTERM, ends as its own close ends it.
void expectClosedBySigterm(orv::testsupport::ProgramRun& first) {
  first.Signal(SIGTERM);
  const int status = first.Wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << first.output();
}

TEST_F(Start, ASecondStartBringsTheFirstToTheFrontOrSaysThatItDoesNotAnswer) {
  const struct Program {
    std::string name;
    std::string binary;
    std::string asked;              // what the running one says when another start asks for it
    std::vector<std::string> page;  // what the running one shows: a page whose timers keep its script's wait going
  } programs[] = {
      {"miravel", MIRAVEL_BINARY, "miravel: another start asked for this player; it comes to the front\n", {}},
      {"velodrift",
       VELODRIFT_BINARY,
       "velodrift: another start asked for this game; it comes to the front\n",
       {"ARG:intro"}},
      {"ranqor", RANQOR_BINARY, "ranqor: another start asked for this game; it comes to the front\n", {}},
  };
  const std::string quit = write("quit.txt", "quit\n");
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    const fs::path root = path(p.name + "-root"), up = path(p.name + "-up.png");
    const std::vector<std::string> env = headless({"DEVICE_ROOT=" + root.string()});
    const std::string idle = write(p.name + "-idle.txt", "screenshot " + up.string() + "\nwait 3600000\n");
    std::vector<std::string> line = {binary(p.binary), "--script", idle};
    line.insert(line.end(), p.page.begin(), p.page.end());
    orv::testsupport::ProgramRun first(line, env);
    ASSERT_TRUE(first.WaitFor([&] { return fs::exists(up); }, 120)) << first.output();
    const std::vector<std::string> made = contents(root);
    const std::string prefix = p.name + ": already running on this device root; ";

    // Up and running, it comes to the front.
    const Ended second = run({p.binary, "--script", quit}, env);
    EXPECT_EQ(second.code, 0) << second.output;
    EXPECT_EQ(second.output, prefix + "it came to the front\n");
    EXPECT_TRUE(first.WaitForOutput(p.asked)) << first.output();

    // Stopped: a start that one SIGINT interrupts while it waits for the answer ends at once, and one left
    // alone says that the first does not answer.
    first.Signal(SIGSTOP);
    ASSERT_TRUE(first.WaitFor([&] { return stopped(first.pid()); })) << first.output();
    {
      orv::testsupport::ProgramRun interrupted({binary(p.binary), "--script", quit}, env);
      ASSERT_TRUE(interrupted.WaitFor([&] { return requestWaitsFor(first.pid()); })) << interrupted.output();
      interrupted.Signal(SIGINT);
      const int status = interrupted.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << interrupted.output();
      EXPECT_TRUE(has(interrupted.output(), p.name + ": closing on Interrupt;")) << interrupted.output();
      EXPECT_TRUE(has(interrupted.output(), prefix +
                                                "it was asked to come to the front (closing on a signal, this start "
                                                "did not wait for its answer)\n"))
          << interrupted.output();
    }
    const Ended unanswered = run({p.binary, "--script", quit}, env);
    EXPECT_EQ(unanswered.code, 0) << unanswered.output;
    EXPECT_EQ(unanswered.output, prefix + "it was asked to come to the front, but process " +
                                     std::to_string(first.pid()) +
                                     " does not answer (stopped, or too busy to answer within 5 s; it comes to the "
                                     "front when it goes on)\n");
    // Going on, it takes the request that waited for it.
    first.Signal(SIGCONT);
    EXPECT_TRUE(first.WaitFor([&] { return occurrences(first.output(), p.asked) == 2; })) << first.output();

    // None of the starts made anything on the root.
    std::vector<std::string> now = contents(root), before = made;
    std::sort(now.begin(), now.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(now, before);
    first.Signal(SIGTERM);
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << first.output();
  }
}

// On a desktop (a window manager on the display), a second start brings the running program's window back
// as the X server shows it: minimised by the desktop (or by ranqor's own "_"), it is restored; covered by
// another window, it is raised over it; either way it gets the focus, and the start says it came.
TEST_F(Start, OnADesktopASecondStartRestoresRaisesAndFocusesTheWindow) {
  using orv::testsupport::DesktopManager;
  if (const std::string missing = orv::testsupport::DesktopMissing(DesktopManager::Openbox); !missing.empty())
    GTEST_SKIP() << missing;
  orv::testsupport::Desktop desktop(DesktopManager::Openbox);
  ASSERT_TRUE(desktop.ready()) << desktop.error();
  using orv::testsupport::DesktopWindowState;
  const std::string quit = write("desktop-quit.txt", "quit\n");
  for (const WindowProgram& p : kWindowPrograms) {
    SCOPED_TRACE(p.name);
    const fs::path up = path(p.name + "-desktop-up.png"), down = path(p.name + "-desktop-down.png");
    const std::string idle =
        write(p.name + "-desktop-idle.txt",
              "screenshot " + up.string() + "\n" + p.minimise + "screenshot " + down.string() + "\nwait 3600000\n");
    OnDesktop on = startOnDesktop(desktop, p, path(p.name + "-desktop-root"), idle, down);
    const unsigned long window = on.window;
    ASSERT_NE(window, 0u) << on.first->output();
    const auto minimised = [](const DesktopWindowState& s) { return s.minimised; };
    const struct {
      const char* name;
      bool has;  // the program has this way
      std::function<bool()> put;
    } ways[] = {
        {"minimised by its own button (the script's tap)", !p.minimise.empty(),
         [&] { return desktop.WaitUntil(window, minimised).minimised; }},
        {"minimised by the desktop", true, [&] { return desktop.Minimise(window); }},
        {"covered by another window", true, [&] { return desktop.Cover(window); }},
    };
    for (const auto& way : ways) {
      if (!way.has) continue;
      SCOPED_TRACE(way.name);
      // Each way starts from the window at the front (where the way before left it elsewhere, the test
      // brings it back from the desktop's side).
      if (&way != &ways[0]) {
        ASSERT_TRUE(desktop.BringBack(window)) << describe(desktop.StateOf(window));
      }
      ASSERT_TRUE(way.put()) << describe(desktop.StateOf(window));
      const Ended second = run({p.binary, "--script", quit}, on.env);
      EXPECT_EQ(second.code, 0) << second.output;
      EXPECT_TRUE(has(second.output, p.name + ": already running on this device root; it came to the front\n"))
          << second.output;
      const DesktopWindowState shown = desktop.WaitUntil(window, atFront, 10);
      EXPECT_TRUE(atFront(shown)) << describe(shown);
    }
    expectClosedBySigterm(*on.first);
  }
}

// On a desktop, a second start that ends because the program runs shows nothing of its own: no window of it
// is mapped, even for a moment, and the running program's window keeps the front and the focus.
TEST_F(Start, OnADesktopASecondStartShowsNoWindowOfItsOwn) {
  using orv::testsupport::DesktopManager;
  using orv::testsupport::DesktopWindowState;
  if (const std::string missing = orv::testsupport::DesktopMissing(DesktopManager::Openbox); !missing.empty())
    GTEST_SKIP() << missing;
  orv::testsupport::Desktop desktop(DesktopManager::Openbox);
  ASSERT_TRUE(desktop.ready()) << desktop.error();
  for (const WindowProgram& p : kWindowPrograms) {
    SCOPED_TRACE(p.name);
    const fs::path up = path(p.name + "-unseen-up.png");
    const std::string idle = write(p.name + "-unseen-idle.txt", "screenshot " + up.string() + "\nwait 3600000\n");
    OnDesktop on = startOnDesktop(desktop, p, path(p.name + "-unseen-root"), idle, up);
    // The first start's window shows as a window does, at the front.
    const unsigned long window = on.window;
    ASSERT_NE(window, 0u) << on.first->output();
    ASSERT_TRUE(atFront(desktop.WaitUntil(window, atFront))) << describe(desktop.StateOf(window));

    // Started as a person starts it, from the desktop's menu.
    desktop.Watch(window);
    const Ended second = run({p.binary}, on.env);
    const orv::testsupport::DesktopWatched watched = desktop.Watched();
    EXPECT_EQ(second.code, 0) << second.output;
    EXPECT_TRUE(has(second.output, p.name + ": already running on this device root; it came to the front\n"))
        << second.output;
    EXPECT_EQ(watched.mapped, std::vector<std::string>{}) << second.output;
    EXPECT_FALSE(watched.focusLeft);
    const DesktopWindowState shown = desktop.StateOf(window);
    EXPECT_TRUE(atFront(shown)) << describe(shown);
    expectClosedBySigterm(*on.first);
  }
}

// Where the window manager keeps a window where the person put it (it raises, restores and activates none
// on a program's request), a second start says what the desktop shows instead of "it came to the front".
// The answer path is the user-interface library's, one for all three programs: the game stands for them.
TEST_F(Start, WhereTheWindowManagerKeepsTheWindowWhereItIsASecondStartSaysSo) {
  using orv::testsupport::DesktopManager;
  using orv::testsupport::DesktopWindowState;
  if (const std::string missing = orv::testsupport::DesktopMissing(DesktopManager::KeepsWindows); !missing.empty())
    GTEST_SKIP() << missing;
  orv::testsupport::Desktop desktop(DesktopManager::KeepsWindows);
  ASSERT_TRUE(desktop.ready()) << desktop.error();
  const fs::path up = path("kept-up.png");
  const std::string idle = write("kept-idle.txt", "screenshot " + up.string() + "\nwait 3600000\n");
  const std::string quit = write("kept-quit.txt", "quit\n");
  const WindowProgram& game = *std::find_if(std::begin(kWindowPrograms), std::end(kWindowPrograms),
                                            [](const WindowProgram& p) { return p.name == "ranqor"; });
  OnDesktop on = startOnDesktop(desktop, game, path("kept-root"), idle, up);
  const unsigned long window = on.window;
  ASSERT_NE(window, 0u) << on.first->output();
  const std::string prefix = "ranqor: already running on this device root; it was asked to come to the front, but ";
  const struct {
    const char* name;
    std::function<bool()> put;
    std::string said;
    bool (*stays)(const DesktopWindowState&);
  } ways[] = {
      {"covered by another window", [&] { return desktop.Cover(window); },
       prefix + "the window manager keeps its window under another window\n",
       [](const DesktopWindowState& s) { return !s.minimised && s.covered && !s.focused; }},
      {"minimised by the desktop", [&] { return desktop.Minimise(window); },
       prefix + "the window manager keeps its window minimised\n",
       [](const DesktopWindowState& s) { return s.minimised && !s.focused; }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    ASSERT_TRUE(way.put()) << describe(desktop.StateOf(window));
    const Ended second = run({game.binary, "--script", quit}, on.env);
    EXPECT_EQ(second.code, 0) << second.output;
    EXPECT_TRUE(has(second.output, way.said)) << second.output;
    const DesktopWindowState shown = desktop.StateOf(window);
    EXPECT_TRUE(way.stays(shown)) << describe(shown);
  }
  expectClosedBySigterm(*on.first);
}

}  // namespace
}  // namespace startup
