// Device paths: backslash paths from the device root with no drive letter ("\My Documents\Rock.asx").
// Everything the programs keep between runs lives under the device root, a host folder chosen by
// setDeviceRoot (a program's command-line option), else the environment variable DEVICE_ROOT, else
// $XDG_DATA_HOME/<program> (or ~/.local/share/<program>).
#pragma once

#include <string>
#include <vector>

#include "compat/base/types.h"

namespace orv::base {

// The device root as an absolute host path without a trailing slash; created when missing.
std::string deviceRoot();
// Chooses the device root for the rest of the process (tests use a fresh temporary folder).
void setDeviceRoot(const std::string& hostPath);

enum class DevicePathStatus {
  Ok,
  Invalid,       // empty path or a component that is not allowed
  LeavesRoot,    // ".." would go above the device root
  SymbolicLink,  // a component is a symbolic link, which is never followed
};

struct HostPath {
  DevicePathStatus status = DevicePathStatus::Invalid;
  std::string path;   // host path (UTF-8) when status is Ok
  std::string error;  // a clear message otherwise
  explicit operator bool() const { return status == DevicePathStatus::Ok; }
};

// Maps a device path to a host path under the device root. Separators are '\' (or '/'); '.' and
// '..' are resolved and never above the root; each existing component is found ignoring case (an
// exact match wins); components that do not exist yet keep the case given, so the result also
// names files about to be created. "\" is the root itself.
HostPath mapDevicePath(LPCWSTR devicePath);
HostPath mapDevicePath(const std::u16string& devicePath);

// Names in a host folder (UTF-8), sorted ignoring case (ties by byte order), never "." or "..".
// Returns an empty list when the folder cannot be read.
std::vector<std::string> listHostDirectory(const std::string& hostDir);

// Case-insensitive wildcard match: '*' any run, '?' one character; "*.*" matches every name.
bool wildcardMatch(LPCWSTR pattern, LPCWSTR name);

}  // namespace orv::base
