// A program binary run by a test: its standard output and error captured together, waits for it to be
// ready, signals, and its exit status.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#if defined(__has_feature)
#define ORV_CLANG_THREAD_SANITIZER __has_feature(thread_sanitizer)
#else
#define ORV_CLANG_THREAD_SANITIZER 0
#endif

namespace orv::testsupport {

// How many times `part` is in `text`, overlapping ones too.
inline std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The environment entries that preload a test-only module into a program run by a test, with
// AddressSanitizer told that its runtime need not come first (the module comes before it).
inline std::vector<std::string> preloading(const std::string& module) {
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {"LD_PRELOAD=" + module,
          "ASAN_OPTIONS=" + (asan && *asan ? std::string(asan) + ":" : std::string()) + "verify_asan_link_order=0"};
}

// `env` for a program whose peak memory a test measures: under AddressSanitizer its freed memory is not
// held back, so that the peak is the memory the program holds.
inline std::vector<std::string> measuringPeak(std::vector<std::string> env) {
#if defined(__SANITIZE_ADDRESS__)
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back("ASAN_OPTIONS=" + (asan && *asan ? std::string(asan) + ":" : std::string()) + "quarantine_size_mb=0");
#endif
  return env;
}

// Whether this build runs under ThreadSanitizer, whose runtime starts threads of its own in a program.
constexpr bool kUnderThreadSanitizer =
#if defined(__SANITIZE_THREAD__) || ORV_CLANG_THREAD_SANITIZER
    true;
#else
    false;
#endif

// A ProgramRun's `inChild` (or a spawn's process group) for a program the test stops (SIGSTOP, or one
// that stops itself): a process group of its own. Its parent, the test, is in another group of the same
// session, so that group is never orphaned. The system sends SIGHUP and SIGCONT to every process of a group
// that becomes orphaned while one of them is stopped, and the tests' own group becomes orphaned when the
// shell that started the run ends before it (a run left in the background): a stopped server or handheld
// in that group would be reset or ended by that SIGHUP.
inline void InOwnProcessGroup() { setpgid(0, 0); }

// Whether a sanitizer's runtime runs in a program of this build: its own threads (ThreadSanitizer's) and
// the task that stops the program for the leak check (AddressSanitizer's) count against a limit on threads.
constexpr bool kUnderSanitizer =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || ORV_CLANG_THREAD_SANITIZER
    true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    true;
#else
    false;
#endif
#else
    false;
#endif

// A limit on the threads a program may start binds only a user other than root, and counts every process
// and thread of that user: a program run by a test under such a limit runs as a user id that no account
// has and that no other caller holds, in this test process or in any other running at the same time (each
// of which would count the threads of the other's program). A caller holds its user while this process
// lives: a socket of the process holds a name of the user's own in the abstract namespace, which one
// socket at a time may hold and which is given back when the process ends.
inline uid_t FreeUid() {
  constexpr uid_t kFirst = 61000, kUsers = 4000;
  const uid_t first = static_cast<uid_t>(getpid()) % kUsers;
  for (uid_t i = 0; i < kUsers; ++i) {
    const uid_t uid = kFirst + (first + i) % kUsers;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = "orv-test-user-" + std::to_string(uid);
    std::memcpy(address.sun_path + 1, name.data(), name.size());  // a first byte 0: the abstract namespace
    const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) return uid;  // held: the socket stays
    ::close(fd);
  }
  return kFirst + first;  // no socket to hold one with: the process's own
}
// The threads a sanitizer's runtime starts in a program of this build besides the program's own, which a
// limit on threads counts with them: ThreadSanitizer's background thread, started as the program starts its
// first (AddressSanitizer starts none while the program runs; see withoutLeakCheck for its end).
constexpr rlim_t kRuntimeThreads = kUnderThreadSanitizer ? 1 : 0;
// For a ProgramRun's `inChild`: becomes `uid` (when the test is root) and allows it `threads` processes
// and threads of its own in all, the program's first thread among them (and the runtime's, kRuntimeThreads,
// besides). Only calls that are safe after a fork.
inline void BecomeUserWithThreads(uid_t uid, rlim_t threads) {
  if (geteuid() == 0) {
    setgroups(0, nullptr);
    if (setgid(uid) != 0 || setuid(uid) != 0) _exit(126);
  }
  const rlimit limit{threads + kRuntimeThreads, threads + kRuntimeThreads};
  if (setrlimit(RLIMIT_NPROC, &limit) != 0) _exit(126);
}
// For a ProgramRun's `inChild`: becomes `uid` with the primary group `gid` and the supplementary `groups`
// (when the test is root), as a user of a site's groups runs. Only calls that are safe after a fork.
inline void BecomeUserInGroups(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  if (geteuid() != 0) return;
  if (setgroups(groups.size(), groups.data()) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(126);
}
// `env` for a program run under a limit on threads, or in a pid namespace whose /proc is the system's: under
// AddressSanitizer without the leak check at its end, whose task would count against the limit, and which
// finds a process's threads through /proc by its own number (the program's other runs check its leaks).
inline std::vector<std::string> withoutLeakCheck(std::vector<std::string> env) {
#if defined(__SANITIZE_ADDRESS__)
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back("ASAN_OPTIONS=" + (asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0");
#endif
  return env;
}
// Whether a cell of a table of thread limits that allows a program `threads` of its own runs in this build.
// A cell of one checks what the program does when its very first start is refused, the start inside which
// ThreadSanitizer starts its own thread: it runs in the plain build only, where nothing but the program
// starts one.
constexpr bool ThreadLimitRuns(rlim_t threads) { return !kUnderSanitizer || threads > 1; }
// A ProgramRun's `inChild` that runs the program as a user of its own (FreeUid, taken here, before the
// fork) allowed `threads` processes and threads of its own in all (the folder the program writes in must be
// open to that user).
inline std::function<void()> AsUserWithThreads(rlim_t threads) {
  const uid_t uid = FreeUid();
  return [uid, threads] { BecomeUserWithThreads(uid, threads); };
}

// For a ProgramRun's `inChild`: runs the program with the umask `mask` and, when the test is root, as
// `uid` with `group` as its one supplementary group (its own group, `uid`, its primary one), as each
// member of a family sharing a device root of that group runs it. Only calls that are safe after a fork.
inline std::function<void()> AsGroupMember(uid_t uid, gid_t group, mode_t mask) {
  return [uid, group, mask] {
    ::umask(mask);
    if (geteuid() == 0 && (setgroups(1, &group) != 0 || setgid(uid) != 0 || setuid(uid) != 0)) _exit(126);
  };
}

class ProgramRun {
 public:
  // Starts argv[0] with the arguments, in this process's environment plus `env` ("NAME=value"; an
  // entry "NAME=" removes NAME). `inChild` runs in the new process just before the program starts, its
  // standard output and error already the pipe the test reads (it may close them, set limits, drop
  // privileges): only calls that are safe after a fork of a threaded process.
  explicit ProgramRun(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                      const std::function<void()>& inChild = {}) {
    auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      bool replaced = false;
      for (const std::string& add : env) replaced = replaced || nameOf(add) == nameOf(*e);
      if (!replaced) environment.push_back(*e);
    }
    for (const std::string& add : env)
      if (add.back() != '=') environment.push_back(add);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only calls that are safe after a fork of a threaded process, up to the new program.
      dup2(out[1], 1);
      dup2(out[1], 2);
      close(out[0]);
      close(out[1]);
      if (inChild) inChild();
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
    fcntl(out_, F_SETFL, O_NONBLOCK);
  }
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  ~ProgramRun() {
    if (running()) {
      kill(pid_, SIGKILL);
      Wait(0);
    }
    if (out_ >= 0) close(out_);
  }

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The most memory the running program has held at once since its exec (its resident high-water mark), in
  // kilobytes; 0 once it ended. The exit's own figure would not do: it counts the test's process, whose
  // memory the child shares until the exec.
  long PeakKilobytes() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; running() && std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
  }
  // What a program of this build holds at most, in its peak, for each byte of its own memory it touches:
  // a sanitizer keeps shadow memory beside it that the peak counts (ThreadSanitizer four bytes for each;
  // AddressSanitizer one for eight, which a bound's margin takes).
  static constexpr long kPeakPerByte = kUnderThreadSanitizer ? 5 : 1;
  bool running() const { return pid_ > 0 && !ended_; }
  const std::string& output() const { return output_; }

  // Reads what the program wrote until `ready` holds, the program ends, or `seconds` pass (a safety
  // net for a program that hangs, not a measure of speed). Returns whether `ready` held.
  bool WaitFor(const std::function<bool()>& ready, int seconds = 60) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!ready()) {
      if (!running() || std::chrono::steady_clock::now() > limit) return false;
      Read(50);
      Reap(false);
    }
    return true;
  }
  bool WaitForOutput(const std::string& text, int seconds = 60) {
    return WaitFor([&] { return output_.find(text) != std::string::npos; }, seconds);
  }

  // The reader of the program's standard output and error goes away: what the program writes there from
  // now on meets a pipe that nobody reads.
  void CloseOutput() {
    Read(0);
    if (out_ >= 0) close(out_);
    out_ = -1;
  }

  void Signal(int number) {
    if (running()) kill(pid_, number);
  }
  // Signals that arrive together, as one request delivered twice does (timeout(1) signals a program and
  // then its process group), however long a busy machine keeps the caller between two kill calls: the
  // program is stopped while they are sent.
  void SignalTogether(const std::vector<int>& numbers) {
    if (!running()) return;
    kill(pid_, SIGSTOP);
    for (int number : numbers) kill(pid_, number);
    kill(pid_, SIGCONT);
  }

  // Waits for the program's end and returns its wait status. A program that hangs is killed, which the
  // status then shows: one that has spent `seconds` of processor time, or has spent none for `seconds`
  // (blocked). A safety net for a hang, not a measure of speed: a busy machine that gives the program
  // little of a processor slows it down without ending it.
  int Wait(int seconds = 120) {
    double spent = ProcessorSeconds();
    auto stillSince = std::chrono::steady_clock::now();
    while (running()) {
      const double now = ProcessorSeconds();
      if (now > spent) {
        spent = now;
        stillSince = std::chrono::steady_clock::now();
      }
      if (spent >= seconds || std::chrono::steady_clock::now() - stillSince > std::chrono::seconds(seconds))
        kill(pid_, SIGKILL);
      Read(50);
      Reap(false);
    }
    Read(0);
    return status_;
  }

 private:
  void Read(int milliseconds) {
    if (out_ < 0) return;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, milliseconds) <= 0) return;
    char buffer[4096];
    ssize_t n;
    while ((n = read(out_, buffer, sizeof buffer)) > 0) output_.append(buffer, static_cast<std::size_t>(n));
  }
  // The processor time the program (and the children it has waited for) has used so far; 0 when it
  // cannot be read.
  double ProcessorSeconds() const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/stat");
    std::string stat;
    std::getline(in, stat);
    const std::size_t name = stat.rfind(')');
    if (name == std::string::npos) return 0;
    std::istringstream fields(stat.substr(name + 2));
    std::string field;
    unsigned long long ticks = 0;
    for (int i = 3; i <= 17 && fields >> field; ++i)  // fields 14 to 17: utime, stime, cutime, cstime
      if (i >= 14) ticks += std::strtoull(field.c_str(), nullptr, 10);
    return static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  void Reap(bool block) {
    if (ended_ || pid_ <= 0) return;
    if (waitpid(pid_, &status_, block ? 0 : WNOHANG) == pid_) ended_ = true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  bool ended_ = false;
  int status_ = 0;
  std::string output_;
};

