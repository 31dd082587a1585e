// A person's keyboard and mouse at the X display a program under Xvfb shows its window on, through the
// server's XTest extension, and the bells rung on that display: for tests that type into a real window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace orv::testsupport {

// The command line that runs `program` under Xvfb (UnderXvfb) once the file `go` exists: first its shell
// says the display and its authority file ("display :N FILE."), so that the test can connect and lay out
// the keyboard before the program reads it (a client reads the keyboard's map as it connects). A file that
// does not come within a minute ends the run with status 1.
std::vector<std::string> UnderXvfbOnceGo(const std::vector<std::string>& program, const std::string& go,
                                         const std::string& screen = "640x480x24");

class XDesktop {
 public:
  XDesktop() = default;
  ~XDesktop();
  XDesktop(const XDesktop&) = delete;
  XDesktop& operator=(const XDesktop&) = delete;

  // Connects to the display the output of a run of UnderXvfbOnceGo names, and puts each character of the
  // UTF-8 `letters` that no key of the keyboard gives on a spare key, as a person's keyboard layout holds
  // the letters of their language. Watches the display's bell from now on. False, with why, when it cannot.
  bool open(const std::string& output, const std::string& letters, std::string* why);
  // Waits, at most a minute, for a top-level window titled `title` to show, and gives it the keyboard, as
  // a window manager does for the window a person clicks.
  bool focus(const std::string& title, std::string* why);
  // Types the UTF-8 `text` as a person does: each character by the key that gives it, with Shift held
  // for a character of the key's upper level (capitals, "!", "&", "?"). A character no key gives fails.
  bool type(const std::string& text, std::string* why);
  // Presses and releases the key that gives the X key symbol named (for example "Return", "BackSpace").
  bool press(const std::string& keySymbol, std::string* why);
  // Clicks the left button at the point x, y of the focused window.
  bool click(int x, int y, std::string* why);
  // Waits, at most a minute, until `shown` holds for what the focused window shows: its pixels row by row
  // (0x00RRGGBB) and its width. A person looks before acting as well.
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

}  // namespace orv::testsupport
