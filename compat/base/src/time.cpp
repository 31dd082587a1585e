/*
 * GetTickCount and Sleep for POSIX: ticks come from a replaceable source held under a mutex, or
 * from the monotonic clock while none is set. Sleep waits in real time, whatever that source says.
 */
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <mutex>

#include "compat/base/ticks.h"

namespace orv::base {
namespace {
std::mutex g_sourceLock;
std::function<DWORD()> g_source;
}  // namespace

std::uint64_t monotonicMilliseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void setTickCountSource(std::function<DWORD()> source) {
  std::lock_guard<std::mutex> lock(g_sourceLock);
  g_source = std::move(source);
}

}  // namespace orv::base

DWORD GetTickCount() {
  std::function<DWORD()> source;
  {
    // Copied under the lock but called after it, so a source may itself call setTickCountSource
    // without deadlock.
    std::lock_guard<std::mutex> lock(orv::base::g_sourceLock);
    source = orv::base::g_source;
  }
  if (source) return source();
  return static_cast<DWORD>(orv::base::monotonicMilliseconds());
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    sched_yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) ::sleep(3600);
  }
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep leaves the remaining time in ts.
  while (nanosleep(&ts, &ts) != 0) {
  }
}
