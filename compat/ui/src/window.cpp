// Window classes and windows: creation and destruction, z-order, visibility, geometry, focus,
// activation, capture and the default window procedure.
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "window_state.h"

namespace orv::ui {

// The state shared by every function here, guarded by its mutex `m`. It is allocated once and not
// deleted, so threads and static destructors still running at exit can use it.
State& st() {
  static State* s = new State;
  return *s;
}

namespace {

// Folds the ASCII letters alone; other characters are compared as they are. Class names are keyed
// this way, so "Button" and "BUTTON" name one class.
std::u16string lower(const std::u16string& s) {
  std::u16string r = s;
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return r;
}

// Turns a class name argument into text. A small integer passed in place of a pointer becomes its
// number after a hash sign, so 32770 gives "#32770"; null gives an empty name.
std::u16string nameOrAtom(LPCWSTR name) {
  if (!name) return {};
  if (IS_INTRESOURCE(name)) return u"#" + utf16(std::to_string(reinterpret_cast<ULONG_PTR>(name)));
  return textOf(name, -1);
}
}  // namespace

// How many records of destroyed windows are held (see DestroyWindow).
constexpr std::size_t kDestroyedKept = 1024;

// The caller must hold the state's mutex. A destroyed window counts as absent although its record
// may still be in the table, so old handles fail everywhere in the same way. The mutex is not
// recursive: code that holds it must use this function and not IsWindow, GetParent or others that
// lock for themselves.
WindowData* findWindowLocked(HWND hwnd) {
  auto it = st().windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return (it == st().windows.end() || it->second->destroyed) ? nullptr : it->second.get();
}

std::mutex& windowMutex() { return st().m; }

// Gives the window's own slot by reference, so that a caller can fill it as well as read it.
// DestroyWindow empties the slot.
std::shared_ptr<void>& windowControlData(HWND hwnd) {
  static std::shared_ptr<void> none;
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  if (!w) {
    // An unknown window gets a shared dummy slot, cleared here so that nothing an earlier caller
    // stored in it shows up.
    none.reset();
    return none;
  }
  return w->control;
}

// The pointer is used after the lock is released. It outlives the window's destruction for as long
// as DestroyWindow keeps the record.
WindowData* windowData(HWND hwnd) {
  std::lock_guard<std::mutex> lock(st().m);
  return findWindowLocked(hwnd);
}

// Returns a copy, which lets DestroyWindow walk it while each destroyed child removes itself from
// the real list.
std::vector<HWND> childWindows(HWND parent) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(parent);
  return w ? w->children : std::vector<HWND>{};
}

// The end of `topLevel` is the top of the z-order, so the walk runs backwards. The result is the
// deepest visible window under the point. Left and top edges belong to a window, right and bottom
// edges do not.
HWND topWindowAt(int x, int y) {
  std::lock_guard<std::mutex> lock(st().m);
  auto contains = [](WindowData* w, long px, long py) {
    return (w->style & WS_VISIBLE) && px >= w->rect.left && px < w->rect.right && py >= w->rect.top &&
           py < w->rect.bottom;
  };
  for (auto it = st().topLevel.rbegin(); it != st().topLevel.rend(); ++it) {
    WindowData* w = findWindowLocked(*it);
    if (!w || !contains(w, x, y)) continue;
    // Descend into the children under the point (the last created is on top).
    long px = x - w->rect.left, py = y - w->rect.top;
    // A child's rectangle is relative to its parent, so the point is shifted at each level. With a
    // window at (100, 50) and a child at (10, 20), screen point (115, 75) becomes (15, 25) in the
    // window and (5, 5) in the child. A child's part outside its parent is not hit, because the
    // parent has to contain the point first.
    for (;;) {
      WindowData* hit = nullptr;
      for (auto c = w->children.rbegin(); c != w->children.rend(); ++c) {
        WindowData* cw = findWindowLocked(*c);
        if (cw && contains(cw, px, py)) {
          hit = cw;
          break;
        }
      }
      if (!hit) break;
      px -= hit->rect.left;
      py -= hit->rect.top;
      w = hit;
    }
    return w->handle;
  }
  return nullptr;
}

namespace {

// Whether a top-level window is shown, and else the one minimised last. Window lock held.
bool anyTopLevelShownLocked(HWND* lastMinimized) {
  // The walk goes from bottom to top, so the handle left in `lastMinimized` is the minimised
  // window highest in the order. It means something only when the result is false.
  for (HWND h : st().topLevel) {
    WindowData* w = findWindowLocked(h);
    if (!w) continue;
    if (w->style & WS_VISIBLE) return true;
    if (w->minimized && lastMinimized) *lastMinimized = h;
  }
  return false;
}

}  // namespace

