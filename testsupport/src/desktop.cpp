// A desktop for the tests of windows through Xlib: a virtual X display with a window manager, and a person's
// keyboard and mouse (XTest), eyes and ears (XKB's bell events) at an X display.
#include "testsupport/desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "testsupport/temp_folder.h"
#include "testsupport/xvfb.h"

extern char** environ;

namespace orv::testsupport {

namespace {

namespace fs = std::filesystem;

Display* dpy(void* d) { return static_cast<Display*>(d); }

bool installed(const char* program) {
  return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

// Starts `argv` with the environment entries added, its output going to `log`, `keepFd` left open in it.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
            int keepFd = -1) {
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) {
    const std::string name(*e, std::strcspn(*e, "="));
    bool given = false;
    for (const std::string& added : env) given = given || added.compare(0, name.size() + 1, name + "=") == 0;
    if (!given) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // Only calls that are safe after a fork of a threaded process, up to the new program.
  const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (out >= 0) {
    dup2(out, 1);
    dup2(out, 2);
  }
  const int in = open("/dev/null", O_RDONLY);
  if (in >= 0) dup2(in, 0);
  if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
  setpgid(0, 0);  // a terminal's Ctrl-C for the tests reaches them through the test, which ends them
  execvpe(args[0], args.data(), envp.data());
  _exit(127);
}

void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// An X error (a window that went away between two requests, one a program made for a moment) is no failure
// of the test's looking: Xlib's own handler would end the test's process.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// The first 32-bit item of a window's property (0 when it has none).
unsigned long firstItem(Display* display, Window window, Atom name, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long value = 0;
  if (XGetWindowProperty(display, window, name, 0, 1, False, type, &actual, &format, &items, &after, &data) ==
          Success &&
      data && items > 0 && format == 32)
    value = reinterpret_cast<unsigned long*>(data)[0];
  if (data) XFree(data);
  return value;
}

// The children of a window, bottom to top.
std::vector<Window> childrenOf(Display* display, Window window) {
  Window rootOut = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  std::vector<Window> all;
  if (XQueryTree(display, window, &rootOut, &parent, &children, &count) && children)
    all.assign(children, children + count);
  if (children) XFree(children);
  return all;
}

// The window's parent (0 at the root, or for a window that is gone).
Window parentOf(Display* display, Window window) {
  Window rootOut = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &rootOut, &parent, &children, &count)) return 0;
  if (children) XFree(children);
  return parent == rootOut ? 0 : parent;
}

// The window's ancestor that is a child of the root: the frame the window manager put it in, or itself.
Window frameOf(Display* display, Window window) {
  for (Window parent; (parent = parentOf(display, window)) != 0;) window = parent;
  return window;
}

bool inside(Display* display, Window window, Window ancestor) {
  for (; window && window != PointerRoot; window = parentOf(display, window))
    if (window == ancestor) return true;
  return false;
}

// Whether a viewable window above the frame in the root's stacking order overlaps it.
bool covered(Display* display, Window frame) {
  XWindowAttributes own{};
  if (!XGetWindowAttributes(display, frame, &own)) return false;
  bool above = false;
  for (const Window w : childrenOf(display, DefaultRootWindow(display))) {
    if (w == frame) {
      above = true;
      continue;
    }
    XWindowAttributes a{};
    if (!above || !XGetWindowAttributes(display, w, &a) || a.map_state != IsViewable) continue;
    if (a.x < own.x + own.width && own.x < a.x + a.width && a.y < own.y + own.height && own.y < a.y + a.height)
      return true;
  }
  return false;
}

// The top-level window titled `title` that is shown, or 0.
Window shownWindowTitled(Display* display, const std::string& title) {
  for (const Window w : childrenOf(display, DefaultRootWindow(display))) {
    char* name = nullptr;
    XWindowAttributes a;
    const bool found = XFetchName(display, w, &name) && name && title == name && XGetWindowAttributes(display, w, &a) &&
                       a.map_state == IsViewable;
    if (name) XFree(name);
    if (found) return w;
  }
  return 0;
}

