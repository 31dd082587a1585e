// Start and end of a command-line tool.
#include "compat/base/tool.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/uio.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <system_error>
#include <utility>

namespace orv::base {

void keepStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one: the null device takes its place.
    const int null = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) close(null);  // cannot be: every lower one is open
  }
}

namespace {

std::terminate_handler g_otherEnd = nullptr;

// A std::bad_alloc nothing took ends the process as memory refused; anything else as it did before.
// The runtime also ends the process with no exception at all when it cannot find the memory to throw one
// (its own reserve for that is made as it loads, and under a tight limit it gets none): then a small block
// the system refuses now says that memory was the cause.
void onTerminate() {
  if (const std::exception_ptr left = std::current_exception()) {
    try {
      std::rethrow_exception(left);
    } catch (const std::bad_alloc&) {
      endForMemory();
    } catch (...) {
    }
  } else if (void* probe = std::malloc(std::size_t{64} << 10)) {
    std::free(probe);
  } else {
    endForMemory();
  }
  if (g_otherEnd) g_otherEnd();
  std::abort();
}

// Taken as this library loads, before the other libraries' own start-up, which may be refused memory too.
const bool g_terminateHandled = [] {
  g_otherEnd = std::set_terminate(onTerminate);
  return true;
}();

}  // namespace

void startTool() {
  keepStandardStreams();
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

int threadRefusalCause(int error, std::size_t stack) {
  if (error == EAGAIN) {
    pthread_attr_t defaults;
    if (stack == 0 && pthread_getattr_default_np(&defaults) == 0) {
      pthread_attr_getstacksize(&defaults, &stack);
      pthread_attr_destroy(&defaults);
    }
    // With room to spare past the stack (its guard, the thread's own storage): memory another thread let go
    // of since the refusal must not make a refused address space look like a refused thread count.
    const std::size_t asked = (stack ? stack : 1) + (std::size_t{1} << 20);
    void* room = mmap(nullptr, asked, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED) error = ENOMEM;
    else munmap(room, asked);
  }
  return error;
}

std::thread startThread(std::function<void()> routine, std::string* why) {
  try {
    return std::thread(std::move(routine));
  } catch (const std::system_error& e) {
    *why = std::strerror(threadRefusalCause(e.code().value()));
    return std::thread();
  }
}

sigset_t endingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, number);
  return set;
}

bool takeSignals(const sigset_t& signals, std::function<void(int)> taken, std::string* why) {
  const sigset_t set = signals;
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  std::thread taker = startThread(
      [set, taken = std::move(taken)] {
        for (;;) {
          int number = 0;
          if (sigwait(&set, &number) == 0) taken(number);
        }
      },
      why);
  if (!taker.joinable()) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return false;
  }
  taker.detach();
  return true;
}

pid_t startProgram(const std::vector<std::string>& args, const sigset_t& ending, bool ownGroup, int output,
                   int* error) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output >= 0) posix_spawn_file_actions_adddup2(&actions, output, 1);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &ending);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (ownGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);
  pid_t pid = -1;
  *error = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return *error == 0 ? pid : -1;
}

void waitUnreaped(pid_t pid) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

void endBySignal(int number) {
  ::signal(number, SIG_DFL);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, number);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(number);
  std::_Exit(128 + number);  // a signal whose default action would not end the process
}

const char* memoryRefusal() {
  return "out of memory: the system refused the memory asked for (a limit on the address space, ulimit -v, or "
         "the machine's memory all in use); it ends here, and what it saved before is kept";
}

void endForMemory() {
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) {
    const char* name = program_invocation_short_name;
    const char* text = memoryRefusal();
    iovec parts[] = {{const_cast<char*>(name), std::strlen(name)},
                     {const_cast<char*>(": "), 2},
                     {const_cast<char*>(text), std::strlen(text)},
                     {const_cast<char*>("\n"), 1}};
    ssize_t written = writev(2, parts, 4);
    (void)written;
  }
  _exit(1);
}

namespace {

// Why the standard output lost what was written to it: the latest flush's own cause, or a pipe whose
// reader has gone.
int lostCause(int flushError) {
  if (flushError != 0) return flushError;
  struct stat st {};
  pollfd p{1, POLLOUT, 0};
  if (fstat(1, &st) == 0 && S_ISFIFO(st.st_mode) && poll(&p, 1, 0) == 1 && (p.revents & POLLERR)) return EPIPE;
  return 0;
}

}  // namespace

int endTool(int status) {
  std::cout.flush();
  errno = 0;
  const int flushError = std::fflush(stdout) == 0 ? 0 : errno;
  if (!std::ferror(stdout) && std::cout.good() && flushError == 0) return status;
  const int cause = lostCause(flushError);
  std::fprintf(stderr, "%s: the standard output lost a part of what was written to it%s%s\n",
               program_invocation_short_name, cause ? ": " : "", cause ? std::strerror(cause) : "");
  return status == 0 ? 1 : status;
}

}  // namespace orv::base
