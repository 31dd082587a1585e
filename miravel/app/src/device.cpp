#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/wtext.h"
#include "miravel/app/device.h"

namespace fs = std::filesystem;

namespace miravel::device {
void SetRoot(const std::string& hostRoot) { SetDeviceRoot(hostRoot); }

std::string Root() { return DeviceRoot(); }

bool ToHostPath(const std::u16string& devicePath, std::string& hostPath) {
  HostPath mapped = MapDevicePath(devicePath);
  if (!mapped) return false;
  hostPath = mapped.path;
  return true;
}

bool ReadFile(const std::u16string& devicePath, std::string& bytes) {
  std::string host;
  if (!ToHostPath(devicePath, host) || fs::is_directory(host)) return false;
  std::ifstream in(host, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool WriteFile(const std::u16string& devicePath, const std::string& bytes) {
  std::string host;
  if (!ToHostPath(devicePath, host) || fs::is_directory(host)) return false;
  std::ofstream out(host, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool DeleteFile(const std::u16string& devicePath) {
  std::string host;
  if (!ToHostPath(devicePath, host) || fs::is_directory(host)) return false;
  return ::unlink(host.c_str()) == 0;
}

bool MakeDirectory(const std::u16string& devicePath) {
  std::string host;
  if (!ToHostPath(devicePath, host)) return false;
  std::error_code ec;
  fs::create_directories(host, ec);
  return fs::is_directory(host);
}

std::string ToCodePage(const std::u16string& text) { return WideToCodePage(std::u16string_view(text)); }
std::u16string FromCodePage(const std::string& bytes) { return CodePageToWide(bytes); }
std::string ToUtf8(const std::u16string& text) { return WideToUtf8(std::u16string_view(text)); }
std::u16string FromUtf8(const std::string& text) { return Utf8ToWide(text); }

}  // namespace miravel::device