// The characters of UTF-8 text (it is the test's own, so well formed).
std::vector<char32_t> characters(const std::string& utf8) {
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
  return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF) ? static_cast<KeySym>(c) : 0x01000000 | c;
}

// The key and level that give `symbol` on the keyboard's map (level 1 with Shift); false when none does.
bool keyOf(Display* d, KeySym symbol, KeyCode* code, bool* shifted) {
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

}  // namespace

void sleepBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

// --- A person at an X display ---

std::vector<std::string> UnderXvfbOnceGo(const std::vector<std::string>& program, const std::string& go,
                                         const std::string& screen) {
  std::vector<std::string> line = {"/bin/sh", "-c",
                                   "echo \"display $DISPLAY $XAUTHORITY.\"; n=0; "
                                   "while [ ! -e \"$0\" ]; do n=$((n+1)); [ $n -gt 1200 ] && exit 1; sleep 0.05; done; "
                                   "exec \"$@\"",
                                   go};
  line.insert(line.end(), program.begin(), program.end());
  return UnderXvfb(line, screen);
}

XDesktop::~XDesktop() {
  if (display_ && !broken_) XCloseDisplay(dpy(display_));
}

bool XDesktop::open(const std::string& output, const std::string& letters, std::string* why) {
  const std::size_t at = output.find("display ");
  if (at == std::string::npos) {
    *why = "the run named no display: " + output;
    return false;
  }
  std::istringstream named(output.substr(at + 8, output.find(".\n", at) - at - 8));
  std::string name, authority;
  named >> name >> authority;
  return connect(name, authority, letters, why);
}

