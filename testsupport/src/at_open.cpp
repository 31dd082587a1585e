// The hook of testsupport/at_open.h: this process's open, openat and fopen (their 64-bit and checked
// forms too) in front of the C library's, each changing the name as armed and then calling the next one.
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

#include "call_paths.h"
#include "kept.h"

namespace {

using orv::testsupport::AtOpenChange;
using orv::testsupport::calls::next;

constexpr char kVariable[] = "ORV_TEST_AT_OPEN";

}  // namespace

struct orv::testsupport::AtOpen::Armed {
  AtOpenChange change;
  std::atomic<unsigned long> times{0};
  std::mutex lock;  // the count of readings, and the change at the one armed, as one step
  unsigned long readings = 0;
};

namespace {

using Armed = orv::testsupport::AtOpen::Armed;

std::atomic<Armed*> g_armed{nullptr};

constexpr const char* kKinds[] = {"link", "exchange", "move", "remove", "hold"};

// The change a program started by a test is armed with: "KIND|NAME|A|B|ONCE|AT" (KIND one of kKinds,
// ONCE 1 or 0, AT the reading counted from 1 or 0).
Armed* fromEnvironment() {
  static Armed* armed = []() -> Armed* {
    const char* text = std::getenv(kVariable);
    if (!text || !*text) return nullptr;
    std::string fields[6];
    int n = 0;
    for (const char* p = text; *p && n < 6; ++p) {
      if (*p == '|') ++n;
      else fields[n] += *p;
    }
    auto* a = new Armed;
    for (int kind = 0; kind < 5; ++kind)
      if (fields[0] == kKinds[kind]) a->change.kind = static_cast<AtOpenChange::Kind>(kind);
    a->change.lastName = fields[1];
    a->change.a = fields[2];
    a->change.b = fields[3];
    a->change.once = fields[4] == "1";
    a->change.at = static_cast<unsigned>(std::strtoul(fields[5].c_str(), nullptr, 10));
    return a;
  }();
  return armed;
}

Armed* armed() {
  Armed* a = g_armed.load(std::memory_order_acquire);
  return a ? a : fromEnvironment();
}

// Makes the change at `path` (in `folder`); whether it was made.
bool change(const AtOpenChange& c, int folder, const char* path) {
  switch (c.kind) {
    case AtOpenChange::Kind::Link: return ::symlinkat(c.a.c_str(), folder, path) == 0;
    case AtOpenChange::Kind::Exchange:
      return ::renameat2(AT_FDCWD, c.a.c_str(), AT_FDCWD, c.b.c_str(), RENAME_EXCHANGE) == 0;
    case AtOpenChange::Kind::Move: return ::renameat(AT_FDCWD, c.a.c_str(), folder, path) == 0;
    case AtOpenChange::Kind::Remove: return ::unlinkat(folder, path, 0) == 0;
    case AtOpenChange::Kind::Hold: {
      const int arrived = ::creat(c.b.c_str(), 0644);
      if (arrived < 0) return false;
      ::close(arrived);
      while (::access(c.a.c_str(), F_OK) != 0) ::usleep(10000);
      return true;
    }
  }
  return false;
}

// Changes the name as armed when `path` (in `folder`) ends in the armed last name.
void before(int folder, const char* path, bool reading) {
  Armed* a = armed();
  if (!a || !path) return;
  const char* slash = std::strrchr(path, '/');
  if (a->change.lastName != (slash ? slash + 1 : path)) return;
  if (a->change.at) {
    if (!reading) return;
    std::lock_guard<std::mutex> hold(a->lock);
    if (++a->readings == a->change.at && change(a->change, folder, path)) a->times.fetch_add(1);
    return;
  }
  if (a->change.once && a->times.load() > 0) return;
  if (change(a->change, folder, path)) a->times.fetch_add(1);
}

bool readsFile(int flags) {
  return (flags & O_ACCMODE) == O_RDONLY && !(flags & O_CREAT) && (flags & O_TMPFILE) != O_TMPFILE;
}
bool readsStream(const char* mode) { return mode && !std::strpbrk(mode, "wa+"); }

// An open of any form: the name changed first as armed.
template <typename Real>
int opening(const char*, int folder, const char* path, int flags, Real real) {
  before(folder, path, readsFile(flags));
  return real();
}

}  // namespace

extern "C" {

ORV_DEFINE_OPENS(opening)

FILE* fopen(const char* path, const char* mode) {
  before(AT_FDCWD, path, readsStream(mode));
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen");
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
  before(AT_FDCWD, path, readsStream(mode));
  static const auto real = next<FILE* (*)(const char*, const char*)>("fopen64");
  return real(path, mode);
}

}  // extern "C"

namespace orv::testsupport {

AtOpen::AtOpen(AtOpenChange change) : armed_(nullptr) {
  auto armed = std::make_unique<Armed>();
  armed->change = std::move(change);
  armed_ = keptToTheEnd(std::move(armed));
  g_armed.store(armed_, std::memory_order_release);
}

AtOpen::~AtOpen() { g_armed.store(nullptr, std::memory_order_release); }

unsigned long AtOpen::times() const { return armed_->times.load(); }

std::vector<std::string> atOpenEnvironment(const AtOpenChange& change) {
  return {std::string(kVariable) + "=" + kKinds[static_cast<int>(change.kind)] + "|" + change.lastName + "|" +
          change.a + "|" + change.b + "|" + (change.once ? "1" : "0") + "|" + std::to_string(change.at)};
}

}  // namespace orv::testsupport
