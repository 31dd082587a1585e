// Painting: device contexts of windows, invalidation and the paint cycle, uncovering, system colours.
#include <algorithm>

#include "window_state.h"

namespace orv::ui {

// Works out where windows lie on the screen and runs their paint cycle. InvalidateRect marks a
// window and its descendants and wakes their threads' queues; UpdateWindow sends WM_PAINT to
// visible windows still marked; BeginPaint takes the mark off and hands its rectangle to the
// painter. The marks live in the shared window state under one mutex, which is released before a
// message is sent or a queue is woken. Uncovering an area fills it with the desktop colour and
// then invalidates all top-level windows.
bool windowGeometry(HWND hwnd, POINT* origin, ScreenClip* clip) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  if (!w) return false;
  long ox = 0, oy = 0;
  RECT c{0, 0, screenWidth(), screenHeight()};
  std::vector<WindowData*> chain;
  // The climb goes on only from a WS_CHILD window, so the chain ends at the top-level window,
  // whose rectangle is already in screen coordinates.
  for (WindowData* p = w; p; p = (p->style & WS_CHILD) ? findWindowLocked(p->parent) : nullptr) chain.push_back(p);
  // Outermost first, because each rectangle is relative to the one above it: a parent at (10,20)
  // and a child at (5,5) give the origin (15,25). The clip shrinks to what every ancestor leaves
  // visible.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    WindowData* p = *it;
    // One hidden ancestor hides the window; origin and clip are then left untouched.
    if (!(p->style & WS_VISIBLE)) return false;
    ox += p->rect.left;
    oy += p->rect.top;
    RECT r{static_cast<LONG>(ox), static_cast<LONG>(oy), static_cast<LONG>(ox + p->rect.right - p->rect.left),
           static_cast<LONG>(oy + p->rect.bottom - p->rect.top)};
    c = RECT{std::max(c.left, r.left), std::max(c.top, r.top), std::min(c.right, r.right),
             std::min(c.bottom, r.bottom)};
  }
  // Rectangles that do not meet give a right edge left of the left one; it is pulled back so the
  // bounds are empty, not inverted.
  if (c.right < c.left) c.right = c.left;
  if (c.bottom < c.top) c.bottom = c.top;
  origin->x = static_cast<LONG>(ox);
  origin->y = static_cast<LONG>(oy);
  clip->bounds = c;
  clip->holes.clear();
  for (HWND h : w->children) {
    WindowData* child = findWindowLocked(h);
    if (!child || !(child->style & WS_VISIBLE)) continue;
    const RECT& r = child->rect;
    clip->holes.push_back(RECT{static_cast<LONG>(ox + r.left), static_cast<LONG>(oy + r.top),
                               static_cast<LONG>(ox + r.right), static_cast<LONG>(oy + r.bottom)});
  }
  // The list runs from bottom to top, so the visible windows after this one's top-level ancestor
  // cover it and become holes.
  auto& tops = st().topLevel;
  auto self = std::find(tops.begin(), tops.end(), chain.back()->handle);
  if (self != tops.end())
    for (auto above = self + 1; above != tops.end(); ++above) {
      WindowData* top = findWindowLocked(*above);
      if (top && (top->style & WS_VISIBLE)) clip->holes.push_back(top->rect);
    }
  return true;
}

}  // namespace orv::ui

using namespace orv::ui;