bool XDesktop::connect(const std::string& name, const std::string& authority, const std::string& letters,
                       std::string* why) {
  // Xlib reads the authority file's name from the environment as it connects.
  const char* before = std::getenv("XAUTHORITY");
  const std::string kept = before ? before : "";
  setenv("XAUTHORITY", authority.c_str(), 1);
  Display* d = XOpenDisplay(name.c_str());
  if (before) setenv("XAUTHORITY", kept.c_str(), 1);
  else unsetenv("XAUTHORITY");
  if (!d) {
    *why = "cannot connect to the display " + name;
    return false;
  }
  display_ = d;
  // A display that goes away (the run ended) fails what is asked of it from then on; the test goes on
  // (Xlib's own handler would end the test's process).
  XSetIOErrorHandler([](Display*) { return 0; });
  XSetIOErrorExitHandler(
      d, [](Display*, void* broken) { *static_cast<bool*>(broken) = true; }, &broken_);
  XSetErrorHandler(ignoreErrors);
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
  if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XTestFakeKeyEvent(d, keycode, True, CurrentTime);
  XTestFakeKeyEvent(d, keycode, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  XSync(d, False);
  return true;
}

bool XDesktop::type(const std::string& text, std::string* why) {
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

bool XDesktop::look(std::vector<std::uint32_t>* rgb, int* width) {
  Display* d = dpy(display_);
  XWindowAttributes a;
  if (broken_ || !window_ || !XGetWindowAttributes(d, window_, &a) || a.map_state != IsViewable) return false;
  XImage* image =
      XGetImage(d, window_, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
  if (!image) return false;
  rgb->assign(static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height), 0);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      (*rgb)[static_cast<std::size_t>(y) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(x)] =
          static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
  XDestroyImage(image);
  *width = a.width;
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
    int width = 0;
    if (look(&rgb, &width) && shown(rgb, width)) return true;
    if (std::chrono::steady_clock::now() > limit) {
      *why = "the window never showed what was awaited";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int XDesktop::bells() {
  Display* d = dpy(display_);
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
  const auto named = [&] {
    const std::size_t at = run.output().find("display ");
    return at != std::string::npos && run.output().find(".\n", at) != std::string::npos;
  };
  if (!run.WaitFor(named)) typed.why = "the run named no display";
  else if (desk.open(run.output(), letters, &typed.why)) {
    std::ofstream{go};
    if (ready && !run.WaitFor(ready, 120)) typed.why = "the program never became ready";
    else if (desk.focus(title, &typed.why) && hands(desk, &typed.why)) typed.done = run.WaitFor(done, 60);
    typed.bells = desk.bells();
  }
  hold.reset();
  // The program itself, which the shell under xvfb-run names, closes as its close does.
  if (const pid_t pid = ReportedPid(run.output()); pid > 0) kill(pid, SIGTERM);
  run.Wait();
  typed.output = run.output();
  return typed;
}

// --- A desktop of the test's own ---

std::string DesktopMissing(DesktopManager manager) {
  if (!installed("Xvfb")) return "Xvfb (Debian's xvfb) is not installed";
  if (manager == DesktopManager::Openbox && !installed("openbox"))
    return "the window manager openbox (Debian's openbox) is not installed";
  return "";
}

std::string describe(const DesktopWindowState& s) {
  if (!s.exists) return "no window";
  return std::string(s.minimised ? "minimised" : "shown") + (s.covered ? ", covered" : ", on top") +
         (s.focused ? ", with the focus" : ", without the focus") + (s.active ? ", active" : ", not active");
}

struct Desktop::X {
  Display* display = nullptr;
  Window cover = 0, beside = 0;
  Atom wmState = 0, activeWindow = 0, wmPid = 0, supportingCheck = 0, closeWindow = 0;

  ~X() {
    if (display) XCloseDisplay(display);
  }
  Window root() const { return DefaultRootWindow(display); }

  unsigned long property(Window window, Atom name, Atom type) const { return firstItem(display, window, name, type); }

  // Asks the window manager for something about a window, as a pager or a task bar asks it for the person.
  void ask(Window window, Atom what) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = what;
    e.xclient.format = 32;
    e.xclient.data.l[0] = what == activeWindow ? 2 : CurrentTime;  // for the person, as a pager asks
    e.xclient.data.l[1] = what == activeWindow ? CurrentTime : 2;
    XSendEvent(display, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display);
  }

  // A window of the test's own at x, y of that size, placed there as a program that asks for its place.
  Window own(const char* title, int x, int y, int width, int height) const {
    const int screen = DefaultScreen(display);
    const Window w =
        XCreateSimpleWindow(display, root(), x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                            BlackPixel(display, screen), WhitePixel(display, screen));
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(display, w, &hints);
    XStoreName(display, w, title);
    XMapWindow(display, w);
    return w;
  }
};

// The window manager that keeps windows where the person put them, on a connection and a thread of its own.
struct Desktop::Keeper {
  Display* display = nullptr;
  std::atomic<bool> stop{false};
  std::thread thread;
  std::set<Window> minimised;

  ~Keeper() {
    stop = true;
    if (thread.joinable()) thread.join();
    if (display) XCloseDisplay(display);
  }

  void setState(Window window, long state) const {
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    const long value[2] = {state, 0};
    XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(value), 2);
  }

  void serve(const XEvent& e) {
    const Atom changeState = XInternAtom(display, "WM_CHANGE_STATE", False);
    switch (e.type) {
      case MapRequest:
        // A minimised window that asks to be shown again stays minimised.
        if (minimised.count(e.xmaprequest.window)) break;
        XMapWindow(display, e.xmaprequest.window);
        setState(e.xmaprequest.window, NormalState);
        XSetInputFocus(display, e.xmaprequest.window, RevertToPointerRoot, CurrentTime);
        break;
      case ConfigureRequest: {
        // Size and place as asked; the stacking stays as it is.
        XWindowChanges changes{};
        changes.x = e.xconfigurerequest.x;
        changes.y = e.xconfigurerequest.y;
        changes.width = e.xconfigurerequest.width;
        changes.height = e.xconfigurerequest.height;
        XConfigureWindow(display, e.xconfigurerequest.window,
                         static_cast<unsigned>(e.xconfigurerequest.value_mask & (CWX | CWY | CWWidth | CWHeight)),
                         &changes);
        break;
      }
      case ClientMessage:
        if (e.xclient.message_type == changeState && e.xclient.data.l[0] == IconicState) {
          minimised.insert(e.xclient.window);
          XUnmapWindow(display, e.xclient.window);
          setState(e.xclient.window, IconicState);
        }
        break;  // _NET_ACTIVE_WINDOW and every other request: ignored
      default: break;
    }
  }

  // Takes the root's redirection as a window manager does, names itself in _NET_SUPPORTING_WM_CHECK and
  // serves requests until it is stopped.
  bool start(const std::string& name) {
    display = XOpenDisplay(name.c_str());
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    const Window check = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
    const Atom supporting = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    for (const Window on : {check, root})
      XChangeProperty(display, on, supporting, XA_WINDOW, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&check), 1);
    XSync(display, False);
    thread = std::thread([this] {
      while (!stop) {
        while (XPending(display)) {
          XEvent e;
          XNextEvent(display, &e);
          serve(e);
        }
        XFlush(display);
        pollfd in{ConnectionNumber(display), POLLIN, 0};
        poll(&in, 1, 20);
      }
    });
    return true;
  }
};

// A connection of its own that takes the events of the root's children (a window mapped) and of the watched
// window's focus, read once the watch ends.
struct Desktop::Watcher {
  Display* display = nullptr;
  Window window = 0, frame = 0;

  ~Watcher() {
    if (display) XCloseDisplay(display);
  }

  // The window's process and title as it (or, for a frame, the window inside it) names them, while it is there.
  std::string describe(Window mapped) const {
    const Atom wmPid = XInternAtom(display, "_NET_WM_PID", False);
    std::string said = "window " + std::to_string(mapped);
    XWindowAttributes there{};
    if (!XGetWindowAttributes(display, mapped, &there)) return said + ", gone by now";
    std::vector<Window> named = {mapped};
    const std::vector<Window> children = childrenOf(display, mapped);
    named.insert(named.end(), children.begin(), children.end());
    for (const Window w : named) {
      if (const unsigned long pid = firstItem(display, w, wmPid, XA_CARDINAL))
        said += " of process " + std::to_string(pid);
      char* name = nullptr;
      if (XFetchName(display, w, &name) && name) {
        said += std::string(" titled \"") + name + "\"";
        XFree(name);
      }
    }
    return said;
  }
};

Desktop::Desktop(DesktopManager manager, const std::string& screen) : x_(std::make_unique<X>()) {
  error_ = DesktopMissing(manager);
  if (!error_.empty()) return;
  // The test's own manager serves on a thread of its own beside the test's reading.
  XInitThreads();
  char pattern[] = "/tmp/orvane-desktop-XXXXXX";
  if (!mkdtemp(pattern)) {
    error_ = "no folder for the desktop: " + std::string(std::strerror(errno));
    return;
  }
  home_ = pattern;
  // The server says its display number on a pipe once it takes connections.
  int number[2];
  if (pipe(number) != 0) {
    error_ = "no pipe: " + std::string(std::strerror(errno));
    return;
  }
  fcntl(number[0], F_SETFD, FD_CLOEXEC);
  fcntl(number[1], F_SETFD, FD_CLOEXEC);
  server_ = spawn({"Xvfb", "-displayfd", std::to_string(number[1]), "-screen", "0", screen, "-nolisten", "tcp"}, {},
                  home_ + "/xvfb.log", number[1]);
  close(number[1]);
  std::string said;
  char buffer[32];
  for (ssize_t n; (n = read(number[0], buffer, sizeof buffer)) > 0 && said.find('\n') == std::string::npos;)
    said.append(buffer, static_cast<std::size_t>(n));
  close(number[0]);
  if (said.find('\n') == std::string::npos) {
    error_ = "Xvfb did not start (" + home_ + "/xvfb.log)";
    return;
  }
  display_ = ":" + said.substr(0, said.find('\n'));
  x_->display = XOpenDisplay(display_.c_str());
  if (!x_->display) {
    error_ = "the display " + display_ + " of Xvfb cannot be opened";
    return;
  }
  XSetErrorHandler(ignoreErrors);
  x_->wmState = XInternAtom(x_->display, "WM_STATE", False);
  x_->activeWindow = XInternAtom(x_->display, "_NET_ACTIVE_WINDOW", False);
  x_->wmPid = XInternAtom(x_->display, "_NET_WM_PID", False);
  x_->supportingCheck = XInternAtom(x_->display, "_NET_SUPPORTING_WM_CHECK", False);
  x_->closeWindow = XInternAtom(x_->display, "_NET_CLOSE_WINDOW", False);
  if (manager == DesktopManager::KeepsWindows) {
    keeper_ = std::make_unique<Keeper>();
    if (!keeper_->start(display_) || !waitForManager(60)) error_ = "no window manager of the test's own on " + display_;
    return;
  }
  // The window manager keeps its settings and cache in a home of its own.
  manager_ = spawn({"openbox", "--sm-disable"},
                   {"DISPLAY=" + display_, "HOME=" + home_, "XDG_CONFIG_HOME=" + home_ + "/config",
                    "XDG_CACHE_HOME=" + home_ + "/cache", "XDG_DATA_HOME=" + home_ + "/data"},
                   home_ + "/openbox.log");
  if (!waitForManager(60)) error_ = "openbox did not take the display " + display_ + " (" + home_ + "/openbox.log)";
}

Desktop::~Desktop() {
  watcher_.reset();
  if (x_->display)
    for (const Window own : {x_->cover, x_->beside})
      if (own) XDestroyWindow(x_->display, own);
  x_.reset();
  keeper_.reset();
  end(manager_);
  end(server_);
  if (!home_.empty()) {
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }
}

bool Desktop::waitForManager(int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    const Window check = x_->property(x_->root(), x_->supportingCheck, XA_WINDOW);
    if (check && x_->property(check, x_->supportingCheck, XA_WINDOW) == check) return true;
    int status = 0;
    if (manager_ > 0 && waitpid(manager_, &status, WNOHANG) == manager_) {
      manager_ = 0;
      return false;
    }
    sleepBriefly();
  }
  return false;
}

