// A virtual X display with a window manager for the tests of windows, read and changed through Xlib.
#include "testsupport/desktop.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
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
#include <set>
#include <thread>

#include "testsupport/xvfb.h"

extern char** environ;

namespace orv::testsupport {

namespace {

namespace fs = std::filesystem;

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

// An X error (a window that went away between two requests) is no failure of the test's reading.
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

}  // namespace

void sleepBriefly() { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }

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
  Window cover = 0;
  Atom wmState = 0, activeWindow = 0, wmPid = 0, supportingCheck = 0;

  ~X() {
    if (display) XCloseDisplay(display);
  }
  Window root() const { return DefaultRootWindow(display); }

  unsigned long property(Window window, Atom name, Atom type) const { return firstItem(display, window, name, type); }

  // The window's ancestor that is a child of the root: the frame the window manager put it in.
  Window frameOf(Window window) const {
    for (;;) {
      Window rootOut = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display, window, &rootOut, &parent, &children, &count)) return 0;
      if (children) XFree(children);
      if (parent == rootOut || parent == 0) return window;
      window = parent;
    }
  }

  bool inside(Window window, Window ancestor) const {
    while (window && window != PointerRoot) {
      if (window == ancestor) return true;
      Window rootOut = 0, parent = 0, *children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display, window, &rootOut, &parent, &children, &count)) return false;
      if (children) XFree(children);
      if (window == rootOut) return false;
      window = parent;
    }
    return false;
  }

  // Whether a viewable window above the frame in the root's stacking order overlaps it.
  bool covered(Window frame) const {
    XWindowAttributes own{};
    if (!XGetWindowAttributes(display, frame, &own)) return false;
    Window rootOut = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root(), &rootOut, &parent, &children, &count)) return false;
    bool above = false, over = false;
    for (unsigned int i = 0; i < count && !over; ++i) {  // bottom to top
      if (children[i] == frame) {
        above = true;
        continue;
      }
      XWindowAttributes a{};
      if (!above || !XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
      over = a.x < own.x + own.width && own.x < a.x + a.width && a.y < own.y + own.height && own.y < a.y + a.height;
    }
    if (children) XFree(children);
    return over;
  }

  void activate(Window window) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = activeWindow;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // as a pager asks for it, for the person
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(display);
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
    Window rootOut = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, mapped, &rootOut, &parent, &children, &count) && children)
      named.insert(named.end(), children, children + count);
    if (children) XFree(children);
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
  if (x_->display && x_->cover) XDestroyWindow(x_->display, x_->cover);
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

unsigned long Desktop::WindowOf(pid_t pid, int seconds) {
  for (int i = 0; i < seconds * 50; ++i) {
    Window rootOut = 0, parent = 0, *frames = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (XQueryTree(x_->display, x_->root(), &rootOut, &parent, &frames, &count)) {
      for (unsigned int f = 0; f < count && !found; ++f) {
        Window r = 0, p = 0, *clients = nullptr;
        unsigned int n = 0;
        // A window the manager manages has WM_STATE (SDL2's own hidden windows have none).
        if (x_->property(frames[f], x_->wmPid, XA_CARDINAL) == static_cast<unsigned long>(pid) &&
            x_->property(frames[f], x_->wmState, x_->wmState) != 0)
          found = frames[f];
        if (!found && XQueryTree(x_->display, frames[f], &r, &p, &clients, &n))
          for (unsigned int c = 0; c < n && !found; ++c)
            if (x_->property(clients[c], x_->wmPid, XA_CARDINAL) == static_cast<unsigned long>(pid) &&
                x_->property(clients[c], x_->wmState, x_->wmState) != 0)
              found = clients[c];
        if (clients) XFree(clients);
      }
      if (frames) XFree(frames);
    }
    if (found) return found;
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
  const Window frame = x_->frameOf(window);
  s.covered = s.minimised || x_->covered(frame);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(x_->display, &focus, &revert);
  s.focused = x_->inside(focus, window);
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
  x_->activate(window);
  const auto front = [](const DesktopWindowState& s) { return !s.minimised && !s.covered && s.focused; };
  return front(WaitUntil(window, front, seconds));
}

void Desktop::Watch(unsigned long window) {
  watcher_ = std::make_unique<Watcher>();
  watcher_->display = XOpenDisplay(display_.c_str());
  if (!watcher_->display) return;
  watcher_->window = window;
  watcher_->frame = x_->frameOf(window);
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

bool Desktop::Cover(unsigned long window, int seconds) {
  Display* d = x_->display;
  if (!x_->cover) {
    const int screen = DefaultScreen(d);
    x_->cover = XCreateSimpleWindow(d, x_->root(), 0, 0, static_cast<unsigned>(DisplayWidth(d, screen)),
                                    static_cast<unsigned>(DisplayHeight(d, screen)), 0, BlackPixel(d, screen),
                                    WhitePixel(d, screen));
    XStoreName(d, x_->cover, "cover");
    XMapWindow(d, x_->cover);
  }
  x_->activate(x_->cover);
  const Window cover = x_->cover;
  for (int i = 0; i < seconds * 50; ++i) {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d, &focus, &revert);
    if (x_->inside(focus, cover) && StateOf(window).covered) return true;
    sleepBriefly();
  }
  return false;
}

}  // namespace orv::testsupport
