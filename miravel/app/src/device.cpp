/*
 * Connects the player's backslash paths with the host folder that stands for the device's root.
 * The root is held in orv::base and nothing is stored here, so a change of root shows in the next
 * call of root(). Host names are UTF-8 and device names UTF-16, so the path code converts at each
 * crossing. Failures come back as return values or through out parameters, not as exceptions of
 * its own.
 */
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "compat/base/codepage.h"
#include "compat/base/devpath.h"
#include "compat/base/wtext.h"
#include "compat/kernel/errors.h"
#include "miravel/app/device.h"

namespace fs = std::filesystem;

namespace miravel::app::device {

void setRoot(const std::string& hostRoot) { orv::base::setDeviceRoot(hostRoot); }

std::string root() { return orv::base::deviceRoot(); }

// On failure `hostPath` keeps what it held, so the result must be checked before it is used.
bool toHostPath(const std::u16string& devicePath, std::string& hostPath) {
  orv::base::HostPath mapped = orv::base::mapDevicePath(devicePath);
  if (!mapped) return false;
  hostPath = mapped.path;
  return true;
}

// Respells a path as the host's folders spell it, one part at a time. Given "\music//a.mp3" where
// the host holds "Music/A.mp3", it returns "\Music\A.mp3": empty parts drop out and either slash
// separates.
std::u16string namedOnDevice(const std::u16string& devicePath) {
  std::u16string named;
  std::string host = root();
  bool folder = true;  // whether `host` is a folder whose names can be read
  std::size_t start = 0;
  while (start <= devicePath.size()) {
    std::size_t end = devicePath.find_first_of(u"\\/", start);
    if (end == std::u16string::npos) end = devicePath.size();
    std::u16string part = devicePath.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    // Such a part cannot be matched by name, so the whole path goes back as it was given.
    if (part == u"." || part == u"..") return devicePath;
    if (folder) {
      std::string found;
      const std::string exact = toUtf8(part);
      struct stat st {};
      // An exact name wins over one that differs only in case; the listing is read only when there
      // is none.
      if (lstat((host + "/" + exact).c_str(), &st) == 0) {
        found = exact;
      } else {
        for (const std::string& candidate : orv::base::listHostDirectory(host))
          if (orv::base::wstrCmpI(fromUtf8(candidate).c_str(), part.c_str()) == 0) {
            found = candidate;
            break;
          }
      }
      if (!found.empty()) {
        part = fromUtf8(found);
        host += "/" + found;
        // lstat does not follow links, so the parts after a link, a file or a missing name keep
        // the caller's spelling.
        folder = lstat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      } else {
        folder = false;
      }
    }
    named += u"\\" + part;
  }
  return named.empty() ? u"\\" : named;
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

// The sign is kept out of `digits` so that it does not shift the grouping: 1234567 gets commas
// before indexes 1 and 4, giving "1,234,567".
std::string countText(long long count) {
  std::string digits = std::to_string(count < 0 ? -count : count), out = count < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

UINT readFile(CFile& file, void* buffer, UINT size, int& error) {
  // Both codes are cleared first, or an earlier call's error would make a plain end of file look
  // like a failure. `error` is written only on failure, so the caller sets it beforehand.
  SetLastError(ERROR_SUCCESS);
  errno = 0;
  const UINT n = file.Read(buffer, size);
  // A read that failed gives nothing and leaves its cause in errno, as the system's read gave it.
  if (n == 0 && GetLastError() != ERROR_SUCCESS) error = errno ? errno : EIO;
  return n;
}

}  // namespace miravel::app::device
