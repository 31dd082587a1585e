// The saves that failed in this run, told on standard error and remembered for the exit status, and the
// notes the start shows first.
#include "miravel/app/failedsaves.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "compat/base/devpath.h"
#include "compat/base/hosttext.h"
#include "compat/kernel/registry.h"
#include "miravel/app/device.h"

namespace miravel::app {
namespace {
std::atomic<bool> g_failed{false};
std::mutex g_lock;
CStringArray g_forStart;

void tell(const CString& text) {
  std::fprintf(stderr, "miravel: %s\n", orv::base::shownText(text.Str()).c_str());
  std::fflush(stderr);
}
}  // namespace

void noteFailedSave(const CString& text) {
  g_failed = true;
  tell(text);
}

bool anySaveFailed() { return g_failed; }

void noteForStart(const CString& text) {
  tell(text);
  std::lock_guard<std::mutex> hold(g_lock);
  g_forStart.Add(text);
}

CStringArray takeNotesForStart() {
  std::lock_guard<std::mutex> hold(g_lock);
  CStringArray texts;
  texts.Copy(g_forStart);
  g_forStart.RemoveAll();
  return texts;
}

void tellRootTakesNoFile(const std::string& cause) {
  orv::base::noteRootTakesNoFile();
  orv::kernel::holdRegistryChanges();
  std::fprintf(stderr,
               "miravel: the device root %s takes no file (%s): the settings and playlists changed in this run are "
               "not kept\n",
               orv::base::shownText(orv::base::deviceRoot()).c_str(), cause.c_str());
  std::fflush(stderr);
}

}  // namespace miravel::app
