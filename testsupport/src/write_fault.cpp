// The faults of testsupport/write_fault.h: this process's write-path calls in front of the C library's,
// each counted when it acts under the armed folder, and the armed one failed or turned into a kill.
#undef _FORTIFY_SOURCE
#include "testsupport/write_fault.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "call_paths.h"
#include "kept.h"

struct orv::testsupport::ArmedWriteFault::State {
  orv::testsupport::WriteFault fault;
  std::atomic<unsigned long> count{0};
  int log = -1;
};

namespace {

using State = orv::testsupport::ArmedWriteFault::State;
using namespace orv::testsupport::calls;

std::atomic<State*> g_armed{nullptr};

int openLog(const std::string& path) {
  if (path.empty()) return -1;
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  return real(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
}

// The fault a program started by a test is armed with (see kWriteFaultVariable).
State* fromEnvironment() {
  static State* state = []() -> State* {
    const char* text = std::getenv(orv::testsupport::kWriteFaultVariable);
    if (!text || !*text) return nullptr;
    std::string fields[6];
    int n = 0;
    for (const char* p = text; *p; ++p) {
      if (*p == '|' && n < 5) ++n;
      else fields[n] += *p;
    }
    auto* s = new State;
    s->fault.at = std::strtoul(fields[0].c_str(), nullptr, 10);
    s->fault.error = static_cast<int>(std::strtol(fields[1].c_str(), nullptr, 10));
    s->fault.kill = fields[2] == "1";
    s->fault.stays = fields[3] == "1";
    s->fault.log = fields[4];
    s->fault.root = fields[5];
    while (s->fault.root.size() > 1 && s->fault.root.back() == '/') s->fault.root.pop_back();
    s->log = openLog(s->fault.log);
    return s;
  }();
  return state;
}

State* armed() {
  State* s = g_armed.load(std::memory_order_acquire);
  return s ? s : fromEnvironment();
}

// Descriptors opened for writing or written under the folder: their close is counted.
constexpr int kMarks = 1 << 16;
std::atomic<bool> g_marked[kMarks];

void mark(int fd, bool on) {
  if (fd >= 0 && fd < kMarks) g_marked[fd].store(on, std::memory_order_relaxed);
}
bool unmark(int fd) { return fd >= 0 && fd < kMarks && g_marked[fd].exchange(false, std::memory_order_relaxed); }

bool under(const State& s, const std::string& path) { return isUnder(s.fault.root, path); }

// Counts a call on `path`: whether it goes on; when not, errno is set (or the process is killed, after
// `beforeKill`).
template <typename BeforeKill>
bool go(State& s, const char* call, const std::string& path, BeforeKill beforeKill) {
  const unsigned long n = s.count.fetch_add(1) + 1;
  if (s.log >= 0) {
    const std::string line = std::to_string(n) + " " + call + " " + path + "\n";
    static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (real(s.log, line.data(), line.size()) < 0) {
      // A log that cannot be written leaves the count short; the test sees that as calls missing.
    }
  }
  const unsigned long at = s.fault.at;
  if (at == 0 || n < at || (n > at && !s.fault.stays)) return true;
  if (s.fault.kill) {
    if (n == at) {
      beforeKill();
      ::raise(SIGKILL);
    }
    return true;
  }
  errno = s.fault.error;
  return false;
}
bool go(State& s, const char* call, const std::string& path) {
  return go(s, call, path, [] {});
}

bool opensToWrite(int flags) {
  if (flags & O_PATH) return false;
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) || (flags & O_TMPFILE) == O_TMPFILE;
}

// An open (of any form): counted when it writes under the folder.
template <typename Real>
int opening(const char* call, int folder, const char* path, int flags, Real real) {
  State* s = armed();
  bool counted = false;
  if (s && opensToWrite(flags)) {
    const std::string full = pathAt(folder, path);
    if (under(*s, full)) {
      if (!go(*s, call, full)) return -1;
      counted = true;
    }
  }
  const int fd = real();
  mark(fd, counted);
  return fd;
}

// A descriptor's write (of any form): counted when its file is under the folder.
template <typename Real>
ssize_t writing(const char* call, int fd, size_t bytes, Real real) {
  State* s = armed();
  if (s) {
    const std::string path = fdPath(fd);
    if (under(*s, path)) {
      mark(fd, true);
      if (!go(*s, call, path, [&] { real(bytes / 2); })) return -1;
    }
  }
  return real(bytes);
}

// A call on a descriptor that writes no bytes (a sync, a truncation).
template <typename Real>
int onDescriptor(const char* call, int fd, Real real) {
  State* s = armed();
  if (s) {
    const std::string path = fdPath(fd);
    if (under(*s, path) && !go(*s, call, path)) return -1;
  }
  return real();
}

// A call that makes or changes a name (a folder, a link, a rename): counted when the new name, or the
// old one, is under the folder.
template <typename Real>
int naming(const char* call, int oldFolder, const char* oldPath, int newFolder, const char* newPath, Real real) {
  State* s = armed();
  if (s) {
    const std::string made = pathAt(newFolder, newPath);
    const bool counts = under(*s, made) || (oldPath && under(*s, pathAt(oldFolder, oldPath)));
    if (counts && !go(*s, call, made)) return -1;
  }
  return real();
}

int closing(int fd) {
  static const auto real = next<int (*)(int)>("close");
  State* s = armed();
  if (!unmark(fd) || !s) return real(fd);
  const std::string path = fdPath(fd);
  if (!under(*s, path)) return real(fd);
  if (!go(*s, "close", path)) {
    const int err = errno;
    real(fd);  // a close that fails still lets the descriptor go
    errno = err;
    return -1;
  }
  return real(fd);
}

ssize_t realWrite(int fd, const void* data, size_t bytes) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  return real(fd, data, bytes);
}

