// Window classes, windows, per-thread message queues, sent and posted messages, timers and painting.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>

#include "window_internal.h"

namespace orv::ui {

namespace {

struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<struct Queue> sender;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  DWORD due;
  std::uint64_t seq;
};

struct Queue {
  DWORD tid = 0;
  std::mutex m;
  std::condition_variable cv;
  std::deque<MSG> posted;
  std::deque<SentMessage*> sent;
  std::vector<Timer> timers;
  bool quit = false;
  int quitCode = 0;
  bool dead = false;
  std::uint64_t wakeups = 0;
  MSG last{};
};

struct WindowClassEntry {
  WNDCLASS wc;
  std::u16string name;
};

struct State {
  std::mutex m;  // windows, classes and the queue map; never held while a window procedure runs
  std::unordered_map<std::uintptr_t, std::unique_ptr<WindowData>> windows;
  std::vector<HWND> topLevel;  // z-order, last is topmost
  std::map<std::u16string, WindowClassEntry> classes;  // key: lower-case name
  std::unordered_map<DWORD, std::shared_ptr<Queue>> queues;
  std::uintptr_t nextHandle = 0x10000;
  std::uint64_t timerSeq = 0;
  UINT_PTR nextThreadTimerId = 0x7F00;
  HWND focus = nullptr, active = nullptr, capture = nullptr;
  std::function<bool()> idleHook;
  DWORD idleThread = 0;
  POINT cursor{0, 0};
  std::unordered_map<int, bool> keyDown;
};

State& st() {
  static State* s = new State;
  return *s;
}

std::u16string lower(const std::u16string& s) {
  std::u16string r = s;
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return r;
}

std::u16string name_or_atom(LPCWSTR name) {
  if (!name) return {};
  if (IS_INTRESOURCE(name)) return u"#" + utf16(std::to_string(reinterpret_cast<ULONG_PTR>(name)));
  return text_of(name, -1);
}

void release_queue(Queue* q);

struct ThreadQueueGuard {
  std::shared_ptr<Queue> q;
  ~ThreadQueueGuard() {
    if (q) release_queue(q.get());
  }
};

thread_local ThreadQueueGuard t_guard;

}  // namespace

DWORD current_thread_id() { return GetCurrentThreadId(); }

namespace {

std::shared_ptr<Queue> my_queue() {
  if (t_guard.q) return t_guard.q;
  auto q = std::make_shared<Queue>();
  q->tid = current_thread_id();
  {
    std::lock_guard<std::mutex> lock(st().m);
    st().queues[q->tid] = q;
  }
  t_guard.q = q;
  return q;
}

std::shared_ptr<Queue> queue_of_thread(DWORD tid) {
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().queues.find(tid);
  return it == st().queues.end() ? nullptr : it->second;
}

void wake(Queue* q) {
  {
    std::lock_guard<std::mutex> lock(q->m);
    ++q->wakeups;
  }
  q->cv.notify_all();
}

void release_queue(Queue* q) {
  std::deque<SentMessage*> pending;
  {
    std::lock_guard<std::mutex> lock(q->m);
    q->dead = true;
    pending.swap(q->sent);
  }
  for (SentMessage* sm : pending) {
    std::lock_guard<std::mutex> lock(sm->sender->m);
    sm->done = true;
    sm->sender->cv.notify_all();
  }
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().queues.find(q->tid);
  if (it != st().queues.end() && it->second.get() == q) st().queues.erase(it);
}

}  // namespace

void wake_all_queues() {
  std::vector<std::shared_ptr<Queue>> qs;
  {
    std::lock_guard<std::mutex> lock(st().m);
    for (auto& [tid, q] : st().queues) qs.push_back(q);
  }
  for (auto& q : qs) wake(q.get());
}

WindowData* find_window_locked(HWND hwnd) {
  auto it = st().windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
  return (it == st().windows.end() || it->second->destroyed) ? nullptr : it->second.get();
}

std::mutex& window_mutex() { return st().m; }

bool window_geometry(HWND hwnd, POINT* origin, RECT* clip) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
  if (!w) return false;
  long ox = 0, oy = 0;
  RECT c{0, 0, screen_width(), screen_height()};
  std::vector<WindowData*> chain;
  for (WindowData* p = w; p; p = (p->style & WS_CHILD) ? find_window_locked(p->parent) : nullptr) chain.push_back(p);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    WindowData* p = *it;
    if (!(p->style & WS_VISIBLE)) return false;
    ox += p->rect.left;
    oy += p->rect.top;
    RECT r{static_cast<LONG>(ox), static_cast<LONG>(oy), static_cast<LONG>(ox + p->rect.right - p->rect.left),
           static_cast<LONG>(oy + p->rect.bottom - p->rect.top)};
    c = RECT{std::max(c.left, r.left), std::max(c.top, r.top), std::min(c.right, r.right), std::min(c.bottom, r.bottom)};
  }
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  origin->x = static_cast<LONG>(ox);
  origin->y = static_cast<LONG>(oy);
  *clip = c;
  return true;
}

void set_idle_hook(std::function<bool()> hook) {
  std::lock_guard<std::mutex> lock(st().m);
  st().idleHook = std::move(hook);
  st().idleThread = st().idleHook ? current_thread_id() : 0;
}

bool idle_hook_on_this_thread() {
  std::lock_guard<std::mutex> lock(st().m);
  return st().idleHook && st().idleThread == current_thread_id();
}

