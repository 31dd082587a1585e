// Inner view of windows shared by the window manager, the controls, the dialogs and the faces.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop_front.h"
#include "internal.h"

namespace orv::ui {

struct WindowData {
  HWND handle = nullptr;
  std::u16string className;
  UINT classStyle = 0;
  WNDPROC proc = nullptr;
  HBRUSH background = nullptr;
  HINSTANCE instance = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::u16string text;
  DWORD thread = 0;
  HWND parent = nullptr;  // child windows
  HWND owner = nullptr;   // top-level windows
  int id = 0;
  RECT rect{0, 0, 0, 0};  // in the parent's client coordinates (screen for top-level windows)
  LONG_PTR userData = 0;
  std::vector<LONG_PTR> extra;
  std::vector<HWND> children;  // creation order; the last is on top
  HFONT font = nullptr;
  bool destroyed = false;
  bool needsPaint = false;
  bool eraseBackground = false;
  RECT update{0, 0, 0, 0};
  bool minimized = false;
  bool sizeEventPending = false;
  std::map<int, UINT> hotKeys;
  std::shared_ptr<void> control;  // state of a built-in control or dialog
};

// The seven WM_CTLCOLOR* messages, by which a control asks its parent for its colours.
inline bool isCtlColorMessage(UINT msg) { return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC; }

DWORD currentThreadId();
std::mutex& windowMutex();
WindowData* findWindowLocked(HWND hwnd);
// The window's data (stays valid for the life of the process; check `destroyed`).
WindowData* windowData(HWND hwnd);
std::shared_ptr<void>& windowControlData(HWND hwnd);
std::vector<HWND> childWindows(HWND parent);
HWND topWindowAt(int x, int y);
void repaintAll();
void uncover(const RECT& screenRect);
void registerBuiltinClasses();
void wakeAllQueues();
bool runIdleHook();
bool idleHookOnThisThread();
bool answerOpenMessageBox(int answer);
HWND openDropList();
void closeDropList();
// Closes the menu shown above a command bar, if one is; false when none was open.
bool closeOpenMenu();
DWORD msUntilNextTimer();
// How many timer ticks the calling thread has taken from its queue so far, and whether the last look
// for a message passed over a due timer that its filter left out.
std::uint64_t timerTicksTaken();
bool lastLookLeftATimerDue();
bool routeHotKey(UINT vk, bool down);
// A key message's lParam bit (one the platform leaves unused) that marks a key of the desktop's keyboard
// whose character comes from the desktop's input method on its own (typeText): TranslateMessage
// makes none of it, so that the key does not give its character twice.
constexpr LPARAM kCharacterTypedApart = 1 << 25;
// A key of the desktop's keyboard, as keyEvent; `characterTypedApart` when its character, if it has one,
// comes as text of its own (typeText).
void keyboardKey(UINT vk, bool down, bool characterTypedApart);
// When the program's last shown top-level window was minimised, the window face minimises its window
// too; headless there is nothing to do.
void faceMinimize();
// The window face rings the desktop's bell (MessageBeep); headless nobody is there to hear it.
void faceBell();
bool anyTopLevelShown();
// The program showed a top-level window: the window face shows its window on the desktop, where it was
// made hidden (as it is when the program draws on the screen first); headless there is nothing to do.
void faceShow();
// The program brought a window to its front: the window face brings its window to the desktop's front as
// the program's request (restored, raised and given the focus, as far as the window manager lets a
// program), without waiting; headless there is nothing to do.
void faceToFront();
// Another start asked for the program (the person's request): the same, waiting for what the desktop then
// shows of the window, at most some three seconds. NoWindow headless.
DesktopShows bringFaceToFront();
// A person brings a minimised program back (its window restored by the desktop, or a tap or key on the
// screen that shows nothing of it): when no top-level window is shown, the one minimised last gets
// WM_SYSCOMMAND SC_RESTORE, as from a task bar. True when it was asked.
bool bringBackMinimized();
// The window face saw the desktop give its window the focus or take it away, minimise it or show it again: the
// program's windows hear of it on their own thread, as a person's task bar and clicks tell them, at the
// program's next look at its queue (WM_ACTIVATE to the active window, WM_SIZE to each top-level window shown).
// Any thread.
void desktopShows(bool focused, bool minimised);
// DispatchMessage's part: whether the message is the desktop's news, which it then tells this thread's windows.
bool tellsDesktop(const MSG& msg);
void setCursorPos(int x, int y);
bool takeMessageBoxAnswer(int* answer);
void logMessageBox(const MessageBoxRecord& r);

}  // namespace orv::ui
