// The handheld shell's calls the programs make: the navigation bar title, full-screen windows and the
// soft input panel. Each is recorded so that tests can see what the program asked for.
#pragma once

#include <string>

#include "compat/base/types.h"

#define SHFS_SHOWTASKBAR 0x0001
#define SHFS_HIDETASKBAR 0x0002
#define SHFS_SHOWSIPBUTTON 0x0004
#define SHFS_HIDESIPBUTTON 0x0008
#define SHFS_SHOWSTARTICON 0x0010
#define SHFS_HIDESTARTICON 0x0020

#define SIPF_OFF 0x00000000
#define SIPF_ON 0x00000001

enum SIPSTATE { SIP_UP = 0, SIP_DOWN, SIP_FORCEUP, SIP_FORCEDOWN, SIP_INPUTDIALOG };

// The title shown in the navigation bar for a window (the shell's ordinal 88).
BOOL SHSetNavBarText(HWND hwnd, LPCWSTR title);
BOOL SHFullScreen(HWND hwnd, DWORD state);
BOOL SHSipPreference(HWND hwnd, SIPSTATE state);
// The core service that shows or hides the soft input panel.
BOOL SipShowIM(DWORD flags);

namespace orv::aygshell {

struct ShellState {
  std::u16string navBarText;
  HWND navBarWindow = nullptr;
  bool taskBarHidden = false;
  bool sipButtonHidden = false;
  bool startIconHidden = false;
  bool sipShown = false;
  int sipChanges = 0;
};
ShellState state();
void reset();

}  // namespace orv::aygshell