std::vector<std::string> Desktop::Environment() const {
  std::vector<std::string> env = WindowEnvironment();
  env.push_back("DISPLAY=" + display_);
  env.push_back("XAUTHORITY=");
  env.push_back("WAYLAND_DISPLAY=");
  return env;
}

bool Desktop::Person(XDesktop* person, unsigned long window, std::string* why) const {
  if (!person->connect(display_, "", "", why)) return false;
  person->lookAt(window);
  return true;
}

unsigned long Desktop::WindowOf(pid_t pid, int seconds) {
  // A window the manager manages has WM_STATE (SDL2's own hidden windows have none).
  const auto ofPid = [&](Window w) {
    return x_->property(w, x_->wmPid, XA_CARDINAL) == static_cast<unsigned long>(pid) &&
           x_->property(w, x_->wmState, x_->wmState) != 0;
  };
  for (int i = 0; i < seconds * 50; ++i) {
    for (const Window frame : childrenOf(x_->display, x_->root())) {
      if (ofPid(frame)) return frame;
      for (const Window client : childrenOf(x_->display, frame))
        if (ofPid(client)) return client;
    }
    sleepBriefly();
  }
  return 0;
}

DesktopWindowState Desktop::StateOf(unsigned long window) {
  DesktopWindowState s;
  XWindowAttributes a{};
  if (!window || !XGetWindowAttributes(x_->display, window, &a)) return s;
  s.exists = true;
  s.minimised = x_->property(window, x_->wmState, x_->wmState) == IconicState;
  s.covered = s.minimised || covered(x_->display, frameOf(x_->display, window));
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x_->display, &focus, &revert);
  s.focused = inside(x_->display, focus, window);
  s.active = x_->property(x_->root(), x_->activeWindow, XA_WINDOW) == window;
  return s;
}

