#include "miravel/app/device.h"
#include "compat/base/codepage.h"
#include "compat/base/devpath.h"

namespace miravel::app::device {

void setRoot(const std::string& hostRoot) { orv::base::setDeviceRoot(hostRoot); }

std::string root() { return orv::base::deviceRoot(); }

bool toHostPath(const std::u16string& devicePath, std::string& hostPath) {
  orv::base::HostPath mapped = orv::base::mapDevicePath(devicePath);
  if (!mapped) return false;
  hostPath = mapped.path;
  return true;
}

bool makeDirectory(const std::u16string& devicePath, std::string* error) {
  const orv::base::DeviceFile folder = orv::base::makeDeviceFolder(devicePath);
  if (folder) return true;
  if (error) {
    if (folder.status == orv::base::DevicePathStatus::Invalid ||
        folder.status == orv::base::DevicePathStatus::LeavesRoot)
      *error = toUtf8(devicePath) + ": not a path of the device";
    else if (folder.status == orv::base::DevicePathStatus::NoFolder ||
             folder.status == orv::base::DevicePathStatus::NotAFile)
      *error = toUtf8(devicePath) + ": cannot make the folder: a file has its name";
    else *error = toUtf8(devicePath) + ": cannot make the folder: " + folder.error;
  }
  return false;
}

std::string toCodePage(const std::u16string& text) { return orv::base::wideToCodePage(std::u16string_view(text)); }
std::u16string fromCodePage(const std::string& bytes) { return orv::base::codePageToWide(bytes); }
std::string toUtf8(const std::u16string& text) { return orv::base::wideToUtf8(std::u16string_view(text)); }
std::u16string fromUtf8(const std::string& text) { return orv::base::utf8ToWide(text); }

}  // namespace miravel::app::device
