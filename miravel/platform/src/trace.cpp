/*
 * Formats trace messages, puts the tick count in hex before each and hands them to one registered
 * callback. The callback and its user value sit in a shared record behind a mutex. A trace call
 * copies the pair, lets the lock go, builds the line in its own stack buffer and calls out on the
 * calling thread. With no callback set, both trace functions return 0 without formatting.
 */
#include "miravel/platform/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "compat/base/ticks.h"
#include "compat/base/wtext.h"

std::atomic<std::int32_t> TraceLevels[10] = {};

namespace {

struct Sink {
  std::mutex lock;
  RalTraceCallback callback = nullptr;
  std::uintptr_t user = 0;
};
Sink& sink() {
  // Never deleted, so a trace from a static destructor at exit still finds a live mutex.
  static Sink* s = new Sink;
  return *s;
}

bool current(RalTraceCallback* cb, std::uintptr_t* user) {
  Sink& s = sink();
  // The pair is copied under one lock so that it always matches. The lock is gone before the
  // callback runs, so a callback may trace or set another; a trace already past this point still
  // uses the old pair.
  std::lock_guard<std::mutex> lock(s.lock);
  *cb = s.callback;
  *user = s.user;
  return s.callback != nullptr;
}

// Replaces the last line feed of the message (from start on) by a blank.
template <class C>
void lastLineFeedToBlank(C* start) {
  C* last = nullptr;
  // Earlier line feeds stay: "a\nb\n" becomes "a\nb ".
  for (C* p = start; *p; ++p)
    if (*p == C('\n')) last = p;
  if (last) *last = C(' ');
}

}  // namespace

void ralTraceSetCallback(RalTraceCallback callback, std::uintptr_t user) {
  Sink& s = sink();
  std::lock_guard<std::mutex> lock(s.lock);
  s.callback = callback;
  s.user = user;
}

// The component indexes a table of ten, so it must be 0 to 9.
void ralTraceSetLevel(TraceComponentId component, std::int32_t level) { TraceLevels[component] = level; }

int ralTrace(TraceComponentId, const char* format, ...) {
  RalTraceCallback cb;
  std::uintptr_t user;
  if (!current(&cb, &user)) return 0;
  // A buffer per call, so that threads never share one.
  char line[512];
  int prefix = std::snprintf(line, sizeof line, "%x ", static_cast<unsigned>(GetTickCount()));
  va_list args;
  va_start(args, format);
  // A message too long for the rest of the buffer is cut and still delivered; only a negative
  // result gives 6.
  int n = std::vsnprintf(line + prefix, sizeof line - static_cast<std::size_t>(prefix), format, args);
  va_end(args);
  if (n < 0) return 6;
  lastLineFeedToBlank(line + prefix);
  cb(0, line, user);
  return 0;
}

int ralTraceTyped(StrType type, const void* format, ...) {
  RalTraceCallback cb;
  std::uintptr_t user;
  if (!current(&cb, &user)) return 0;
  if (type > 2) return 7;
  constexpr std::size_t kChars = 520;
  char prefix[16];
  int p = std::snprintf(prefix, sizeof prefix, "%x ", static_cast<unsigned>(GetTickCount()));
  va_list args;
  va_start(args, format);
  int n;
  if (type == kStrTypeWide) {
    char16_t line[kChars + 1];
    // The prefix is plain ASCII, so widening it byte by byte is enough.
    for (int i = 0; i < p; ++i) line[i] = static_cast<unsigned char>(prefix[i]);
    n = orv::base::wstrFormatV(line + p, kChars + 1 - static_cast<std::size_t>(p), static_cast<LPCWSTR>(format), args);
    va_end(args);
    if (n < 0) return 6;
    lastLineFeedToBlank(line + p);
    cb(type, line, user);
  } else {
    char line[kChars + 1];
    std::memcpy(line, prefix, static_cast<std::size_t>(p));
    n = std::vsnprintf(line + p, kChars + 1 - static_cast<std::size_t>(p), static_cast<const char*>(format), args);
    va_end(args);
    if (n < 0) return 6;
    lastLineFeedToBlank(line + p);
    cb(type, line, user);
  }
  return 0;
}
