// A person's keyboard and mouse at a virtual X display (XTest), and its bell (XKB's bell events).
#include "testsupport/x_desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "testsupport/temp_folder.h"
#include "testsupport/xvfb.h"

namespace orv::testsupport {

namespace {

// Runs a program on a virtual X display and plays the person in front of it: it types, presses
// keys, clicks, looks at the window's pixels and counts bells. TypeInWindow drives a whole run,
// starting the program behind a shell that holds it back until a file appears, so that XDesktop
// can connect and prepare the keyboard first. On an XDesktop, open comes first, then focus, whose
// window click and waitUntilShown use. A lost connection sets a shared flag, which the waiting
// loops and the destructor check.
Display* dpy(void* d) { return static_cast<Display*>(d); }

// The characters of UTF-8 text (it is the test's own, so well formed).
std::vector<char32_t> characters(const std::string& utf8) {
  // The lead byte gives the length, and 0x7F >> length strips its marker bits. For C3 A9 the
  // length is 2, C3 & 1F is 3, and (3 << 6) | 29 gives E9. The bound in the inner loop keeps a
  // sequence cut off at the end from reading past the string.
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? b : b & (0x7F >> length);
    for (int k = 1; k < length && i + k < utf8.size(); ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
    out.push_back(c);
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// The X key symbol of a character: Latin-1 has its own, everything else is the Unicode range.
KeySym keySymbolOf(char32_t c) {
  // So é stays 0xE9, while Cyrillic я (U+044F) becomes 0x0100044F. Control characters take the
  // Unicode branch too: a newline gives 0x0100000A, which is not the Return key's symbol, so
  // Return is pressed by name through press.
  return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF) ? static_cast<KeySym>(c) : 0x01000000 | c;
}

// The key and level that give `symbol` on the keyboard's map (level 1 with Shift); false when none does.
bool keyOf(Display* d, KeySym symbol, KeyCode* code, bool* shifted) {
  // The map is asked for on each call, so letters that open has just laid out are found. It is one
  // flat array with perKey symbols for each key: with lowest 8 and perKey 7, key 10 with Shift is
  // at (10 - 8) * 7 + 1 = 15. Level 0 is tried first, so a symbol on both levels of a key needs no
  // Shift.
  int lowest = 0, highest = 0, perKey = 0;
  XDisplayKeycodes(d, &lowest, &highest);
  KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(lowest), highest - lowest + 1, &perKey);
  bool found = false;
  for (int k = lowest; k <= highest && !found; ++k)
    for (int level = 0; level < 2 && level < perKey && !found; ++level)
      if (map[(k - lowest) * perKey + level] == symbol) {
        *code = static_cast<KeyCode>(k);
        *shifted = level == 1;
        found = true;
      }
  XFree(map);
  return found;
}

// The top-level window titled `title` that is shown, or 0.
Window shownWindowTitled(Display* d, const std::string& title) {
  // Only direct children of the root window are looked at, and the title must match exactly. A
  // child may vanish after XQueryTree lists it; its requests then fail and the loop moves on,
  // thanks to the error handler that open sets.
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes a;
    if (XFetchName(d, children[i], &name) && name && title == name && XGetWindowAttributes(d, children[i], &a) &&
        a.map_state == IsViewable)
      found = children[i];
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

std::vector<std::string> UnderXvfbOnceGo(const std::vector<std::string>& program, const std::string& go,
                                         const std::string& screen) {
  // With sh -c, the first argument after the script is $0, here the path of the go file, and the
  // rest are "$@", the program and its arguments. The loop gives up after 1200 sleeps of 0.05 s,
  // about a minute. The full stop and newline closing the echoed line mark its end for open and
  // TypeInWindow.
  std::vector<std::string> line = {"/bin/sh", "-c",
                                   "echo \"display $DISPLAY $XAUTHORITY.\"; n=0; "
                                   "while [ ! -e \"$0\" ]; do n=$((n+1)); [ $n -gt 1200 ] && exit 1; sleep 0.05; done; "
                                   "exec \"$@\"",
                                   go};
  line.insert(line.end(), program.begin(), program.end());
  return UnderXvfb(line, screen);
}

XDesktop::~XDesktop() {
  // Closing talks to the server, so a connection already lost is left alone.
  if (display_ && !broken_) XCloseDisplay(dpy(display_));
}

bool XDesktop::open(const std::string& output, const std::string& letters, std::string* why) {
  const std::size_t at = output.find("display ");
  if (at == std::string::npos) {
    *why = "the run named no display: " + output;
    return false;
  }
  // The 8 is the length of "display ". From "display :99 /tmp/auth." and a newline this takes ":99
  // /tmp/auth", which splits at the space into the display's name and the authority file.
  std::istringstream named(output.substr(at + 8, output.find(".\n", at) - at - 8));
  std::string name, authority;
  named >> name >> authority;
  // Xlib reads the authority file's name from the environment as it connects.
  const char* before = std::getenv("XAUTHORITY");
  // Copied because the setenv that follows may invalidate the pointer getenv gave.
  const std::string kept = before ? before : "";
  setenv("XAUTHORITY", authority.c_str(), 1);
  Display* d = XOpenDisplay(name.c_str());
  if (before) setenv("XAUTHORITY", kept.c_str(), 1);
  else unsetenv("XAUTHORITY");
  if (!d) {
    *why = "cannot connect to the display " + name;
    return false;
  }
  // Stored before the checks below, so the destructor closes the connection even when open fails
  // later on.
  display_ = d;
  // A display that goes away (the run ended) fails what is asked of it from then on; the test goes on
  // (Xlib's own handler would end the test's process).
  XSetIOErrorHandler([](Display*) { return 0; });
  // Xlib keeps the address of broken_, so this object must stay where it is for as long as the
  // connection lives. Unlike the two handlers set around it, which hold for the whole process,
  // this one belongs to this display.
  XSetIOErrorExitHandler(
      d, [](Display*, void* broken) { *static_cast<bool*>(broken) = true; }, &broken_);
  // A window that went away between two requests (one the program made for a moment) is no failure of the
  // test's looking: Xlib's own handler would end the test's process.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int event = 0, error = 0, major = 0, minor = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion, opcode = 0;
  if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
    *why = "the display has no XTest extension";
    return false;
  }
  if (!XkbQueryExtension(d, &opcode, &xkbEvent_, &error, &xkbMajor, &xkbMinor) ||
      !XkbSelectEvents(d, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask)) {
    *why = "the display has no keyboard extension to tell its bell";
    return false;
  }
  int lowest = 0, highest = 0, perKey = 0;
  XDisplayKeycodes(d, &lowest, &highest);
  // The search for spare keys runs downwards and never restarts. A key just given a letter is no
  // longer empty in the next map fetched, so the following letter moves past it. A letter that
  // occurs twice is found by keyOf the second time and takes no second key.
  int spare = highest;
  for (char32_t c : characters(letters)) {
    KeyCode code = 0;
    bool shifted = false;
    const KeySym symbol = keySymbolOf(c);
    if (keyOf(d, symbol, &code, &shifted)) continue;
    // The highest key that gives nothing takes it, on both levels.
    KeySym* map = XGetKeyboardMapping(d, static_cast<KeyCode>(lowest), highest - lowest + 1, &perKey);
    auto empty = [&](int k) {
      for (int level = 0; level < perKey; ++level)
        if (map[(k - lowest) * perKey + level] != NoSymbol) return false;
      return true;
    };
    while (spare >= lowest && !empty(spare)) --spare;
    XFree(map);
    if (spare < lowest) {
      *why = "no spare key is left on the keyboard";
      return false;
    }
    KeySym both[2] = {symbol, symbol};
    XChangeKeyboardMapping(d, spare, 2, both, 1);
    XSync(d, False);
  }
  XSync(d, False);
  return true;
}

bool XDesktop::focus(const std::string& title, std::string* why) {
  Display* d = dpy(display_);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // When time runs out window_ is left 0, which click and waitUntilShown refuse.
  while (!(window_ = shownWindowTitled(d, title))) {
    if (broken_ || std::chrono::steady_clock::now() > limit) {
      *why = "no window titled \"" + title + "\" showed";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  XSetInputFocus(d, window_, RevertToPointerRoot, CurrentTime);
  XSync(d, False);
  return true;
}

bool XDesktop::key(unsigned keycode, bool shifted, std::string* why) {
  Display* d = dpy(display_);
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  if (shifted && !shift) {
    *why = "the keyboard has no Shift";
    return false;
  }
  // Shift has to go down before the key and come up after it, or the program would see the
  // unshifted symbol. The XSync at the end means the server has taken the events, not that the
  // program has handled them.
  if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XTestFakeKeyEvent(d, keycode, True, CurrentTime);
  XTestFakeKeyEvent(d, keycode, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  XSync(d, False);
  return true;
}

bool XDesktop::type(const std::string& text, std::string* why) {
  // Characters before one that has no key have already been typed when this returns false.
  for (char32_t c : characters(text)) {
    KeyCode code = 0;
    bool shifted = false;
    if (!keyOf(dpy(display_), keySymbolOf(c), &code, &shifted)) {
      *why = "no key gives U+" + std::to_string(static_cast<unsigned long>(c)) + " (open names the letters to lay out)";
      return false;
    }
    if (!key(code, shifted, why)) return false;
  }
  return true;
}

bool XDesktop::press(const std::string& keySymbol, std::string* why) {
  const KeySym symbol = XStringToKeysym(keySymbol.c_str());
  KeyCode code = 0;
  bool shifted = false;
  if (symbol == NoSymbol || !keyOf(dpy(display_), symbol, &code, &shifted)) {
    *why = "no key gives " + keySymbol;
    return false;
  }
  return key(code, shifted, why);
}

bool XDesktop::click(int x, int y, std::string* why) {
  Display* d = dpy(display_);
  int rootX = 0, rootY = 0;
  Window child = 0;
  // x and y count from the window's corner, but XTest moves the pointer in screen coordinates: in
  // a window at (100, 50), a click at (10, 20) goes to (110, 70).
  if (!window_ || !XTranslateCoordinates(d, window_, DefaultRootWindow(d), x, y, &rootX, &rootY, &child)) {
    *why = "no window to click in";
    return false;
  }
  XTestFakeMotionEvent(d, DefaultScreen(d), rootX, rootY, CurrentTime);
  XTestFakeButtonEvent(d, Button1, True, CurrentTime);
  XTestFakeButtonEvent(d, Button1, False, CurrentTime);
  XSync(d, False);
  return true;
}

bool XDesktop::waitUntilShown(const std::function<bool(const std::vector<std::uint32_t>& rgb, int width)>& shown,
                              std::string* why) {
  Display* d = dpy(display_);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::vector<std::uint32_t> rgb;
  for (;;) {
    XWindowAttributes a;
    if (broken_ || !window_ || !XGetWindowAttributes(d, window_, &a)) {
      *why = "no window to look at";
      return false;
    }
    // A picture that cannot be had, for instance while the window is partly off the screen, is no
    // failure: the loop tries again until the limit. The size is asked for anew each round, so a
    // resized window is read whole, row by row, with pixel (x, y) at y * width + x.
    if (XImage* image = XGetImage(d, window_, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                                  AllPlanes, ZPixmap)) {
      rgb.assign(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height), 0);
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
          rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x)] =
              static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
      XDestroyImage(image);
      if (shown(rgb, a.width)) return true;
    }
    // Checked after the look, so the last picture is still judged when the time is up.
    if (std::chrono::steady_clock::now() > limit) {
      *why = "the window never showed what was awaited";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int XDesktop::bells() {
  Display* d = dpy(display_);
  // The round trip brings in the bells the server has already reported before the queue is
  // emptied. Events of other kinds are discarded, and the count adds up over calls.
  XSync(d, False);
  while (!broken_ && XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == xkbEvent_ && reinterpret_cast<XkbEvent*>(&e)->any.xkb_type == XkbBellNotify) ++bells_;
  }
  return bells_;
}

TypedRun TypeInWindow(const std::vector<std::string>& program, const std::vector<std::string>& env,
                      const std::string& title, const std::string& letters, const std::function<bool()>& ready,
                      const std::function<bool(XDesktop&, std::string* why)>& hands,
                      const std::function<bool()>& done) {
  TypedRun typed;
  TempFolder scratch("x-desktop");
  const std::string go = scratch.path() + "/go";
  std::vector<std::string> environment = WindowEnvironment();
  environment.insert(environment.end(), env.begin(), env.end());
  ProgramRun run(UnderXvfbOnceGo(program, go), environment);
  auto hold = std::make_unique<XDesktop>();  // let go of before the display ends with the run
  XDesktop& desk = *hold;
  // Waits for the end of the line as well as its start, since output may arrive in pieces and open
  // would otherwise parse half a name.
  const auto named = [&] {
    const std::size_t at = run.output().find("display ");
    return at != std::string::npos && run.output().find(".\n", at) != std::string::npos;
  };
  if (!run.WaitFor(named)) typed.why = "the run named no display";
  else if (desk.open(run.output(), letters, &typed.why)) {
    // Creating the empty file lets the shell start the program. It comes after open, so the
    // program meets the finished keyboard map and its earliest bells are counted.
    std::ofstream{go};
    if (ready && !run.WaitFor(ready, 120)) typed.why = "the program never became ready";
    else if (desk.focus(title, &typed.why) && hands(desk, &typed.why)) typed.done = run.WaitFor(done, 60);
    // Counted even when an earlier step failed, and before the connection is let go. If hands
    // succeeds but done does not come to hold, typed.done stays false with no reason added here.
    typed.bells = desk.bells();
  }
  hold.reset();
  // The program itself, which the shell under xvfb-run names, closes as its close does.
  if (const pid_t pid = ReportedPid(run.output()); pid > 0) kill(pid, SIGTERM);
  // The output is taken after the run has ended, so it includes what the program wrote while
  // closing.
  run.Wait();
  typed.output = run.output();
  return typed;
}

}  // namespace orv::testsupport
