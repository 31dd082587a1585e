// What the audio layer's callbacks report, for tests to wait on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "miravel/platform/eal.h"

// Everything the callbacks report, for the test to wait on.
struct Events {
  std::mutex lock;
  std::condition_variable changed;
  struct State {
    std::uint32_t now, old, reason;
    EalDevHandle device;
  };
  std::vector<State> states;
  std::vector<EALBufInfo*> buffers;
  std::vector<std::uint8_t> bytes;  // the bytes done of every buffer, in the order they came back
  std::vector<std::int32_t> errors;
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
};

inline void onBuffer(EalDevHandle d, EALBufInfo* b, std::uintptr_t user) {
  auto* e = reinterpret_cast<Events*>(user);
  bool again;
  {
    std::lock_guard<std::mutex> l(e->lock);
    e->buffers.push_back(b);
    auto* d = reinterpret_cast<const std::uint8_t*>(b->data);
    e->bytes.insert(e->bytes.end(), d, d + b->bytesDone);
    again = e->requeue;
  }
  if (again) {
    b->status = EAL_BUF_IDLE;
    ealDevRegisterBuffer(d, b);
  }
  e->changed.notify_all();
}
inline void onState(EalDevHandle d, std::uint32_t now, std::uint32_t old, std::uint32_t reason, std::uintptr_t user) {
  auto* e = reinterpret_cast<Events*>(user);
  std::lock_guard<std::mutex> l(e->lock);
  e->states.push_back({now, old, reason, d});
  e->changed.notify_all();
}
inline void onError(EalDevHandle, std::int32_t code, std::uintptr_t user) {
  auto* e = reinterpret_cast<Events*>(user);
  std::lock_guard<std::mutex> l(e->lock);
  e->errors.push_back(code);
  e->changed.notify_all();
}
