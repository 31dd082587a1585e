// Preloaded into a program by a test (never linked into one): the handler the program installs for one
// signal takes its place a while after the call that asks for it, and the thread that waits for it takes it
// late, as on a loaded machine or with a binary not yet read from its disk, so that a test can land that
// signal in the moments a start leaves before anything takes it. With ORV_TEST_LATE_HANDLER="SIGNAL MS"
// (numbers), each sigaction that installs a handler for SIGNAL waits MS milliseconds first, and so does the
// first wait for a set of signals that holds it (sigwait, sigwaitinfo, sigtimedwait); a wrong value arms
// nothing.
#include <dlfcn.h>
#include <signal.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

struct Armed {
  int signal = 0;
  long ms = 0;
};

const Armed& armed() {
  static const Armed a = [] {
    Armed read;
    const char* text = std::getenv("ORV_TEST_LATE_HANDLER");
    int signal = 0;
    long ms = 0;
    if (text && std::sscanf(text, "%d %ld", &signal, &ms) == 2 && signal > 0 && signal < NSIG && ms > 0 &&
        ms < 600000) {
      read.signal = signal;
      read.ms = ms;
    }
    return read;
  }();
  return a;
}

void holdBack() {
  const Armed& a = armed();
  timespec left{a.ms / 1000, (a.ms % 1000) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

// Holds back the first wait for a set that holds the armed signal.
void holdBackFirstWait(const sigset_t* set) {
  static std::atomic<bool> held{false};
  const Armed& a = armed();
  if (a.signal && set && sigismember(set, a.signal) == 1 && !held.exchange(true)) holdBack();
}

}  // namespace

extern "C" int sigwait(const sigset_t* set, int* number) {
  static const auto real = reinterpret_cast<int (*)(const sigset_t*, int*)>(dlsym(RTLD_NEXT, "sigwait"));
  holdBackFirstWait(set);
  return real(set, number);
}

extern "C" int sigwaitinfo(const sigset_t* set, siginfo_t* info) {
  static const auto real = reinterpret_cast<int (*)(const sigset_t*, siginfo_t*)>(dlsym(RTLD_NEXT, "sigwaitinfo"));
  holdBackFirstWait(set);
  return real(set, info);
}

extern "C" int sigtimedwait(const sigset_t* set, siginfo_t* info, const timespec* timeout) {
  static const auto real =
      reinterpret_cast<int (*)(const sigset_t*, siginfo_t*, const timespec*)>(dlsym(RTLD_NEXT, "sigtimedwait"));
  holdBackFirstWait(set);
  return real(set, info, timeout);
}

extern "C" int sigaction(int number, const struct sigaction* action, struct sigaction* old) {
  static const auto real =
      reinterpret_cast<int (*)(int, const struct sigaction*, struct sigaction*)>(dlsym(RTLD_NEXT, "sigaction"));
  const Armed& a = armed();
  if (action && number == a.signal && action->sa_handler != SIG_DFL && action->sa_handler != SIG_IGN) holdBack();
  return real(number, action, old);
}
