// The saves that failed in this run, told on standard error and remembered for the exit status.
#include "miravel/app/failedsaves.h"

#include <atomic>
#include <cstdio>

#include "miravel/app/device.h"

namespace miravel::app {
namespace {
std::atomic<bool> g_failed{false};
}  // namespace

void noteFailedSave(const CString& text) {
  g_failed = true;
  std::fprintf(stderr, "miravel: %s\n", device::toUtf8(text.Str()).c_str());
  std::fflush(stderr);
}

bool anySaveFailed() { return g_failed; }

}  // namespace miravel::app
