// A second start on a device root where the program already runs: it asks the running one to come to the
// front, says in one line what came of it, and ends with 0 having made nothing; a running one that is
// stopped (Ctrl-Z) is told as one that does not answer, and one closing signal ends the wait for it. Only
// the process that holds the lock is ever signalled, whatever pid namespaces the starts run in and however
// the system lists its locks, and never before it takes the signal.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "compat/base/lockholder.h"
#include "start_run.h"
#include "testsupport/desktop.h"
#include "testsupport/missing_calls.h"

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

// Whether a run still goes on (its end, when it came, taken first).
bool stillRuns(orv::testsupport::ProgramRun& run) {
  run.WaitFor([] { return false; }, 0);
  return run.running();
}

// The process below `ancestor` (its children, theirs ...) that runs the program file `binary`; 0 when none.
pid_t runningBelow(pid_t ancestor, const std::string& binary) {
  std::multimap<pid_t, pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t end = stat.rfind(')');
    if (end == std::string::npos) continue;
    std::istringstream fields(stat.substr(end + 2));
    std::string state;
    pid_t parent = 0;
    fields >> state >> parent;
    children.emplace(parent, static_cast<pid_t>(std::stol(name)));
  }
  std::error_code error;
  const fs::path wanted = fs::canonical(binary, error);
  std::vector<pid_t> next = {ancestor};
  while (!next.empty()) {
    const pid_t at = next.back();
    next.pop_back();
    for (auto [it, last] = children.equal_range(at); it != last; ++it) {
      if (fs::read_symlink("/proc/" + std::to_string(it->second) + "/exe", error) == wanted) return it->second;
      next.push_back(it->second);
    }
  }
  return 0;
}

// The entries that preload a test-only module into a program, with the entry that arms it.
std::vector<std::string> preloaded(const std::string& module, const std::string& entry) {
  std::vector<std::string> env = orv::testsupport::preloading(module);
  env.push_back(entry);
  return env;
}

