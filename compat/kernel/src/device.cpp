/*
 * Maps device names to drivers and gives out kernel handles for opened ones. openDevice finds a
 * driver by its upper-cased name, opens it and wraps it in a Device; DeviceIoControl gets from the
 * handle back to that driver. The name table has its own lock, which is not held while a driver
 * opens or handles a control call.
 */
#include <map>
#include <mutex>

#include "compat/base/wtext.h"
#include "compat/kernel/device.h"
#include "internal.h"

namespace orv::kernel {
namespace {

struct Registry {
  std::mutex lock;
  std::map<std::u16string, std::shared_ptr<DeviceDriver>> drivers;  // upper-case names
};
Registry& drivers() {
  // Never deleted, so the table stays usable while static objects are destroyed at exit.
  static Registry* r = new Registry;
  return *r;
}

std::u16string upper(LPCWSTR name) {
  std::u16string s(name ? name : u"");
  orv::base::wstrUpper(s.data());
  return s;
}

// "WAV1:", "COM2:" and the like: no folder separators and a colon at the end.
bool looksLikeDevice(LPCWSTR name) {
  if (!name || !*name) return false;
  size_t n = orv::base::wstrLen(name);
  return name[n - 1] == u':' && !orv::base::wstrChr(name, u'\\') && !orv::base::wstrChr(name, u'/');
}

class Device : public Object {
 public:
  explicit Device(std::shared_ptr<DeviceDriver> d) : driver(std::move(d)) {}
  // Runs when the last reference goes, so a control call under way on another thread delays the
  // close.
  ~Device() override { driver->close(); }
  std::shared_ptr<DeviceDriver> driver;
};

}  // namespace

HANDLE openDevice(LPCWSTR name, DWORD access, DWORD share, bool* isDevice) {
  *isDevice = looksLikeDevice(name);
  if (!*isDevice) return nullptr;
  // Copied out under the lock, so unregistering the name meanwhile cannot destroy the driver being
  // opened.
  std::shared_ptr<DeviceDriver> d;
  {
    Registry& r = drivers();
    std::lock_guard<std::mutex> lock(r.lock);
    auto it = r.drivers.find(upper(name));
    if (it != r.drivers.end()) d = it->second;
  }
  if (!d) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  DWORD err = d->open(access, share);
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return nullptr;
  }
  // When newHandle returns null the Device dies here, which closes the driver again, and
  // newHandle's last error stays.
  HANDLE h = newHandle(std::make_shared<Device>(std::move(d)));
  if (h) SetLastError(ERROR_SUCCESS);
  return h;
}

void registerDeviceDriver(LPCWSTR name, std::shared_ptr<DeviceDriver> driver) {
  Registry& r = drivers();
  std::lock_guard<std::mutex> lock(r.lock);
  r.drivers[upper(name)] = std::move(driver);
}

void unregisterDeviceDriver(LPCWSTR name) {
  Registry& r = drivers();
  std::lock_guard<std::mutex> lock(r.lock);
  r.drivers.erase(upper(name));
}

}  // namespace orv::kernel

BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED overlapped) {
  if (returned) *returned = 0;
  auto d = orv::kernel::fromHandleAs<orv::kernel::Device>(device);
  if (!d) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (overlapped) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD n = 0;
  DWORD err = d->driver->ioControl(code, in, inSize, out, outSize, &n);
  // The count is passed on even when the driver fails.
  if (returned) *returned = n;
  if (err != ERROR_SUCCESS) {
    SetLastError(err);
    return FALSE;
  }
  return TRUE;
}