bool run_idle_hook() {
  std::function<bool()> hook;
  {
    std::lock_guard<std::mutex> lock(st().m);
    if (!st().idleHook || st().idleThread != current_thread_id()) return false;
    hook = st().idleHook;
  }
  return hook();
}


std::shared_ptr<void>& window_control_data(HWND hwnd) {
  static std::shared_ptr<void> none;
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
  if (!w) {
    none.reset();
    return none;
  }
  return w->control;
}

WindowData* window_data(HWND hwnd) {
  std::lock_guard<std::mutex> lock(st().m);
  return find_window_locked(hwnd);
}

std::vector<HWND> child_windows(HWND parent) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(parent);
  return w ? w->children : std::vector<HWND>{};
}

HWND top_window_at(int x, int y) {
  std::lock_guard<std::mutex> lock(st().m);
  auto contains = [](WindowData* w, long px, long py) {
    return (w->style & WS_VISIBLE) && px >= w->rect.left && px < w->rect.right && py >= w->rect.top &&
           py < w->rect.bottom;
  };
  for (auto it = st().topLevel.rbegin(); it != st().topLevel.rend(); ++it) {
    WindowData* w = find_window_locked(*it);
    if (!w || !contains(w, x, y)) continue;
    // Descend into the children under the point (the last created is on top).
    long px = x - w->rect.left, py = y - w->rect.top;
    for (;;) {
      WindowData* hit = nullptr;
      for (auto c = w->children.rbegin(); c != w->children.rend(); ++c) {
        WindowData* cw = find_window_locked(*c);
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

// --- Timers ---
DWORD ms_until_next_timer() {
  auto q = my_queue();
  std::lock_guard<std::mutex> lock(q->m);
  DWORD now = clock_now();
  DWORD best = INFINITE;
  for (auto& t : q->timers) {
    LONG d = static_cast<LONG>(t.due - now);
    DWORD left = d < 0 ? 0 : static_cast<DWORD>(d);
    best = std::min(best, left);
  }
  return best;
}

namespace {

LRESULT call_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = find_window_locked(hwnd);
    if (!w) return 0;
    proc = w->proc;
  }
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

// Runs every message other threads have sent to this thread.
bool process_sent(Queue* q) {
  bool any = false;
  for (;;) {
    SentMessage* sm;
    {
      std::lock_guard<std::mutex> lock(q->m);
      if (q->sent.empty()) return any;
      sm = q->sent.front();
      q->sent.pop_front();
    }
    any = true;
    LRESULT r = call_proc(sm->hwnd, sm->msg, sm->wParam, sm->lParam);
    std::lock_guard<std::mutex> lock(sm->sender->m);
    sm->result = r;
    sm->done = true;
    sm->sender->cv.notify_all();
  }
}

bool in_filter(const MSG& m, HWND hwnd, UINT first, UINT last) {
  if (hwnd && m.hwnd != hwnd) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

bool is_descendant_or_self(HWND w, HWND ancestor) {
  std::lock_guard<std::mutex> lock(st().m);
  for (WindowData* p = find_window_locked(w); p; p = find_window_locked(p->parent))
    if (p->handle == ancestor) return true;
  return false;
}

// Looks for a message to deliver. Returns false when there is none.
bool find_message(Queue* q, MSG* out, HWND hwnd, UINT first, UINT last, bool remove) {
  DWORD now = clock_now();
  std::unique_lock<std::mutex> lock(q->m);
  for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
    if (!in_filter(*it, nullptr, first, last)) continue;
    if (hwnd) {
      lock.unlock();
      bool match = is_descendant_or_self(it->hwnd, hwnd);
      lock.lock();
      if (!match) continue;
    }
    *out = *it;
    if (remove) q->posted.erase(it);
    q->last = *out;
    return true;
  }
  if (q->quit) {
    *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q->quitCode), 0, now, {0, 0}};
    if (remove) q->quit = false;
    return true;
  }
  lock.unlock();
  // Paint: the first window of this thread (parents before children) that needs painting.
  if (first == 0 && last == 0 ? true : (WM_PAINT >= first && WM_PAINT <= last)) {
    std::lock_guard<std::mutex> wl(st().m);
    std::vector<HWND> order;
    std::function<void(HWND)> walk = [&](HWND h) {
      WindowData* w = find_window_locked(h);
      if (!w || !(w->style & WS_VISIBLE)) return;
      order.push_back(h);
      for (HWND c : w->children) walk(c);
    };
    for (HWND h : st().topLevel) walk(h);
    for (HWND h : order) {
      WindowData* w = find_window_locked(h);
      if (w->thread != q->tid || !w->needsPaint) continue;
      if (hwnd) {
        bool match = false;
        for (WindowData* p = w; p; p = find_window_locked(p->parent))
          if (p->handle == hwnd) match = true;
        if (!match) continue;
      }
      *out = MSG{h, WM_PAINT, 0, 0, now, st().cursor};
      return true;
    }
  }
  // Timers of the window and of every window below it, as for posted messages.
  std::vector<HWND> family;
  if (hwnd) {
    std::lock_guard<std::mutex> wl(st().m);
    std::function<void(HWND)> walk = [&](HWND h) {
      WindowData* w = find_window_locked(h);
      if (!w) return;
      family.push_back(h);
      for (HWND c : w->children) walk(c);
    };
    walk(hwnd);
  }
  lock.lock();
  if (first == 0 && last == 0 ? true : (WM_TIMER >= first && WM_TIMER <= last)) {
    Timer* best = nullptr;
    for (auto& t : q->timers) {
      if (static_cast<LONG>(now - t.due) < 0) continue;
      if (hwnd && std::find(family.begin(), family.end(), t.hwnd) == family.end()) continue;
      if (!best || static_cast<LONG>(t.due - best->due) < 0 || (t.due == best->due && t.seq < best->seq)) best = &t;
    }
    if (best) {
      *out = MSG{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), now, {0, 0}};
      if (remove) {
        best->due += best->elapse;
        // A real clock that fell behind does not replay the missed ticks; the manual clock does, so that
        // advancing it by a long step shows every tick in order.
        if (!clock_is_manual() && static_cast<LONG>(now - best->due) >= 0) best->due = now + best->elapse;
      }
      q->last = *out;
      return true;
    }
  }
  return false;
}

// Waits until something may have arrived for the queue or until ms passed (INFINITE: no limit).
void wait_queue(Queue* q, std::uint64_t seen, DWORD ms) {
  DWORD timerMs = ms_until_next_timer();
  if (clock_is_manual()) timerMs = INFINITE;  // the manual clock wakes queues when it moves
  DWORD limit = std::min(ms, timerMs);
  std::unique_lock<std::mutex> lock(q->m);
  auto ready = [&] { return q->wakeups != seen || !q->sent.empty(); };
  if (limit == INFINITE)
    q->cv.wait(lock, ready);
  else
    q->cv.wait_for(lock, std::chrono::milliseconds(limit), ready);
}

std::uint64_t wake_count(Queue* q) {
  std::lock_guard<std::mutex> lock(q->m);
  return q->wakeups;
}

}  // namespace

