// Faults in the calls that write files under a folder (a device root): the Nth such call fails with a
// chosen error, or the process is killed there, as a full disk, a failing disk or a power cut would. The
// calls: open and openat (and their 64-bit, checked and creat forms) that write, make, empty or make an
// unnamed file; fopen, fdopen in a writing mode (the stream's own writes and close are then counted);
// write, pwrite, writev; ftruncate; fsync, fdatasync; mkdir, mkdirat; link, linkat; rename, renameat,
// renameat2; and the close of a descriptor that was opened for writing or written. A call counts when
// its path (or its descriptor's file, or for a link or rename its new name) is the folder or lies under
// it. A clean run with a log counts the calls, so that a test can put the fault at each in turn.
//
// In a program a test runs: preload orv_write_fault_preload (ORV_WRITE_FAULT_PRELOAD names it) with
// writeFaultEnvironment's entries, or use runWithWriteFault below. In a test binary: link the object
// library orv_test_write_fault and arm with ArmedWriteFault, or forkWithWriteFault for a kill.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/program_run.h"

namespace orv::testsupport {

struct WriteFault {
  std::string root;      // host folder, as its real path: only calls on paths under it count
  unsigned long at = 0;  // the call that fails, counted from 1; 0: none fails (the calls are only counted)
  int error = ENOSPC;    // what the call fails with
  bool kill = false;     // SIGKILL at the call instead (a write writes the first half of its bytes first)
  bool stays = false;    // every call from `at` on fails too, as a disk that stays full
  std::string log;       // host file to which each counted call adds a line "N call path" (never under root)
};

// The variable that only the preloaded module reads: "AT|ERROR|KILL|STAYS|LOG|ROOT" (KILL and STAYS 1 or
// 0; the root last, whatever it holds).
inline constexpr char kWriteFaultVariable[] = "ORV_TEST_WRITE_FAULT";

// The environment entry that arms the fault in a program started with the preloaded module (a test that
// only runs programs links nothing of it).
inline std::vector<std::string> writeFaultEnvironment(const WriteFault& fault) {
  return {std::string(kWriteFaultVariable) + "=" + std::to_string(fault.at) + "|" + std::to_string(fault.error) + "|" +
          (fault.kill ? "1" : "0") + "|" + (fault.stays ? "1" : "0") + "|" + fault.log + "|" + fault.root};
}

// Armed in this process while it lives (one at a time; the test binary links orv_test_write_fault).
class ArmedWriteFault {
 public:
  explicit ArmedWriteFault(WriteFault fault);
  ~ArmedWriteFault();
  ArmedWriteFault(const ArmedWriteFault&) = delete;
  ArmedWriteFault& operator=(const ArmedWriteFault&) = delete;
  // The calls counted so far.
  unsigned long calls() const;

  struct State;

 private:
  State* state_;
};

// The lines of a fault's log: one for each counted call, in order.
inline std::vector<std::string> writeFaultCalls(const std::string& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A run with a fault: its wait status, its output, and the calls it made (the last one is the faulted
// one when the fault was reached).
struct FaultedRun {
  int status = 0;
  std::string output;
  std::vector<std::string> calls;
  bool killed() const { return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL; }
  int exitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

namespace writefault {
// A log file of its own for one run, outside any root (removed when it ends).
class Log {
 public:
  Log() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/orv-write-fault.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd >= 0) ::close(fd);
    path_ = name.data();
  }
  ~Log() { ::unlink(path_.c_str()); }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
}  // namespace writefault

// Runs a program (argv, with `env` added as ProgramRun takes it) with the module `preload` (the path of
// orv_write_fault_preload) and the fault armed; the fault's log is the run's own.
inline FaultedRun runWithWriteFault(const std::string& preload, const std::vector<std::string>& argv,
                                    const std::vector<std::string>& env, WriteFault fault, int seconds = 120) {
  writefault::Log log;
  fault.log = log.path();
  std::vector<std::string> environment = env;
  for (const std::string& e : preloading(preload)) environment.push_back(e);
  for (const std::string& e : writeFaultEnvironment(fault)) environment.push_back(e);
  FaultedRun run;
  ProgramRun program(argv, environment);
  run.status = program.Wait(seconds);
  run.output = program.output();
  run.calls = writeFaultCalls(log.path());
  return run;
}

// The calls a clean run of the program makes under `root` (nothing fails): a test then puts the fault at
// each of 1 .. size() in turn.
inline std::vector<std::string> writeCallsOf(const std::string& preload, const std::vector<std::string>& argv,
                                             const std::vector<std::string>& env, const std::string& root) {
  WriteFault clean;
  clean.root = root;
  return runWithWriteFault(preload, argv, env, clean).calls;
}

// A fault a write can meet: a full disk, a failing disk, a file grown past its size limit, or a kill.
struct WriteFaultKind {
  const char* what;  // its name in a test's messages
  int error;
  bool kill;
};

// The faults a test puts at each call of a write: all four, or all but the size limit.
inline const std::vector<WriteFaultKind>& everyWriteFault() {
  static const std::vector<WriteFaultKind> kinds = {
      {"ENOSPC", ENOSPC, false}, {"EIO", EIO, false}, {"EFBIG", EFBIG, false}, {"kill", 0, true}};
  return kinds;
}
inline const std::vector<WriteFaultKind>& writeFaultsButSizeLimit() {
  static const std::vector<WriteFaultKind> kinds = {{"ENOSPC", ENOSPC, false}, {"EIO", EIO, false}, {"kill", 0, true}};
  return kinds;
}

// Puts each fault of `kinds` at each of `calls` in turn (a clean run's calls, see writeCallsOf): calls
// `check(fault, where)` with `base` whose `at`, `error` and `kill` are set, and `where` the fault and
// its call ("EIO at 3 write /path") for the test's messages. Under a sanitizer, where a run of a program
// costs many times more, each call meets one of the faults, taken in turn (every call and every fault is
// still met; the plain build puts every fault at every call).
template <typename Check>
void forEachWriteFault(const std::vector<WriteFaultKind>& kinds, const WriteFault& base,
                       const std::vector<std::string>& calls, Check&& check) {
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    const WriteFaultKind& kind = kinds[k];
    for (unsigned long at = 1; at <= calls.size(); ++at) {
      if (kUnderSanitizer && (at - 1) % kinds.size() != k) continue;
      WriteFault fault = base;
      fault.at = at;
      fault.error = kind.error;
      fault.kill = kind.kill;
      const std::string where = std::string(kind.what) + " at " + calls[at - 1];
      check(static_cast<const WriteFault&>(fault), where);
    }
  }
}
template <typename Check>
void forEachWriteFault(const WriteFault& base, const std::vector<std::string>& calls, Check&& check) {
  forEachWriteFault(everyWriteFault(), base, calls, std::forward<Check>(check));
}

// Runs `body` in a child process of this one with the fault armed (the test binary links
// orv_test_write_fault); its exit code is what `body` returns. For a kill, and for a fault whose effect
// on the process itself must not reach the test.
inline FaultedRun forkWithWriteFault(WriteFault fault, const std::function<int()>& body) {
  writefault::Log log;
  fault.log = log.path();
  FaultedRun run;
  const pid_t child = fork();
  if (child == 0) {
    int code = 0;
    {
      ArmedWriteFault armed(fault);
      code = body();
    }
    _exit(code);
  }
  if (child < 0) {
    run.status = -1;
    return run;
  }
  while (waitpid(child, &run.status, 0) < 0 && errno == EINTR) {
  }
  run.calls = writeFaultCalls(log.path());
  return run;
}

}  // namespace orv::testsupport
