// The window face's window brought to the desktop's front. On X11 this speaks to the X server through SDL2's
// own connection, with Xlib's functions from the library SDL2 has loaded: a minimised window is mapped back
// (a client takes its window out of the iconic state by mapping it), the window manager is asked to activate
// it (_NET_ACTIVE_WINDOW) and to raise it, and where no window manager runs the window raises itself and
// takes the focus. What the desktop shows is read back from the server: WM_STATE, the stacking order and
// the focus. Elsewhere (a Wayland session) SDL2's restore and raise ask, and SDL2's flags tell.
#include "desktop_front.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <type_traits>

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#endif

namespace orv::ui {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)

// Xlib's functions, taken from the library SDL2 loaded for its X11 driver (none is loaded for this).
struct Xlib {
  decltype(&XInternAtom) internAtom = nullptr;
  decltype(&XGetWindowProperty) getWindowProperty = nullptr;
  decltype(&XFree) free = nullptr;
  decltype(&XQueryTree) queryTree = nullptr;
  decltype(&XGetWindowAttributes) getWindowAttributes = nullptr;
  decltype(&XGetInputFocus) getInputFocus = nullptr;
  decltype(&XSetInputFocus) setInputFocus = nullptr;
  decltype(&XSendEvent) sendEvent = nullptr;
  decltype(&XMapRaised) mapRaised = nullptr;
  decltype(&XRaiseWindow) raiseWindow = nullptr;
  decltype(&XSync) sync = nullptr;
  decltype(&XSetErrorHandler) setErrorHandler = nullptr;
  decltype(&XBell) bell = nullptr;
  decltype(&XFlush) flush = nullptr;
  bool loaded = false;
};

const Xlib& xlib() {
  static const Xlib functions = [] {
    Xlib x;
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!library) return x;
    auto take = [library](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
      return function != nullptr;
    };
    x.loaded = take(x.internAtom, "XInternAtom") && take(x.getWindowProperty, "XGetWindowProperty") &&
               take(x.free, "XFree") && take(x.queryTree, "XQueryTree") &&
               take(x.getWindowAttributes, "XGetWindowAttributes") && take(x.getInputFocus, "XGetInputFocus") &&
               take(x.setInputFocus, "XSetInputFocus") && take(x.sendEvent, "XSendEvent") &&
               take(x.mapRaised, "XMapRaised") && take(x.raiseWindow, "XRaiseWindow") && take(x.sync, "XSync") &&
               take(x.setErrorHandler, "XSetErrorHandler") && take(x.bell, "XBell") && take(x.flush, "XFlush");
    return x;
  }();
  return functions;
}

int passOverError(Display*, XErrorEvent*) { return 0; }

// While it lives, an X error (another program's window gone between two requests) is passed over instead
// of ending the program, as Xlib's own handler would; the requests are through when it goes. Only the
// window's thread speaks X11.
class PassOverErrors {
 public:
  explicit PassOverErrors(Display* display) : display_(display), before_(xlib().setErrorHandler(passOverError)) {}
  ~PassOverErrors() {
    xlib().sync(display_, False);
    xlib().setErrorHandler(before_);
  }
  PassOverErrors(const PassOverErrors&) = delete;
  PassOverErrors& operator=(const PassOverErrors&) = delete;

 private:
  Display* display_;
  XErrorHandler before_;
};

#endif

}  // namespace

struct DesktopFront::X {
#if defined(SDL_VIDEO_DRIVER_X11)
  Display* display = nullptr;
  Window window = 0;
  Atom wmState = 0, activeWindow = 0, supportingCheck = 0;

  Window root() const { return DefaultRootWindow(display); }

  // The first 32-bit item of a window's property (0 when it has none).
  unsigned long property(Window of, Atom name, Atom type) const {
    Atom actual = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (xlib().getWindowProperty(display, of, name, 0, 1, False, type, &actual, &format, &items, &after, &data) ==
            Success &&
        data && items > 0 && format == 32)
      value = reinterpret_cast<unsigned long*>(data)[0];
    if (data) xlib().free(data);
    return value;
  }

  // Whether a window manager runs: the root names its check window, which names itself.
  bool managerRuns() const {
    const Window check = property(root(), supportingCheck, XA_WINDOW);
    return check && property(check, supportingCheck, XA_WINDOW) == check;
  }

