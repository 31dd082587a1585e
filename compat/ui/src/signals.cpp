// Closing a program on SIGINT, SIGTERM and SIGHUP: the first signal asks the program to close as its close
// command does, on a thread of its own; a later one ends the process at once. The signals, and another
// start's request to come to the front (SIGUSR1), are taken by a thread that waits for them, blocked in
// every thread started after (a handler serves one that lands on a thread started before): a signal handled
// by whichever thread the system picks could wait for that thread (a sanitizer's runtime, for one, holds a
// signal until the thread it interrupted comes back from where it is blocked, which a thread asleep until
// the next request never does).
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "compat/base/tool.h"
#include "compat/kernel/registry.h"
#include "compat/ui/host.h"
#include "internal.h"

namespace orv::ui {

namespace {

// A signal that comes this soon after the first is the same request delivered twice (timeout(1), for
// one, signals the program and then its whole process group).
constexpr long long kSameRequestNs = 250'000'000;

constexpr int kClosingSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> g_first{0};  // the first signal's number, 0 before it
std::atomic<long long> g_firstAt{0};
std::atomic<bool> g_asked{false};  // the close asked, once it has been said
// Posted once the first signal has come: a semaphore, which takes no descriptor (with the descriptors used
// up at the start a pipe could not be had, and the signals would end the program without its close).
sem_t g_firstCame;
bool g_closing = false;

long long nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
}

// Says on standard error that the close has begun, in one write and with nothing that is unsafe in a
// signal's handler (where the signals are served without a thread to take them).
void sayClosing(int number) {
  char line[256];
  std::size_t at = 0;
  auto add = [&](const char* text) {
    for (; *text && at < sizeof line; ++text) line[at++] = *text;
  };
  add(program_invocation_short_name);
  add(": closing on ");
  add(number == SIGINT ? "Interrupt" : number == SIGHUP ? "Hangup" : "Terminated");
  add("; another signal ends it at once\n");
  ssize_t written = write(2, line, at);
  (void)written;
}

void onSignal(int number) {
  if (number == kFrontSignal) {
    frontRequestCame();
    return;
  }
  const long long now = nowNs();
  int none = 0;
  if (g_first.compare_exchange_strong(none, number)) {
    g_firstAt = now;
    // Said before the program may see the request: an end that follows at once still comes after it.
    sayClosing(number);
    g_asked = true;
    sem_post(&g_firstCame);
    return;
  }
  if (now - g_firstAt.load() < kSameRequestNs) return;
  // A second request: the default action, at once (the exit status names the signal).
  orv::base::endBySignal(number);
}

// Starts `routine` on a detached thread; false, with what the system said in *why, when it cannot.
bool startDetached(std::function<void()> routine, std::string* why) {
  std::thread started = orv::base::startThread(std::move(routine), why);
  if (!started.joinable()) return false;
  started.detach();
  return true;
}

}  // namespace

void closeOnSignals(std::function<bool()> close) {
  // Closed standard streams get the null device; a reader of standard output or error that goes away, and
  // a file that reaches the size limit, fail the write that meets them (EPIPE, EFBIG), which the writer
  // tells, instead of ending the program.
  orv::base::startTool();
  keepRoomForMemoryBox();
  if (g_closing) return;
  g_closing = true;
  sem_init(&g_firstCame, 0, 0);
  countFrontRequests();
  // The signals are blocked before any thread starts, so that every thread started from here on (the
  // closer's among them) has them blocked and only the waiting thread takes them. A request to come to the
  // front that comes before the program holds its instance waits, counted, for it to answer.
  sigset_t all, before;
  sigemptyset(&all);
  for (int number : kClosingSignals) sigaddset(&all, number);
  sigaddset(&all, kFrontSignal);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  std::string why;
  const bool closer = startDetached(
      [close = std::move(close)] {
        while (sem_wait(&g_firstCame) != 0 && errno == EINTR) {
        }
        // A wait for the registry's lock under way (a save another program keeps waiting) ends now, and so
        // does a start that waits for its display to answer.
        orv::kernel::endRegistryWaits();
        endFaceWait();
        // Until the program has a window to close, the request waits for it.
        while (!close()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      },
      &why);
  if (!closer) {
    // The signals keep their default action: each ends the program at once.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::fprintf(stderr, "%s: cannot start a thread to close on signals (%s): a signal ends it at once\n",
                 program_invocation_short_name, why.c_str());
    return;
  }
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : kClosingSignals) sigaction(number, &action, nullptr);
  // The handler counts a request to come to the front too, where it lands on a thread that a static object
  // of the program started before main (which has no signal blocked).
  sigaction(kFrontSignal, &action, nullptr);
  frontRequestsHandled();
  const bool waiter = orv::base::takeSignals(all, onSignal, &why);
  // Without a thread to wait for them, the handler serves them on the thread that called (the closer keeps
  // them blocked: a thread blocked in a wait may not serve a signal at once under a sanitizer's runtime).
  if (!waiter) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool closeAsked() { return g_asked.load(); }

void endOnCloseSignal() { orv::base::endBySignal(g_first.load() ? g_first.load() : SIGTERM); }

}  // namespace orv::ui
