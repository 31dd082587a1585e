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

// Defines, in a module that stands in front of the C library's calls, open, open64, openat, openat64 and
// the checked forms a fortified build calls (__open_2 ...): each hands OPENING(call, folder, path, flags,
// real) its name as the module logs it ("open" or "openat"), its folder (AT_FDCWD for a path), its path and
// flags, and a function that makes the call with the next definition; it answers what OPENING answers.
#define ORV_DEFINE_OPENS(OPENING)                                                                            \
  int open(const char* path, int flags, ...) {                                                               \
    va_list args;                                                                                            \
    va_start(args, flags);                                                                                   \
    const int mode = orv::testsupport::calls::modeOf(flags, args);                                           \
    va_end(args);                                                                                            \
    static const auto real = orv::testsupport::calls::next<int (*)(const char*, int, ...)>("open");          \
    return OPENING("open", AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });                  \
  }                                                                                                          \
  int open64(const char* path, int flags, ...) {                                                             \
    va_list args;                                                                                            \
    va_start(args, flags);                                                                                   \
    const int mode = orv::testsupport::calls::modeOf(flags, args);                                           \
    va_end(args);                                                                                            \
    static const auto real = orv::testsupport::calls::next<int (*)(const char*, int, ...)>("open64");        \
    return OPENING("open", AT_FDCWD, path, flags, [&] { return real(path, flags, mode); });                  \
  }                                                                                                          \
  int openat(int folder, const char* path, int flags, ...) {                                                 \
    va_list args;                                                                                            \
    va_start(args, flags);                                                                                   \
    const int mode = orv::testsupport::calls::modeOf(flags, args);                                           \
    va_end(args);                                                                                            \
    static const auto real = orv::testsupport::calls::next<int (*)(int, const char*, int, ...)>("openat");   \
    return OPENING("openat", folder, path, flags, [&] { return real(folder, path, flags, mode); });          \
  }                                                                                                          \
  int openat64(int folder, const char* path, int flags, ...) {                                               \
    va_list args;                                                                                            \
    va_start(args, flags);                                                                                   \
    const int mode = orv::testsupport::calls::modeOf(flags, args);                                           \
    va_end(args);                                                                                            \
    static const auto real = orv::testsupport::calls::next<int (*)(int, const char*, int, ...)>("openat64"); \
    return OPENING("openat", folder, path, flags, [&] { return real(folder, path, flags, mode); });          \
  }                                                                                                          \
  /* The checked forms (declared here: the C library declares them only for a fortified build). */           \
  int __open_2(const char* path, int flags);                                                                 \
  int __open64_2(const char* path, int flags);                                                               \
  int __openat_2(int folder, const char* path, int flags);                                                   \
  int __openat64_2(int folder, const char* path, int flags);                                                 \
  int __open_2(const char* path, int flags) {                                                                \
    static const auto real = orv::testsupport::calls::next<int (*)(const char*, int)>("__open_2");           \
    return OPENING("open", AT_FDCWD, path, flags, [&] { return real(path, flags); });                        \
  }                                                                                                          \
  int __open64_2(const char* path, int flags) {                                                              \
    static const auto real = orv::testsupport::calls::next<int (*)(const char*, int)>("__open64_2");         \
    return OPENING("open", AT_FDCWD, path, flags, [&] { return real(path, flags); });                        \
  }                                                                                                          \
  int __openat_2(int folder, const char* path, int flags) {                                                  \
    static const auto real = orv::testsupport::calls::next<int (*)(int, const char*, int)>("__openat_2");    \
    return OPENING("openat", folder, path, flags, [&] { return real(folder, path, flags); });                \
  }                                                                                                          \
  int __openat64_2(int folder, const char* path, int flags) {                                                \
    static const auto real = orv::testsupport::calls::next<int (*)(int, const char*, int)>("__openat64_2");  \
    return OPENING("openat", folder, path, flags, [&] { return real(folder, path, flags); });                \
  }
