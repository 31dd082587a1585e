// The kernel's handle table and wait machinery, for stand-ins that make objects of their own.
//
// A stand-in derives from orv::kernel::Object (or orv::kernel::Waitable for something a wait can take), hands
// the object out with orv::kernel::newHandle and finds it again with orv::kernel::fromHandle. CloseHandle
// drops the table's reference; the object is destroyed when nothing else holds it.
//
// A Waitable keeps its state under its own lock: read and change that state only while holding it (a
// Waitable::Hold), and call wakeWaiters() (lock held) whenever it may have become signalled.
// WaitForSingleObject / WaitForMultipleObjects then handle it like any kernel object.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "compat/base/types.h"

namespace orv::kernel {

// The lock of an object's state: taken with one atomic step while nobody holds it (nearly always: it is
// held only for a look at the state); a thread that finds it held looks at it a little and then sleeps
// on it.
class ObjectLock {
 public:
  void lock() {
    std::uint32_t free = 0;
    if (!word_.compare_exchange_strong(free, 1, std::memory_order_acquire, std::memory_order_relaxed)) lockSlowly();
  }
  void unlock() {
    if (word_.exchange(0, std::memory_order_release) == kHeldWithSleepers) wakeOne();
  }

 private:
  static constexpr std::uint32_t kHeldWithSleepers = 2;
  void lockSlowly();
  void wakeOne();
  std::atomic<std::uint32_t> word_{0};  // 0 free, 1 held, 2 held and a thread may sleep on it
};

class Waitable;

class Object {
 public:
  virtual ~Object() = default;
  // The object as something a wait can take, or null.
  virtual Waitable* waitable() { return nullptr; }
};

struct WaitBlock;

class Waitable : public Object {
 public:
  // Whether a wait by the given thread would be satisfied now. The object's lock held.
  virtual bool isSignaled(DWORD threadId) const = 0;
  // Takes the object for a satisfied wait (an automatic event clears, a semaphore counts down, a
  // mutex gets its owner). Returns true when the object was abandoned. The object's lock held.
  virtual bool acquire(DWORD threadId) = 0;
  // Takes the object where that needs no look under its lock (a manual-reset event that is signalled, a
  // mutex taken again by its owner): true when taken; false sends the wait the ordinary way.
  virtual bool takeQuickly(DWORD) { return false; }
  Waitable* waitable() final { return this; }

  // Holds the object's lock. The waiters that wakeWaiters names meanwhile are woken once the lock is let
  // go (woken under it, they would only wake to wait for it).
  class Hold {
   public:
    explicit Hold(const Waitable& w);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    ObjectLock& lock_;
  };

 protected:
  // Wakes every thread waiting on this object so that it checks again. The object's lock held.
  void wakeWaiters();

 private:
  friend struct WaitAccess;
  mutable ObjectLock lock_;
  WaitBlock* waiters_ = nullptr;       // the waits registered on this object, a list through their blocks
  std::atomic<std::uint8_t> soon_{0};  // how sure it is that a wait for it ends soon (0 to 3)
};

// Enters an object into the handle table. Handles are non-zero, fit in 31 bits and are multiples of 4;
// the value of a closed handle comes back only after some millions of others. Null (last error
// ERROR_NOT_ENOUGH_MEMORY) when a million handles are open.
HANDLE newHandle(std::shared_ptr<Object> object);
// The object behind a handle, or null (last error not touched).
std::shared_ptr<Object> fromHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> fromHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(fromHandle(handle));
}

}  // namespace orv::kernel