// --- Painting ---
HDC GetDC(HWND hwnd) {
  if (hwnd && !IsWindow(hwnd)) return nullptr;
  return makeWindowDc(hwnd, false);
}
HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }
int ReleaseDC(HWND, HDC dc) {
  // A memory DC is refused with 0 and stays alive.
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d || d->memory) return 0;
  return DeleteDC(dc);
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* ps) {
  bool erase;
  RECT update;
  {
    std::lock_guard<std::mutex> lock(st().m);
    WindowData* w = findWindowLocked(hwnd);
    if (!w) return nullptr;
    // The marks are taken and cleared before any painting, so an InvalidateRect made while the
    // window erases or paints leaves a new mark.
    erase = w->eraseBackground;
    update = w->needsPaint ? w->update : RECT{0, 0, 0, 0};
    w->needsPaint = false;
    w->eraseBackground = false;
  }
  HDC dc = makeWindowDc(hwnd, true);
  // Sent without the lock, since the handler may call functions that take it. A result of 0 means
  // nobody erased, and fErase then tells the painter to do it.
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

static void invalidateTree(WindowData* w, const RECT* rect, bool erase, std::vector<DWORD>* threads) {
  RECT full{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  RECT r = rect ? *rect : full;
  // Two areas merge into their bounding box: {0,0,10,10} and {50,50,60,60} become {0,0,60,60}.
  if (w->needsPaint) {
    w->update = RECT{std::min(w->update.left, r.left), std::min(w->update.top, r.top),
                     std::max(w->update.right, r.right), std::max(w->update.bottom, r.bottom)};
  } else {
    w->update = r;
  }
  w->needsPaint = true;
  w->eraseBackground = w->eraseBackground || erase;
  threads->push_back(w->thread);
  // Children are marked whole, whatever part of the parent was given. The caller holds the state
  // lock throughout the recursion.
  for (HWND c : w->children)
    if (WindowData* cw = findWindowLocked(c)) invalidateTree(cw, nullptr, erase, threads);
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  std::vector<DWORD> threads;
  {
    std::lock_guard<std::mutex> lock(st().m);
    if (!hwnd) {
      for (HWND h : st().topLevel)
        if (WindowData* w = findWindowLocked(h)) invalidateTree(w, nullptr, erase, &threads);
    } else {
      WindowData* w = findWindowLocked(hwnd);
      if (!w) return FALSE;
      invalidateTree(w, rect, erase, &threads);
    }
  }
  // Sorting brings equal thread ids together, so each thread is woken once.
  std::sort(threads.begin(), threads.end());
  threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
  for (DWORD t : threads)
    if (auto q = queueOfThread(t)) wake(q.get());
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  if (!w) return FALSE;
  w->needsPaint = false;
  w->eraseBackground = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, RECT* rect, BOOL) {
  std::lock_guard<std::mutex> lock(st().m);
  WindowData* w = findWindowLocked(hwnd);
  if (!w || !w->needsPaint) {
    if (rect) *rect = RECT{0, 0, 0, 0};
    return FALSE;
  }
  if (rect) *rect = w->update;
  return TRUE;
}

BOOL UpdateWindow(HWND hwnd) {
  WindowData* w = windowData(hwnd);
  if (!w) return FALSE;
  bool needs;
  {
    std::lock_guard<std::mutex> lock(st().m);
    needs = w->needsPaint && (w->style & WS_VISIBLE);
  }
  if (needs) SendMessage(hwnd, WM_PAINT, 0, 0);
  for (HWND c : childWindows(hwnd)) UpdateWindow(c);
  return TRUE;
}

// What a top-level window covered shows the desktop again, then every window repaints over it.
void orv::ui::uncover(const RECT& r) {
  // Cut to the screen because the loop below writes straight into the framebuffer.
  RECT clip{std::max<LONG>(r.left, 0), std::max<LONG>(r.top, 0), std::min<LONG>(r.right, screenWidth()),
            std::min<LONG>(r.bottom, screenHeight())};
  std::uint16_t* px = lockScreen();
  std::uint16_t desktop = rgb565FromRgb(rgbFromColorref(sysColor(COLOR_BACKGROUND)));
  for (LONG y = clip.top; y < clip.bottom; ++y)
    for (LONG x = clip.left; x < clip.right; ++x) px[y * screenWidth() + x] = desktop;
  unlockScreen(true);
  repaintAll();
}

void orv::ui::repaintAll() {
  std::vector<HWND> tops;
  {
    std::lock_guard<std::mutex> lock(st().m);
    // Copied, because InvalidateRect takes the same non-recursive mutex.
    tops = st().topLevel;
  }
  for (HWND h : tops) InvalidateRect(h, nullptr, TRUE);
}

COLORREF GetSysColor(int index) { return sysColor(index); }

HBRUSH GetSysColorBrush(int index) {
  static std::mutex m;
  static std::map<int, HBRUSH> brushes;
  std::lock_guard<std::mutex> lock(m);
  auto it = brushes.find(index);
  // Callers asking for the same index share one brush, so none of them may delete it.
  if (it != brushes.end()) return it->second;
  HBRUSH b = CreateSolidBrush(sysColor(index));
  brushes[index] = b;
  return b;
}

namespace orv::ui {
COLORREF sysColor(int index) {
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
