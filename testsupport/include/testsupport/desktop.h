// A desktop for the tests of windows, read and changed through the X server as a person's desktop does: a
// virtual X display with a window manager, on which a test minimises a program's window, covers it with a
// window of its own or gives another window the focus, and reads what a person sees; and a person's keyboard,
// mouse and eyes at an X display (the server's XTest extension), with the bells rung on it, for tests that
// type into and click in a real window.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv::testsupport {

// The command line that runs `program` under Xvfb (UnderXvfb) once the file `go` exists: first its shell
// says the display and its authority file ("display :N FILE."), so that the test can connect and lay out
// the keyboard before the program reads it (a client reads the keyboard's map as it connects). A file that
// does not come within a minute ends the run with status 1.
std::vector<std::string> UnderXvfbOnceGo(const std::vector<std::string>& program, const std::string& go,
                                         const std::string& screen = "640x480x24");

// A person's keyboard, mouse and eyes at an X display.
class XDesktop {
 public:
  XDesktop() = default;
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  // Connects to the display the output of a run of UnderXvfbOnceGo names (or to `display` with the authority
  // file `authority`, "" for none), and puts each character of the UTF-8 `letters` that no key of the
  // keyboard gives on a spare key, as a person's keyboard layout holds the letters of their language.
  // Watches the display's bell from now on. False, with why, when it cannot.
  bool open(const std::string& output, const std::string& letters, std::string* why);
  bool connect(const std::string& display, const std::string& authority, const std::string& letters, std::string* why);
  // Waits, at most a minute, for a top-level window titled `title` to show, and gives it the keyboard, as
  // a window manager does for the window a person clicks.
  bool focus(const std::string& title, std::string* why);
  // Looks at `window` from now on (clicks go to it, and what it shows is read), without giving it anything.
  void lookAt(unsigned long window) { window_ = window; }
  // Types the UTF-8 `text` as a person does: each character by the key that gives it, with Shift held
  // for a character of the key's upper level (capitals, "!", "&", "?"). A character no key gives fails.
  bool type(const std::string& text, std::string* why);
  // Presses and releases the key that gives the X key symbol named (for example "Return", "BackSpace").
  bool press(const std::string& keySymbol, std::string* why);
  // Clicks the left button at the point x, y of the window looked at.
  bool click(int x, int y, std::string* why);
  // What the window looked at shows: its pixels row by row (0x00RRGGBB) and its width; false when it shows
  // nothing (gone, or not mapped).
  bool look(std::vector<std::uint32_t>* rgb, int* width);
  // Waits, at most a minute, until `shown` holds for what the window looked at shows. A person looks before
  // acting as well.
  bool waitUntilShown(const std::function<bool(const std::vector<std::uint32_t>& rgb, int width)>& shown,
                      std::string* why);
  // How many times the display's bell has rung since open.
  int bells();

 private:
  bool key(unsigned keycode, bool shifted, std::string* why);
  void* display_ = nullptr;  // the X connection
  unsigned long window_ = 0;
  int xkbEvent_ = -1;
  int bells_ = 0;
  bool broken_ = false;  // the display went away
};

// A run of a program in its window under Xvfb that a person types into.
struct TypedRun {
  bool done = false;   // `done` held before the run was closed
  int bells = 0;       // how many times the display's bell rang meanwhile
  std::string why;     // what went wrong on the way, if anything did
  std::string output;  // the run's, ending with its "status N"
};

// Runs `program` in its window (the window face's environment, then `env`) on a virtual display whose
// keyboard gives the UTF-8 `letters` (XDesktop::open). Once `ready` holds (when given: a file the program's
// script writes when the control to type in has the keyboard, say), the window titled `title` is focused and
// `hands` types and clicks; once `done` holds (at most a minute: a safety net for a hang) the run is
// closed by SIGTERM.
TypedRun TypeInWindow(const std::vector<std::string>& program, const std::vector<std::string>& env,
                      const std::string& title, const std::string& letters, const std::function<bool()>& ready,
                      const std::function<bool(XDesktop&, std::string* why)>& hands, const std::function<bool()>& done);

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
  // A person's keyboard, mouse and eyes at this desktop, looking at `window`; false, with why, when the
  // display cannot be reached.
  bool Person(XDesktop* person, unsigned long window, std::string* why) const;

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
  // Maps a small window of the test's own beside `window` (at the screen's top left, clear of it) and has the
  // window manager give it the focus, as a person who clicks another program's window; true once it has the
  // focus and `window` is still shown uncovered.
  bool FocusElsewhere(unsigned long window, int seconds = 20);
  // Brings the window back to the front as a person does from a task bar (the window manager restores,
  // raises and focuses it); true once it is there (within `seconds`).
  bool BringBack(unsigned long window, int seconds = 20);
  // Closes the window as its close button does (the window manager asks its program to close it).
  void Close(unsigned long window);
  // Watches the desktop from now on: every window mapped on it other than `window` (and its frame), and the
  // focus leaving `window`, as the X server tells them; Watched() answers what came since and ends the watch.
  void Watch(unsigned long window);
  DesktopWatched Watched();
  // Waits until the window's state holds the test (within `seconds`), and answers the last state read.
  template <class Holds>
  DesktopWindowState WaitUntil(unsigned long window, Holds holds, int seconds = 20);

 private:
  bool waitForManager(int seconds);
  bool focusOwn(unsigned long own, unsigned long window, bool over, int seconds);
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

// Looks at `seen()` every 20 ms until it has answered the same for `still` on end (at most `seconds`, a guard
// against a hang), leaving that answer in `*settled`; false when it never stood still so long.
template <class Seen, class Look>
bool StandsStill(Look seen, std::chrono::milliseconds still, int seconds, Seen* settled) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  *settled = seen();
  for (auto since = std::chrono::steady_clock::now(); std::chrono::steady_clock::now() < limit;) {
    sleepBriefly();
    Seen now = seen();
    if (!(now == *settled)) {
      *settled = std::move(now);
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= still) {
      return true;
    }
  }
  return false;
}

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