// A run measured for its memory: the program's peak (kilobytes, see PeakKilobytes) by the time its script
// has written `done` (a screenshot, its last step before a long wait), then the program ended by SIGTERM.
// `reached` is false when `done` never came within 240 s (a safety net for a hang, not a measure of speed).
struct PeakRun {
  long kilobytes = 0;
  bool reached = false;
  std::string output;
};
inline PeakRun PeakUntil(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& done) {
  ::unlink(done.c_str());
  ProgramRun run(argv, measuringPeak(env));
  PeakRun peak;
  peak.reached = run.WaitFor([&] { return ::access(done.c_str(), F_OK) == 0; }, 240);
  peak.kilobytes = run.PeakKilobytes();
  run.Signal(SIGTERM);
  run.Wait();
  peak.output = run.output();
  return peak;
}

// The ways a program's surroundings end it or take from it, as cases of a table: a terminal that closes
// (SIGHUP), a reader of its output that goes away before a SIGTERM, and standard streams it was started
// without (no signal: its script runs to its end).
struct Surroundings {
  const char* name;
  void (*inChild)();  // only calls that are safe after a fork
  int signal;         // sent once the program is up; 0: its script runs to its end
  bool readerGoes;    // the reader of the program's output goes away before the signal
  // For a ProgramRun's `inChild`.
  std::function<void()> child() const { return inChild ? std::function<void()>(inChild) : nullptr; }
};
inline const std::vector<Surroundings>& SurroundingsThatGo() {
  static const std::vector<Surroundings> cases = {
      {"SIGHUP", nullptr, SIGHUP, false},
      {"a reader of the output that goes away", nullptr, SIGTERM, true},
      {"standard output and error closed",
       [] {
         close(1);
         close(2);
       },
       0, false},
      {"standard input and error closed",
       [] {
         close(0);
         close(2);
       },
       0, false},
  };
  return cases;
}
// For a case with a signal: once `up` holds, the reader goes away if it does and the signal is sent.
// Returns whether the program came up (true for a case without a signal).
inline bool TakeAwaySurroundings(ProgramRun& run, const Surroundings& c, const std::function<bool()>& up) {
  if (!c.signal) return true;
  if (!run.WaitFor(up)) return false;
  if (c.readerGoes) run.CloseOutput();
  run.Signal(c.signal);
  return true;
}

}  // namespace orv::testsupport