bool anyTopLevelShown() {
  std::lock_guard<std::mutex> lock(st().m);
  return anyTopLevelShownLocked(nullptr);
}

// Does nothing and answers false while a top-level window is shown or when none is minimised. The
// restore is posted as a system command, so it takes the same way as the user's own: the window
// procedure sees it, and DefWindowProc turns it into ShowWindow.
bool bringBackMinimized() {
  HWND last = nullptr;
  {
    std::lock_guard<std::mutex> lock(st().m);
    if (anyTopLevelShownLocked(&last)) return false;
  }
  return last && PostMessage(last, WM_SYSCOMMAND, SC_RESTORE, 0);
}

namespace {

// Posted to the program's active window (else its first top-level one) when the desktop's view of the window
// face's window changed, so that a loop that takes that window's messages alone takes it too: DispatchMessage
// tells the windows of its thread (tellDesktop).
constexpr UINT kDesktopNews = 0x03F0;

// Whether the window face's window is away from the person: without the desktop's focus, or minimised.
// Window lock held.
bool desktopAwayLocked() { return !st().desktopFocused || st().desktopMinimised; }

// The window that takes the desktop's news: the active window, else the first top-level window; null
// without a window. Window lock held.
HWND newsWindowLocked() {
  // The stored handle is looked up again, so that news is not addressed to a window that is gone.
  if (findWindowLocked(st().active)) return st().active;
  for (HWND h : st().topLevel)
    if (findWindowLocked(h)) return h;
  return nullptr;
}

// Tells this thread's windows what the desktop shows of the face's window, one change at a time, each as the
// platform tells it: the active window goes inactive when the window loses the desktop's focus or is
// minimised (before its minimise), each top-level window shown hears of the minimise and of the window shown
// again, and the active window is active again once the window is shown with the focus.
void tellDesktop() {
  const DWORD me = currentThreadId();
  // Each pass chooses one step under the lock, records it as told, and sends its messages with the
  // lock released, since window procedures call back into functions that lock. The state is read
  // afresh every time, so a change made meanwhile is picked up. Minimising the face gives
  // Deactivate, then Minimise, then the end; showing it again with the focus gives Restore, then
  // Activate.
  for (;;) {
    enum { Nothing, Deactivate, Minimise, Restore, Activate } step = Nothing;
    HWND active = nullptr;
    std::vector<HWND> shown;
    bool minimised;
    {
      std::lock_guard<std::mutex> lock(st().m);
      minimised = st().desktopMinimised;
      const WindowData* a = findWindowLocked(st().active);
      // A window of another thread is left out here, so this thread does not tell it of the
      // change.
      if (a && a->thread == me) active = a->handle;
      if (desktopAwayLocked() && !st().toldInactive && active) {
        // Marked before the message goes out, so that neither the next pass nor a nested call from
        // the handler tells it twice.
        st().toldInactive = true;
        step = Deactivate;
      } else if (st().desktopMinimised != st().toldMinimised) {
        st().toldMinimised = st().desktopMinimised;
        step = st().toldMinimised ? Minimise : Restore;
        // The handles are gathered under the lock and messaged later; a window may be gone by the
        // time its turn comes.
        for (HWND h : st().topLevel)
          if (const WindowData* w = findWindowLocked(h); w && w->thread == me && (w->style & WS_VISIBLE))
            shown.push_back(h);
      } else if (!desktopAwayLocked() && st().toldInactive) {
        st().toldInactive = false;
        step = Activate;
      } else {
        return;
      }
    }
    switch (step) {
      // The high word of WPARAM tells the window whether it loses activation by being minimised.
      case Deactivate: SendMessage(active, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, minimised ? 1 : 0), 0); break;
      case Minimise:
        for (HWND h : shown) SendMessage(h, WM_SIZE, SIZE_MINIMIZED, 0);
        break;
      case Restore:
        for (HWND h : shown) {
          // Starts at zero because GetClientRect leaves it untouched when the window has gone
          // since the list was made.
          RECT r{0, 0, 0, 0};
          GetClientRect(h, &r);
          SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
        }
        break;
      case Activate:
        if (active) SendMessage(active, WM_ACTIVATE, WA_ACTIVE, 0);
        break;
      case Nothing: return;
    }
  }
}

}  // namespace

// Stores the new state and posts a wake-up that carries no data. The receiver compares the stored
// state with what it has told so far, so several quick changes may be told as one, and a change
// undone in time is not told at all. An unchanged state posts nothing.
void desktopShows(bool focused, bool minimised) {
  HWND news;
  {
    std::lock_guard<std::mutex> lock(st().m);
    if (st().desktopFocused == focused && st().desktopMinimised == minimised) return;
    st().desktopFocused = focused;
    st().desktopMinimised = minimised;
    news = newsWindowLocked();
  }
  if (news) PostMessage(news, kDesktopNews, 0, 0);
}

