// Device control: drivers registered in-process under a device name ("WAV1:") are opened with
// CreateFile and driven with DeviceIoControl.
#pragma once

#include <memory>

#include "compat/base/types.h"
#include "compat/kernel/file.h"

// Passes a control request to the driver behind the handle. Fails with ERROR_INVALID_HANDLE for a
// handle that is not a device, or with the driver's error.
BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out, DWORD outSize, LPDWORD returned,
                     LPOVERLAPPED overlapped);

namespace orv::kernel {

class DeviceDriver {
 public:
  virtual ~DeviceDriver() = default;
  // Each CreateFile of the name calls Open; an error code other than ERROR_SUCCESS refuses it.
  virtual DWORD open(DWORD /*access*/, DWORD /*share*/) { return ERROR_SUCCESS; }
  // Called when a handle from a successful Open is closed.
  virtual void close() {}
  // Handles one request: ERROR_SUCCESS with *returned set to the bytes put into out, or an error.
  virtual DWORD ioControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) = 0;
};

// Registers a driver under a device name such as u"WAV1:" (compared ignoring case), replacing an
// earlier one. Handles already open keep the driver they were opened with.
void registerDeviceDriver(LPCWSTR name, std::shared_ptr<DeviceDriver> driver);
void unregisterDeviceDriver(LPCWSTR name);

}  // namespace orv::kernel