bool has_pending_input() {
  auto q = my_queue();
  MSG m;
  return find_message(q.get(), &m, nullptr, 0, 0, false);
}

}  // namespace orv::ui

using namespace orv::ui;


// --- Classes ---
ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name = name_or_atom(wc->lpszClassName);
  std::lock_guard<std::mutex> lock(st().m);
  auto key = lower(name);
  if (st().classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  st().classes[key] = WindowClassEntry{*wc, name};
  st().classes[key].wc.lpszClassName = st().classes[key].name.c_str();
  return static_cast<ATOM>(0xC000 + st().classes.size());
}

BOOL UnregisterClass(LPCWSTR className, HINSTANCE) {
  std::lock_guard<std::mutex> lock(st().m);
  return st().classes.erase(lower(name_or_atom(className))) ? TRUE : FALSE;
}

BOOL GetClassInfo(HINSTANCE, LPCWSTR className, WNDCLASS* wc) {
  register_builtin_classes();
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().classes.find(lower(name_or_atom(className)));
  if (it == st().classes.end()) return FALSE;
  if (wc) *wc = it->second.wc;
  return TRUE;
}

// --- Windows ---
HWND CreateWindowEx(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width, int height,
                    HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param) {
  register_builtin_classes();
  auto q = my_queue();
  auto w = std::make_unique<WindowData>();
  HWND h;
  {
    std::lock_guard<std::mutex> lock(st().m);
    auto it = st().classes.find(lower(name_or_atom(className)));
    if (it == st().classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    if ((style & WS_CHILD) && !find_window_locked(parent)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    const WNDCLASS& wc = it->second.wc;
    h = reinterpret_cast<HWND>(st().nextHandle);
    st().nextHandle += 4;
    w->handle = h;
    w->className = it->second.name;
    w->classStyle = wc.style;
    w->proc = wc.lpfnWndProc;
    w->background = wc.hbrBackground;
    w->instance = instance;
    w->style = style;
    w->exStyle = exStyle;
    w->text = text_of(title, -1);
    w->thread = q->tid;
    w->extra.assign(static_cast<std::size_t>(std::max(0, wc.cbWndExtra)) / sizeof(LONG_PTR) + 4, 0);
    if (style & WS_CHILD) {
      w->parent = parent;
      w->id = static_cast<int>(reinterpret_cast<std::uintptr_t>(menuOrId));
    } else {
      w->owner = parent;
    }
    if (x == CW_USEDEFAULT) x = 0, y = y == CW_USEDEFAULT ? 0 : y;
    if (y == CW_USEDEFAULT) y = 0;
    if (width == CW_USEDEFAULT) width = (style & WS_CHILD) ? 0 : screen_width(), height = height == CW_USEDEFAULT ? screen_height() : height;
    if (height == CW_USEDEFAULT) height = (style & WS_CHILD) ? 0 : screen_height();
    w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
    w->style &= ~WS_VISIBLE;  // shown after creation
    st().windows[reinterpret_cast<std::uintptr_t>(h)] = std::move(w);
    if (style & WS_CHILD)
      find_window_locked(parent)->children.push_back(h);
    else
      st().topLevel.push_back(h);
  }
  CREATESTRUCT cs{param, instance, menuOrId, parent, height, width, y, x, static_cast<LONG>(style), title, className, exStyle};
  if (SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  if (!IsWindow(h)) return nullptr;
  SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(std::max(0, width), std::max(0, height)));
  if (style & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

HWND CreateWindow(LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width, int height, HWND parent,
                  HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowEx(0, className, title, style, x, y, width, height, parent, menu, instance, param);
}

BOOL DestroyWindow(HWND hwnd) {
  if (!IsWindow(hwnd)) return FALSE;
  bool wasVisible = IsWindowVisible(hwnd);
  HWND parent = (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD) ? GetParent(hwnd) : nullptr;
  RECT screenRect{0, 0, 0, 0};
  GetWindowRect(hwnd, &screenRect);
  SendMessage(hwnd, WM_DESTROY, 0, 0);
  for (HWND c : child_windows(hwnd)) DestroyWindow(c);
  SendMessage(hwnd, WM_NCDESTROY, 0, 0);
  std::vector<std::shared_ptr<Queue>> qs;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = find_window_locked(hwnd);
    if (!w) return TRUE;
    w->destroyed = true;
    if (WindowData* p = find_window_locked(w->parent)) {
      auto& ch = p->children;
      ch.erase(std::remove(ch.begin(), ch.end(), hwnd), ch.end());
    }
    auto& tl = st().topLevel;
    tl.erase(std::remove(tl.begin(), tl.end(), hwnd), tl.end());
    if (st().focus == hwnd) st().focus = nullptr;
    if (st().active == hwnd) st().active = nullptr;
    if (st().capture == hwnd) st().capture = nullptr;
    for (auto& [tid, q] : st().queues) qs.push_back(q);
    // The record stays (marked destroyed) so that pointers taken before the destruction stay valid.
    w->control.reset();
    w->children.clear();
    w->hotKeys.clear();
  }
  for (auto& q : qs) {
    std::lock_guard<std::mutex> lock(q->m);
    auto& t = q->timers;
    t.erase(std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd; }), t.end());
  }
  if (wasVisible) {
    if (parent) InvalidateRect(parent, nullptr, TRUE);
    else uncover(screenRect);
  }
  return TRUE;
}

// What a top-level window covered shows the desktop again, then every window repaints over it.
void orv::ui::uncover(const RECT& r) {
  RECT clip{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, screen_width()),
            std::min<LONG>(r.bottom, screen_height())};
  std::uint16_t* px = lock_screen();
  std::uint16_t desktop = rgb565_from_rgb(rgb_from_colorref(sys_color(COLOR_BACKGROUND)));
  for (LONG y = clip.top; y < clip.bottom; ++y)
    for (LONG x = clip.left; x < clip.right; ++x) px[y * screen_width() + x] = desktop;
  unlock_screen(true);
  repaint_all();
}