// True means that the message was the internal news and has been dealt with here; for other
// messages nothing happens and the answer is false.
bool tellsDesktop(const MSG& msg) {
  if (msg.message != kDesktopNews) return false;
  tellDesktop();
  return true;
}

// Climbs by parent and not by owner, so a dialog does not count as a descendant of the window that
// owns it. An unknown `w` gives false.
bool isDescendantOrSelf(HWND w, HWND ancestor) {
  std::lock_guard<std::mutex> lock(st().m);
  for (WindowData* p = findWindowLocked(w); p; p = findWindowLocked(p->parent))
    if (p->handle == ancestor) return true;
  return false;
}

}  // namespace orv::ui

using namespace orv::ui;

// --- Classes ---
ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name = nameOrAtom(wc->lpszClassName);
  std::lock_guard<std::mutex> lock(st().m);
  auto key = lower(name);
  // A second registration under the same name, whatever its letter case, fails and leaves the
  // first class as it was.
  if (st().classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  // The key is folded, while the entry keeps the name as given, which is the spelling GetClassName
  // returns.
  st().classes[key] = WindowClassEntry{*wc, name};
  // Points the stored class at the entry's own copy of the name, since the caller's buffer need
  // not last longer than the call.
  st().classes[key].wc.lpszClassName = st().classes[key].name.c_str();
  return static_cast<ATOM>(0xC000 + st().classes.size());
}

// Windows that already exist carry on: CreateWindowEx copied the procedure, style and background
// out of the class.
BOOL UnregisterClass(LPCWSTR className, HINSTANCE) {
  std::lock_guard<std::mutex> lock(st().m);
  return st().classes.erase(lower(nameOrAtom(className))) ? TRUE : FALSE;
}

BOOL GetClassInfo(HINSTANCE, LPCWSTR className, WNDCLASS* wc) {
  registerBuiltinClasses();
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().classes.find(lower(nameOrAtom(className)));
  if (it == st().classes.end()) return FALSE;
  // The output may be null, which makes the call a plain test for the class.
  if (wc) *wc = it->second.wc;
  return TRUE;
}

