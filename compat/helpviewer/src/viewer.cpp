// The viewer's window: the page from its anchor on, drawn in lines, scrolled (keys, scroll bar, stylus
// drag, mouse wheel), its links followed, closed.
#include "viewer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "compat/base/codepage.h"
#include "compat/base/hosttext.h"
#include "compat/ui/host.h"
#include "document.h"
#include "layout.h"
#include "page.h"

namespace orv::helpviewer {
namespace {

constexpr const char16_t* kClass = u"OrvHelpViewer";
constexpr int kTitleHeight = 18;
constexpr int kScrollWidth = 10;
constexpr int kMargin = 4;
constexpr int kLineGap = 2;  // between lines of text
constexpr COLORREF kTitleColour = RGB(0, 0, 128), kHeadingColour = RGB(0, 64, 160), kLinkColour = RGB(0, 0, 224);

struct Page {
  std::u16string title;
  Layout layout;
};

struct Viewer {
  std::u16string commandLine, folder;
  Page page;
  int top = 0;  // the page's line shown first
  // The font's, measured when the window is made: the layout counts in columns of one width.
  int charWidth = 6, lineHeight = 12;
  HWND before = nullptr;  // the window that was active when the viewer opened
  // What the stylus went down on, where, and the top line then: dragged over the page it scrolls from
  // there, lifted without a drag it follows the link under it.
  enum class Press { None, Close, Content, Scroll } press = Press::None;
  POINT down{0, 0};
  int downTop = 0;
  bool dragged = false;
  int wheel = 0;  // the wheel's turn not yet scrolled, in WHEEL_DELTA units
};

// The one viewer window: a further start shows its page there, as a viewer already running would.
HWND g_window = nullptr;

Viewer* viewerOf(HWND hwnd) { return reinterpret_cast<Viewer*>(GetWindowLong(hwnd, GWL_USERDATA)); }

RECT contentRect(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return RECT{kMargin, kTitleHeight + kLineGap, r.right - kScrollWidth - kMargin, r.bottom};
}

RECT closeButton(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return RECT{r.right - 42, 2, r.right - 2, kTitleHeight - 2};
}

RECT scrollBar(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  return RECT{r.right - kScrollWidth, kTitleHeight, r.right, r.bottom};
}

int visibleLines(HWND hwnd, const Viewer& v) {
  RECT c = contentRect(hwnd);
  return std::max(1, static_cast<int>(c.bottom - c.top) / v.lineHeight);
}

int lastTop(HWND hwnd, const Viewer& v) {
  return std::max(0, static_cast<int>(v.page.layout.lines.size()) - visibleLines(hwnd, v));
}

void scrollTo(HWND hwnd, Viewer& v, int top) {
  top = std::clamp(top, 0, lastTop(hwnd, v));
  if (top == v.top) return;
  v.top = top;
  InvalidateRect(hwnd, nullptr, FALSE);
}

// Reads the page of a command line ("file#anchor") and shows it from its anchor on.
void load(HWND hwnd, Viewer& v) {
  const std::size_t hash = v.commandLine.find(u'#');
  std::u16string file = v.commandLine.substr(0, hash);
  while (!file.empty() && file.front() == u' ') file.erase(file.begin());
  while (!file.empty() && file.back() == u' ') file.pop_back();
  const std::u16string anchor = hash == std::u16string::npos ? std::u16string() : v.commandLine.substr(hash + 1);
  Document doc;
  const bool read = readPage(file, v.folder, &doc);
  v.page.title = doc.title.empty() ? u"Help" : doc.title;
  RECT c = contentRect(hwnd);
  v.page.layout = layOut(doc, static_cast<int>(c.right - c.left) / v.charWidth);
  SetWindowText(hwnd, v.page.title.c_str());
  v.top = 0;
  if (!anchor.empty()) {
    auto it = v.page.layout.anchors.find(anchor);
    if (it != v.page.layout.anchors.end()) v.top = std::min(it->second, lastTop(hwnd, v));
    else if (read)
      std::fprintf(stderr, "help viewer: %s has no anchor \"%s\"\n", orv::base::shownText(file).c_str(),
                   orv::base::shownText(anchor).c_str());
  }
  InvalidateRect(hwnd, nullptr, TRUE);
}

void fill(HDC dc, RECT r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

// A line across from x0 to x1 (not included) at y.
void rule(HDC dc, int x0, int x1, int y, COLORREF colour) { fill(dc, RECT{x0, y, x1, y + 1}, colour); }

void text(HDC dc, int x, int y, const std::u16string& t, COLORREF colour) {
  SetTextColor(dc, colour);
  TextOut(dc, x, y, t.c_str(), static_cast<int>(t.size()));
}

// An arrow of the scroll bar, pointing up or down, in the middle of its box.
void arrow(HDC dc, RECT box, bool up) {
  const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
  for (int row = 0; row < 3; ++row) {
    const int y = up ? cy - 1 + row : cy + 1 - row;
    rule(dc, cx - row, cx + row + 1, y, RGB(0, 0, 0));
  }
}

void paint(HWND hwnd, Viewer& v) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  SetBkMode(dc, TRANSPARENT);
  fill(dc, client, RGB(255, 255, 255));
  // The title bar with the Close button.
  fill(dc, RECT{0, 0, client.right, kTitleHeight}, kTitleColour);
  const RECT close = closeButton(hwnd);
  const int titleColumns = std::max(0, static_cast<int>(close.left - kMargin - 2) / v.charWidth);
  text(dc, kMargin, (kTitleHeight - v.lineHeight + kLineGap) / 2, v.page.title.substr(0, titleColumns),
       RGB(255, 255, 255));
  fill(dc, close, v.press == Viewer::Press::Close ? RGB(160, 160, 160) : RGB(212, 208, 200));
  RECT label = close;
  SetTextColor(dc, RGB(0, 0, 0));
  DrawText(dc, u"Close", -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  // The lines in view.
  const RECT c = contentRect(hwnd);
  const int shown = visibleLines(hwnd, v);
  const auto& lines = v.page.layout.lines;
  for (int i = 0; i < shown && v.top + i < static_cast<int>(lines.size()); ++i) {
    const Line& l = lines[static_cast<std::size_t>(v.top + i)];
    const int y = c.top + i * v.lineHeight;
    for (const Segment& s : l.segments) {
      const int x = c.left + s.column * v.charWidth;
      const bool heading = l.kind == BlockKind::Heading;
      text(dc, x, y, s.text, s.link >= 0 ? kLinkColour : heading ? kHeadingColour : RGB(0, 0, 0));
      if (s.link >= 0)
        rule(dc, x, x + static_cast<int>(s.text.size()) * v.charWidth, y + v.lineHeight - kLineGap, kLinkColour);
    }
    // Headings of the first two levels are underlined across the page.
    if (l.kind == BlockKind::Heading && l.level <= 2 && !l.segments.empty())
      rule(dc, c.left, c.right, y + v.lineHeight - 1, l.level == 1 ? kHeadingColour : RGB(176, 192, 224));
  }
  // The scroll bar: arrows at its ends, the thumb where the view lies in the page.
  const RECT bar = scrollBar(hwnd);
  fill(dc, bar, RGB(224, 224, 224));
  const RECT upBox{bar.left, bar.top, bar.right, bar.top + kScrollWidth};
  const RECT downBox{bar.left, bar.bottom - kScrollWidth, bar.right, bar.bottom};
  fill(dc, upBox, RGB(192, 192, 192));
  fill(dc, downBox, RGB(192, 192, 192));
  arrow(dc, upBox, true);
  arrow(dc, downBox, false);
  const int total = static_cast<int>(lines.size());
  if (total > shown) {
    const int track = static_cast<int>(downBox.top - upBox.bottom);
    const int thumb = std::max(8, track * shown / total);
    const int at = upBox.bottom + (track - thumb) * v.top / std::max(1, total - shown);
    fill(dc, RECT{bar.left + 1, at, bar.right - 1, at + thumb}, RGB(96, 96, 96));
  }
  fill(dc, RECT{bar.left, bar.top, bar.left + 1, bar.bottom}, RGB(128, 128, 128));
  EndPaint(hwnd, &ps);
}

bool inside(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// The link under a point of the content, empty when none.
std::u16string linkAt(HWND hwnd, const Viewer& v, POINT p) {
  const RECT c = contentRect(hwnd);
  if (!inside(c, p)) return {};
  const int index = v.top + static_cast<int>(p.y - c.top) / v.lineHeight;
  if (index >= static_cast<int>(v.page.layout.lines.size())) return {};
  const int column = static_cast<int>(p.x - c.left) / v.charWidth;
  for (const Segment& s : v.page.layout.lines[static_cast<std::size_t>(index)].segments)
    if (s.link >= 0 && column >= s.column && column < s.column + static_cast<int>(s.text.size()))
      return v.page.layout.links[static_cast<std::size_t>(s.link)];
  return {};
}

void pressScrollBar(HWND hwnd, Viewer& v, POINT p) {
  const RECT bar = scrollBar(hwnd);
  const int page = std::max(1, visibleLines(hwnd, v) - 1);
  if (p.y < bar.top + kScrollWidth) scrollTo(hwnd, v, v.top - 1);
  else if (p.y >= bar.bottom - kScrollWidth) scrollTo(hwnd, v, v.top + 1);
  else {
    // Above the middle of the track a page up, below it a page down, as far as the thumb goes.
    const int total = static_cast<int>(v.page.layout.lines.size());
    const int track = static_cast<int>(bar.bottom - bar.top) - 2 * kScrollWidth;
    const int thumbMiddle =
        bar.top + kScrollWidth + track * (2 * v.top + visibleLines(hwnd, v)) / std::max(1, 2 * total);
    scrollTo(hwnd, v, p.y < thumbMiddle ? v.top - page : v.top + page);
  }
}

POINT pointOf(LPARAM lp) { return POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}; }

LRESULT CALLBACK viewerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Viewer* v = viewerOf(hwnd);
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
      v = static_cast<Viewer*>(cs->lpCreateParams);
      SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(v));
      HDC dc = GetDC(hwnd);
      TEXTMETRIC tm{};
      if (GetTextMetrics(dc, &tm) && tm.tmAveCharWidth > 0 && tm.tmHeight > 0) {
        v->charWidth = static_cast<int>(tm.tmAveCharWidth);
        v->lineHeight = static_cast<int>(tm.tmHeight) + kLineGap;
      }
      ReleaseDC(hwnd, dc);
      return 0;
    }
    case WM_PAINT:
      if (v) paint(hwnd, *v);
      else ValidateRect(hwnd, nullptr);
      return 0;
    case WM_ERASEBKGND: return 1;  // the paint fills everything
    case WM_KEYDOWN: {
      if (!v) break;
      const int page = std::max(1, visibleLines(hwnd, *v) - 1);
      switch (wParam) {
        case VK_ESCAPE: PostMessage(hwnd, WM_CLOSE, 0, 0); return 0;
        case VK_UP: scrollTo(hwnd, *v, v->top - 1); return 0;
        case VK_DOWN: scrollTo(hwnd, *v, v->top + 1); return 0;
        case VK_PRIOR: scrollTo(hwnd, *v, v->top - page); return 0;
        case VK_NEXT: scrollTo(hwnd, *v, v->top + page); return 0;
        case VK_HOME: scrollTo(hwnd, *v, 0); return 0;
        case VK_END: scrollTo(hwnd, *v, lastTop(hwnd, *v)); return 0;
        default: break;
      }
      break;
    }
    case WM_MOUSEWHEEL: {
      // Three lines a notch, as a desktop scrolls; the wheel away from the user shows the lines above.
      if (!v) break;
      v->wheel += GET_WHEEL_DELTA_WPARAM(wParam);
      const int notches = v->wheel / WHEEL_DELTA;
      v->wheel -= notches * WHEEL_DELTA;
      if (notches) scrollTo(hwnd, *v, v->top - 3 * notches);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      if (!v) break;
      const POINT p = pointOf(lParam);
      v->down = p;
      v->downTop = v->top;
      v->dragged = false;
      SetCapture(hwnd);
      if (inside(closeButton(hwnd), p)) {
        v->press = Viewer::Press::Close;
        InvalidateRect(hwnd, nullptr, FALSE);
      } else if (inside(scrollBar(hwnd), p)) {
        v->press = Viewer::Press::Scroll;
        pressScrollBar(hwnd, *v, p);
      } else {
        v->press = Viewer::Press::Content;
      }
      return 0;
    }
    case WM_MOUSEMOVE: {
      // The page follows the stylus dragged over it.
      if (!v || v->press != Viewer::Press::Content) return 0;
      const int moved = static_cast<int>(pointOf(lParam).y - v->down.y);
      if (std::abs(moved) >= v->lineHeight / 2) v->dragged = true;
      if (v->dragged) scrollTo(hwnd, *v, v->downTop - moved / v->lineHeight);
      return 0;
    }
    case WM_LBUTTONUP: {
      if (!v) break;
      ReleaseCapture();
      const POINT p = pointOf(lParam);
      const Viewer::Press press = v->press;
      v->press = Viewer::Press::None;
      if (press == Viewer::Press::Close) {
        InvalidateRect(hwnd, nullptr, FALSE);
        if (inside(closeButton(hwnd), p)) PostMessage(hwnd, WM_CLOSE, 0, 0);
      } else if (press == Viewer::Press::Content && !v->dragged) {
        const std::u16string link = linkAt(hwnd, *v, p);
        auto it = link.empty() ? v->page.layout.anchors.end() : v->page.layout.anchors.find(link);
        if (it != v->page.layout.anchors.end()) scrollTo(hwnd, *v, it->second);
      }
      return 0;
    }
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_DESTROY:
      if (g_window == hwnd) g_window = nullptr;
      // The screen goes back to the window that had it.
      if (v && v->before && IsWindow(v->before) && IsWindowVisible(v->before)) SetActiveWindow(v->before);
      return 0;
    case WM_NCDESTROY:
      SetWindowLong(hwnd, GWL_USERDATA, 0);
      delete v;
      return 0;
    default: break;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

void registerClass() {
  WNDCLASS wc{};
  if (GetClassInfo(nullptr, kClass, &wc)) return;
  wc.lpfnWndProc = viewerProc;
  wc.lpszClassName = kClass;
  RegisterClass(&wc);
}

}  // namespace

