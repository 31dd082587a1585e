// Locks, events and the thread base of the speech output, over the OS layer. Failures of the OS
// layer are traced (speech output component, level 4) and reported as a result of 0; nothing throws.
#pragma once

#include <atomic>
#include <cstdint>

#include "miravel/platform/ral.h"

namespace miravel::tts {

// Time-outs in milliseconds; -1 waits without limit.
constexpr std::int32_t kTarnWaitForever = -1;

// A recursive lock: the thread that holds it may take it again and releases it as often.
class Mutex {
 public:
  explicit Mutex(int initiallyOwned = 0);
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // 1 when taken, 0 on time-out or failure.
  int lock(std::int32_t timeoutMs = kTarnWaitForever);
  // 1 on success, 0 on failure (traced).
  int release();

 private:
  std::uintptr_t id_ = 0;
};

// Holds a Mutex for a scope.
class MutexHold {
 public:
  explicit MutexHold(Mutex& m) : m_(m) { m_.lock(); }
  ~MutexHold() { m_.release(); }
  MutexHold(const MutexHold&) = delete;
  MutexHold& operator=(const MutexHold&) = delete;

 private:
  Mutex& m_;
};

// A manual-reset event: once signalled it releases every waiter until it is unsignalled.
class TarnEvent {
 public:
  explicit TarnEvent(int initiallySignalled = 0);
  ~TarnEvent();
  TarnEvent(const TarnEvent&) = delete;
  TarnEvent& operator=(const TarnEvent&) = delete;

  int signal();
  int unsignal();
  // 1 when the event is signalled, 0 on time-out or failure.
  int wait(std::int32_t timeoutMs = kTarnWaitForever);

 private:
  RalEvent record_{};
};

// Base of every thread of the speech output: a task with a start handshake (one task per object at a
// time) and an exit handshake (the task leaves only after waitForExit has seen it finish its body).
class TarnThread {
 public:
  enum State : std::int32_t { kNotStarted = 0, kRunning = 1, kFinished = 2, kStartFailed = 3 };
  static constexpr std::uintptr_t kStackSize = 20000;

  TarnThread();
  // Destroy only after waitForExit (or after a failed start).
  virtual ~TarnThread();
  TarnThread(const TarnThread&) = delete;
  TarnThread& operator=(const TarnThread&) = delete;

  virtual void requestStop();
  // 1 once the task has left run (or at once when it is not running); 0 on failure.
  virtual int waitForExit();
  // The thread's body; reads stopRequested to end its loop.
  virtual int run() { return 0; }

  // Starts a task with the OS layer's priority (1 to 5). Waits while an earlier task of this object
  // has not finished. 1 when the task was created; does not wait for it to begin.
  int start(int priority);
  // requestStop then waitForExit.
  int shutdown();
  int stopRequested() const { return stop_.load(std::memory_order_acquire) ? 1 : 0; }
  int status() const { return state_.load(std::memory_order_acquire); }
  // The calling task sleeps; 1 when the delay failed, else 0.
  static int sleepMilliseconds(std::uint32_t ms);

 protected:
  void setStopFlag() { stop_.store(true, std::memory_order_release); }

 private:
  static void execute(void* self);

  std::uintptr_t exitSem_ = 0;
  std::uintptr_t releaseSem_ = 0;
  std::uintptr_t startSem_ = 0;
  std::uintptr_t endSem_ = 0;
  std::uintptr_t taskId_ = 0;
  std::atomic<std::int32_t> state_{kNotStarted};
  std::atomic<bool> stop_{false};
};

// A counting semaphore built from two Mutexes and a TarnEvent; any number of signallers, waiters one
// at a time.
class CountingGate {
 public:
  explicit CountingGate(std::int32_t initialCount);
  int signal(std::int32_t n);
  int wait();

 private:
  Mutex countLock_;
  TarnEvent event_;
  Mutex waiterLock_;
  std::int32_t count_;
};

}  // namespace miravel::tts
