// A desktop for the tests of windows: a virtual X display with a window manager, on which a test minimises
// a program's window or covers it with a window of its own, and reads from the X server what a person sees.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace orv::testsupport {

enum class DesktopManager;
// Why a desktop cannot be had on this machine ("" when it can): the virtual X server (Xvfb), and openbox for
// a desktop it manages. Xvfb alone has no window manager, so nothing there can be minimised, stacked by a
// manager or given the focus by one.
std::string DesktopMissing(DesktopManager manager);

// A window as the X server and the window manager hold it.
struct DesktopWindowState {
  bool exists = false;     // the window is there
  bool minimised = false;  // its WM_STATE is Iconic
  bool covered = false;    // a mapped window above it in the stacking order overlaps it
  bool focused = false;    // it (or a window inside it) has the input focus
  bool active = false;     // the window manager names it in _NET_ACTIVE_WINDOW
};
std::string describe(const DesktopWindowState& state);

// What the desktop showed while a watch of one window ran: the other windows mapped on it (each described by
// its id and, while it is there, its process and title), and whether the focus left the watched window.
struct DesktopWatched {
  std::vector<std::string> mapped;
  bool focusLeft = false;
};

// Which window manager manages a desktop.
enum class DesktopManager {
  Openbox,  // a desktop's usual manager: it restores, raises and focuses a window that asks to come to the front
  // The test's own, which keeps every window where the person put it: it maps a window that asks (giving it
  // the focus as it first shows), minimises one on request and lets a window that asks to be mapped again
  // stay minimised, and ignores every request to raise or activate a window.
  KeepsWindows,
};

// Xvfb on a display of its own with a window manager, for as long as the object lives.
class Desktop {
 public:
  explicit Desktop(DesktopManager manager = DesktopManager::Openbox, const std::string& screen = "640x480x24");
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Whether the display is up and its window manager manages it; why not in error().
  bool ready() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The environment of a program run in a window on this desktop: the window face, no sound device, this
  // display.
  std::vector<std::string> Environment() const;

  // The top-level window of the process `pid` that the window manager manages (its client window, named by
  // _NET_WM_PID, with a WM_STATE), waited for at most `seconds`; 0 when none shows.
  unsigned long WindowOf(pid_t pid, int seconds = 60);
  DesktopWindowState StateOf(unsigned long window);
  // Asks the window manager to minimise the window, as its minimise button does; true once WM_STATE says
  // Iconic (within `seconds`).
  bool Minimise(unsigned long window, int seconds = 20);
  // Maps a window of the test's own over the whole screen and has the window manager give it the focus, as
  // a person who opens another program over this one; true once it lies over `window` with the focus.
  bool Cover(unsigned long window, int seconds = 20);
  // Brings the window back to the front as a person does from a task bar (the window manager restores,
  // raises and focuses it); true once it is there (within `seconds`).
  bool BringBack(unsigned long window, int seconds = 20);
  // Watches the desktop from now on: every window mapped on it other than `window` (and its frame), and the
  // focus leaving `window`, as the X server tells them; Watched() answers what came since and ends the watch.
  void Watch(unsigned long window);
  DesktopWatched Watched();
  // Waits until the window's state holds the test (within `seconds`), and answers the last state read.
  template <class Holds>
  DesktopWindowState WaitUntil(unsigned long window, Holds holds, int seconds = 20);

 private:
  bool waitForManager(int seconds);
  struct X;
  std::unique_ptr<X> x_;
  struct Keeper;
  std::unique_ptr<Keeper> keeper_;
  struct Watcher;
  std::unique_ptr<Watcher> watcher_;
  pid_t server_ = 0, manager_ = 0;
  std::string display_, home_, error_;
};

void sleepBriefly();

template <class Holds>
DesktopWindowState Desktop::WaitUntil(unsigned long window, Holds holds, int seconds) {
  DesktopWindowState state = StateOf(window);
  for (int i = 0; i < seconds * 50 && !holds(state); ++i) {
    sleepBriefly();
    state = StateOf(window);
  }
  return state;
}

}  // namespace orv::testsupport
