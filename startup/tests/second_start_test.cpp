// A second start on a device root where the program already runs: it asks the running one to come to the
// front, says in one line what came of it, and ends with 0 having made nothing; a running one that is
// stopped (Ctrl-Z) is told as one that does not answer, and one closing signal ends the wait for it.
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "start_run.h"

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

}  // namespace
}  // namespace startup