// --- Windows ---
HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width, int height,
                    HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
  // Creation has two halves. The record is filled and entered in the tables under the lock; then
  // WM_CREATE, WM_SIZE and the first show run without it, because the window procedure may call
  // any of the functions here, and must already find the window.
  registerBuiltinClasses();
  auto q = myQueue();
  auto w = std::make_unique<WindowData>();
  HWND h;
  {
    std::lock_guard<std::mutex> lock(st().m);
    auto it = st().classes.find(lower(nameOrAtom(className)));
    if (it == st().classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    // A child needs a living parent. For a top-level window the same argument is recorded as its
    // owner, without a check.
    if ((style & WS_CHILD) && !findWindowLocked(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    const WNDCLASS& wc = it->second.wc;
    h = reinterpret_cast<HWND>(st().nextHandle);
    // Steps of four keep the two low bits of a handle the same from window to window.
    // SetForegroundWindow clears those bits and relies on their being zero in real handles.
    st().nextHandle += 4;
    w->handle = h;
    w->className = it->second.name;
    w->classStyle = wc.style;
    w->proc = wc.lpfnWndProc;
    w->background = wc.hbrBackground;
    w->instance = instance;
    w->style = style;
    w->exStyle = exStyle;
    w->text = textOf(title, -1);
    // The creating thread becomes the window's thread; tellDesktop uses this to choose the windows
    // it speaks to.
    w->thread = q->tid;
    w->extra.assign(static_cast<std::size_t>(std::max(0, wc.cbWndExtra)) / sizeof(LONG_PTR) + 4, 0);
    if (style & WS_CHILD) {
      w->parent = parent;
      // For a child the menu argument carries its numeric identifier.
      w->id = static_cast<int>(reinterpret_cast<std::uintptr_t>(menuOrId));
    } else {
      w->owner = parent;
    }
    // A defaulted x becomes 0 and leaves a given y alone: (CW_USEDEFAULT, 30) ends up at (0, 30).
    if (x == CW_USEDEFAULT) x = 0, y = y == CW_USEDEFAULT ? 0 : y;
    if (y == CW_USEDEFAULT) y = 0;
    // A top-level window with both sizes left to the default covers the whole screen.
    if (width == CW_USEDEFAULT)
      width = (style & WS_CHILD) ? 0 : screenWidth(), height = height == CW_USEDEFAULT ? screenHeight() : height;
    if (height == CW_USEDEFAULT) height = (style & WS_CHILD) ? 0 : screenHeight();
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w->style &= ~WS_VISIBLE;  // shown after creation
    // The table owns the record from here and `w` is empty, so the code below goes by the handle.
    st().windows[reinterpret_cast<std::uintptr_t>(h)] = std::move(w);
    // Added at the end of its list, which places the new window above its siblings.
    if (style & WS_CHILD) findWindowLocked(parent)->children.push_back(h);
    else st().topLevel.push_back(h);
  }
  // The structure lists height before width and y before x. It carries the sizes after defaulting,
  // and the style as requested, with WS_VISIBLE still in it.
  CREATESTRUCT cs{param, instance,  menuOrId, parent, height, width, y, x, static_cast<LONG>(style),
                  title, className, exStyle};
  // A procedure that answers -1 refuses the window, which then goes through the full destruction,
  // WM_DESTROY included.
  if (SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  // The WM_CREATE handler may have destroyed its own window while not answering -1.
  if (!IsWindow(h)) return nullptr;
  SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(std::max(0, width), std::max(0, height)));
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

HWND CreateWindow(LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width, int height, HWND parent,
                  HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowEx(0, className, title, style, x, y, width, height, parent, menu, instance, param);
}

// The window hears WM_DESTROY while its children still exist, then the children are destroyed,
// then it hears WM_NCDESTROY. Its handle works during all of this; the record is marked destroyed
// and unlinked only afterwards. A handle that is unknown or already destroyed gives FALSE.
BOOL DestroyWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  // Visibility, parent and screen rectangle are read first, because none of them can be queried
  // once the record is marked destroyed, and the repaint at the end needs them.
  bool wasVisible = IsWindowVisible(hwnd);
  HWND parent = (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
  RECT screenRect{0, 0, 0, 0};
  GetWindowRect(hwnd, &screenRect);
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  for (HWND c : childWindows(hwnd)) DestroyWindow(c);
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  std::vector<std::shared_ptr<Queue>> qs;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = findWindowLocked(hwnd);
    // A handler of the messages above may have destroyed the window already; then nothing is left
    // to undo.
    if (!w) return TRUE;
    w->destroyed = true;
    if (WindowData* p = findWindowLocked(w->parent)) {
      auto& ch = p->children;
      ch.erase(std::remove(ch.begin(), ch.end(), hwnd), ch.end());
    }
    auto& tl = st().topLevel;
    tl.erase(std::remove(tl.begin(), tl.end(), hwnd), tl.end());
    // Focus, activation and capture are dropped silently: no message is sent and no other window
    // takes them over.
    if (st().focus == hwnd) st().focus = nullptr;
    if (st().active == hwnd) st().active = nullptr;
    if (st().capture == hwnd) st().capture = nullptr;
    // The queues are collected here and locked one by one later, so the state's mutex and a
    // queue's are not held together in this function. The shared pointers keep each queue alive
    // until then.
    for (auto& [tid, q] : st().queues) qs.push_back(q);
    // The record stays (marked destroyed) so that pointers taken before the destruction stay valid; only
    // the latest kDestroyedKept are held, so that a run that makes and ends windows for hours (a page, a
    // race, a box each time) holds no more than that.
    w->control.reset();
    w->children.clear();
    w->hotKeys.clear();
    st().destroyedKept.push_back(reinterpret_cast<std::uintptr_t>(hwnd));
    // The 1025th destroyed window pushes out the oldest record. The window just added is at the
    // other end, so its own record survives this call.
    if (st().destroyedKept.size() > kDestroyedKept) {
      st().windows.erase(st().destroyedKept.front());
      st().destroyedKept.pop_front();
    }
  }
  for (auto& q : qs) {
    std::lock_guard<std::mutex> lock(q->m);
    // Timers of the window are removed from every queue, as any thread's queue may hold some.
    auto& t = q->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd; }), t.end());
  }
  // A child leaves a gap that its parent repaints; a top-level window leaves the screen area it
  // covered, which may show several windows.
  if (wasVisible) {
    if (parent) InvalidateRect(parent, nullptr, TRUE);
    else uncover(screenRect);
  }
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(st().m);
  return findWindowLocked(hwnd) ? TRUE : FALSE;
}

// Zero is the answer for an unknown window or index as well as for a value that is zero, so
// callers cannot tell these apart.
LONG_PTR GetWindowLong(HWND hwnd, int index) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    // One index serves both relations: the parent of a child, else the owner of a top-level
    // window.
    case GWL_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWL_USERDATA: return w->userData;
    case GWL_ID: return w->id;
    default:
      if (index >= 0 && static_cast<std::size_t>(index) / sizeof(LONG) < w->extra.size())
        return w->extra[static_cast<std::size_t>(index) / sizeof(LONG)];
      return 0;
  }
}

