// Stylus and keys as a person gives them: routed to the window under the point or the focus window.
#include <algorithm>
#include <cctype>
#include <set>

#include "window_internal.h"

namespace orv::ui {

namespace {

std::mutex g_inputMutex;
std::set<UINT> g_keysDown;
bool g_stylusDown = false;
bool g_swallowUp = false;  // the release of a press that brought a minimised program back

bool enabledChain(HWND hwnd) {
  for (HWND h = hwnd; h; h = (GetWindowLong(h, GWL_STYLE) & WS_CHILD) ? GetParent(h) : nullptr)
    if (!IsWindowEnabled(h)) return false;
  return true;
}

void postStylus(UINT msg, int x, int y) {
  setCursorPos(x, y);
  HWND target = GetCapture();
  if (!target) {
    if (msg == WM_LBUTTONDOWN) {
      HWND drop = openDropList();
      if (drop) {
        RECT r;
        GetWindowRect(drop, &r);
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) {
          closeDropList();
          return;
        }
      }
    }
    target = topWindowAt(x, y);
  }
  if (!target || !enabledChain(target)) return;
  POINT p{x, y};
  ScreenToClient(target, &p);
  PostMessage(target, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, MAKELPARAM(p.x, p.y));
}

HWND keyTarget() {
  HWND t = GetFocus();
  if (!t) t = GetActiveWindow();
  if (!t) {
    POINT p{screenWidth() / 2, screenHeight() / 2};
    t = WindowFromPoint(p);
  }
  return t;
}

}  // namespace

void stylusDown(int x, int y) {
  // A press on a screen with nothing of the minimised program shown brings it back, and its release
  // goes with it.
  const bool bringsBack = bringBackMinimized();
  {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    g_stylusDown = !bringsBack;
    g_swallowUp = bringsBack;
  }
  if (!bringsBack) postStylus(WM_LBUTTONDOWN, x, y);
}

void stylusMove(int x, int y) {
  bool down;
  {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    down = g_stylusDown;
  }
  if (!down) {
    setCursorPos(x, y);
    return;
  }
  postStylus(WM_MOUSEMOVE, x, y);
}

void stylusUp(int x, int y) {
  bool swallowed;
  {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    g_stylusDown = false;
    swallowed = g_swallowUp;
    g_swallowUp = false;
  }
  if (!swallowed) postStylus(WM_LBUTTONUP, x, y);
}

void keyEvent(UINT vk, bool down) { keyboardKey(vk, down, false); }

void keyboardKey(UINT vk, bool down, bool characterTypedApart) {
  if (down && bringBackMinimized()) return;
  bool repeat;
  {
    std::lock_guard<std::mutex> lock(g_inputMutex);
    repeat = down && g_keysDown.count(vk);
    if (down) g_keysDown.insert(vk);
    else g_keysDown.erase(vk);
  }
  if (routeHotKey(vk, down)) return;
  // Escape closes what is shown on top of a window (a menu, a drop-down list) before any window
  // sees it, as a menu loop would.
  if (vk == VK_ESCAPE && down) {
    if (closeOpenMenu()) return;
    if (openDropList()) {
      closeDropList();
      return;
    }
  }
  HWND t = keyTarget();
  if (!t) return;
  LPARAM lp = down ? (1 | (repeat ? (1 << 30) : 0)) : static_cast<LPARAM>(0xC0000001u);
  if (characterTypedApart) lp |= kCharacterTypedApart;
  PostMessage(t, down ? WM_KEYDOWN : WM_KEYUP, vk, lp);
}

void wheelEvent(int x, int y, int notches) {
  HWND t = keyTarget();
  if (!t || notches == 0) return;
  PostMessage(t, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(notches * WHEEL_DELTA)), MAKELPARAM(x, y));
}

// A script's text and what the desktop's keyboard and input method type alike: each character of the 16-bit
// text the controls hold goes as WM_CHAR to the focus window, else the active window.
void typeText(const std::u16string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0xD800 || c >= 0xE000) {
      if (HWND t = keyTarget()) PostMessage(t, WM_CHAR, c, 1);
      continue;
    }
    // A character past the 16-bit range comes as a pair of surrogates, which the controls' text cannot
    // hold as one character: the pair (or a half of one) is refused as one character.
    if (c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) ++i;
    MessageBeep(MB_OK);
  }
}

UINT keyCodeFromName(const std::string& raw) {
  std::string n = raw;
  for (auto& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const struct {
    const char* name;
    UINT vk;
  } names[] = {{"UP", VK_UP},         {"DOWN", VK_DOWN},    {"LEFT", VK_LEFT},      {"RIGHT", VK_RIGHT},
               {"RETURN", VK_RETURN}, {"ENTER", VK_RETURN}, {"SPACE", VK_SPACE},    {"ESCAPE", VK_ESCAPE},
               {"ESC", VK_ESCAPE},    {"BACK", VK_BACK},    {"BACKSPACE", VK_BACK}, {"DELETE", VK_DELETE},
               {"TAB", VK_TAB},       {"HOME", VK_HOME},    {"END", VK_END},        {"PRIOR", VK_PRIOR},
               {"PAGEUP", VK_PRIOR},  {"NEXT", VK_NEXT},    {"PAGEDOWN", VK_NEXT},  {"INSERT", VK_INSERT},
               {"SHIFT", VK_SHIFT},   {"APP1", 0xC1},       {"APP2", 0xC2},         {"APP3", 0xC3},
               {"APP4", 0xC4},        {"APP5", 0xC5},       {"ACTION", 0x86}};
  for (auto& k : names)
    if (n == k.name) return k.vk;
  if (n.size() == 1 && (std::isalnum(static_cast<unsigned char>(n[0])))) return static_cast<UINT>(n[0]);
  if (n.size() >= 2 && n[0] == 'F' && std::all_of(n.begin() + 1, n.end(), ::isdigit)) {
    int f = std::stoi(n.substr(1));
    if (f >= 1 && f <= 12) return static_cast<UINT>(VK_F1 + f - 1);
  }
  if (!n.empty() && std::all_of(n.begin(), n.end(), ::isdigit)) {
    unsigned long v = std::stoul(n);
    return v > 0 && v < 256 ? static_cast<UINT>(v) : 0;
  }
  if (n.size() > 2 && n[0] == '0' && n[1] == 'X' && std::all_of(n.begin() + 2, n.end(), ::isxdigit)) {
    unsigned long v = std::stoul(n.substr(2), nullptr, 16);
    return v > 0 && v < 256 ? static_cast<UINT>(v) : 0;
  }
  return 0;
}

}  // namespace orv::ui