ssize_t countedWrite(int fd, const void* data, size_t bytes) {
  return writing("write", fd, bytes, [&](size_t n) { return realWrite(fd, data, n); });
}

// Streams that write under the folder: their own writes and close come through the counted calls (a
// stream of the C library would make them inside it, out of reach).
struct Stream {
  FILE* file;
  int fd;
};
std::mutex g_streamsLock;
// Made at its first use: a call may come before this module's own initialisation.
std::vector<Stream>& streams() {
  static auto* all = new std::vector<Stream>;
  return *all;
}

ssize_t streamRead(void* cookie, char* data, size_t bytes) { return ::read(*static_cast<int*>(cookie), data, bytes); }
// A failed write gives 0 (errno set), as the C library's own file streams count what a failing write
// wrote: a stream handed -1 would take its buffer for written further than it was.
ssize_t streamWrite(void* cookie, const char* data, size_t bytes) {
  const ssize_t n = countedWrite(*static_cast<int*>(cookie), data, bytes);
  return n < 0 ? 0 : n;
}
int streamSeek(void* cookie, off64_t* offset, int whence) {
  const off64_t at = ::lseek64(*static_cast<int*>(cookie), *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}
int streamClose(void* cookie) {
  auto* fd = static_cast<int*>(cookie);
  {
    std::lock_guard<std::mutex> hold(g_streamsLock);
    for (std::size_t i = 0; i < streams().size(); ++i)
      if (streams()[i].fd == *fd) {
        streams()[i] = streams().back();
        streams().pop_back();
        break;
      }
  }
  const int result = closing(*fd);
  delete fd;
  return result;
}

bool streamWrites(const char* mode) { return mode && std::strpbrk(mode, "wa+"); }

FILE* countedStream(int fd, const char* mode) {
  const std::string kind = std::string(1, mode[0]) + (std::strchr(mode, '+') ? "+" : "");
  auto* cookie = new int(fd);
  FILE* f = fopencookie(cookie, kind.c_str(), {streamRead, streamWrite, streamSeek, streamClose});
  if (!f) {
    delete cookie;
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(g_streamsLock);
  streams().push_back({f, fd});
  return f;
}

int streamFlags(const char* mode) {
  const bool plus = std::strchr(mode, '+') != nullptr;
  int flags = O_CLOEXEC;
  if (mode[0] == 'w') flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
  else if (mode[0] == 'a') flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
  else flags |= plus ? O_RDWR : O_RDONLY;
  if (std::strchr(mode, 'x')) flags |= O_EXCL;
  return flags;
}

template <typename Real>
FILE* openingStream(const char* call, const char* path, const char* mode, Real real) {
  State* s = armed();
  if (!s || !path || !streamWrites(mode) || !under(*s, pathAt(AT_FDCWD, path))) return real();
  static const auto open = next<int (*)(const char*, int, ...)>("open");
  const int flags = streamFlags(mode);
  const int fd = opening(call, AT_FDCWD, path, flags, [&] { return open(path, flags, 0666); });
  if (fd < 0) return nullptr;
  FILE* f = countedStream(fd, mode);
  if (!f) closing(fd);
  return f;
}

}  // namespace

extern "C" {

ORV_DEFINE_OPENS(opening)

int creat(const char* path, mode_t mode) {
  static const auto real = next<int (*)(const char*, mode_t)>("creat");
  return opening("open", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, [&] { return real(path, mode); });
}

int creat64(const char* path, mode_t mode) {
  static const auto real = next<int (*)(const char*, mode_t)>("creat64");
  return opening("open", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, [&] { return real(path, mode); });
}

FILE* fopen(const char* path, const char* mode) {
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  return openingStream("fopen", path, mode, [&] { return real(path, mode); });
}

FILE* fopen64(const char* path, const char* mode) {
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
  return openingStream("fopen", path, mode, [&] { return real(path, mode); });
}

FILE* fdopen(int fd, const char* mode) {
  static const auto real = next<FILE* (*)(int, const char*)>("fdopen");
  State* s = armed();
  if (!s || !streamWrites(mode) || !under(*s, fdPath(fd))) return real(fd, mode);
  mark(fd, true);
  return countedStream(fd, mode);
}

int fileno(FILE* file) {
  {
    std::lock_guard<std::mutex> hold(g_streamsLock);
    for (const Stream& s : streams())
      if (s.file == file) return s.fd;
  }
  static const auto real = next<int (*)(FILE*)>("fileno");
  return real(file);
}

ssize_t write(int fd, const void* data, size_t bytes) { return countedWrite(fd, data, bytes); }

ssize_t pwrite(int fd, const void* data, size_t bytes, off_t at) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  return writing("pwrite", fd, bytes, [&](size_t n) { return real(fd, data, n, at); });
}

ssize_t pwrite64(int fd, const void* data, size_t bytes, off64_t at) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  return writing("pwrite", fd, bytes, [&](size_t n) { return real(fd, data, n, at); });
}