bool Desktop::Minimise(unsigned long window, int seconds) {
  XIconifyWindow(x_->display, window, DefaultScreen(x_->display));
  XFlush(x_->display);
  return WaitUntil(
             window, [](const DesktopWindowState& s) { return s.minimised; }, seconds)
      .minimised;
}

bool Desktop::BringBack(unsigned long window, int seconds) {
  x_->ask(window, x_->activeWindow);
  const auto front = [](const DesktopWindowState& s) { return !s.minimised && !s.covered && s.focused; };
  return front(WaitUntil(window, front, seconds));
}

void Desktop::Close(unsigned long window) { x_->ask(window, x_->closeWindow); }

void Desktop::Watch(unsigned long window) {
  watcher_ = std::make_unique<Watcher>();
  watcher_->display = XOpenDisplay(display_.c_str());
  if (!watcher_->display) return;
  watcher_->window = window;
  watcher_->frame = frameOf(x_->display, window);
  XSelectInput(watcher_->display, DefaultRootWindow(watcher_->display), SubstructureNotifyMask);
  XSelectInput(watcher_->display, window, FocusChangeMask);
  XSync(watcher_->display, False);
}

DesktopWatched Desktop::Watched() {
  DesktopWatched watched;
  if (!watcher_ || !watcher_->display) {
    watched.mapped.push_back("nothing watched: the display " + display_ + " cannot be opened");
    return watched;
  }
  Display* d = watcher_->display;
  // The window manager maps a window it takes a moment after the request: half a second more lets that
  // through before the events are read.
  for (int i = 0; i < 25; ++i) sleepBriefly();
  XSync(d, False);
  while (XPending(d)) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type == MapNotify && e.xmap.window != watcher_->window && e.xmap.window != watcher_->frame)
      watched.mapped.push_back(watcher_->describe(e.xmap.window));
    // The focus gone from the window to one outside it (not a grab, nor into a window of its own).
    if (e.type == FocusOut && e.xfocus.window == watcher_->window && e.xfocus.mode == NotifyNormal &&
        e.xfocus.detail != NotifyInferior && e.xfocus.detail != NotifyPointer)
      watched.focusLeft = true;
  }
  watcher_.reset();
  return watched;
}