// Returns the previous value, or 0 when nothing was stored. It changes the record alone: a new
// style sends no message and repaints nothing, so visibility should go through ShowWindow. The
// instance and the parent can be read by GetWindowLong but have no case here and stay as they are.
LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (index) {
    case GWL_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWL_STYLE:
      old = static_cast<LONG_PTR>(w->style);
      w->style = static_cast<DWORD>(value);
      break;
    case GWL_EXSTYLE:
      old = static_cast<LONG_PTR>(w->exStyle);
      w->exStyle = static_cast<DWORD>(value);
      break;
    case GWL_USERDATA:
      old = w->userData;
      w->userData = value;
      break;
    case GWL_ID:
      old = w->id;
      w->id = static_cast<int>(value);
      break;
    default:
      if (index >= 0 && static_cast<std::size_t>(index) / sizeof(LONG) < w->extra.size()) {
        auto& slot = w->extra[static_cast<std::size_t>(index) / sizeof(LONG)];
        old = slot;
        slot = value;
      }
  }
  return old;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) { return GetWindowLong(hwnd, index); }
LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) { return SetWindowLong(hwnd, index, value); }

int GetClassName(HWND hwnd, LPWSTR buffer, int max) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  if (!w || !buffer || max <= 0) return 0;
  // One place is kept for the terminator: "Button" into a buffer of 4 gives "But" and returns 3.
  int n = std::min(static_cast<int>(w->className.size()), max - 1);
  std::copy(w->className.begin(), w->className.begin() + n, buffer);
  buffer[n] = 0;
  return n;
}

// Looks through top-level windows from the bottom of the z-order and returns the first match. A
// null class or title matches anything. The class is compared without regard to ASCII case, the
// title exactly.
HWND FindWindow(LPCWSTR className, LPCWSTR title) {
  std::u16string cls = lower(nameOrAtom(className));
  std::u16string t = textOf(title, -1);
  std::lock_guard<std::mutex> lock(st().m);
  for (HWND h : st().topLevel) {
    WindowData* w = findWindowLocked(h);
    if (!w) continue;
    if (className && lower(w->className) != cls) continue;
    if (title && w->text != t) continue;
    return h;
  }
  return nullptr;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  if (!w) return nullptr;
  // A top-level window reports its owner here, so a result that is not null does not prove that
  // the window is a child. DestroyWindow checks WS_CHILD first for this reason.
  return w->parent ? w->parent : w->owner;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  if (!w) return nullptr;
  switch (relation) {
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    case GW_OWNER: return w->owner;
    case GW_HWNDFIRST:
    case GW_HWNDNEXT: {
      const std::vector<HWND>* list = &st().topLevel;
      // Siblings are the parent's children or, without a living parent, all top-level windows. The
      // last in the list has no next.
      if (WindowData* p = findWindowLocked(w->parent)) list = &p->children;
      if (relation == GW_HWNDFIRST) return list->empty() ? nullptr : list->front();
      auto it = std::find(list->begin(), list->end(), hwnd);
      return (it == list->end() || it + 1 == list->end()) ? nullptr : *(it + 1);
    }
    default: return nullptr;
  }
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  // The process is this one whatever the handle, and is written even for an unknown window; the
  // thread is then 0.
  if (processId) *processId = static_cast<DWORD>(::getpid());
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  return w ? w->thread : 0;
}

// The new state is set under the lock, then the messages, the repaint and the calls to the face
// follow without it. The result tells whether the window was visible before, not whether the call
// succeeded.
BOOL ShowWindow(HWND hwnd, int command) {
  // Minimising counts as hiding: it clears WS_VISIBLE, and the separate `minimized` flag is what
  // tells the two apart.
  bool wasVisible, show = command != SW_HIDE && command != SW_MINIMIZE;
  bool child, restored;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = findWindowLocked(hwnd);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = (w->style & WS_CHILD) != 0;
    if (show) w->style |= WS_VISIBLE;
    else w->style &= ~WS_VISIBLE;
    bool minimized = command == SW_MINIMIZE;
    // Worked out before `minimized` is overwritten just below, or a return from the minimised
    // state would go unnoticed.
    restored = !child && show && w->minimized;
    // A size message is due only when the minimised state changes, so showing or hiding a normal
    // window sends none.
    if (minimized != w->minimized) {
      w->minimized = minimized;
      w->sizeEventPending = true;
    }
    if (!child && show) {
      // Showing a top-level window also raises it to the top, even with SW_SHOWNA, which merely
      // skips the activation.
      auto& tl = st().topLevel;
      tl.erase(std::remove(tl.begin(), tl.end(), hwnd), tl.end());
      tl.push_back(hwnd);
    }
  }
  WindowData* wd = windowData(hwnd);
  if (wd && wd->sizeEventPending) {
    // Taken down before the message is sent, so that a ShowWindow called by the handler does not
    // report the same change again.
    wd->sizeEventPending = false;
    RECT r;
    GetClientRect(hwnd, &r);
    SendMessage(hwnd, WM_SIZE, command == SW_MINIMIZE ? SIZE_MINIMIZED : SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
  }
  if (show != wasVisible) SendMessage(hwnd, WM_SHOWWINDOW, show, 0);
  if (show) {
    InvalidateRect(hwnd, nullptr, TRUE);
    if (!child && command != SW_SHOWNA && command != SW_MINIMIZE) SetActiveWindow(hwnd);
  } else if (wasVisible) {
    // The rectangle can still be read, since hiding leaves the record and its geometry in place.
    HWND parent = GetParent(hwnd);
    RECT screenRect;
    GetWindowRect(hwnd, &screenRect);
    if (child && parent) InvalidateRect(parent, nullptr, TRUE);
    else uncover(screenRect);
    // Activation is cleared directly, without WM_ACTIVATE, and no other window is made active in
    // its place.
    if (!child && GetActiveWindow() == hwnd) {
      std::lock_guard<std::mutex> lock(st().m);
      st().active = nullptr;
    }
  }
  if (!child && show) faceShow();
  // The face is minimised along with the last shown top-level window; while another is still shown
  // it stays.
  if (!child && command == SW_MINIMIZE && !anyTopLevelShown()) faceMinimize();
  // A minimised window shown again comes back on the desktop too.
  if (restored) faceToFront();
  return wasVisible ? TRUE : FALSE;
}

