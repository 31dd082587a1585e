// What the audio layer's callbacks report, for tests to wait on: each report with the thread it came
// on and whether it came from inside a call of the test's that queued a buffer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "compat/kernel/kernel.h"
#include "miravel/platform/eal.h"

// Set while this thread is inside queueBuffer: a callback that finds it set runs inside that call.
inline thread_local bool insideQueueing = false;

// ealDevRegisterBuffer, noting that this thread is inside it.
inline std::int32_t queueBuffer(EalDevHandle d, EALBufInfo* b) {
  const bool outer = insideQueueing;
  insideQueueing = true;
  const std::int32_t rc = ealDevRegisterBuffer(d, b);
  insideQueueing = outer;
  return rc;
}

// Everything the callbacks report, for the test to wait on.
struct Events {
  std::mutex lock;
  std::condition_variable changed;
  struct State {
    std::uint32_t now, old, reason;
    EalDevHandle device;
    DWORD thread;
  };
  std::vector<State> states;
  std::vector<EALBufInfo*> buffers;
  std::vector<DWORD> bufferThreads;  // the thread of each buffer's return, in order
  std::vector<std::uint8_t> bytes;   // the bytes done of every buffer, in the order they came back
  std::vector<std::int32_t> errors;
  std::vector<DWORD> errorThreads;
  int nested = 0;  // callbacks that came inside the test's own queueing of a buffer
  // Set when `backAt` buffers have come back: a kernel object the thread of the manual clock can wait
  // on while the sound plays.
  HANDLE back = nullptr;
  size_t backAt = 0;
  bool requeue = false;  // the buffer-done callback queues each buffer again
  EalDevHandle device = nullptr;

  template <class P>
  bool waitFor(P pred) {
    std::unique_lock<std::mutex> l(lock);
    return changed.wait_for(l, std::chrono::seconds(20), pred);
  }
  std::vector<State> stateList() {
    std::lock_guard<std::mutex> l(lock);
    return states;
  }
  size_t bufferCount() {
    std::lock_guard<std::mutex> l(lock);
    return buffers.size();
  }
  // Forgets everything reported so far.
  void clear() {
    std::lock_guard<std::mutex> l(lock);
    states.clear();
    buffers.clear();
    bufferThreads.clear();
    bytes.clear();
    errors.clear();
    errorThreads.clear();
    nested = 0;
    requeue = false;
  }
};

inline void onBuffer(EalDevHandle d, EALBufInfo* b, std::uintptr_t user) {
  auto* e = reinterpret_cast<Events*>(user);
  bool again;
  {
    std::lock_guard<std::mutex> l(e->lock);
    e->buffers.push_back(b);
    e->bufferThreads.push_back(GetCurrentThreadId());
    auto* d = reinterpret_cast<const std::uint8_t*>(b->data);
    e->bytes.insert(e->bytes.end(), d, d + b->bytesDone);
    e->nested += insideQueueing;
    again = e->requeue;
    if (e->back && e->buffers.size() == e->backAt) SetEvent(e->back);
  }
  if (again) {
    b->status = EAL_BUF_IDLE;
    queueBuffer(d, b);
  }
  e->changed.notify_all();
}
inline void onState(EalDevHandle d, std::uint32_t now, std::uint32_t old, std::uint32_t reason, std::uintptr_t user) {
  auto* e = reinterpret_cast<Events*>(user);
  std::lock_guard<std::mutex> l(e->lock);
  e->states.push_back({now, old, reason, d, GetCurrentThreadId()});
  e->nested += insideQueueing;
  e->changed.notify_all();
}
inline void onError(EalDevHandle, std::int32_t code, std::uintptr_t user) {
  auto* e = reinterpret_cast<Events*>(user);
  std::lock_guard<std::mutex> l(e->lock);
  e->errors.push_back(code);
  e->errorThreads.push_back(GetCurrentThreadId());
  e->nested += insideQueueing;
  e->changed.notify_all();
}
