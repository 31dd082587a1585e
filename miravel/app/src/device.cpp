#include <filesystem>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "miravel/app/device.h"

namespace fs = std::filesystem;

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
  std::string host;
  if (!toHostPath(devicePath, host)) {
    if (error) *error = toUtf8(devicePath) + ": not a path of the device";
    return false;
  }
  std::error_code ec;
  fs::create_directories(host, ec);
  if (fs::is_directory(host)) return true;
  if (error) *error = toUtf8(devicePath) + ": cannot make the folder: " + (ec ? ec.message() : "a file has its name");
  return false;
}

std::string toCodePage(const std::u16string& text) { return orv::base::wideToCodePage(std::u16string_view(text)); }
std::u16string fromCodePage(const std::string& bytes) { return orv::base::codePageToWide(bytes); }
std::string toUtf8(const std::u16string& text) { return orv::base::wideToUtf8(std::u16string_view(text)); }
std::u16string fromUtf8(const std::string& text) { return orv::base::utf8ToWide(text); }

std::string countText(long long count) {
  std::string digits = std::to_string(count < 0 ? -count : count), out = count < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

}  // namespace miravel::app::device
