/*
 * Records what the shell calls ask for (title, full-screen flags, input panel) in one process-wide
 * state under a mutex; state() hands out a copy, and reset() restores the defaults.
 */
#include "compat/aygshell/aygshell.h"

#include <mutex>

namespace orv::aygshell {
namespace {
std::mutex g_mutex;
ShellState g_state;
}  // namespace

ShellState state() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_state;
}
void reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state = ShellState{};
}

// Takes g_mutex itself, so a caller must not already hold it: std::mutex is not recursive. Only a
// real change is counted; showing a shown panel adds nothing.
static void setSip(bool shown) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_state.sipShown != shown) ++g_state.sipChanges;
  g_state.sipShown = shown;
}

}  // namespace orv::aygshell

using namespace orv::aygshell;

BOOL SHSetNavBarText(HWND hwnd, LPCWSTR title) {
  if (!title) return FALSE;
  std::lock_guard<std::mutex> lock(g_mutex);
  g_state.navBarWindow = hwnd;
  g_state.navBarText = title;
  return TRUE;
}

BOOL SHFullScreen(HWND hwnd, DWORD s) {
  if (!hwnd) return FALSE;
  std::lock_guard<std::mutex> lock(g_mutex);
  // Show is tested after hide, so it wins when both flags are given; with neither, the earlier
  // setting stays.
  if (s & SHFS_HIDETASKBAR) g_state.taskBarHidden = true;
  if (s & SHFS_SHOWTASKBAR) g_state.taskBarHidden = false;
  if (s & SHFS_HIDESIPBUTTON) g_state.sipButtonHidden = true;
  if (s & SHFS_SHOWSIPBUTTON) g_state.sipButtonHidden = false;
  if (s & SHFS_HIDESTARTICON) g_state.startIconHidden = true;
  if (s & SHFS_SHOWSTARTICON) g_state.startIconHidden = false;
  return TRUE;
}

BOOL SHSipPreference(HWND, SIPSTATE s) {
  setSip(s == SIP_UP || s == SIP_FORCEUP || s == SIP_INPUTDIALOG);
  return TRUE;
}

BOOL SipShowIM(DWORD flags) {
  setSip((flags & SIPF_ON) != 0);
  return TRUE;
}
