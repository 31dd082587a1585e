// Preloaded into a program by a test (never linked into one): the system's list of locks (/proc/locks) as
// other file systems and other setups give it. With ORV_TEST_LOCK_LIST=device each lock is listed under
// another device number than stat gives its file, as a btrfs subvolume, an overlay or NFS lists theirs;
// with ORV_TEST_LOCK_LIST=none no lock is listed, as a lock held on another computer that shares the
// folder is not. Any other value leaves the list as it is.
#undef _FORTIFY_SOURCE
#include <fcntl.h>
#include <stdarg.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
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

// The list as armed, from the list the system gives (read through `real`, the next open).
std::string changed(const std::string& list, Change change) {
  if (change == Change::Hidden) return "";
  std::string out;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    std::string line = list.substr(at, end - at);
    at = end + 1;
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF": the device before the inode becomes 00:00, which
    // stat gives no file.
    for (std::size_t word = 0; word < line.size();) {
      std::size_t wordEnd = line.find(' ', word);
      if (wordEnd == std::string::npos) wordEnd = line.size();
      const std::size_t first = line.find(':', word),
                        second = first == std::string::npos ? first : line.find(':', first + 1);
      if (second != std::string::npos && second < wordEnd) {
        line.replace(word, second - word, "00:00");
        break;
      }
      word = wordEnd + 1;
    }
    out += line + "\n";
  }
  return out;
}

template <typename Real>
int opening(const char*, int folder, const char* path, int flags, Real real) {
  const Change change = armed();
  if (change == Change::None || !path || orv::testsupport::calls::pathAt(folder, path) != "/proc/locks") return real();
  const int listed = real();
  if (listed < 0) return listed;
  std::string list;
  char chunk[4096];
  for (ssize_t got; (got = ::read(listed, chunk, sizeof chunk)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    list.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(listed);
  const std::string text = changed(list, change);
  const int copy = ::memfd_create("locks", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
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
