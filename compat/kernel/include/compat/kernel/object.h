// The kernel's handle table and wait machinery, for stand-ins that make objects of their own.
//
// A stand-in derives from orv::kernel::Object (or orv::kernel::Waitable for something a wait can take), hands
// the object out with orv::kernel::newHandle and finds it again with orv::kernel::fromHandle. CloseHandle
// drops the table's reference; the object is destroyed when nothing else holds it.
//
// A Waitable keeps its state under the one process-wide wait lock: read and change that state only
// while holding orv::kernel::waitLock(), and call wakeWaiters() (lock held) whenever it may have become
// signalled. WaitForSingleObject / WaitForMultipleObjects then handle it like any kernel object.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "compat/base/types.h"

namespace orv::kernel {

class Object {
 public:
  virtual ~Object() = default;
};

struct Waiter;

class Waitable : public Object {
 public:
  // Whether a wait by the given thread would be satisfied now. Wait lock held.
  virtual bool isSignaled(DWORD threadId) const = 0;
  // Takes the object for a satisfied wait (an automatic event clears, a semaphore counts down, a
  // mutex gets its owner). Returns true when the object was abandoned. Wait lock held.
  virtual bool acquire(DWORD threadId) = 0;

 protected:
  // Wakes every thread waiting on this object so that it checks again. Wait lock held.
  void wakeWaiters();

 private:
  friend struct WaitAccess;
  std::vector<std::shared_ptr<Waiter>> waiters_;
};

// The process-wide lock that guards the state of every Waitable.
std::mutex& waitLock();

// Enters an object into the handle table. Handles are non-zero, fit in 32 bits and are not reused.
HANDLE newHandle(std::shared_ptr<Object> object);
// The object behind a handle, or null (last error not touched).
std::shared_ptr<Object> fromHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> fromHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(fromHandle(handle));
}

}  // namespace orv::kernel