  bool parentOf(Window child, Window* parent, Window* rootOut) const {
    Window* children = nullptr;
    unsigned int count = 0;
    if (!xlib().queryTree(display, child, rootOut, parent, &children, &count)) return false;
    if (children) xlib().free(children);
    return true;
  }

  // The window's ancestor that is a child of the root: the frame a window manager put it in, or itself.
  Window frame() const {
    Window at = window, parent = 0, rootOut = 0;
    while (parentOf(at, &parent, &rootOut) && parent && parent != rootOut) at = parent;
    return at;
  }

  bool inside(Window focus) const {
    Window parent = 0, rootOut = 0;
    for (Window at = focus; at && at != PointerRoot; at = parent) {
      if (at == window) return true;
      if (!parentOf(at, &parent, &rootOut) || at == rootOut) return false;
    }
    return false;
  }

  // Whether a window shown above the frame in the root's stacking order (bottom to top) overlaps it.
  bool covered(Window own) const {
    XWindowAttributes mine{};
    if (!xlib().getWindowAttributes(display, own, &mine)) return false;
    Window rootOut = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!xlib().queryTree(display, root(), &rootOut, &parent, &children, &count)) return false;
    bool above = false, over = false;
    for (unsigned int i = 0; i < count && !over; ++i) {
      if (children[i] == own) {
        above = true;
        continue;
      }
      XWindowAttributes a{};
      if (!above || !xlib().getWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
      over =
          a.x < mine.x + mine.width && mine.x < a.x + a.width && a.y < mine.y + mine.height && mine.y < a.y + a.height;
    }
    if (children) xlib().free(children);
    return over;
  }
#endif
};

DesktopFront::DesktopFront(SDL_Window* window) : window_(window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 || !xlib().loaded) return;
  x_ = std::make_unique<X>();
  x_->display = info.info.x11.display;
  x_->window = info.info.x11.window;
  x_->wmState = xlib().internAtom(x_->display, "WM_STATE", False);
  x_->activeWindow = xlib().internAtom(x_->display, "_NET_ACTIVE_WINDOW", False);
  x_->supportingCheck = xlib().internAtom(x_->display, "_NET_SUPPORTING_WM_CHECK", False);
#endif
}

DesktopFront::~DesktopFront() = default;

void DesktopFront::ask(bool byPerson) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (x_) {
    const PassOverErrors passed(x_->display);
    const bool manager = x_->managerRuns();
    XWindowAttributes a{};
    if (!xlib().getWindowAttributes(x_->display, x_->window, &a) || a.map_state != IsViewable)
      xlib().mapRaised(x_->display, x_->window);
    if (manager) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = x_->window;
      e.xclient.message_type = x_->activeWindow;
      e.xclient.format = 32;
      e.xclient.data.l[0] = byPerson ? 2 : 1;  // 2: on a person's direct request, as a task bar asks
      e.xclient.data.l[1] = CurrentTime;
      xlib().sendEvent(x_->display, x_->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    }
    xlib().raiseWindow(x_->display, x_->window);
    // With no window manager to give it, the focus is the program's own to take.
    if (!manager) xlib().setInputFocus(x_->display, x_->window, RevertToParent, CurrentTime);
    return;
  }
#endif
  (void)byPerson;
  SDL_RestoreWindow(window_);
  SDL_RaiseWindow(window_);
}

void DesktopFront::ring() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (x_) {
    xlib().bell(x_->display, 0);
    xlib().flush(x_->display);
    return;
  }
#endif
  SDL_FlashWindow(window_, SDL_FLASH_BRIEFLY);
}

DesktopShows DesktopFront::shows() {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (x_) {
    const PassOverErrors passed(x_->display);
    XWindowAttributes a{};
    if (!xlib().getWindowAttributes(x_->display, x_->window, &a) || a.map_state != IsViewable ||
        x_->property(x_->window, x_->wmState, x_->wmState) == IconicState)
      return DesktopShows::Minimised;
    if (x_->covered(x_->frame())) return DesktopShows::Covered;
    Window focus = 0;
    int revert = 0;
    xlib().getInputFocus(x_->display, &focus, &revert);
    return x_->inside(focus) ? DesktopShows::Front : DesktopShows::Unfocused;
  }
#endif
  const Uint32 flags = SDL_GetWindowFlags(window_);
  if (flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN)) return DesktopShows::Minimised;
  return (flags & SDL_WINDOW_INPUT_FOCUS) ? DesktopShows::Front : DesktopShows::Unfocused;
}

}  // namespace orv::ui