// A child is visible only when it and each of its ancestors carry WS_VISIBLE; the climb ends at
// the first window that is not a child, so owners play no part.
BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::mutex> lock(st().m);
  for (WindowData* w = findWindowLocked(hwnd); w; w = (w->style & WS_CHILD) ? findWindowLocked(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  // For an unknown handle the loop does not run at all, so existence is tested here.
  return findWindowLocked(hwnd) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = findWindowLocked(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
  }
  // The two flags have opposite senses, so equality means a change: disabled before (true) and
  // enabled now (true). Enabling a window that is already enabled sends nothing.
  if (wasDisabled == static_cast<bool>(enable)) {
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

// Positions are relative to the parent for a child and to the screen for a top-level window. Of
// the possible values of `after`, HWND_TOP and HWND_TOPMOST alone have an effect, and that on
// top-level windows; other values leave the order as it is.
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  RECT old, now;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = findWindowLocked(hwnd);
    if (!w) return FALSE;
    old = w->rect;
    if (flags & SWP_NOMOVE) x = old.left, y = old.top;
    if (flags & SWP_NOSIZE) cx = old.right - old.left, cy = old.bottom - old.top;
    // Negative sizes become 0, so right and bottom do not fall before left and top. The size
    // comparison below uses this corrected rectangle.
    w->rect = RECT{x, y, x + std::max(0, cx), y + std::max(0, cy)};
    now = w->rect;
    if (!(flags & SWP_NOZORDER) && !(w->style & WS_CHILD) && (after == HWND_TOP || after == HWND_TOPMOST)) {
      auto& tl = st().topLevel;
      tl.erase(std::remove(tl.begin(), tl.end(), hwnd), tl.end());
      tl.push_back(hwnd);
    }
  }
  // A pure move sends no message; the window hears of a changed size alone.
  if (now.right - now.left != old.right - old.left || now.bottom - now.top != old.bottom - old.top)
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(now.right - now.left, now.bottom - now.top));
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  // SWP_NOREDRAW holds back this repaint but not the ones ShowWindow makes for itself above. A
  // top-level window repaints everything, since both its old and its new place may have changed.
  if (!(flags & SWP_NOREDRAW)) {
    HWND parent = GetParent(hwnd);
    if (parent && (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) InvalidateRect(parent, nullptr, TRUE);
    else repaintAll();
  }
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // The null passed as `after` is the same value as HWND_TOP; SWP_NOZORDER is what keeps a moved
  // window from rising.
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  POINT o;
  if (!rect) return FALSE;
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  if (!w) return FALSE;
  o = POINT{0, 0};
  // Adds up the origins from the window to its top-level ancestor, each relative to the next. A
  // child at (10, 20) in a window at (100, 50) starts at (110, 70); its width and height are its
  // own.
  for (WindowData* p = w; p; p = (p->style & WS_CHILD) ? findWindowLocked(p->parent) : nullptr) {
    o.x += p->rect.left;
    o.y += p->rect.top;
  }
  *rect = RECT{o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
  return TRUE;
}

// Windows have no frame of their own here, so the client area is the full window size with its
// origin at 0. For the same reason ClientToScreen and ScreenToClient can work from GetWindowRect.
BOOL GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect) return FALSE;
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  if (!w) return FALSE;
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  RECT r;
  // On failure the point is left unchanged.
  if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
  pt->x += r.left;
  pt->y += r.top;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* pt) {
  RECT r;
  if (!pt || !GetWindowRect(hwnd, &r)) return FALSE;
  pt->x -= r.left;
  pt->y -= r.top;
  return TRUE;
}