// Has the window manager give the focus to a window of the test's own; true once it has it and lies over
// `window` (`over`), or leaves it uncovered.
bool Desktop::focusOwn(unsigned long own, unsigned long window, bool over, int seconds) {
  x_->ask(own, x_->activeWindow);
  for (int i = 0; i < seconds * 50; ++i) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(x_->display, &focus, &revert);
    if (inside(x_->display, focus, own) && StateOf(window).covered == over) return true;
    sleepBriefly();
  }
  return false;
}

bool Desktop::Cover(unsigned long window, int seconds) {
  Display* d = x_->display;
  if (!x_->cover) {
    const int screen = DefaultScreen(d);
    x_->cover = x_->own("cover", 0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen));
  }
  return focusOwn(x_->cover, window, true, seconds);
}

bool Desktop::FocusElsewhere(unsigned long window, int seconds) {
  if (!x_->beside) {
    XWindowAttributes a{};
    XGetWindowAttributes(x_->display, frameOf(x_->display, window), &a);
    // Clear of the window's frame: left of it when there is room, else above it.
    const bool left = a.x >= 60;
    x_->beside = x_->own("beside", 0, 0, left ? a.x - 10 : 100, left ? 100 : std::max(10, a.y - 10));
  }
  return focusOwn(x_->beside, window, false, seconds);
}

}  // namespace orv::testsupport