ssize_t writev(int fd, const struct iovec* parts, int count) {
  static const auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
  // Killed inside it: the first half of its parts written.
  return writing("writev", fd, static_cast<size_t>(count), [&](size_t n) {
    return real(fd, parts, n == static_cast<size_t>(count) ? count : static_cast<int>(n));
  });
}

int ftruncate(int fd, off_t length) {
  static const auto real = next<int (*)(int, off_t)>("ftruncate");
  return onDescriptor("ftruncate", fd, [&] { return real(fd, length); });
}

int ftruncate64(int fd, off64_t length) {
  static const auto real = next<int (*)(int, off64_t)>("ftruncate64");
  return onDescriptor("ftruncate", fd, [&] { return real(fd, length); });
}

int fsync(int fd) {
  static const auto real = next<int (*)(int)>("fsync");
  return onDescriptor("fsync", fd, [&] { return real(fd); });
}

int fdatasync(int fd) {
  static const auto real = next<int (*)(int)>("fdatasync");
  return onDescriptor("fdatasync", fd, [&] { return real(fd); });
}

int close(int fd) { return closing(fd); }

int mkdir(const char* path, mode_t mode) {
  static const auto real = next<int (*)(const char*, mode_t)>("mkdir");
  return naming("mkdir", AT_FDCWD, nullptr, AT_FDCWD, path, [&] { return real(path, mode); });
}

int mkdirat(int folder, const char* path, mode_t mode) {
  static const auto real = next<int (*)(int, const char*, mode_t)>("mkdirat");
  return naming("mkdirat", AT_FDCWD, nullptr, folder, path, [&] { return real(folder, path, mode); });
}

int link(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("link");
  return naming("link", AT_FDCWD, nullptr, AT_FDCWD, to, [&] { return real(from, to); });
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  static const auto real = next<int (*)(int, const char*, int, const char*, int)>("linkat");
  return naming("linkat", AT_FDCWD, nullptr, toFolder, to, [&] { return real(fromFolder, from, toFolder, to, flags); });
}

int rename(const char* from, const char* to) {
  static const auto real = next<int (*)(const char*, const char*)>("rename");
  return naming("rename", AT_FDCWD, from, AT_FDCWD, to, [&] { return real(from, to); });
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
  static const auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  return naming("renameat", fromFolder, from, toFolder, to, [&] { return real(fromFolder, from, toFolder, to); });
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  static const auto real = next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  return naming("renameat2", fromFolder, from, toFolder, to,
                [&] { return real(fromFolder, from, toFolder, to, flags); });
}

}  // extern "C"

namespace orv::testsupport {

ArmedWriteFault::ArmedWriteFault(WriteFault fault) : state_(nullptr) {
  auto state = std::make_unique<State>();
  state->fault = std::move(fault);
  while (state->fault.root.size() > 1 && state->fault.root.back() == '/') state->fault.root.pop_back();
  state->log = openLog(state->fault.log);
  state_ = keptToTheEnd(std::move(state));
  g_armed.store(state_, std::memory_order_release);
}

ArmedWriteFault::~ArmedWriteFault() { g_armed.store(nullptr, std::memory_order_release); }

unsigned long ArmedWriteFault::calls() const { return state_->count.load(); }

}  // namespace orv::testsupport