// Whether this test may make pid namespaces (root, with unshare).
bool pidNamespaces() {
  return geteuid() == 0 && run({"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "/bin/true"}).code == 0;
}

struct Program {
  std::string name;
  std::string binary;
  std::string asked;              // what the running one says when another start asks for it
  std::vector<std::string> page;  // what the running one shows: a page whose timers keep its script's wait going
  std::string minimise;           // script lines that minimise the window from inside the program, if it can
};

const Program kPrograms[] = {
    {"miravel", MIRAVEL_BINARY, "miravel: another start asked for this player; it comes to the front\n", {}, ""},
    {"velodrift",
     VELODRIFT_BINARY,
     "velodrift: another start asked for this game; it comes to the front\n",
     {"ARG:intro"},
     ""},
    {"ranqor",
     RANQOR_BINARY,
     "ranqor: another start asked for this game; it comes to the front\n",
     {},
     "tap 220 277\nwait 500\n"},
};

TEST_F(Start, ASecondStartBringsTheFirstToTheFrontOrSaysThatItDoesNotAnswer) {
  const std::string quit = write("quit.txt", "quit\n");
  for (const Program& p : kPrograms) {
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

// A second start that comes in the moments after the first took the lock, before the first would take its
// request (moments widened here: the thread that takes the program's signals, or a handler of the request,
// takes it 3 s after it could, as on a machine that keeps a start waiting): the request is kept, never
// ending the first, which answers it and plays on.
TEST_F(Start, ASecondStartRightAfterTheFirstTookTheLockEndsNothing) {
  const std::string quit = write("quit.txt", "quit\n");
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const fs::path root = path(p.name + "-root"), up = path(p.name + "-up.png");
    const std::vector<std::string> env = headless({"DEVICE_ROOT=" + root.string()});
    std::vector<std::string> late = env;
    for (const std::string& entry :
         preloaded(ORV_LATE_HANDLER_PRELOAD, "ORV_TEST_LATE_HANDLER=" + std::to_string(SIGUSR1) + " 3000"))
      late.push_back(entry);
    // The root is made first, by a start without the hook: the player's first start runs its encoder, which
    // the hook, built for a sanitizer, would keep from starting.
    const Ended made = run({p.binary, "--script", quit}, env);
    ASSERT_EQ(made.code, 0) << made.output;
    std::vector<std::string> line = {binary(p.binary), "--script",
                                     write(p.name + "-idle.txt", "screenshot " + up.string() + "\nwait 3600000\n")};
    line.insert(line.end(), p.page.begin(), p.page.end());
    orv::testsupport::ProgramRun first(line, late);
    ASSERT_TRUE(first.WaitFor([&] { return lockListed(root / ("." + p.name + ".lock")); }, 120)) << first.output();
    const Ended second = run({p.binary, "--script", quit}, env);
    const std::string prefix = p.name + ": already running on this device root; ";
    EXPECT_EQ(second.code, 0) << second.output;
    EXPECT_TRUE(second.output == prefix + "it came to the front\n" ||
                second.output == prefix + "it is starting, and comes to the front as its window opens\n")
        << second.output;
    // Up and running, it answered and plays on.
    EXPECT_TRUE(first.WaitFor([&] { return fs::exists(up); }, 120)) << first.output();
    EXPECT_TRUE(first.WaitForOutput(p.asked)) << first.output();
    first.Signal(SIGTERM);
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << first.output();
  }
}

// Every request that comes while the first is stopped (Ctrl-Z) is answered once it goes on, however often:
// the system gives a request that waited to whichever of the first's threads goes on first, and only the
// thread that takes the program's signals takes it (one that sleeps until something else wakes it could
// keep it: a sanitizer's runtime holds a signal on the thread it lands on until that thread comes back from
// where it sleeps). Each round is one such start, ended by a Ctrl-C once its request waits for the first.
TEST_F(Start, EveryRequestThatWaitsForAStoppedFirstIsAnsweredWhenItGoesOn) {
  constexpr int kRounds = 10;
  const std::string quit = write("quit.txt", "quit\n");
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const fs::path root = path(p.name + "-root"), up = path(p.name + "-up.png");
    const std::vector<std::string> env = headless({"DEVICE_ROOT=" + root.string()});
    std::vector<std::string> line = {binary(p.binary), "--script",
                                     write(p.name + "-idle.txt", "screenshot " + up.string() + "\nwait 3600000\n")};
    line.insert(line.end(), p.page.begin(), p.page.end());
    orv::testsupport::ProgramRun first(line, env);
    ASSERT_TRUE(first.WaitFor([&] { return fs::exists(up); }, 120)) << first.output();
    for (int round = 1; round <= kRounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      first.Signal(SIGSTOP);
      ASSERT_TRUE(first.WaitFor([&] { return stopped(first.pid()); })) << first.output();
      orv::testsupport::ProgramRun second({binary(p.binary), "--script", quit}, env);
      ASSERT_TRUE(second.WaitFor([&] { return requestWaitsFor(first.pid()); })) << second.output();
      second.Signal(SIGINT);
      const int status = second.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << second.output();
      first.Signal(SIGCONT);
      ASSERT_TRUE(first.WaitFor([&] { return occurrences(first.output(), p.asked) == std::size_t(round); }))
          << first.output();
    }
    first.Signal(SIGTERM);
    const int status = first.Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << first.output();
  }
}

// Starts in pid namespaces of their own (as sandboxed desktop programs are started; as root only), and a
// system whose list of locks names no holder (as for a lock another computer that shares the folder holds)
// or names it under another device than stat gives (a btrfs subvolume, an overlay; as any user): a start
// signals only the process shown to hold the lock, and where none can be reached from its namespace it says
// so at once and ends with 0. A process that merely has, in the start's namespace, the number the lock file
// names goes on untouched, and so does the first.
TEST_F(Start, ASecondStartSignalsOnlyTheProcessThatHoldsTheLock) {
  // Without pid namespaces (as a user other than root), the cases of the lists of locks alone run.
  const bool namespaces = pidNamespaces();
  if (!namespaces) std::cout << "passed over: the starts in pid namespaces (they need unshare, as root)\n";
  using Line = std::vector<std::string>;
  const auto with = [](Line a, const Line& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const Line sandbox = {"/usr/bin/unshare", "--pid", "--fork", "--mount-proc", "--kill-child"};
  // A sandbox whose /proc is still the system's, which numbers processes as the sandbox does not.
  const Line sandboxSeeingAll = {"/usr/bin/unshare", "--pid", "--fork", "--kill-child"};
  // The program as number 2 of its sandbox.
  const Line asNumber2 = {"/bin/sh", "-c", "\"$@\"; exit $?", "sh"};
  // A decoy as number 2 of the sandbox, then the program; what became of the decoy is said after it
  // ("decoy: 15" when it lived until SIGTERM ended it there, "decoy: 10" when SIGUSR1 ended it before).
  const Line besideDecoy = {"/bin/sh", "-c",
                            "sleep 1000 & d=$!; \"$@\"; s=$?; { kill $d; wait $d; } 2>/dev/null; r=$?; "
                            "echo \"decoy: $(($r - 128))\"; exit $s",
                            "sh"};
  const std::string quit = write("quit.txt", "quit\n");
  struct Case {
    const char* name;
    Line line;
    std::vector<std::string> env;
    std::string lockText;  // written into the first's lock file before ("" leaves it)
    std::string said;
    bool sandboxed = false;  // a start runs in a pid namespace of its own
  };
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    const fs::path root = path(p.name + "-root"), up = path(p.name + "-up.png");
    const fs::path lock = root / ("." + p.name + ".lock");
    const std::vector<std::string> env = headless({"DEVICE_ROOT=" + root.string()});
    const std::string prefix = p.name + ": already running on this device root; ";
    const std::string notShown =
        prefix + "it cannot be reached from here: the process that holds its lock is not one this system shows";
    Line idle = {binary(p.binary), "--script",
                 write(p.name + "-idle.txt", "screenshot " + up.string() + "\nwait 3600000\n")};
    idle.insert(idle.end(), p.page.begin(), p.page.end());
    const Line second = {binary(p.binary), "--script", quit};
    auto check = [&](const Case& c, orv::testsupport::ProgramRun& first) {
      if (c.sandboxed && !namespaces) return;
      SCOPED_TRACE(c.name);
      if (!c.lockText.empty()) std::ofstream(lock) << c.lockText;
      const Ended e = run(c.line, c.env);
      EXPECT_EQ(e.code, 0) << e.output;
      EXPECT_EQ(e.output, c.said);
      EXPECT_TRUE(stillRuns(first)) << first.output();
    };

    if (namespaces) {
      SCOPED_TRACE("the first in a sandbox, as its number 2");
      fs::remove(up);
      orv::testsupport::ProgramRun first(with(with(sandbox, asNumber2), idle), env);
      ASSERT_TRUE(first.WaitFor([&] { return fs::exists(up); }, 120)) << first.output();
      const std::string named = "; its lock file names process 2 of another pid namespace (a sandbox or a container)\n";
      const Case cases[] = {
          {"a second in a sandbox of its own, where number 2 is another process",
           with(with(sandbox, besideDecoy), second), env, "", notShown + named + "decoy: 15\n"},
          {"a second in a sandbox of its own, as its number 2", with(with(sandbox, asNumber2), second), env, "",
           notShown + named},
          {"a second outside", second, env, "", prefix + "it came to the front\n"},
      };
      for (const Case& c : cases) check(c, first);
      EXPECT_TRUE(first.WaitForOutput(p.asked)) << first.output();
      const pid_t game = runningBelow(first.pid(), binary(p.binary));
      ASSERT_GT(game, 0);
      kill(game, SIGTERM);
      const int status = first.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << first.output();
    }

    {
      SCOPED_TRACE("the first outside");
      fs::remove(up);
      orv::testsupport::ProgramRun first(idle, env);
      ASSERT_TRUE(first.WaitFor([&] { return fs::exists(up); }, 120)) << first.output();
      orv::testsupport::ProgramRun decoy({"/bin/sleep", "1000"});
      auto listing = [&](const std::string& how) {
        return with(env, preloaded(ORV_LOCK_LIST_PRELOAD, "ORV_TEST_LOCK_LIST=" + how));
      };
      const Case cases[] = {
          {"a second in a sandbox of its own", with(sandbox, second), env, "",
           notShown + "; its lock file names process " + std::to_string(first.pid()) +
               " of another pid namespace (a sandbox or a container)\n",
           true},
          {"a second in a sandbox that sees the system's processes", with(sandboxSeeingAll, second),
           orv::testsupport::withoutLeakCheck(env), "",
           prefix + "it cannot be reached from here: the process that holds its lock (" + p.name +
               ") runs in another pid namespace (a sandbox or a container), which no signal of this start reaches\n",
           true},
          {"a lock no process here is listed for, whose file names a process of this namespace", second,
           listing("none"),
           std::to_string(decoy.pid()) + "\nnamespace 4026531836@00000000-0000-0000-0000-000000000000\n",
           notShown + "; its lock file names process " + std::to_string(decoy.pid()) +
               " of another computer that shares the folder (or of this one before it was started again)\n"},
          {"a lock listed under another device than stat gives, whose file names a process that has ended", second,
           listing("device"), "2147483647\n", prefix + "it came to the front\n"},
      };
      for (const Case& c : cases) check(c, first);
      EXPECT_TRUE(stillRuns(decoy));
      EXPECT_TRUE(first.WaitForOutput(p.asked)) << first.output();
      first.Signal(SIGTERM);
      const int status = first.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << first.output();
      decoy.Signal(SIGTERM);
      const int decoyStatus = decoy.Wait();
      EXPECT_TRUE(WIFSIGNALED(decoyStatus) && WTERMSIG(decoyStatus) == SIGTERM) << decoyStatus;
    }
  }
}

// The file systems a home may be on, as a start on them meets another user's running instance: the
// environment entries that stand each in for a start (each start on the root gets them).
struct FileSystem {
  const char* name;
  std::function<std::vector<std::string>(const fs::path& root)> env;
  bool locks;  // it keeps locks
};

// Without locks: flock fails under the root with `error` (NFS without its lock manager, a FUSE file system).
std::function<std::vector<std::string>(const fs::path&)> withoutLocks(const std::string& error) {
  return [error](const fs::path& root) {
    return preloaded(ORV_MISSING_CALLS_PRELOAD,
                     orv::testsupport::missingCallsEnvironment({fs::canonical(root).string(), "flock" + error})[0]);
  };
}

const FileSystem kFileSystems[] = {
    {"ext4, whose list of locks gives the device stat gives",
     [](const fs::path&) { return std::vector<std::string>(); }, true},
    {"btrfs, whose list of locks and of mounts give the file system's own device, not the subvolume's stat gives",
     [](const fs::path&) { return preloaded(ORV_LOCK_LIST_PRELOAD, "ORV_TEST_LOCK_LIST=device"); }, true},
    {"a FUSE file system whose flock answers EOPNOTSUPP", withoutLocks("=" + std::to_string(EOPNOTSUPP)), false},
    {"NFS without its lock manager (ENOLCK)", withoutLocks(""), false},
};

// A screenshot each user may write, outside the root (whose contents the tests compare).
class SharedRootStart : public SharedRoot {
 protected:
  void SetUp() override {
    SharedRoot::SetUp();
    if (IsSkipped()) return;
    fs::create_directory(shots_);
    fs::permissions(shots_, fs::perms::all);
  }
  // A script that takes a screenshot at `up` once the program is up, then waits.
  std::string idle(const std::string& name, const fs::path& up) const {
    return write(name + "-idle.txt", "screenshot " + up.string() + "\nwait 3600000\n");
  }
  // The program's command line with `script`, on its page.
  static std::vector<std::string> line(const Program& p, const std::string& script) {
    std::vector<std::string> argv = {p.binary, "--script", script};
    argv.insert(argv.end(), p.page.begin(), p.page.end());
    return argv;
  }
  const fs::path shots_ = path("shots");
};

// A second start by another user on a root both share, where the first user's game runs, on every file
// system a home may be on: told in one line that the running one is another user's, whom this user cannot
// ask to come to the front, having played nothing and made or changed nothing, the lock file naming the
// first as before; so a third start, by the first user, brings the first to the front. The second may not
// look at the first's open files, and the list of locks on btrfs names the file system's own device, where
// the file system keeps no locks at all the lock file alone names the first.
TEST_F(SharedRootStart, ASecondStartBesideAnotherUsersGameSaysWhoseItIsOnEveryFileSystem) {
  const std::string quit = write("quit.txt", "quit\n");
  for (const Program& p : kPrograms) {
    for (const FileSystem& system : kFileSystems) {
      SCOPED_TRACE(p.name + " on " + system.name);
      freshRoot();
      const fs::path up = shots_ / (p.name + "-up.png"), lock = root_ / ("." + p.name + ".lock");
      fs::remove(up);
      const std::vector<std::string> env = system.env(root_);
      const auto first = starting(a_, line(p, idle(p.name, up)), env);
      ASSERT_TRUE(first->WaitFor([&] { return fs::exists(up); }, 120)) << first->output();
      const std::string lockText = contentsOf(lock), registry = contentsOf(root_ / ".registry");
      std::vector<std::string> made = contents(root_);
      std::sort(made.begin(), made.end());
      const std::string prefix = p.name + ": already running on this device root; ";

      const Ended second = as(b_, {p.binary, "--script", quit}, env);
      EXPECT_EQ(second.code, 0) << second.output;
      EXPECT_EQ(second.output, prefix + "it cannot be asked to come to the front: process " +
                                   std::to_string(first->pid()) + " is another user's (user ID " + std::to_string(a_) +
                                   ")\n");
      EXPECT_EQ(contentsOf(lock), lockText);
      EXPECT_EQ(contentsOf(root_ / ".registry"), registry);
      std::vector<std::string> now = contents(root_);
      std::sort(now.begin(), now.end());
      EXPECT_EQ(now, made);

      const Ended third = as(a_, {p.binary, "--script", quit}, env);
      EXPECT_EQ(third.code, 0) << third.output;
      EXPECT_EQ(third.output, prefix + "it came to the front\n");
      EXPECT_TRUE(first->WaitForOutput(p.asked)) << first->output();
      first->Signal(SIGTERM);
      const int status = first->Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << first->output();
    }
  }
}

// Where the file system keeps no locks, the lock file alone names the running instance, by its number, its
// pid namespace and its start. A process of another user that the file names is never taken for gone while
// it runs: where the file says no start (an earlier version wrote it), the second start cannot tell whether
// that process holds the file, says so and leaves it as it is; where the start the file says is not that
// process's, another process took the number since, and the start takes the root and plays.
TEST_F(SharedRootStart, WithoutLocksAnotherUsersProcessTheLockFileNamesIsNeverTakenForGone) {
  const std::string quit = write("quit.txt", "quit\n");
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    freshRoot();
    const std::vector<std::string> env = withoutLocks("")(root_);
    // The root made by a start of the first user's, and a process of that user's that holds nothing.
    const Ended made = as(a_, {p.binary, "--script", quit}, env);
    ASSERT_EQ(made.code, 0) << made.output;
    const auto other = starting(a_, {"/bin/sleep", "1000"});
    const fs::path lock = root_ / ("." + p.name + ".lock");
    const std::string names = std::to_string(other->pid()) + "\nnamespace " + orv::base::pidSpace() + "\n";
    const auto writeLock = [&](const std::string& text) {
      std::ofstream(lock, std::ios::binary | std::ios::trunc) << text;
      ASSERT_EQ(::chown(lock.c_str(), a_, group_), 0);
      ASSERT_EQ(::chmod(lock.c_str(), 0664), 0);
    };
    const std::string registry = contentsOf(root_ / ".registry");

    {
      SCOPED_TRACE("the file of an earlier version, which says no start");
      writeLock(names);
      const Ended second = as(b_, {p.binary, "--script", quit}, env);
      EXPECT_EQ(second.code, 0) << second.output;
      EXPECT_EQ(second.output, p.name +
                                   ": already running on this device root; it cannot be asked to come to the front: "
                                   "its lock file names a process that runs and that this start may not look at "
                                   "(another user's), and its file system keeps no locks that would tell whether "
                                   "that process holds it\n");
      EXPECT_EQ(contentsOf(lock), names);
      EXPECT_EQ(contentsOf(root_ / ".registry"), registry);
    }
    {
      SCOPED_TRACE("a file that says another start than the process's");
      writeLock(names + "started 1\n");
      const auto second = starting(b_, {p.binary, "--script", quit}, env);
      const int status = second->Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << second->output();
      EXPECT_TRUE(has(second->output(),
                      "(its file system keeps no locks); a start on this device root finds this one "
                      "by the process the file names\n"))
          << second->output();
      EXPECT_FALSE(has(second->output(), "already running")) << second->output();
      EXPECT_EQ(contentsOf(lock).rfind(std::to_string(second->pid()) + "\n", 0), 0u) << contentsOf(lock);
    }
    EXPECT_TRUE(stillRuns(*other));
  }
}

// A process of `user`'s in `group` (a child of the test's) that holds a flock on the folder `path` until it is
// ended, as a program stopped while it saved holds the registry's lock.
class HeldLock {
 public:
  HeldLock(const fs::path& path, uid_t user, gid_t group) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe after a fork.
      const gid_t groups[] = {group};
      if (::setgroups(1, groups) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) _exit(1);
      const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0 || ::write(ready[1], "x", 1) != 1) _exit(1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char said = 0;
    held_ = pid_ > 0 && ::read(ready[0], &said, 1) == 1;
    ::close(ready[0]);
  }
  ~HeldLock() { end(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  bool held() const { return held_; }
  pid_t pid() const { return pid_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

// This process's name as the system gives it (what names a child of it that has not started a program).
std::string ownName() {
  std::string name = contentsOf("/proc/self/comm");
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

// A save that waits for the registry's lock, which a program of another user holds (one stopped while it
// saved), names that program's process on btrfs as on ext4, though this user may not look at its open files.
TEST_F(SharedRootStart, ASaveThatWaitsForAnotherUsersRegistryLockNamesItsHolderOnEveryFileSystem) {
  const struct {
    std::string name;
    std::string binary;
    std::string script;  // a run that saves to the registry
  } savers[] = {
      {"miravel", MIRAVEL_BINARY, "quit\n"},                // its first run on the root saves its settings
      {"ranqor", RANQOR_BINARY, "tap 60 215\nwait 300\n"},  // its quit saves the game's settings
  };
  for (const auto& p : savers) {
    for (const FileSystem& system : kFileSystems) {
      if (!system.locks) continue;
      SCOPED_TRACE(p.name + " on " + system.name);
      freshRoot();
      HeldLock holder(root_, a_, group_);
      ASSERT_TRUE(holder.held());
      const auto saver =
          starting(b_, {p.binary, "--script", write(p.name + "-saves.txt", p.script)}, system.env(root_));
      EXPECT_TRUE(saver->WaitForOutput(p.name + ": waiting for the registry's lock on " + root_.string() +
                                       ", which process " + std::to_string(holder.pid()) + " (" + ownName() +
                                       ") holds"))
          << saver->output();
      holder.end();
      const int status = saver->Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << saver->output();
    }
  }
}

// A window program started on a desktop on a root of its own, running a script that writes `ready` once it
// has done what it does first and then waits; its window as the window manager manages it (0 when it did not
// get that far).
struct OnDesktop {
  std::vector<std::string> env;  // the environment of every start on that root: the desktop's, and the root
  std::unique_ptr<orv::testsupport::ProgramRun> first;
  unsigned long window = 0;
};

OnDesktop startOnDesktop(orv::testsupport::Desktop& desktop, const Program& p, const fs::path& root,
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

// On a desktop (a window manager on the display), a second start brings the running program's window back
// as the X server shows it: minimised by the desktop (or by ranqor's own "_"), it is restored; covered by
// another window, it is raised over it; either way it gets the focus, and the start says what the desktop
// showed (and nothing of a window face of its own).
TEST_F(Start, OnADesktopASecondStartRestoresRaisesAndFocusesTheWindow) {
  using orv::testsupport::DesktopManager;
  if (const std::string missing = orv::testsupport::DesktopMissing(DesktopManager::Openbox); !missing.empty())
    GTEST_SKIP() << missing;
  orv::testsupport::Desktop desktop(DesktopManager::Openbox);
  ASSERT_TRUE(desktop.ready()) << desktop.error();
  using orv::testsupport::DesktopWindowState;
  const std::string quit = write("desktop-quit.txt", "quit\n");
  // What a start may truly say of the window it asked for: what the desktop showed within the start's own
  // bound, where a busy window manager may show the window at the front only later.
  const std::string answers[] = {
      "it came to the front",
      "it came to the front, but the window manager keeps the focus on another window",
      "it was asked to come to the front, but the window manager keeps its window minimised",
      "it was asked to come to the front, but the window manager keeps its window under another window",
      "it was asked to come to the front, but its display did not answer",
  };
  for (const Program& p : kPrograms) {
    SCOPED_TRACE(p.name);
    // Started as a person starts it, from the desktop's menu, without a script: a program that waits for the
    // person while its window is away from them would let a script's wait run out at once. It has started
    // once its window is at the front showing what it shows still (its first screen drawn).
    std::vector<std::string> env = desktop.Environment();
    env.push_back("DEVICE_ROOT=" + path(p.name + "-desktop-root").string());
    orv::testsupport::ProgramRun first({binary(p.binary)}, env);
    const unsigned long window = desktop.WindowOf(first.pid());
    ASSERT_NE(window, 0u) << first.output();
    ASSERT_TRUE(atFront(desktop.WaitUntil(window, atFront))) << describe(desktop.StateOf(window));
    orv::testsupport::XDesktop person;
    std::string why;
    ASSERT_TRUE(desktop.Person(&person, window, &why)) << why;
    std::vector<std::uint32_t> drawn;
    const auto look = [&] {
      std::vector<std::uint32_t> rgb;
      int width = 0;
      return person.look(&rgb, &width) ? rgb : std::vector<std::uint32_t>{};
    };
    ASSERT_TRUE(orv::testsupport::StandsStill(look, std::chrono::milliseconds(1500), 60, &drawn));
    // The program's own button is clicked where its script taps it.
    int buttonX = 0, buttonY = 0;
    const bool button = std::sscanf(p.minimise.c_str(), "tap %d %d", &buttonX, &buttonY) == 2;
    const auto minimised = [](const DesktopWindowState& s) { return s.minimised; };
    const auto clickButton = [&] {
      return person.click(buttonX, buttonY, &why) && desktop.WaitUntil(window, minimised).minimised;
    };
    const struct {
      const char* name;
      bool has;  // the program has this way
      std::function<bool()> put;
    } ways[] = {
        {"minimised by its own button (a click on it)", button, clickButton},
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
      ASSERT_TRUE(way.put()) << describe(desktop.StateOf(window)) << why;
      const Ended second = run({p.binary, "--script", quit}, env);
      EXPECT_EQ(second.code, 0) << second.output;
      const bool told = std::any_of(std::begin(answers), std::end(answers), [&](const std::string& answer) {
        return has(second.output, p.name + ": already running on this device root; " + answer + "\n");
      });
      EXPECT_TRUE(told) << second.output;
      EXPECT_FALSE(has(second.output, "window face:")) << "a start that opens no window says none\n" << second.output;
      const DesktopWindowState shown = desktop.WaitUntil(window, atFront, 10);
      EXPECT_TRUE(atFront(shown)) << describe(shown);
    }
    expectClosedBySigterm(first);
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
  for (const Program& p : kPrograms) {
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
  const Program& game =
      *std::find_if(std::begin(kPrograms), std::end(kPrograms), [](const Program& p) { return p.name == "ranqor"; });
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
