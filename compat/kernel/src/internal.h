// Shared pieces of the kernel stand-in's sources.
#pragma once

#include <string>

#include "compat/base/types.h"
#include "compat/kernel/object.h"

namespace orv::kernel {

// Enters an object under a name (empty: unnamed). When the name is in use by an object of the same
// kind, that object is returned and *existed is set; of another kind, null is returned.
template <class T>
std::shared_ptr<T> findOrAddNamed(LPCWSTR name, std::shared_ptr<T> fresh, bool* existed);
std::shared_ptr<Object> findOrAddNamedObject(LPCWSTR name, std::shared_ptr<Object> fresh, bool* existed);

template <class T>
std::shared_ptr<T> findOrAddNamed(LPCWSTR name, std::shared_ptr<T> fresh, bool* existed) {
  return std::dynamic_pointer_cast<T>(findOrAddNamedObject(name, fresh, existed));
}

// Removes an entry from the handle table; returns the object (null for an unknown handle).
std::shared_ptr<Object> removeHandle(HANDLE handle);

struct Slot;

// The object a handle names, held by the handle's slot of the table for as long as this lives: the
// handle cannot be closed meanwhile, so the object needs no reference of its own for a short use.
class HandleHold {
 public:
  explicit HandleHold(HANDLE handle);
  ~HandleHold();
  HandleHold(const HandleHold&) = delete;
  HandleHold& operator=(const HandleHold&) = delete;
  // Null for a handle that names nothing.
  Object* get() const { return object_; }
  // A reference of its own, for a use that outlasts the hold.
  std::shared_ptr<Object> share() const;

 private:
  Slot* slot_ = nullptr;
  Object* object_ = nullptr;
};

}  // namespace orv::kernel

#include "compat/base/devpath.h"

namespace orv::kernel {

// The Windows error for an errno value.
DWORD errorFromErrno(int err);
// Finds the place a device path names for a kernel call (see orv::base::findDeviceEntry). On failure
// sets the last error (and reports a path that leaves the device root or goes through a link on
// stderr) and returns false.
bool entryForCall(LPCWSTR devicePath, orv::base::DeviceEntry* entry);
// Opens a registered device by name; returns null (last error set) when the name is not a device or
// the driver refuses. *isDevice tells whether the name had the form of a device name.
HANDLE openDevice(LPCWSTR name, DWORD access, DWORD share, bool* isDevice);

}  // namespace orv::kernel
