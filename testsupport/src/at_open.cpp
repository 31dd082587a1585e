// The hook of testsupport/at_open.h: this process's open, openat and fopen (and their 64-bit names) in
// front of the C library's, each changing the name as armed and then calling the next one.
#undef _FORTIFY_SOURCE
#include "testsupport/at_open.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using orv::testsupport::AtOpenChange;

constexpr char kVariable[] = "ORV_TEST_AT_OPEN";

}  // namespace

struct orv::testsupport::AtOpen::Armed {
  AtOpenChange change;
  std::atomic<unsigned long> times{0};
};

namespace {

using Armed = orv::testsupport::AtOpen::Armed;

std::atomic<Armed*> g_armed{nullptr};

// The change a program started by a test is armed with: "link|NAME|TARGET|once" or
// "exchange|NAME|A|B|once" ("once" 1 or 0).
Armed* fromEnvironment() {
  static Armed* armed = []() -> Armed* {
    const char* text = std::getenv(kVariable);
    if (!text || !*text) return nullptr;
    std::string fields[5];
    int n = 0;
    for (const char* p = text; *p && n < 5; ++p) {
      if (*p == '|') ++n;
      else fields[n] += *p;
    }
    auto* a = new Armed;
    a->change.kind = fields[0] == "exchange" ? AtOpenChange::Kind::Exchange : AtOpenChange::Kind::Link;
    a->change.lastName = fields[1];
    a->change.a = fields[2];
    a->change.b = fields[3];
    a->change.once = fields[4] == "1";
    return a;
  }();
  return armed;
}

Armed* armed() {
  Armed* a = g_armed.load(std::memory_order_acquire);
  return a ? a : fromEnvironment();
}

// Changes the name as armed when `path` (in `folder`) ends in the armed last name.
void before(int folder, const char* path) {
  Armed* a = armed();
  if (!a || !path) return;
  const char* slash = std::strrchr(path, '/');
  if (a->change.lastName != (slash ? slash + 1 : path)) return;
  if (a->change.once && a->times.load() > 0) return;
  const bool changed =
      a->change.kind == AtOpenChange::Kind::Link
          ? ::symlinkat(a->change.a.c_str(), folder, path) == 0
          : ::renameat2(AT_FDCWD, a->change.a.c_str(), AT_FDCWD, a->change.b.c_str(), RENAME_EXCHANGE) == 0;
  if (changed) a->times.fetch_add(1);
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int modeOf(int flags, va_list args) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(args, int) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = modeOf(flags, args);
  va_end(args);
  before(AT_FDCWD, path);
  static const auto real = next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = modeOf(flags, args);
  va_end(args);
  before(AT_FDCWD, path);
  static const auto real = next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = modeOf(flags, args);
  va_end(args);
  before(folder, path);
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat");
  return real(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int mode = modeOf(flags, args);
  va_end(args);
  before(folder, path);
  static const auto real = next<int (*)(int, const char*, int, ...)>("openat64");
  return real(folder, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode) {
  before(AT_FDCWD, path);
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  before(AT_FDCWD, path);
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
  return real(path, mode);
}

}  // extern "C"

namespace orv::testsupport {

namespace {

// Every change ever armed, kept to the end of the process: an open on another thread (a test's own
// helper threads open files too) may still be reading one that its test has let go.
Armed* keep(std::unique_ptr<Armed> armed) {
  static std::mutex lock;
  static std::vector<std::unique_ptr<Armed>>* kept = new std::vector<std::unique_ptr<Armed>>;
  std::lock_guard<std::mutex> hold(lock);
  kept->push_back(std::move(armed));
  return kept->back().get();
}

}  // namespace

AtOpen::AtOpen(AtOpenChange change) : armed_(nullptr) {
  auto armed = std::make_unique<Armed>();
  armed->change = std::move(change);
  armed_ = keep(std::move(armed));
  g_armed.store(armed_, std::memory_order_release);
}

AtOpen::~AtOpen() { g_armed.store(nullptr, std::memory_order_release); }

unsigned long AtOpen::times() const { return armed_->times.load(); }

std::vector<std::string> atOpenEnvironment(const AtOpenChange& change) {
  const char* kind = change.kind == AtOpenChange::Kind::Exchange ? "exchange" : "link";
  return {std::string(kVariable) + "=" + kind + "|" + change.lastName + "|" + change.a + "|" + change.b + "|" +
          (change.once ? "1" : "0")};
}

}  // namespace orv::testsupport