void orv::ui::repaint_all() {
  std::vector<HWND> tops;
  {
    std::lock_guard<std::mutex> lock(st().m);
    tops = st().topLevel;
  }
  for (HWND h : tops) InvalidateRect(h, nullptr, TRUE);
}

BOOL IsWindow(HWND hwnd) {
  std::lock_guard<std::mutex> lock(st().m);
  return find_window_locked(hwnd) ? TRUE : FALSE;
}

LONG_PTR GetWindowLong(HWND hwnd, int index) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
  if (!w) return 0;
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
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

LONG_PTR SetWindowLong(HWND hwnd, int index, LONG_PTR value) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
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
  WindowData* w = find_window_locked(hwnd);
  if (!w || !buffer || max <= 0) return 0;
  int n = std::min(static_cast<int>(w->className.size()), max - 1);
  std::copy(w->className.begin(), w->className.begin() + n, buffer);
  buffer[n] = 0;
  return n;
}

HWND FindWindow(LPCWSTR className, LPCWSTR title) {
  std::u16string cls = lower(name_or_atom(className));
  std::u16string t = text_of(title, -1);
  std::lock_guard<std::mutex> lock(st().m);
  for (HWND h : st().topLevel) {
    WindowData* w = find_window_locked(h);
    if (!w) continue;
    if (className && lower(w->className) != cls) continue;
    if (title && w->text != t) continue;
    return h;
  }
  return nullptr;
}

HWND GetParent(HWND hwnd) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
  if (!w) return nullptr;
  return w->parent ? w->parent : w->owner;
}

HWND GetWindow(HWND hwnd, UINT relation) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
  if (!w) return nullptr;
  switch (relation) {
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    case GW_OWNER: return w->owner;
    case GW_HWNDFIRST:
    case GW_HWNDNEXT: {
      const std::vector<HWND>* list = &st().topLevel;
      if (WindowData* p = find_window_locked(w->parent)) list = &p->children;
      if (relation == GW_HWNDFIRST) return list->empty() ? nullptr : list->front();
      auto it = std::find(list->begin(), list->end(), hwnd);
      return (it == list->end() || it + 1 == list->end()) ? nullptr : *(it + 1);
    }
    default: return nullptr;
  }
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  if (processId) *processId = static_cast<DWORD>(::getpid());
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
  return w ? w->thread : 0;
}

