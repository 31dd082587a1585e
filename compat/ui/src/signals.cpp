// Closing a program on SIGINT and SIGTERM: the first signal asks the program to close as its close
// command does, on a thread of its own; a second one ends the process at once.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "compat/ui/host.h"

namespace orv::ui {

namespace {

std::atomic<int> g_signals{0};
int g_wake[2] = {-1, -1};

void on_signal(int number) {
  if (g_signals.fetch_add(1) > 0) {
    // The second signal: the default action, at once (the exit status names the signal).
    signal(number, SIG_DFL);
    raise(number);
    return;
  }
  char byte = static_cast<char>(number);
  ssize_t written = write(g_wake[1], &byte, 1);
  (void)written;
}

}  // namespace

void close_on_signals(std::function<bool()> close) {
  if (g_wake[0] >= 0 || pipe(g_wake) != 0) return;
  std::thread([close = std::move(close)] {
    char byte = 0;
    while (read(g_wake[0], &byte, 1) < 0 && errno == EINTR) {
    }
    // Until the program has a window to close, the request waits for it.
    while (!close()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }).detach();
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace orv::ui