// The text travels as a message, so a window procedure can keep or change it in its own way;
// DefWindowProc stores it in the record. GetWindowText and GetWindowTextLength ask the same way.
BOOL SetWindowText(HWND hwnd, LPCWSTR text) {
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}
int GetWindowText(HWND hwnd, LPWSTR buffer, int max) {
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}
int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

// Null takes the focus away from whatever has it. A null result may mean an unknown window as well
// as no earlier focus.
HWND SetFocus(HWND hwnd) {
  HWND old;
  bool top;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = hwnd ? findWindowLocked(hwnd) : nullptr;
    if (hwnd && !w) return nullptr;
    top = w && !(w->style & WS_CHILD);
  }
  // The focus given to a top-level window is the desktop's focus too.
  if (top) faceToFront();
  {
    std::lock_guard<std::mutex> lock(st().m);
    // Looked up a second time because the lock was released around faceToFront, and the window may
    // have gone in between.
    if (hwnd && !findWindowLocked(hwnd)) return nullptr;
    old = st().focus;
    if (old == hwnd) return old;
    // Stored before the messages go out, so a handler that calls GetFocus sees the new window, and
    // a focus it sets itself is not overwritten here.
    st().focus = hwnd;
  }
  if (old && IsWindow(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  if (hwnd) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() {
  std::lock_guard<std::mutex> lock(st().m);
  return st().focus;
}

// Accepts living top-level windows; a child or an unknown handle gives null and changes nothing. A
// window that is already active returns itself, without messages and without coming to the front.
HWND SetActiveWindow(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = findWindowLocked(hwnd);
    if (!w || (w->style & WS_CHILD)) return nullptr;
    old = st().active;
    if (old == hwnd) return old;
    st().active = hwnd;
  }
  // The active window is the front of the program, and so of the desktop.
  faceToFront();
  // The old window is told first, then the new one, each with the other's handle in LPARAM. The
  // old one may have been destroyed since the lock was released.
  if (old && IsWindow(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  SendMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  // Activated while the desktop keeps the face's window away from the person (its focus elsewhere, or
  // minimised), the window is told so after its activation, unless the desktop gives the window the focus
  // first.
  bool away;
  {
    std::lock_guard<std::mutex> lock(st().m);
    // The window has just heard that it is active, so the record of an earlier deactivation no
    // longer holds. If the face is away, clearing it lets tellDesktop send the deactivation to
    // this window.
    st().toldInactive = false;
    away = desktopAwayLocked();
  }
  if (away) PostMessage(hwnd, kDesktopNews, 0, 0);
  HWND focus = GetFocus();
  bool focusInside = focus && isDescendantOrSelf(focus, hwnd);
  // The focus moves in unless it already lies in this window or below it. Activation is checked
  // again, because a handler may have made another window active in the meantime.
  if (!focusInside && GetActiveWindow() == hwnd) SetFocus(hwnd);
  return old;
}

HWND GetActiveWindow() {
  std::lock_guard<std::mutex> lock(st().m);
  return st().active;
}

BOOL SetForegroundWindow(HWND hwnd) {
  // Callers may pass the handle with its lowest bit set (bring the window's last active popup forward).
  hwnd = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(hwnd) & ~static_cast<std::uintptr_t>(3));
  if (!IsWindow(hwnd)) return FALSE;
  // Raising comes first and separately: SetActiveWindow does not touch the z-order, and returns
  // early for a window that is already active.
  BringWindowToTop(hwnd);
  SetActiveWindow(hwnd);
  return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

// A child is repainted but keeps its place among its siblings; the reordering applies to top-level
// windows.
BOOL BringWindowToTop(HWND hwnd) {
  bool top;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = findWindowLocked(hwnd);
    if (!w) return FALSE;
    top = !(w->style & WS_CHILD);
    if (top) {
      auto& tl = st().topLevel;
      tl.erase(std::remove(tl.begin(), tl.end(), hwnd), tl.end());
      tl.push_back(hwnd);
    }
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  // The top of the program's windows is the top of the desktop's.
  if (top) faceToFront();
  return TRUE;
}

// The handle is stored without a check, and the window that loses the capture gets no message.
// Null has the same effect as ReleaseCapture.
HWND SetCapture(HWND hwnd) {
  std::lock_guard<std::mutex> lock(st().m);
  HWND old = st().capture;
  st().capture = hwnd;
  return old;
}
BOOL ReleaseCapture() {
  std::lock_guard<std::mutex> lock(st().m);
  st().capture = nullptr;
  return TRUE;
}
HWND GetCapture() {
  std::lock_guard<std::mutex> lock(st().m);
  return st().capture;
}
HWND WindowFromPoint(POINT pt) { return topWindowAt(pt.x, pt.y); }

void orv::ui::setCursorPos(int x, int y) {
  std::lock_guard<std::mutex> lock(st().m);
  st().cursor = POINT{x, y};
}

BOOL GetCursorPos(POINT* pt) {
  if (!pt) return FALSE;
  std::lock_guard<std::mutex> lock(st().m);
  *pt = st().cursor;
  return TRUE;
}

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return screenWidth();
    case SM_CYSCREEN: return screenHeight();
    // Metrics that are not supported read as 0.
    default: return 0;
  }
}

BOOL SystemParametersInfo(UINT action, UINT, void* out, UINT) {
  // The work area is the entire screen, as nothing is reserved at its edges.
  if (action == SPI_GETWORKAREA && out) {
    *static_cast<RECT*>(out) = RECT{0, 0, screenWidth(), screenHeight()};
    return TRUE;
  }
  return FALSE;
}

// Nothing is loaded: the resource number itself serves as the handle, so cursor 32512 has handle
// 32512. A name whose low 16 bits are zero, null among them, becomes 1, so the result is not null.
HCURSOR LoadCursor(HINSTANCE, LPCWSTR name) {
  return reinterpret_cast<HCURSOR>(reinterpret_cast<ULONG_PTR>(name) & 0xFFFF ? reinterpret_cast<ULONG_PTR>(name) : 1);
}
namespace {
// One cursor for the whole program. It is atomic, so SetCursor can swap it and return the old one
// without the window lock.
std::atomic<HCURSOR> g_cursor{nullptr};
}  // namespace
HCURSOR SetCursor(HCURSOR cursor) { return g_cursor.exchange(cursor); }
HCURSOR GetCursor() { return g_cursor.load(); }
// Like LoadCursor, the name's value becomes the handle, with 1 standing in for null.
HICON LoadIcon(HINSTANCE, LPCWSTR name) {
  return reinterpret_cast<HICON>(reinterpret_cast<ULONG_PTR>(name) ? reinterpret_cast<ULONG_PTR>(name) : 1);
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Fallback for messages a window procedure does not handle itself, and the place where text and
// font requests reach the window's record. Cases that send further messages or draw do so without
// holding the lock.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off, so 0xF063 still counts as SC_CLOSE
      // (0xF060). Closing goes on through WM_CLOSE, which gives the window procedure the chance to
      // refuse.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
      else if ((wParam & 0xFFF0) == SC_MINIMIZE) ShowWindow(hwnd, SW_MINIMIZE);
      else if ((wParam & 0xFFF0) == SC_RESTORE) ShowWindow(hwnd, SW_RESTORE);
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush;
      {
        std::lock_guard<std::mutex> lock(st().m);
        WindowData* w = findWindowLocked(hwnd);
        if (!w) return 0;
        // The brush is copied out under the lock and the filling done after its release, as
        // GetClientRect takes the same mutex.
        brush = w->background;
      }
      // Zero tells the sender that the background was not erased, which is the case for a class
      // without a brush.
      if (!brush) return 0;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_SETTEXT: {
      std::lock_guard<std::mutex> lock(st().m);
      WindowData* w = findWindowLocked(hwnd);
      if (!w) return FALSE;
      // Replaces the stored text without a repaint; a window that draws its text has to invalidate
      // itself.
      w->text = textOf(reinterpret_cast<LPCWSTR>(lParam), -1);
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::mutex> lock(st().m);
      WindowData* w = findWindowLocked(hwnd);
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      int max = static_cast<int>(wParam);
      if (!w || !buf || max <= 0) return 0;
      // Cuts the text to leave room for the terminator, and returns the count without it.
      int n = std::min(static_cast<int>(w->text.size()), max - 1);
      std::copy(w->text.begin(), w->text.begin() + n, buf);
      buf[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> lock(st().m);
      WindowData* w = findWindowLocked(hwnd);
      // Counts UTF-16 units without the terminator, so a buffer for WM_GETTEXT needs one more.
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
      std::lock_guard<std::mutex> lock(st().m);
      // The redraw flag in LPARAM is not looked at; the new font shows at the next paint.
      if (WindowData* w = findWindowLocked(hwnd)) w->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard<std::mutex> lock(st().m);
      WindowData* w = findWindowLocked(hwnd);
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    default:
      if (isCtlColorMessage(msg)) {
        // Controls get black text on white unless a window procedure answers for itself. The
        // returned brush is for the control's background and is a stock object, so the receiver
        // must not count on owning it.
        SetTextColor(reinterpret_cast<HDC>(wParam), 0x000000);
        SetBkColor(reinterpret_cast<HDC>(wParam), 0xFFFFFF);
        return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
      }
      return 0;
  }
}
