// Preloaded into a program by a test (never linked into one): the system's list of locks (/proc/locks) as
// other file systems and other setups give it. With ORV_TEST_LOCK_LIST=device each lock is listed under a
// device of the file system's own, which stat gives no file, and every mount in the list of mounts
// (/proc/self/mountinfo) under the same one, as btrfs lists its locks and mounts under its own device while
// stat gives each subvolume's (and an overlay its layers'); with ORV_TEST_LOCK_LIST=none no lock is listed,
// as a lock held on another computer that shares the folder is not. Any other value leaves the lists as they
// are.
#undef _FORTIFY_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "call_paths.h"

namespace {

enum class Change { None, Device, Hidden };

Change armed() {
  static const Change change = [] {
    const char* text = std::getenv("ORV_TEST_LOCK_LIST");
    if (!text) return Change::None;
    if (std::strcmp(text, "device") == 0) return Change::Device;
    if (std::strcmp(text, "none") == 0) return Change::Hidden;
    return Change::None;
  }();
  return change;
}

// The device a file system's own lists give for the device (major, minor) stat gives: major 4095, which no
// device has, and a minor of both numbers.
unsigned ownMinor(unsigned major, unsigned minor) { return (major << 8) + minor; }
constexpr unsigned kOwnMajor = 4095;

// The lines of `text`, each changed by `edit`.
template <typename Edit>
std::string eachLine(const std::string& text, Edit edit) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out += edit(text.substr(at, end - at)) + "\n";
    at = end + 1;
  }
  return out;
}

// A line of the list of locks with its device changed: "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF",
// the device in hexadecimal before the inode.
std::string ownLockDevice(std::string line) {
  char kind[16] = {};
  long pid = 0;
  unsigned high = 0, low = 0;
  int from = 0, to = 0;
  if (std::sscanf(line.c_str(), "%*[^:]: %15s %*s %*s %ld %n%x:%x%n", kind, &pid, &from, &high, &low, &to) < 4 ||
      to <= from)
    return line;
  char device[32];
  std::snprintf(device, sizeof device, "%x:%x", kOwnMajor, ownMinor(high, low));
  return line.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), device);
}

// A line of the list of mounts with its device changed: "32 2 254:0 / / rw - ext4 /dev/vda rw", the device
// in decimal after the mount's id and its parent's.
std::string ownMountDevice(std::string line) {
  unsigned long id = 0, parent = 0;
  unsigned high = 0, low = 0;
  int from = 0, to = 0;
  if (std::sscanf(line.c_str(), "%lu %lu %n%u:%u%n", &id, &parent, &from, &high, &low, &to) < 4 || to <= from)
    return line;
  const std::string device = std::to_string(kOwnMajor) + ":" + std::to_string(ownMinor(high, low));
  return line.replace(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from), device);
}

// Which of the lists a path opens, if any.
enum class List { Other, Locks, Mounts };
List listAt(const std::string& path) {
  if (path == "/proc/locks") return List::Locks;
  const std::string mounts = "/mountinfo";
  if (path.rfind("/proc/", 0) == 0 && path.size() > mounts.size() &&
      path.compare(path.size() - mounts.size(), mounts.size(), mounts) == 0)
    return List::Mounts;
  return List::Other;
}

// The list as armed, from the list the system gives.
std::string changed(const std::string& text, List list, Change change) {
  if (list == List::Locks && change == Change::Hidden) return "";
  if (change != Change::Device) return text;
  return eachLine(text, list == List::Locks ? ownLockDevice : ownMountDevice);
}

template <typename Real>
int opening(const char*, int folder, const char* path, int flags, Real real) {
  const Change change = armed();
  const List list =
      change == Change::None || !path ? List::Other : listAt(orv::testsupport::calls::pathAt(folder, path));
  if (list == List::Other) return real();
  const int listed = real();
  if (listed < 0) return listed;
  std::string read;
  char chunk[4096];
  for (ssize_t got; (got = ::read(listed, chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    read.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(listed);
  const std::string text = changed(read, list, change);
  const int copy = ::memfd_create("list", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
  if (copy < 0) return copy;
  if (::write(copy, text.data(), text.size()) != static_cast<ssize_t>(text.size()) || ::lseek(copy, 0, SEEK_SET) != 0) {
    ::close(copy);
    errno = EIO;
    return -1;
  }
  return copy;
}

}  // namespace

extern "C" {
ORV_DEFINE_OPENS(opening)
}
