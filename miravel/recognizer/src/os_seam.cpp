// Seam to the OS layer, over the C++ standard library until the recognizer is pointed at the
// shared OS layer.
#include "os_seam.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

namespace recog_os {

namespace {
std::mutex gTraceLock;
TraceSink gSink = nullptr;
void* gSinkUser = nullptr;
std::atomic<int> gLevel{0};
const auto gStart = std::chrono::steady_clock::now();
std::atomic<std::uint32_t> gNextTaskId{1};
}  // namespace

int traceLevel(int) { return gLevel.load(std::memory_order_relaxed); }

void setTraceSink(TraceSink sink, void* user, int level) {
  std::lock_guard<std::mutex> g(gTraceLock);
  gSink = sink;
  gSinkUser = user;
  gLevel = sink ? level : 0;
}

void trace(int, const char* fmt, ...) {
  std::lock_guard<std::mutex> g(gTraceLock);
  if (!gSink) return;
  char line[512];
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - gStart).count();
  int n = std::snprintf(line, sizeof line, "%x ", static_cast<unsigned>(ms));
  va_list ap;
  va_start(ap, fmt);
  int m = std::vsnprintf(line + n, sizeof line - n, fmt, ap);
  va_end(ap);
  if (m < 0) return;
  if (char* nl = std::strrchr(line + n, '\n')) *nl = ' ';
  gSink(line, gSinkUser);
}

struct Semaphore {
  std::mutex m;
  std::condition_variable cv;
  bool set = false;
};

int semCreate(Semaphore** out, int initial) {
  if (!out || (initial != 0 && initial != 1)) return 10021;
  auto* s = new (std::nothrow) Semaphore;
  if (!s) return 10017;
  s->set = initial == 1;
  *out = s;
  return 0;
}

int semDelete(Semaphore* s) {
  if (!s) return 10003;
  delete s;
  return 0;
}

int semSignal(Semaphore* s) {
  if (!s) return 10004;
  // Notified under the mutex: a waiter that then deletes the semaphore cannot run before the
  // notification has finished.
  std::lock_guard<std::mutex> g(s->m);
  s->set = true;
  s->cv.notify_one();
  return 0;
}

int semTest(Semaphore* s, std::uint32_t ms) {
  if (!s) return 10050;
  std::unique_lock<std::mutex> g(s->m);
  if (ms == kForever) {
    s->cv.wait(g, [s] { return s->set; });
  } else if (!s->cv.wait_for(g, std::chrono::milliseconds(ms), [s] { return s->set; })) {
    return kTimedOut;
  }
  s->set = false;
  return kTaken;
}

int taskCreate(std::uint32_t* id, TaskEntry entry, void* arg, int priority, std::uint32_t, const char*) {
  if (!entry) return 10023;
  if (priority < 1 || priority > 5) return 10026;
  try {
    std::thread t(entry, arg);
    t.detach();
  } catch (...) {
    return 10044;
  }
  if (id) *id = gNextTaskId++;
  return 0;
}

void taskDelay(std::uint32_t ms) {
  if (ms == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace recog_os