BOOL ShowWindow(HWND hwnd, int command) {
  bool wasVisible, show = command != SW_HIDE && command != SW_MINIMIZE;
  bool child;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = find_window_locked(hwnd);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = (w->style & WS_CHILD) != 0;
    if (show) w->style |= WS_VISIBLE;
    else w->style &= ~WS_VISIBLE;
    bool minimized = command == SW_MINIMIZE;
    if (minimized != w->minimized) {
      w->minimized = minimized;
      w->sizeEventPending = true;
    }
    if (!child && show) {
      auto& tl = st().topLevel;
      tl.erase(std::remove(tl.begin(), tl.end(), hwnd), tl.end());
      tl.push_back(hwnd);
    }
  }
  WindowData* wd = window_data(hwnd);
  if (wd && wd->sizeEventPending) {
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
    HWND parent = GetParent(hwnd);
    RECT screenRect;
    GetWindowRect(hwnd, &screenRect);
    if (child && parent) InvalidateRect(parent, nullptr, TRUE);
    else uncover(screenRect);
    if (!child && GetActiveWindow() == hwnd) {
      std::lock_guard<std::mutex> lock(st().m);
      st().active = nullptr;
    }
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  std::lock_guard<std::mutex> lock(st().m);
  for (WindowData* w = find_window_locked(hwnd); w; w = (w->style & WS_CHILD) ? find_window_locked(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return find_window_locked(hwnd) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  bool wasDisabled;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = find_window_locked(hwnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable) w->style &= ~WS_DISABLED;
    else w->style |= WS_DISABLED;
  }
  if (wasDisabled == static_cast<bool>(enable)) {
    SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    InvalidateRect(hwnd, nullptr, TRUE);
  }
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
  return (w && !(w->style & WS_DISABLED)) ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  WindowData* w = window_data(hwnd);
  if (!w) return FALSE;
  bool needs;
  {
    std::lock_guard<std::mutex> lock(st().m);
    needs = w->needsPaint && (w->style & WS_VISIBLE);
  }
  if (needs) SendMessage(hwnd, WM_PAINT, 0, 0);
  for (HWND c : child_windows(hwnd)) UpdateWindow(c);
  return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags) {
  RECT old, now;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = find_window_locked(hwnd);
    if (!w) return FALSE;
    old = w->rect;
    if (flags & SWP_NOMOVE) x = old.left, y = old.top;
    if (flags & SWP_NOSIZE) cx = old.right - old.left, cy = old.bottom - old.top;
    w->rect = RECT{x, y, x + std::max(0, cx), y + std::max(0, cy)};
    now = w->rect;
    if (!(flags & SWP_NOZORDER) && !(w->style & WS_CHILD) && (after == HWND_TOP || after == HWND_TOPMOST)) {
      auto& tl = st().topLevel;
      tl.erase(std::remove(tl.begin(), tl.end(), hwnd), tl.end());
      tl.push_back(hwnd);
    }
  }
  if (now.right - now.left != old.right - old.left || now.bottom - now.top != old.bottom - old.top)
    SendMessage(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(now.right - now.left, now.bottom - now.top));
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  if (!(flags & SWP_NOREDRAW)) {
    HWND parent = GetParent(hwnd);
    if (parent && (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD)) InvalidateRect(parent, nullptr, TRUE);
    else repaint_all();
  }
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND hwnd, RECT* rect) {
  POINT o;
  if (!rect) return FALSE;
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
  if (!w) return FALSE;
  o = POINT{0, 0};
  for (WindowData* p = w; p; p = (p->style & WS_CHILD) ? find_window_locked(p->parent) : nullptr) {
    o.x += p->rect.left;
    o.y += p->rect.top;
  }
  *rect = RECT{o.x, o.y, o.x + w->rect.right - w->rect.left, o.y + w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect) {
  if (!rect) return FALSE;
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
  if (!w) return FALSE;
  *rect = RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* pt) {
  RECT r;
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

BOOL SetWindowText(HWND hwnd, LPCWSTR text) {
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}
int GetWindowText(HWND hwnd, LPWSTR buffer, int max) {
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}
int GetWindowTextLength(HWND hwnd) { return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0)); }

HWND SetFocus(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(st().m);
    if (hwnd && !find_window_locked(hwnd)) return nullptr;
    old = st().focus;
    if (old == hwnd) return old;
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

HWND SetActiveWindow(HWND hwnd) {
  HWND old;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = find_window_locked(hwnd);
    if (!w || (w->style & WS_CHILD)) return nullptr;
    old = st().active;
    if (old == hwnd) return old;
    st().active = hwnd;
  }
  if (old && IsWindow(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  SendMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
  HWND focus = GetFocus();
  bool focusInside = focus && is_descendant_or_self(focus, hwnd);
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
  BringWindowToTop(hwnd);
  SetActiveWindow(hwnd);
  return TRUE;
}

HWND GetForegroundWindow() { return GetActiveWindow(); }

BOOL BringWindowToTop(HWND hwnd) {
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = find_window_locked(hwnd);
    if (!w) return FALSE;
    if (!(w->style & WS_CHILD)) {
      auto& tl = st().topLevel;
      tl.erase(std::remove(tl.begin(), tl.end(), hwnd), tl.end());
      tl.push_back(hwnd);
    }
  }
  InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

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
HWND WindowFromPoint(POINT pt) { return top_window_at(pt.x, pt.y); }

// --- Painting ---
HDC GetDC(HWND hwnd) {
  if (hwnd && !IsWindow(hwnd)) return nullptr;
  return make_window_dc(hwnd, false);
}
HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }
int ReleaseDC(HWND, HDC dc) {
  auto* d = gdi_get<DCObject>(dc, GdiKind::DC);
  if (!d || d->memory) return 0;
  return DeleteDC(dc);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  bool erase;
  RECT update;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = find_window_locked(hwnd);
    if (!w) return nullptr;
    erase = w->eraseBackground;
    update = w->needsPaint ? w->update : RECT{0, 0, 0, 0};
    w->needsPaint = false;
    w->eraseBackground = false;
  }
  HDC dc = make_window_dc(hwnd, true);
  if (erase) erase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
  if (ps) {
    *ps = PAINTSTRUCT{};
    ps->hdc = dc;
    ps->fErase = erase;
    ps->rcPaint = update;
  }
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (ps && ps->hdc) DeleteDC(ps->hdc);
  return TRUE;
}

