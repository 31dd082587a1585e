// The saves that failed in this run, told on standard error and remembered for the exit status.
#include "miravel/app/failedsaves.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "miravel/app/device.h"

namespace miravel::app {
namespace {
std::atomic<bool> g_failed{false};
std::mutex g_lock;
CStringArray g_toShow;
}  // namespace

void noteFailedSave(const CString& text, bool showLater) {
  g_failed = true;
  std::fprintf(stderr, "miravel: %s\n", device::toUtf8(text.Str()).c_str());
  std::fflush(stderr);
  if (!showLater) return;
  std::lock_guard<std::mutex> hold(g_lock);
  g_toShow.Add(text);
}

bool anySaveFailed() { return g_failed; }

CStringArray takeFailedSavesToShow() {
  std::lock_guard<std::mutex> hold(g_lock);
  CStringArray texts;
  texts.Copy(g_toShow);
  g_toShow.RemoveAll();
  return texts;
}

}  // namespace miravel::app
