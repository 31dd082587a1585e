// The bad place of testsupport/read_fault.h: this process's read calls in front of the C library's, each
// cut short or failed where it reaches the armed file's bad place.
#undef _FORTIFY_SOURCE
#include "testsupport/read_fault.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "call_paths.h"
#include "kept.h"

struct orv::testsupport::ArmedReadFault::State {
  orv::testsupport::ReadFault fault;
  std::atomic<unsigned long> failed{0};
  // The file, known once it could be looked at (it may be made after the fault is armed).
  std::atomic<bool> known{false};
  std::mutex looking;
  dev_t device = 0;
  ino_t inode = 0;
};

namespace {

using State = orv::testsupport::ArmedReadFault::State;
using namespace orv::testsupport::calls;

std::atomic<State*> g_armed{nullptr};

// The fault a program started by a test is armed with (see kReadFaultVariable).
State* fromEnvironment() {
  static State* state = []() -> State* {
    const char* text = std::getenv(orv::testsupport::kReadFaultVariable);
    if (!text || !*text) return nullptr;
    std::string fields[3];
    int n = 0;
    for (const char* p = text; *p; ++p) {
      if (*p == '|' && n < 2) ++n;
      else fields[n] += *p;
    }
    auto* s = new State;
    s->fault.offset = std::strtoull(fields[0].c_str(), nullptr, 10);
    s->fault.error = static_cast<int>(std::strtol(fields[1].c_str(), nullptr, 10));
    s->fault.file = fields[2];
    return s;
  }();
  return state;
}

State* armed() {
  State* s = g_armed.load(std::memory_order_acquire);
  return s ? s : fromEnvironment();
}

// Whether the descriptor reads the armed file.
bool readsTheFile(State& s, int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!s.known.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> hold(s.looking);
    struct stat file;
    if (!s.known.load(std::memory_order_relaxed)) {
      if (::stat(s.fault.file.c_str(), &file) != 0) return false;
      s.device = file.st_dev;
      s.inode = file.st_ino;
      s.known.store(true, std::memory_order_release);
    }
  }
  return st.st_dev == s.device && st.st_ino == s.inode;
}

// How many of `bytes` a read at `at` of the armed file may read: all of them before the bad place, those
// before it for a read that reaches it, and -1 (errno set) for one that begins there or beyond.
long long readable(State& s, off64_t at, std::size_t bytes) {
  if (at < 0) return static_cast<long long>(bytes);
  const auto start = static_cast<unsigned long long>(at);
  if (start >= s.fault.offset) {
    s.failed.fetch_add(1, std::memory_order_relaxed);
    errno = s.fault.error;
    return -1;
  }
  return static_cast<long long>(std::min<unsigned long long>(bytes, s.fault.offset - start));
}

// A read at the descriptor's own position (`at` -1) or at `at`, through `real(bytes)`.
template <typename Real>
ssize_t reading(int fd, off64_t at, std::size_t bytes, Real real) {
  State* s = armed();
  if (!s || bytes == 0 || !readsTheFile(*s, fd)) return real(bytes);
  const off64_t from = at >= 0 ? at : ::lseek64(fd, 0, SEEK_CUR);
  const long long may = readable(*s, from, bytes);
  if (may < 0) return -1;
  return real(static_cast<std::size_t>(may));
}

std::size_t total(const struct iovec* parts, int count) {
  std::size_t sum = 0;
  for (int i = 0; i < count; ++i) sum += parts[i].iov_len;
  return sum;
}

// A vectored read cut to `bytes`: the parts that fit whole, and the part that holds the cut shortened.
template <typename Real>
ssize_t readingParts(int fd, off64_t at, const struct iovec* parts, int count, Real real) {
  return reading(fd, at, total(parts, count), [&](std::size_t bytes) -> ssize_t {
    if (bytes == total(parts, count)) return real(parts, count);
    struct iovec cut[64];
    int n = 0;
    for (; n < count && n < 64 && bytes > 0; ++n) {
      cut[n] = parts[n];
      cut[n].iov_len = std::min(bytes, parts[n].iov_len);
      bytes -= cut[n].iov_len;
    }
    return real(cut, n);
  });
}

ssize_t realRead(int fd, void* data, std::size_t bytes) {
  static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  return real(fd, data, bytes);
}