static void invalidate_tree(WindowData* w, const RECT* rect, bool erase, std::vector<DWORD>* threads) {
  RECT full{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  RECT r = rect ? *rect : full;
  if (w->needsPaint) {
    w->update = RECT{std::min(w->update.left, r.left), std::min(w->update.top, r.top), std::max(w->update.right, r.right),
                     std::max(w->update.bottom, r.bottom)};
  } else {
    w->update = r;
  }
  w->needsPaint = true;
  w->eraseBackground = w->eraseBackground || erase;
  threads->push_back(w->thread);
  for (HWND c : w->children)
    if (WindowData* cw = find_window_locked(c)) invalidate_tree(cw, nullptr, erase, threads);
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  std::vector<DWORD> threads;
  {
    std::lock_guard<std::mutex> lock(st().m);
    if (!hwnd) {
      for (HWND h : st().topLevel)
        if (WindowData* w = find_window_locked(h)) invalidate_tree(w, nullptr, erase, &threads);
    } else {
      WindowData* w = find_window_locked(hwnd);
      if (!w) return FALSE;
      invalidate_tree(w, rect, erase, &threads);
    }
  }
  std::sort(threads.begin(), threads.end());
  threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
  for (DWORD t : threads)
    if (auto q = queue_of_thread(t)) wake(q.get());
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
  if (!w) return FALSE;
  w->needsPaint = false;
  w->eraseBackground = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
  if (!w || !w->needsPaint) {
    if (rect) *rect = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (rect) *rect = w->update;
  return TRUE;
}

// --- Messages ---
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DWORD target;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = find_window_locked(hwnd);
    if (!w) return 0;
    target = w->thread;
  }
  auto me = my_queue();
  if (target == me->tid) return call_proc(hwnd, msg, wParam, lParam);
  auto q = queue_of_thread(target);
  if (!q) return 0;
  SentMessage sm{hwnd, msg, wParam, lParam, 0, false, me};
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (q->dead) return 0;
    q->sent.push_back(&sm);
  }
  wake(q.get());
  for (;;) {
    process_sent(me.get());  // a thread waiting for a reply still answers what is sent to it
    std::unique_lock<std::mutex> lock(me->m);
    if (sm.done) return sm.result;
    me->cv.wait(lock, [&] { return sm.done || !me->sent.empty(); });
    if (sm.done) return sm.result;
  }
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  DWORD target;
  POINT cursor;
  {
    std::lock_guard<std::mutex> lock(st().m);
    if (!hwnd) {
      target = current_thread_id();
    } else {
      WindowData* w = find_window_locked(hwnd);
      if (!w) return FALSE;
      target = w->thread;
    }
    cursor = st().cursor;
  }
  auto q = hwnd ? queue_of_thread(target) : my_queue();
  if (!q) return FALSE;
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (q->dead) return FALSE;
    q->posted.push_back(MSG{hwnd, msg, wParam, lParam, clock_now(), cursor});
  }
  wake(q.get());
  return TRUE;
}

BOOL PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto q = queue_of_thread(threadId);
  if (!q) return FALSE;
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (q->dead) return FALSE;
    if (msg == WM_QUIT) {
      q->posted.push_back(MSG{nullptr, WM_QUIT, wParam, lParam, clock_now(), {0, 0}});
    } else {
      q->posted.push_back(MSG{nullptr, msg, wParam, lParam, clock_now(), {0, 0}});
    }
  }
  wake(q.get());
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  auto q = my_queue();
  {
    std::lock_guard<std::mutex> lock(q->m);
    q->quit = true;
    q->quitCode = exitCode;
  }
  wake(q.get());
}

BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove) {
  auto q = my_queue();
  process_sent(q.get());
  MSG m;
  if (!find_message(q.get(), &m, hwnd, first, last, (remove & PM_REMOVE) != 0)) return FALSE;
  if (msg) *msg = m;
  return TRUE;
}

BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
  auto q = my_queue();
  for (;;) {
    std::uint64_t seen = wake_count(q.get());
    process_sent(q.get());
    MSG m;
    if (find_message(q.get(), &m, hwnd, first, last, true)) {
      if (msg) *msg = m;
      return m.message == WM_QUIT ? FALSE : TRUE;
    }
    if (run_idle_hook()) continue;
    wait_queue(q.get(), seen, INFINITE);
  }
}

BOOL WaitMessage() {
  auto q = my_queue();
  for (;;) {
    std::uint64_t seen = wake_count(q.get());
    if (process_sent(q.get())) return TRUE;
    MSG m;
    if (find_message(q.get(), &m, nullptr, 0, 0, false)) return TRUE;
    if (run_idle_hook()) return TRUE;
    wait_queue(q.get(), seen, INFINITE);
  }
}

DWORD GetQueueStatus(UINT flags) {
  auto q = my_queue();
  MSG m;
  bool any = find_message(q.get(), &m, nullptr, 0, 0, false);
  DWORD status = 0;
  if (any) {
    if (m.message == WM_TIMER) status |= QS_TIMER;
    else if (m.message == WM_PAINT) status |= QS_PAINT;
    else if (m.message >= WM_KEYDOWN && m.message <= WM_SYSKEYUP) status |= QS_KEY;
    else if (m.message >= WM_MOUSEMOVE && m.message <= WM_MBUTTONDBLCLK) status |= QS_MOUSEBUTTON;
    else status |= QS_POSTMESSAGE;
  }
  {
    std::lock_guard<std::mutex> lock(q->m);
    if (!q->sent.empty()) status |= QS_SENDMESSAGE;
  }
  return status & flags;
}