HWND openViewer(const std::u16string& commandLine, const std::u16string& folder) {
  if (g_window && IsWindow(g_window)) {
    Viewer* v = viewerOf(g_window);
    v->commandLine = commandLine;
    v->folder = folder;
    load(g_window, *v);
    SetForegroundWindow(g_window);
    return g_window;
  }
  registerClass();
  auto viewer = std::make_unique<Viewer>();
  viewer->commandLine = commandLine;
  viewer->folder = folder;
  viewer->before = GetActiveWindow();
  Viewer* v = viewer.get();
  // The window owns the viewer from its creation on (it is deleted with the window).
  HWND hwnd = CreateWindow(kClass, u"Help", WS_POPUP, 0, 0, orv::ui::screenWidth(), orv::ui::screenHeight(), nullptr,
                           nullptr, nullptr, v);
  if (!hwnd) return nullptr;
  viewer.release();
  g_window = hwnd;
  load(hwnd, *v);
  ShowWindow(hwnd, SW_SHOW);
  SetFocus(hwnd);
  UpdateWindow(hwnd);
  return hwnd;
}

HWND viewerWindow() { return g_window && IsWindow(g_window) ? g_window : nullptr; }

bool shownByViewer(Shown* shown) {
  HWND hwnd = viewerWindow();
  Viewer* v = hwnd ? viewerOf(hwnd) : nullptr;
  if (!v) return false;
  shown->title = v->page.title;
  shown->top = v->top;
  shown->total = static_cast<int>(v->page.layout.lines.size());
  shown->lines.clear();
  const int count = visibleLines(hwnd, *v);
  for (int i = v->top; i < v->top + count && i < shown->total; ++i)
    shown->lines.push_back(v->page.layout.lines[static_cast<std::size_t>(i)].text());
  return true;
}

}  // namespace orv::helpviewer