// Streams of the armed file: their reads come through the read above.
ssize_t streamRead(void* cookie, char* data, size_t bytes) {
  const int fd = *static_cast<int*>(cookie);
  return reading(fd, -1, bytes, [&](std::size_t n) { return realRead(fd, data, n); });
}
ssize_t streamWrite(void* cookie, const char* data, size_t bytes) {
  static const auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t n = real(*static_cast<int*>(cookie), data, bytes);
  return n < 0 ? 0 : n;
}
int streamSeek(void* cookie, off64_t* offset, int whence) {
  const off64_t at = ::lseek64(*static_cast<int*>(cookie), *offset, whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}
// The streams made on the armed file and their descriptors, so that fileno gives a stream's descriptor as
// the C library's own stream would.
struct Stream {
  FILE* file;
  int* cookie;
};
std::mutex g_streamsLock;
std::vector<Stream>& streams() {
  static auto* list = new std::vector<Stream>;  // kept to the very end of the process
  return *list;
}

int streamClose(void* cookie) {
  auto* fd = static_cast<int*>(cookie);
  {
    std::lock_guard<std::mutex> hold(g_streamsLock);
    std::erase_if(streams(), [&](const Stream& s) { return s.cookie == fd; });
  }
  const int result = ::close(*fd);
  delete fd;
  return result;
}

// A stream of the descriptor, which it owns as one of the C library's own does; null (the descriptor still
// the caller's) when none can be made.
FILE* streamOf(int fd, bool plus) {
  auto* cookie = new int(fd);
  FILE* f = fopencookie(cookie, plus ? "r+" : "r", {streamRead, streamWrite, streamSeek, streamClose});
  if (!f) {
    delete cookie;
    return nullptr;
  }
  std::lock_guard<std::mutex> hold(g_streamsLock);
  streams().push_back({f, cookie});
  return f;
}

bool readsOnly(const char* mode) { return mode && !std::strpbrk(mode, "wax"); }

template <typename Real>
FILE* openingStream(const char* path, const char* mode, Real real) {
  State* s = armed();
  if (!s || !path || !readsOnly(mode)) return real();
  static const auto open = next<int (*)(const char*, int, ...)>("open");
  const bool plus = std::strchr(mode, '+') != nullptr;
  const int fd = open(path, (plus ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return nullptr;
  if (!readsTheFile(*s, fd)) {
    ::close(fd);
    return real();
  }
  FILE* f = streamOf(fd, plus);
  if (!f) ::close(fd);
  return f;
}

}  // namespace

extern "C" {

ssize_t read(int fd, void* data, size_t bytes) {
  return reading(fd, -1, bytes, [&](std::size_t n) { return realRead(fd, data, n); });
}

ssize_t pread(int fd, void* data, size_t bytes, off_t at) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  return reading(fd, at, bytes, [&](std::size_t n) { return real(fd, data, n, at); });
}

ssize_t pread64(int fd, void* data, size_t bytes, off64_t at) {
  static const auto real = next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
  return reading(fd, at, bytes, [&](std::size_t n) { return real(fd, data, n, at); });
}

ssize_t readv(int fd, const struct iovec* parts, int count) {
  static const auto real = next<ssize_t (*)(int, const struct iovec*, int)>("readv");
  return readingParts(fd, -1, parts, count, [&](const struct iovec* p, int n) { return real(fd, p, n); });
}

ssize_t preadv(int fd, const struct iovec* parts, int count, off_t at) {
  static const auto real = next<ssize_t (*)(int, const struct iovec*, int, off_t)>("preadv");
  return readingParts(fd, at, parts, count, [&](const struct iovec* p, int n) { return real(fd, p, n, at); });
}

ssize_t preadv64(int fd, const struct iovec* parts, int count, off64_t at) {
  static const auto real = next<ssize_t (*)(int, const struct iovec*, int, off64_t)>("preadv64");
  return readingParts(fd, at, parts, count, [&](const struct iovec* p, int n) { return real(fd, p, n, at); });
}

FILE* fopen(const char* path, const char* mode) {
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  return openingStream(path, mode, [&] { return real(path, mode); });
}

FILE* fopen64(const char* path, const char* mode) {
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
  return openingStream(path, mode, [&] { return real(path, mode); });
}

FILE* fdopen(int fd, const char* mode) {
  static const auto real = next<FILE* (*)(int, const char*)>("fdopen");
  State* s = armed();
  if (!s || !readsOnly(mode) || !readsTheFile(*s, fd)) return real(fd, mode);
  return streamOf(fd, std::strchr(mode, '+') != nullptr);
}

int fileno(FILE* file) {
  {
    std::lock_guard<std::mutex> hold(g_streamsLock);
    for (const Stream& s : streams())
      if (s.file == file) return *s.cookie;
  }
  static const auto real = next<int (*)(FILE*)>("fileno");
  return real(file);
}

}  // extern "C"

namespace orv::testsupport {

ArmedReadFault::ArmedReadFault(ReadFault fault) : state_(nullptr) {
  auto state = std::make_unique<State>();
  state->fault = std::move(fault);
  state_ = keptToTheEnd(std::move(state));
  g_armed.store(state_, std::memory_order_release);
}

ArmedReadFault::~ArmedReadFault() { g_armed.store(nullptr, std::memory_order_release); }

unsigned long ArmedReadFault::failed() const { return state_->failed.load(); }

}  // namespace orv::testsupport