DWORD GetMessagePos() {
  auto q = my_queue();
  std::lock_guard<std::mutex> lock(q->m);
  return static_cast<DWORD>(MAKELONG(q->last.pt.x, q->last.pt.y));
}
LONG GetMessageTime() {
  auto q = my_queue();
  std::lock_guard<std::mutex> lock(q->m);
  return static_cast<LONG>(q->last.time);
}

DWORD MsgWaitForMultipleObjectsEx(DWORD count, const HANDLE* handles, DWORD ms, DWORD wakeMask, DWORD) {
  return MsgWaitForMultipleObjects(count, handles, FALSE, ms, wakeMask);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, DWORD wakeMask) {
  auto q = my_queue();
  auto waiter = [](DWORD n, const HANDLE* h, BOOL all, DWORD ms) { return WaitForMultipleObjects(n, h, all, ms); };
  // The time limit is real time: the manual clock drives timers, not waits.
  auto start = std::chrono::steady_clock::now();
  for (;;) {
    std::uint64_t seen = wake_count(q.get());
    if (process_sent(q.get()) && (wakeMask & QS_SENDMESSAGE)) return WAIT_OBJECT_0 + count;
    if (GetQueueStatus(wakeMask & ~QS_SENDMESSAGE)) return WAIT_OBJECT_0 + count;
    if (run_idle_hook()) continue;
    DWORD left = INFINITE;
    if (ms != INFINITE) {
      auto usedMs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      DWORD used = static_cast<DWORD>(usedMs);
      if (used >= ms) {
        if (count > 0) {
          DWORD r = waiter(count, handles, waitAll, 0);
          if (r < count) return WAIT_OBJECT_0 + r;
        }
        return WAIT_TIMEOUT;
      }
      left = ms - used;
    }
    if (count > 0) {
      // The kernel waits in short slices so that input arriving meanwhile is seen within ~10 ms.
      DWORD slice = std::min<DWORD>(left, std::min<DWORD>(ms_until_next_timer(), 10));
      DWORD r = waiter(count, handles, waitAll, slice);
      if (r != WAIT_TIMEOUT) return r;
    } else {
      wait_queue(q.get(), seen, left);
    }
  }
}

// --- Timers ---
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  DWORD thread;
  if (hwnd) {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = find_window_locked(hwnd);
    if (!w) return 0;
    thread = w->thread;
  } else {
    thread = current_thread_id();
  }
  auto q = hwnd ? queue_of_thread(thread) : my_queue();
  if (!q) return 0;
  if (elapse < 10) elapse = 10;  // the shortest period the system gives
  DWORD now = clock_now();
  UINT_PTR result;
  {
    std::lock_guard<std::mutex> lock(st().m);
    if (!hwnd) {
      // Thread timers get a fresh identifier unless an existing one is named.
      bool exists = false;
      {
        std::lock_guard<std::mutex> ql(q->m);
        for (auto& t : q->timers)
          if (!t.hwnd && t.id == id) exists = true;
      }
      if (!exists) id = ++st().nextThreadTimerId;
    }
    std::lock_guard<std::mutex> ql(q->m);
    bool replaced = false;
    for (auto& t : q->timers)
      if (t.hwnd == hwnd && t.id == id) {
        t.elapse = elapse;
        t.proc = proc;
        t.due = now + elapse;
        replaced = true;
      }
    if (!replaced) q->timers.push_back(Timer{hwnd, id, elapse, proc, now + elapse, ++st().timerSeq});
    result = hwnd ? (id ? id : 1) : id;
  }
  wake(q.get());
  return result;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  std::vector<std::shared_ptr<Queue>> qs;
  {
    std::lock_guard<std::mutex> lock(st().m);
    for (auto& [tid, q] : st().queues) qs.push_back(q);
  }
  bool found = false;
  for (auto& q : qs) {
    std::lock_guard<std::mutex> lock(q->m);
    auto& t = q->timers;
    auto it = std::remove_if(t.begin(), t.end(), [&](const Timer& x) { return x.hwnd == hwnd && x.id == id; });
    if (it != t.end()) found = true;
    t.erase(it, t.end());
    // A tick already taken from the queue is not recalled; one still posted is.
  }
  return found ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  UINT vk = static_cast<UINT>(msg->wParam);
  char16_t ch = 0;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  if (vk >= 'A' && vk <= 'Z') ch = static_cast<char16_t>(shift ? vk : vk - 'A' + 'a');
  else if (vk >= '0' && vk <= '9') ch = static_cast<char16_t>(vk);
  else if (vk == VK_SPACE) ch = u' ';
  else if (vk == VK_RETURN) ch = u'\r';
  else if (vk == VK_BACK) ch = u'\b';
  if (!ch) return FALSE;
  PostMessage(msg->hwnd, WM_CHAR, ch, msg->lParam);
  return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, clock_now());
    return 0;
  }
  if (!msg->hwnd) return 0;
  if (msg->message == WM_PAINT) {
    LRESULT r = call_proc(msg->hwnd, WM_PAINT, msg->wParam, msg->lParam);
    // A window procedure that paints nothing still leaves the window valid (no endless WM_PAINT).
    ValidateRect(msg->hwnd, nullptr);
    return r;
  }
  if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) {
    std::lock_guard<std::mutex> lock(st().m);
    st().keyDown[static_cast<int>(msg->wParam & 0xFF)] = msg->message == WM_KEYDOWN;
  }
  return call_proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

