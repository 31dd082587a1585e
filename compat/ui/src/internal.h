// Shared inner parts of the user-interface library.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "compat/ui/gdi.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "surface.h"

namespace orv::ui {

// --- GDI objects ---
enum class GdiKind { Bitmap, Brush, Pen, Font, DC };

struct GdiObject {
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
  GdiKind kind;
  bool stock = false;
};

struct BitmapObject : GdiObject {
  BitmapObject() : GdiObject(GdiKind::Bitmap) {}
  Surface surface;
  bool dibSection = false;
  HDC selectedInto = nullptr;
};

struct BrushObject : GdiObject {
  BrushObject() : GdiObject(GdiKind::Brush) {}
  COLORREF color = 0;
  bool hollow = false;
};

struct PenObject : GdiObject {
  PenObject() : GdiObject(GdiKind::Pen) {}
  int style = PS_SOLID;
  int width = 1;
  COLORREF color = 0;
};

struct FontObject : GdiObject {
  FontObject() : GdiObject(GdiKind::Font) {}
  LOGFONT logfont{};
};

struct DCObject : GdiObject {
  DCObject() : GdiObject(GdiKind::DC) {}
  bool memory = false;
  HWND window = nullptr;      // window or screen context (null window: the whole screen)
  bool paintContext = false;  // from BeginPaint
  int depth = 16;             // colour depth a memory context is compatible with
  HBITMAP bitmap = nullptr;
  HBRUSH brush = nullptr;
  HPEN pen = nullptr;
  HFONT font = nullptr;
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  POINT position{0, 0};
};

std::mutex& gdiMutex();
// Looks a handle up; null when it is not a live object of that kind.
GdiObject* gdiLookup(const void* handle);
template <class T>
T* gdiGet(const void* handle, GdiKind kind) {
  GdiObject* o = gdiLookup(handle);
  return (o && o->kind == kind) ? static_cast<T*>(o) : nullptr;
}
HDC makeWindowDc(HWND hwnd, bool paint);
BitmapObject* stockBitmapObject();

// --- Clock ---
// How far the waits of the calling thread have moved the manual clock, and the real time those moves
// took (a wait that counts its limit on the clock leaves that time out).
struct FollowedTime {
  DWORD clockMs = 0;
  std::chrono::steady_clock::duration spent{};
};
FollowedTime followedByThisThread();

// --- Screen ---
Surface& screenSurface();  // the framebuffer surface (use under lockScreen)
std::mutex& screenMutex();
void markScreenChanged();

// --- Windows as seen by drawing ---
// Where a window may draw on the screen: inside `bounds` (the window clipped by its ancestors) but in
// none of the `holes`, which are the window's visible children (each paints itself) and the visible
// top-level windows above it (a window below a dialog never paints over the dialog).
struct ScreenClip {
  RECT bounds{0, 0, 0, 0};
  std::vector<RECT> holes;
};
inline bool coveredBy(const std::vector<RECT>& holes, long x, long y) {
  for (const RECT& h : holes)
    if (x >= h.left && x < h.right && y >= h.top && y < h.bottom) return true;
  return false;
}
// Screen position of the window's client origin and where it may draw. False for a window that does
// not exist or is hidden.
bool windowGeometry(HWND hwnd, POINT* origin, ScreenClip* clip);
COLORREF sysColor(int index);

// --- Text ---
inline constexpr int kCharWidth = 6;
inline constexpr int kCharHeight = 10;
std::u16string textOf(LPCWSTR text, int count);
// A button's, menu item's or label's text as it is shown: "&X" marks X as the item's key and shows as
// "X", "&&" shows as "&".
inline std::u16string shownText(const std::u16string& text) {
  std::u16string shown;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && ++i == text.size()) break;
    shown += text[i];
  }
  return shown;
}
// Draws text with the built-in font inside `clip`, leaving out the pixels under `holes`.
void drawGlyphs(Surface& s, const RECT& clip, const std::vector<RECT>& holes, int x, int y, const std::u16string& text,
                std::uint32_t rawColor);

// --- Logging of host-facing text ---
std::string utf8(const std::u16string& s);
std::u16string utf16(const std::string& s);

// --- Closing on signals ---
// The program is asked to close (its first closing signal): a start still waiting for its display to
// answer ends the program at once (startFace). Safe on any thread.
void endFaceWait();
// Ends the process at once as a second closing signal does: the first signal's default action, so that the
// exit status names it.
[[noreturn]] void endOnCloseSignal();

// --- Requests to come to the front ---
// The signal by which another start asks the running instance to come to the front.
inline constexpr int kFrontSignal = SIGUSR1;
// Counts the requests from now on (once; before any thread that may take the signal starts).
void countFrontRequests();
// A request came: counted for the thread that answers them. Safe in a signal's handler.
void frontRequestCame();
// The requests are taken by the thread that takes the closing signals, and their handler is in place
// (closeOnSignals): claimInstance needs none of its own.
void frontRequestsHandled();

// --- Memory refused ---
// Keeps address space aside for the box of endForMemory, which lets it go before it makes the box; from the
// start of a program that shows boxes (closeOnSignals).
void keepRoomForMemoryBox();

}  // namespace orv::ui
