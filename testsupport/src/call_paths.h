// What the modules that stand in front of the C library's calls share: the next definition of a call,
// the mode an open carries, and the path a call acts on (a descriptor's, or a name in a folder).
#pragma once

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <unistd.h>

#include <string>

namespace orv::testsupport::calls {

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The mode argument of an open that makes a file (0 for one that makes none).
inline int modeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

inline std::string linkText(const std::string& link) {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// The path of an open descriptor (the working folder's for AT_FDCWD).
inline std::string fdPath(int fd) {
  if (fd == AT_FDCWD) {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
  }
  return linkText("/proc/self/fd/" + std::to_string(fd));
}

// The path a name in a folder (or AT_FDCWD) stands for.
inline std::string pathAt(int folder, const char* path) {
  if (!path) return std::string();
  if (path[0] == '/') return path;
  return fdPath(folder) + "/" + path;
}

// Whether `path` is the folder `root` or lies under it (`root` without a trailing slash).
inline bool isUnder(const std::string& root, const std::string& path) {
  if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
  return path.size() == root.size() || path[root.size()] == '/' || root == "/";
}

}  // namespace orv::testsupport::calls