SHORT GetKeyState(int vk) {
  std::lock_guard<std::mutex> lock(st().m);
  auto it = st().keyDown.find(vk & 0xFF);
  return (it != st().keyDown.end() && it->second) ? static_cast<SHORT>(0x8000) : 0;
}
SHORT GetAsyncKeyState(int vk) { return GetKeyState(vk); }

BOOL RegisterHotKey(HWND hwnd, int id, UINT, UINT vk) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
  if (!w) return FALSE;
  w->hotKeys[id] = vk;
  return TRUE;
}
BOOL UnregisterHotKey(HWND hwnd, int id) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = find_window_locked(hwnd);
  return (w && w->hotKeys.erase(id)) ? TRUE : FALSE;
}

// Routes a key to a registered hot key when there is one. True when routed.
bool orv::ui::route_hot_key(UINT vk, bool down) {
  HWND target = nullptr;
  int id = 0;
  {
    std::lock_guard<std::mutex> lock(st().m);
    for (auto& [h, w] : st().windows)
      for (auto& [hid, hvk] : w->hotKeys)
        if (hvk == vk && !w->destroyed) {
          target = w->handle;
          id = hid;
        }
  }
  if (!target) return false;
  if (down) PostMessage(target, WM_HOTKEY, static_cast<WPARAM>(id), MAKELPARAM(0, vk));
  return true;
}

void orv::ui::set_cursor_pos(int x, int y) {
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
    case SM_CXSCREEN: return screen_width();
    case SM_CYSCREEN: return screen_height();
    default: return 0;
  }
}

BOOL SystemParametersInfo(UINT action, UINT, void* out, UINT) {
  if (action == SPI_GETWORKAREA && out) {
    *static_cast<RECT*>(out) = RECT{0, 0, screen_width(), screen_height()};
    return TRUE;
  }
  return FALSE;
}

HCURSOR LoadCursor(HINSTANCE, LPCWSTR name) {
  return reinterpret_cast<HCURSOR>(reinterpret_cast<ULONG_PTR>(name) & 0xFFFF ? reinterpret_cast<ULONG_PTR>(name) : 1);
}
HCURSOR SetCursor(HCURSOR cursor) {
  static std::atomic<HCURSOR> current{nullptr};
  return current.exchange(cursor);
}
HICON LoadIcon(HINSTANCE, LPCWSTR name) {
  return reinterpret_cast<HICON>(reinterpret_cast<ULONG_PTR>(name) ? reinterpret_cast<ULONG_PTR>(name) : 1);
}

COLORREF GetSysColor(int index) { return sys_color(index); }

HBRUSH GetSysColorBrush(int index) {
  static std::mutex m;
  static std::map<int, HBRUSH> brushes;
  std::lock_guard<std::mutex> lock(m);
  auto it = brushes.find(index);
  if (it != brushes.end()) return it->second;
  HBRUSH b = CreateSolidBrush(sys_color(index));
  brushes[index] = b;
  return b;
}

namespace orv::ui {
COLORREF sys_color(int index) {
  switch (index) {
    case COLOR_WINDOWTEXT:
    case COLOR_BTNTEXT:
    case COLOR_STATICTEXT: return 0x000000;
    case COLOR_BTNFACE:
    case COLOR_SCROLLBAR: return 0xC0C0C0;
    case COLOR_BACKGROUND: return 0x000000;
    default: return 0xFFFFFF;
  }
}
}  // namespace orv::ui

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
      return 0;
    case WM_ERASEBKGND: {
      HBRUSH brush;
      {
        std::lock_guard<std::mutex> lock(st().m);
        WindowData* w = find_window_locked(hwnd);
        if (!w) return 0;
        brush = w->background;
      }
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
      WindowData* w = find_window_locked(hwnd);
      if (!w) return FALSE;
      w->text = text_of(reinterpret_cast<LPCWSTR>(lParam), -1);
      return TRUE;
    }
    case WM_GETTEXT: {
      std::lock_guard<std::mutex> lock(st().m);
      WindowData* w = find_window_locked(hwnd);
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      int max = static_cast<int>(wParam);
      if (!w || !buf || max <= 0) return 0;
      int n = std::min(static_cast<int>(w->text.size()), max - 1);
      std::copy(w->text.begin(), w->text.begin() + n, buf);
      buf[n] = 0;
      return n;
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard<std::mutex> lock(st().m);
      WindowData* w = find_window_locked(hwnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_SETFONT: {
      std::lock_guard<std::mutex> lock(st().m);
      if (WindowData* w = find_window_locked(hwnd)) w->font = reinterpret_cast<HFONT>(wParam);
      return 0;
    }
    case WM_GETFONT: {
      std::lock_guard<std::mutex> lock(st().m);
      WindowData* w = find_window_locked(hwnd);
      return w ? reinterpret_cast<LRESULT>(w->font) : 0;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      SetTextColor(reinterpret_cast<HDC>(wParam), 0x000000);
      SetBkColor(reinterpret_cast<HDC>(wParam), 0xFFFFFF);
      return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
    default: return 0;
  }
}
