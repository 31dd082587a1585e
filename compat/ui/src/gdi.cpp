// Device contexts, bitmaps, pens, brushes and fonts, and the drawing operations over them.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "compat/base/codepage.h"
#include "font_glyphs.h"
#include "internal.h"

namespace orv::ui {

namespace {

// Owns the object behind each handle. Handles start at 0x20000 and go up by 4 without reuse, so a
// handle whose object is gone misses the lookup instead of finding a newer object. The start also
// keeps them clear of the values 1 to 31, which brushColor reads as system colours.
struct GdiTable {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::unique_ptr<GdiObject>> objects;
  std::uintptr_t next = 0x20000;
  // Maps a stock index to its handle; the key -1 holds the default bitmap of memory contexts.
  std::unordered_map<int, void*> stock;
  BitmapObject* stockBitmap = nullptr;
};

GdiTable& table() {
  static GdiTable* t = new GdiTable;  // lives for the whole process
  return *t;
}

// Takes the table mutex itself, and std::mutex is not recursive, so a caller must not hold it. The
// first object gets 0x20000, the second 0x20004.
void* addObject(std::unique_ptr<GdiObject> o) {
  GdiTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  std::uintptr_t h = t.next;
  t.next += 4;
  t.objects[h] = std::move(o);
  return reinterpret_cast<void*>(h);
}

// A window or screen context draws on the framebuffer; a memory context on its selected bitmap.
struct Target {
  Surface* surface = nullptr;
  int ox = 0, oy = 0;  // logical (0,0) in surface coordinates
  RECT clip{0, 0, 0, 0};
  std::vector<RECT> holes;  // screen parts that belong to other windows
  // Set for the framebuffer; tells ~TargetLock to report a change.
  bool screen = false;
  bool valid() const { return surface && surface->bits; }
  bool covered(LONG x, LONG y) const { return coveredBy(holes, x, y); }
};

// Resolves a context into a Target for one operation. A screen target keeps the screen mutex
// locked for the life of the object; a memory target takes no lock. Any failure leaves the surface
// null, so callers must test valid() before drawing. Two of these on screen contexts must not be
// alive at once in one thread, since the second would wait for the first.
class TargetLock {
 public:
  explicit TargetLock(DCObject* dc) {
    if (!dc) return;
    if (dc->memory) {
      auto* bmp = gdiGet<BitmapObject>(dc->bitmap, GdiKind::Bitmap);
      if (!bmp) return;
      t_.surface = &bmp->surface;
      t_.clip = RECT{0, 0, bmp->surface.width, bmp->surface.height};
      return;
    }
    POINT origin{0, 0};
    ScreenClip clip;
    clip.bounds = RECT{0, 0, screenWidth(), screenHeight()};
    // Asked before the screen mutex is taken. When it fails, the target stays invalid, no lock is
    // held and no change is reported.
    if (dc->window && !windowGeometry(dc->window, &origin, &clip)) return;
    lock_ = std::unique_lock<std::mutex>(screenMutex());
    t_.surface = &screenSurface();
    t_.screen = true;
    t_.ox = origin.x;
    t_.oy = origin.y;
    t_.clip = clip.bounds;
    t_.holes = std::move(clip.holes);
  }
  ~TargetLock() {
    // Members are destroyed after this body, so the screen mutex is still held during the call. It
    // follows any resolved screen target, whether the operation drew or not.
    if (t_.screen) markScreenChanged();
  }
  Target& target() { return t_; }

 private:
  std::unique_lock<std::mutex> lock_;
  Target t_;
};

// Rectangles that do not meet give an empty one instead of an inverted one: 0..10 and 20..30 yield
// left 20 and right 10, and right is then raised to 20. Loops from left to right thus run zero
// times.
RECT intersect(const RECT& a, const RECT& b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// Combines pattern, source and destination bit by bit. The third byte of the code is a truth
// table: its bit i is the result where pattern is i&4, source is i&2 and destination is i&1.
// Inverting operations also set bits above the pixel's width, so callers mask the result before
// storing it.
std::uint32_t applyRop(DWORD rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  unsigned index = (rop >> 16) & 0xFF;
  switch (index) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0xEE: return s | d;
    case 0x88: return s & d;
    case 0x66: return s ^ d;
    case 0x33: return ~s;
    case 0x55: return ~d;
    default: break;
  }
  // Collects each combination whose table bit is set. For 0x5A these are i = 1, 3, 4 and 6, the
  // cases where pattern and destination differ, so the result is p ^ d.
  std::uint32_t r = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!(index & (1u << i))) continue;
    r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r;
}

bool ropUsesSource(DWORD rop) {
  unsigned i = (rop >> 16) & 0xFF;
  // Compares the table entries with source 1 (bits 2, 3, 6, 7), moved down by two, with those with
  // source 0 (bits 0, 1, 4, 5). 0xCC gives 0x33 against 0x00, so the source matters; 0xF0 gives
  // 0x30 against 0x30, so it does not.
  return ((i >> 2) & 0x33) != (i & 0x33);
}

// Accepts a brush handle or a small number standing for a system colour, so the value 6 asks for
// sysColor(5). A handle that is no brush is reported as hollow with colour 0, which makes FillRect
// and Rectangle leave the area alone.
COLORREF brushColor(HBRUSH brush, bool* hollow) {
  *hollow = false;
  auto v = reinterpret_cast<std::uintptr_t>(brush);
  if (v > 0 && v <= 31) return sysColor(static_cast<int>(v) - 1);  // (HBRUSH)(COLOR_x + 1)
  auto* b = gdiGet<BrushObject>(brush, GdiKind::Brush);
  if (!b) {
    *hollow = true;
    return 0;
  }
  *hollow = b->hollow;
  return b->color;
}

// Takes logical coordinates and adds the target's origin itself. The value must already be packed
// for the surface's format. Operations other than PATCOPY see a source of 0 and the pixel now on
// the surface.
void fillTarget(Target& t, const RECT& logical, std::uint32_t raw, DWORD rop = PATCOPY) {
  RECT r{logical.left + t.ox, logical.top + t.oy, logical.right + t.ox, logical.bottom + t.oy};
  r = intersect(r, t.clip);
  // The row and pixel accesses below do no checks here, so the rectangle must end up inside the
  // surface whatever clip the target carries.
  r = intersect(r, RECT{0, 0, t.surface->width, t.surface->height});
  std::uint32_t mask = t.surface->rawMask();
  // A plain fill of 16-bit pixels with nothing of another window over them: the first row pixel by
  // pixel, the others copied from it.
  if (rop == PATCOPY && t.holes.empty() && bitsPerPixel(t.surface->format) == 16 && r.left < r.right &&
      r.top < r.bottom) {
    for (LONG x = r.left; x < r.right; ++x) t.surface->putRaw(x, r.top, raw & mask);
    // Two bytes per pixel, hence 2 * left to reach the first column. The test above made sure that
    // the rectangle is not empty, so this row exists.
    const std::uint8_t* first = t.surface->row(static_cast<int>(r.top)) + 2 * r.left;
    const std::size_t bytes = 2 * static_cast<std::size_t>(r.right - r.left);
    for (LONG y = r.top + 1; y < r.bottom; ++y)
      std::memcpy(t.surface->row(static_cast<int>(y)) + 2 * r.left, first, bytes);
    return;
  }
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) {
      // With holes the fill has to go pixel by pixel, as a row may be interrupted by other
      // windows.
      if (t.covered(x, y)) continue;
      std::uint32_t v = rop == PATCOPY ? raw : applyRop(rop, raw, 0, t.surface->raw(x, y));
      t.surface->putRaw(x, y, v & mask);
    }
}

// Draws one step of a line. A thin pen sets a single pixel with its own clip tests; a wider one
// fills a width x width square around the point. Width 3 covers x-1 to x+1, width 4 covers x-2 to
// x+1.
void plot(Target& t, int x, int y, std::uint32_t raw, int width) {
  if (width <= 1) {
    x += t.ox;
    y += t.oy;
    if (x >= t.clip.left && x < t.clip.right && y >= t.clip.top && y < t.clip.bottom && x >= 0 && y >= 0 &&
        x < t.surface->width && y < t.surface->height && !t.covered(x, y))
      t.surface->putRaw(x, y, raw);
    return;
  }
  int h = width / 2;
  fillTarget(t, RECT{x - h, y - h, x - h + width, y - h + width}, raw);
}

// Bresenham line from (x0,y0) to (x1,y1), the last point excluded.
void line(Target& t, int x0, int y0, int x1, int y1, std::uint32_t raw, int width) {
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  // dy is kept negative, so one error term serves both axes, and both tests in the loop must use
  // the same e2. From (0,0) to (4,2) err starts at 2 and the points drawn are (0,0), (1,1), (2,1)
  // and (3,2). Equal end points draw nothing.
  int err = dx + dy;
  while (!(x0 == x1 && y0 == y1)) {
    plot(t, x0, y0, raw, width);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x0 += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y0 += sy;
    }
  }
}

}  // namespace

// The lock that addObject, gdiLookup and the deleting functions take themselves; none of them may
// be called while holding it.
std::mutex& gdiMutex() { return table().mutex; }

// The pointer is borrowed. The table keeps ownership and its mutex is released on return, so the
// pointer is good only until the handle is deleted. Unknown handles give null.
GdiObject* gdiLookup(const void* handle) {
  GdiTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == t.objects.end() ? nullptr : it->second.get();
}

// Creates the 1x1 monochrome default bitmap on first use. The mutex is dropped in between because
// addObject takes it too, so the pointer is tested again afterwards: if two threads race, the
// first one stored wins and the other bitmap stays in the table unused.
BitmapObject* stockBitmapObject() {
  GdiTable& t = table();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.stockBitmap) return t.stockBitmap;
  }
  auto b = std::make_unique<BitmapObject>();
  b->stock = true;
  b->surface.allocate(1, 1, PixelFormat::Indexed1, true);
  BitmapObject* raw = b.get();
  void* h = addObject(std::move(b));
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!t.stockBitmap) {
    t.stockBitmap = raw;
    t.stock[-1] = h;
  }
  return t.stockBitmap;
}

static HBITMAP stockBitmapHandle() {
  // Called for its effect: it makes sure that the entry at -1 exists before it is read.
  stockBitmapObject();
  GdiTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return static_cast<HBITMAP>(t.stock[-1]);
}

// Gives a context its defaults, so that the first SelectObject of each kind has a previous handle
// to return. The stock getters and addObject lock the table one after another; no lock is held
// here.
static HDC newDc(bool memory, HWND window, int depth) {
  auto dc = std::make_unique<DCObject>();
  dc->memory = memory;
  dc->window = window;
  dc->depth = depth;
  dc->brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  dc->pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  dc->font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  if (memory) dc->bitmap = stockBitmapHandle();
  return static_cast<HDC>(addObject(std::move(dc)));
}

// Window contexts are 16 bits deep. With a null hwnd the context covers the whole screen, since
// TargetLock asks for a window's geometry only when there is one.
HDC makeWindowDc(HWND hwnd, bool paint) {
  HDC h = newDc(false, hwnd, 16);
  gdiGet<DCObject>(h, GdiKind::DC)->paintContext = paint;
  return h;
}

// A negative count means text up to its terminator; otherwise exactly count units are copied,
// zeros included. Null text gives an empty string whatever the count.
std::u16string textOf(LPCWSTR text, int count) {
  if (!text) return {};
  if (count < 0) {
    count = 0;
    while (text[count]) ++count;
  }
  return std::u16string(text, static_cast<std::size_t>(count));
}

// Expects surface coordinates, not logical ones, and an already packed colour. The caller holds
// the target, as no lock is taken here.
void drawGlyphs(Surface& s, const RECT& clip, const std::vector<RECT>& holes, int x, int y, const std::u16string& text,
                std::uint32_t raw) {
  static constexpr CellGlyph box{true, {0x00, 0x1F, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1F, 0x00, 0x00}};
  RECT c = intersect(clip, RECT{0, 0, s.width, s.height});
  for (char16_t ch : text) {
    // A tab takes one cell like any character, which keeps the drawn width equal to the count
    // times kCharWidth that the measuring functions return.
    if (ch == u'\t') ch = u' ';
    // Each character of the code page has its glyph; any other, the box.
    const CellGlyph* glyph = &box;
    // The glyph table starts at code 0x20, so control characters are kept out before 0x20 is
    // subtracted from the index.
    if (ch >= 0x20 && orv::base::codePageHolds(ch)) {
      const auto byte = static_cast<unsigned char>(orv::base::wideCharToCodePage(ch));
      if (kCodePageFont[byte - 0x20].drawn) glyph = &kCodePageFont[byte - 0x20];
    }
    for (int r = 0; r < kCharHeight; ++r) {
      int py = y + r;
      if (py < c.top || py >= c.bottom) continue;
      for (int col = 0; col < 5; ++col) {
        // Bit 4 of a row is the left column and bit 0 the fifth.
        if (!(glyph->rows[r] & (0x10 >> col))) continue;
        int px = x + col;
        if (px < c.left || px >= c.right) continue;
        if (!coveredBy(holes, px, py)) s.putRaw(px, py, raw);
      }
    }
    // The pen position advances for clipped characters too, so the visible part of a string stays
    // in place.
    x += kCharWidth;
  }
}

}  // namespace orv::ui

using namespace orv::ui;

// Builds each stock object on first request and then returns the same handle. The mutex is
// released while the object is built because addObject locks it again.
HGDIOBJ GetStockObject(int which) {
  GdiTable& t = table();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.stock.find(which);
    if (it != t.stock.end()) return it->second;
  }
  std::unique_ptr<GdiObject> o;
  switch (which) {
    case WHITE_BRUSH:
    case LTGRAY_BRUSH:
    case GRAY_BRUSH:
    case DKGRAY_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH: {
      static const COLORREF colors[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000, 0};
      auto b = std::make_unique<BrushObject>();
      // Indexed by the constant itself, so the array must keep the order and numbering of the
      // brush constants, from WHITE_BRUSH to NULL_BRUSH.
      b->color = colors[which];
      b->hollow = which == NULL_BRUSH;
      o = std::move(b);
      break;
    }
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN: {
      auto p = std::make_unique<PenObject>();
      p->color = which == WHITE_PEN ? 0xFFFFFF : 0;
      p->style = which == NULL_PEN ? PS_NULL : PS_SOLID;
      o = std::move(p);
      break;
    }
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT: {
      auto f = std::make_unique<FontObject>();
      f->logfont.lfHeight = kCharHeight;
      f->logfont.lfWeight = FW_NORMAL;
      const char16_t name[] = u"System";
      // sizeof counts the terminator as well: 7 units, 14 bytes.
      std::memcpy(f->logfont.lfFaceName, name, sizeof(name));
      o = std::move(f);
      break;
    }
    default: return nullptr;
  }
  // Makes DeleteObject leave the object in place, since its handle is shared by every context that
  // uses it.
  o->stock = true;
  void* h = addObject(std::move(o));
  std::lock_guard<std::mutex> lock(t.mutex);
  auto [it, inserted] = t.stock.emplace(which, h);
  return it->second;  // a racing creator's object stays unused
}

// A null or unknown context counts as 16 bits deep. The depth is handed on because the new context
// starts with the one-bit stock bitmap, which says nothing about the depth wanted.
HDC CreateCompatibleDC(HDC dc) {
  int depth = 16;
  if (auto* d = gdiGet<DCObject>(dc, GdiKind::DC)) depth = d->depth;
  return newDc(true, nullptr, depth);
}

BOOL DeleteDC(HDC dc) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d) return FALSE;
  // Without this release the bitmap would still count as selected, and DeleteObject and other
  // contexts would refuse it after the context is gone. Pens, brushes and fonts keep no such mark.
  if (auto* b = gdiGet<BitmapObject>(d->bitmap, GdiKind::Bitmap)) b->selectedInto = nullptr;
  GdiTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.objects.erase(reinterpret_cast<std::uintptr_t>(dc));
  return TRUE;
}

static HBITMAP newBitmap(int w, int h, PixelFormat f, bool topDown, bool dib) {
  // The product is formed in 64 bits: 65536 x 65536 would not fit in 32 and could slip under the
  // limit of 100 million pixels.
  if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > 100000000LL) return nullptr;
  auto b = std::make_unique<BitmapObject>();
  b->surface.allocate(w, h, f, topDown);
  b->dibSection = dib;
  return static_cast<HBITMAP>(addObject(std::move(b)));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  int depth = d ? d->depth : 16;
  if (d && d->memory) {
    auto* b = gdiGet<BitmapObject>(d->bitmap, GdiKind::Bitmap);
    // A context still holding its default bitmap makes bitmaps of the depth it was made compatible with.
    if (b && !b->stock) depth = bitsPerPixel(b->surface.format);
  }
  // Only two layouts come out of this: a context holding an 8-bit bitmap gives depth 8 and
  // therefore an Rgb565 bitmap, not an indexed one.
  PixelFormat f = depth >= 24 ? PixelFormat::Rgb32 : PixelFormat::Rgb565;
  return newBitmap(width, height, f, true, false);
}

// Accepts one plane and the listed depths. The bitmap is not marked as a DIB section, so GetObject
// returns no pixel pointer for it.
HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
  if (planes != 1) return nullptr;
  PixelFormat f;
  switch (bpp) {
    case 1: f = PixelFormat::Indexed1; break;
    case 16: f = PixelFormat::Rgb565; break;
    case 24:
    case 32: f = PixelFormat::Rgb32; break;
    default: return nullptr;
  }
  HBITMAP h = newBitmap(width, height, f, true, false);
  if (h && bits) {
    auto* b = gdiGet<BitmapObject>(h, GdiKind::Bitmap);
    // Rows of the caller's data are word-aligned (16 bits).
    int srcStride = ((width * static_cast<int>(bpp) + 15) / 16) * 2;
    for (int y = 0; y < height; ++y)
      std::memcpy(b->surface.row(y),
                  static_cast<const std::uint8_t*>(bits) + static_cast<std::ptrdiff_t>(y) * srcStride,
                  static_cast<std::size_t>(std::min(srcStride, b->surface.stride)));
  }
  return h;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
  // Cleared first, so that each failing return below leaves the caller with a null pointer.
  if (bits) *bits = nullptr;
  if (!info) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return nullptr;
  DWORD masks[3] = {0, 0, 0};
  // With BI_BITFIELDS the three channel masks stand where the colour table would begin.
  if (h.biCompression == BI_BITFIELDS) std::memcpy(masks, info->bmiColors, sizeof(masks));
  else if (h.biCompression != BI_RGB) return nullptr;
  PixelFormat f;
  switch (h.biBitCount) {
    case 1: f = PixelFormat::Indexed1; break;
    case 4: f = PixelFormat::Indexed4; break;
    case 8: f = PixelFormat::Indexed8; break;
    case 16:
      // Sixteen-bit pixels without masks are 5-5-5; 5-6-5 has to be asked for with exactly these
      // masks.
      f = (h.biCompression == BI_BITFIELDS && masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F)
              ? PixelFormat::Rgb565
              : PixelFormat::Rgb555;
      if (h.biCompression == BI_BITFIELDS && f == PixelFormat::Rgb555 && masks[0] != 0x7C00) return nullptr;
      break;
    case 24: f = PixelFormat::Rgb24; break;
    case 32:
      if (h.biCompression == BI_BITFIELDS && !(masks[0] == 0xFF0000 && masks[1] == 0xFF00 && masks[2] == 0xFF))
        return nullptr;
      f = PixelFormat::Rgb32;
      break;
    default: return nullptr;
  }
  // A negative height means that the first row in memory is the top one; the bitmap itself is
  // created with the positive height.
  bool topDown = h.biHeight < 0;
  LONG height = topDown ? -h.biHeight : h.biHeight;
  HBITMAP hb = newBitmap(h.biWidth, height, f, topDown, true);
  if (!hb) return nullptr;
  auto* b = gdiGet<BitmapObject>(hb, GdiKind::Bitmap);
  if (h.biBitCount <= 8) {
    // A count of zero means the full table for the depth, so 16 entries for 4 bits. The caller's
    // structure must really hold n entries, as they are read without further checks.
    DWORD n = h.biClrUsed ? h.biClrUsed : (1u << h.biBitCount);
    if (n > 256) n = 256;
    for (DWORD i = 0; i < n; ++i) {
      const RGBQUAD& q = info->bmiColors[i];
      b->surface.palette.push_back((static_cast<std::uint32_t>(q.rgbRed) << 16) |
                                   (static_cast<std::uint32_t>(q.rgbGreen) << 8) | q.rgbBlue);
    }
  }
  // The caller gets the surface's own pixels, not a copy, so what it writes there is seen by the
  // next drawing call.
  if (bits) *bits = b->surface.bits;
  return hb;
}

// Puts an object into the slot for its kind and returns the handle that was there, so the caller
// can put it back. Null means that nothing was changed.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  GdiObject* o = gdiLookup(object);
  if (!d || !o) return nullptr;
  switch (o->kind) {
    case GdiKind::Bitmap: {
      if (!d->memory) return nullptr;
      auto* b = static_cast<BitmapObject*>(o);
      // A bitmap may be in one context at a time. The stock bitmap is exempt because all fresh
      // memory contexts share it.
      if (b->selectedInto && b->selectedInto != dc && !b->stock) return nullptr;
      HBITMAP previous = d->bitmap;
      // The old bitmap is released before the new one is marked. If the same bitmap is selected
      // again, the other order would wipe the mark just set.
      if (auto* pb = gdiGet<BitmapObject>(previous, GdiKind::Bitmap)) pb->selectedInto = nullptr;
      if (!b->stock) b->selectedInto = dc;
      d->bitmap = static_cast<HBITMAP>(object);
      return previous;
    }
    case GdiKind::Brush: {
      HGDIOBJ prev = d->brush;
      d->brush = static_cast<HBRUSH>(object);
      return prev;
    }
    case GdiKind::Pen: {
      HGDIOBJ prev = d->pen;
      d->pen = static_cast<HPEN>(object);
      return prev;
    }
    case GdiKind::Font: {
      HGDIOBJ prev = d->font;
      d->font = static_cast<HFONT>(object);
      return prev;
    }
    case GdiKind::DC: return nullptr;
  }
  return nullptr;
}

// Contexts are refused here and go through DeleteDC. Stock objects report success but stay. A
// bitmap still selected into a context is refused, so that the context does not lose its surface.
BOOL DeleteObject(HGDIOBJ object) {
  GdiObject* o = gdiLookup(object);
  if (!o || o->kind == GdiKind::DC) return FALSE;
  if (o->stock) return TRUE;
  if (o->kind == GdiKind::Bitmap && static_cast<BitmapObject*>(o)->selectedInto) return FALSE;
  GdiTable& t = table();
  // Locked only now, because gdiLookup above takes the same mutex.
  std::lock_guard<std::mutex> lock(t.mutex);
  t.objects.erase(reinterpret_cast<std::uintptr_t>(object));
  return TRUE;
}

// A null buffer asks for the size needed. A buffer that is too small, an unknown handle or a kind
// other than bitmap and font gives 0 and writes nothing.
int GetObject(HGDIOBJ object, int size, void* out) {
  GdiObject* o = gdiLookup(object);
  if (!o) return 0;
  switch (o->kind) {
    case GdiKind::Bitmap: {
      auto* b = static_cast<BitmapObject*>(o);
      if (!out) return sizeof(BITMAP);
      if (size < static_cast<int>(sizeof(BITMAP))) return 0;
      BITMAP bm{};
      bm.bmWidth = b->surface.width;
      bm.bmHeight = b->surface.height;
      bm.bmWidthBytes = b->surface.stride;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = static_cast<WORD>(bitsPerPixel(b->surface.format));
      // Pixels are exposed only for DIB sections, whose creator already got the same pointer.
      bm.bmBits = b->dibSection ? b->surface.bits : nullptr;
      std::memcpy(out, &bm, sizeof(bm));
      return sizeof(BITMAP);
    }
    case GdiKind::Font: {
      if (!out) return sizeof(LOGFONT);
      if (size < static_cast<int>(sizeof(LOGFONT))) return 0;
      std::memcpy(out, &static_cast<FontObject*>(o)->logfont, sizeof(LOGFONT));
      return sizeof(LOGFONT);
    }
    default: return 0;
  }
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto b = std::make_unique<BrushObject>();
  // Keeps the three colour bytes and drops the top one, as CreatePen and the colour setters do.
  b->color = color & 0xFFFFFF;
  return static_cast<HBRUSH>(addObject(std::move(b)));
}

HPEN CreatePen(int style, int width, COLORREF color) {
  auto p = std::make_unique<PenObject>();
  p->style = style;
  // Widths of zero and below become 1, so line always has at least one pixel to draw.
  p->width = width < 1 ? 1 : width;
  p->color = color & 0xFFFFFF;
  return static_cast<HPEN>(addObject(std::move(p)));
}

HFONT CreateFontIndirect(const LOGFONT* font) {
  if (!font) return nullptr;
  auto f = std::make_unique<FontObject>();
  // Copied, so the caller's structure may go away. The drawing and measuring functions here work
  // on fixed cells and do not read it; GetObject hands it back.
  f->logfont = *font;
  return static_cast<HFONT>(addObject(std::move(f)));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCWSTR face) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = static_cast<BYTE>(italic);
  lf.lfUnderline = static_cast<BYTE>(underline);
  lf.lfStrikeOut = static_cast<BYTE>(strikeOut);
  lf.lfCharSet = static_cast<BYTE>(charSet);
  lf.lfOutPrecision = static_cast<BYTE>(outPrecision);
  lf.lfClipPrecision = static_cast<BYTE>(clipPrecision);
  lf.lfQuality = static_cast<BYTE>(quality);
  lf.lfPitchAndFamily = static_cast<BYTE>(pitchAndFamily);
  // Stops one short of the array's size. The zeroed structure then supplies the terminator, also
  // for a name that was cut or a null face.
  for (int i = 0; face && face[i] && i < LF_FACESIZE - 1; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirect(&lf);
}

namespace {

// Where a copy of width x height at (x, y) lands on the target: inside its clip and surface. Coordinates
// far outside any surface (read from a damaged file) are taken in a wider type, so that they cannot
// overflow; what lies outside is not drawn anyway.
RECT targetArea(const Target& d, int x, int y, int width, int height) {
  // Limits a 64-bit edge to the range of LONG. With x = 2147483647 and width 10, the right edge
  // 2147483657 becomes 2147483647, and the intersection with the clip then leaves nothing.
  auto narrow = [](long long v) { return static_cast<LONG>(std::clamp<long long>(v, INT32_MIN, INT32_MAX)); };
  const long long left = static_cast<long long>(x) + d.ox, top = static_cast<long long>(y) + d.oy;
  RECT area = intersect(RECT{narrow(left), narrow(top), narrow(left + width), narrow(top + height)}, d.clip);
  return intersect(area, RECT{0, 0, d.surface->width, d.surface->height});
}

// The copy a frame loop makes many times a frame: a memory bitmap's pixels unscaled onto another surface
// of the same layout, nothing of another window over the target and the whole source rectangle inside
// the bitmap; row by row, as the pixel-by-pixel copy would leave them. False when the copy is not one of
// those (nothing was drawn).
bool copyRows(DCObject* dd, DCObject* sd, int x, int y, int width, int height, int sx, int sy) {
  // One bitmap as both source and target is left to the general path: the rows could overlap,
  // which memcpy does not allow.
  if (!sd->memory || (dd->memory && dd->bitmap == sd->bitmap)) return false;
  auto* sbmp = gdiGet<BitmapObject>(sd->bitmap, GdiKind::Bitmap);
  if (!sbmp) return false;
  const Surface& s = sbmp->surface;
  const int bits = bitsPerPixel(s.format);
  // Formats below 16 bits are excluded, since their values depend on a palette or share a byte
  // with neighbours.
  if (!s.bits || bits < 16 || sx < 0 || sy < 0 || sx + width > s.width || sy + height > s.height) return false;
  // Only the target needs this lock object, as the source is known to be a memory bitmap.
  TargetLock dl(dd);
  Target& d = dl.target();
  if (!d.valid() || d.surface->format != s.format || !d.holes.empty()) return false;
  const RECT area = targetArea(d, x, y, width, height);
  const std::size_t bytes = static_cast<std::size_t>(bits / 8);
  for (LONG py = area.top; py < area.bottom; ++py) {
    // What clipping cut off at the top and left must be skipped in the source as well. With x = -3
    // and no origin offset, the area starts at column 0 and the source at sx + 3.
    const int srow = sy + static_cast<int>(py - (static_cast<long long>(y) + d.oy));
    const int scol = sx + static_cast<int>(area.left - (static_cast<long long>(x) + d.ox));
    std::memcpy(d.surface->row(static_cast<int>(py)) + bytes * static_cast<std::size_t>(area.left),
                s.row(srow) + bytes * static_cast<std::size_t>(scol),
                bytes * static_cast<std::size_t>(area.right - area.left));
  }
  return true;
}

}  // namespace

// The common path of BitBlt, PatBlt and scaled copies: check, try copyRows, take a snapshot of the
// source, then combine it with pattern and target. An empty target size succeeds without drawing;
// negative sizes fail. The source context may be null if the operation does not read it.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  auto* dd = gdiGet<DCObject>(dst, GdiKind::DC);
  if (!dd) return FALSE;
  bool useSource = ropUsesSource(rop);
  auto* sd = gdiGet<DCObject>(src, GdiKind::DC);
  if (useSource && !sd) return FALSE;
  if (width == 0 || height == 0) return TRUE;
  if (width < 0 || height < 0 || (useSource && (sw <= 0 || sh <= 0))) return FALSE;
  if (useSource && rop == SRCCOPY && sw == width && sh == height && copyRows(dd, sd, x, y, width, height, sx, sy))
    return TRUE;

  // Read the source pixels first (as colours), so that source and destination may be the same surface.
  // Only the part of the source rectangle on the source surface is read (beyond it the source is black):
  // a rectangle reaching far past its bitmap costs no more than the bitmap.
  std::vector<std::uint32_t> srcRgb;
  std::vector<std::uint32_t> srcRaw;
  long long inLeft = 0, inTop = 0, inRight = 0, inBottom = 0;  // that part, within the source rectangle
  bool rawCopy = false;
  if (useSource) {
    // Lives only in this block. Source and target may both be on the screen, and the lock must be
    // released before dl takes it again.
    TargetLock sl(sd);
    Target& s = sl.target();
    if (!s.valid()) return FALSE;
    const long long left = static_cast<long long>(sx) + s.ox, top = static_cast<long long>(sy) + s.oy;
    // Finds the columns and rows that really exist. With left = -5, sw = 20 and a surface 10 wide,
    // inLeft is 5 and inRight is 15, so surface columns 0 to 9 are read.
    inLeft = std::clamp<long long>(-left, 0, sw);
    inRight = std::clamp<long long>(s.surface->width - left, inLeft, sw);
    inTop = std::clamp<long long>(-top, 0, sh);
    inBottom = std::clamp<long long>(s.surface->height - top, inTop, sh);
    const auto inWidth = static_cast<std::size_t>(inRight - inLeft);
    srcRgb.resize(inWidth * static_cast<std::size_t>(inBottom - inTop));
    srcRaw.resize(srcRgb.size());
    std::size_t k = 0;
    for (long long j = inTop; j < inBottom; ++j)
      for (long long i = inLeft; i < inRight; ++i, ++k) {
        const std::uint32_t v = s.surface->raw(static_cast<int>(left + i), static_cast<int>(top + j));
        srcRaw[k] = v;
        srcRgb[k] = s.surface->unpack(v);
      }
    // Same pixel layout: copy values as they are (no loss through colours).
    auto* dbmp = dd->memory ? gdiGet<BitmapObject>(dd->bitmap, GdiKind::Bitmap) : nullptr;
    PixelFormat df = dbmp ? dbmp->surface.format : PixelFormat::Rgb565;
    // Indexed formats are excluded because the same index can mean different colours in two
    // palettes. A target that is not a memory bitmap is taken as Rgb565 here.
    rawCopy = df == s.surface->format && df != PixelFormat::Indexed1 && df != PixelFormat::Indexed4 &&
              df != PixelFormat::Indexed8;
  }
  TargetLock dl(dd);
  Target& d = dl.target();
  if (!d.valid()) return FALSE;
  bool hollow;
  std::uint32_t pat = d.surface->pack(rgbFromColorref(brushColor(dd->brush, &hollow)));
  std::uint32_t mask = d.surface->rawMask();
  const std::uint32_t black = rawCopy ? 0 : d.surface->pack(0);
  const RECT area = targetArea(d, x, y, width, height);
  for (LONG py = area.top; py < area.bottom; ++py) {
    const long long j = py - (static_cast<long long>(y) + d.oy);
    // Truncating division picks the source row: with sh = 2 and height = 4, rows 0 to 3 read 0, 0,
    // 1, 1. Both sizes were checked to be positive and the product is 64 bits wide.
    const long long srow = useSource ? j * sh / height : 0;
    const bool rowIn = srow >= inTop && srow < inBottom;
    for (LONG px = area.left; px < area.right; ++px) {
      if (d.covered(px, py)) continue;
      std::uint32_t s = 0;
      if (useSource) {
        const long long scol = (px - (static_cast<long long>(x) + d.ox)) * sw / width;
        s = black;
        if (rowIn && scol >= inLeft && scol < inRight) {
          // The snapshot holds just the part that was read, so its row length is inRight - inLeft
          // and not sw.
          const auto k = static_cast<std::size_t>((srow - inTop) * (inRight - inLeft) + (scol - inLeft));
          s = rawCopy ? srcRaw[k] : d.surface->pack(srcRgb[k]);
        }
      }
      // The mask removes the high bits that an inverting operation sets beyond the pixel's width.
      std::uint32_t v = rop == SRCCOPY ? s : applyRop(rop, pat, s, d.surface->raw(px, py));
      d.surface->putRaw(px, py, v & mask);
    }
  }
  return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop) {
  return StretchBlt(dst, x, y, width, height, src, sx, sy, width, height, rop);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
  // There is no source context to read, so operations that need one are refused; the zero source
  // sizes passed on are then never looked at.
  if (ropUsesSource(rop)) return FALSE;
  return StretchBlt(dc, x, y, width, height, nullptr, 0, 0, 0, 0, rop);
}

// Uses the brush passed in, not the one selected into the context. A hollow brush counts as
// success and returns before the target is locked.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d || !rect) return 0;
  bool hollow;
  COLORREF c = brushColor(brush, &hollow);
  if (hollow) return 1;
  TargetLock l(d);
  if (!l.target().valid()) return 0;
  fillTarget(l.target(), *rect, l.target().surface->pack(rgbFromColorref(c)));
  return 1;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d) return FALSE;
  // Swapped corners are put in order first, as the edge strips below need left <= right and top <=
  // bottom.
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  TargetLock l(d);
  Target& t = l.target();
  if (!t.valid()) return FALSE;
  bool hollow;
  COLORREF fill = brushColor(d->brush, &hollow);
  auto* pen = gdiGet<PenObject>(d->pen, GdiKind::Pen);
  bool outline = pen && pen->style != PS_NULL;
  if (!hollow) {
    // With an outline the fill leaves a one-pixel border free. For 0,0,10,5 it covers 1,1 to 9,4
    // and the strips take rows 0 and 4 and columns 0 and 9; right and bottom themselves lie
    // outside the shape.
    RECT inner = outline ? RECT{left + 1, top + 1, right - 1, bottom - 1} : RECT{left, top, right, bottom};
    fillTarget(t, inner, t.surface->pack(rgbFromColorref(fill)));
  }
  if (outline) {
    std::uint32_t c = t.surface->pack(rgbFromColorref(pen->color));
    fillTarget(t, RECT{left, top, right, top + 1}, c);
    fillTarget(t, RECT{left, bottom - 1, right, bottom}, c);
    fillTarget(t, RECT{left, top, left + 1, bottom}, c);
    fillTarget(t, RECT{right - 1, top, right, bottom}, c);
  }
  return TRUE;
}

// Changes only the stored position, which is logical; LineTo adds the origin when it draws.
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d) return FALSE;
  if (previous) *previous = d->position;
  d->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d) return FALSE;
  auto* pen = gdiGet<PenObject>(d->pen, GdiKind::Pen);
  if (pen && pen->style != PS_NULL) {
    TargetLock l(d);
    Target& t = l.target();
    if (!t.valid()) return FALSE;
    line(t, d->position.x, d->position.y, x, y, t.surface->pack(rgbFromColorref(pen->color)), pen->width);
  }
  // The position moves even when no pen draws, but stays if the target was invalid. The end pixel
  // is not drawn, so a following LineTo starts with it instead of drawing it twice.
  d->position = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
  if (!points || count < 2) return FALSE;
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d) return FALSE;
  // The segments are drawn through the context's own position, so it is saved here and restored at
  // the end.
  POINT saved = d->position;
  MoveToEx(dc, points[0].x, points[0].y, nullptr);
  for (int i = 1; i < count; ++i) LineTo(dc, points[i].x, points[i].y);
  d->position = saved;
  return TRUE;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d) return CLR_INVALID;
  TargetLock l(d);
  Target& t = l.target();
  if (!t.valid()) return CLR_INVALID;
  int px = x + t.ox, py = y + t.oy;
  if (px < t.clip.left || px >= t.clip.right || py < t.clip.top || py >= t.clip.bottom || px < 0 || py < 0 ||
      px >= t.surface->width || py >= t.surface->height || t.covered(px, py))
    return CLR_INVALID;
  std::uint32_t raw = t.surface->pack(rgbFromColorref(color));
  t.surface->putRaw(px, py, raw);
  // Returns the colour as the surface holds it, which can differ from the one asked for when the
  // format has fewer bits.
  return colorrefFromRgb(t.surface->unpack(raw));
}

// Pixels outside the clip or the surface give CLR_INVALID, and so does a context without a valid
// target.
COLORREF GetPixel(HDC dc, int x, int y) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d) return CLR_INVALID;
  TargetLock l(d);
  Target& t = l.target();
  if (!t.valid()) return CLR_INVALID;
  int px = x + t.ox, py = y + t.oy;
  if (px < t.clip.left || px >= t.clip.right || py < t.clip.top || py >= t.clip.bottom || px < 0 || py < 0 ||
      px >= t.surface->width || py >= t.surface->height)
    return CLR_INVALID;
  return colorrefFromRgb(t.surface->rgb(px, py));
}

// Returns the previous colour, or CLR_INVALID for a bad context. Nothing is drawn, and the colour
// is packed for the surface only when text is output.
COLORREF SetTextColor(HDC dc, COLORREF color) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d) return CLR_INVALID;
  COLORREF prev = d->textColor;
  d->textColor = color & 0xFFFFFF;
  return prev;
}
COLORREF GetTextColor(HDC dc) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  return d ? d->textColor : CLR_INVALID;
}
COLORREF SetBkColor(HDC dc, COLORREF color) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d) return CLR_INVALID;
  COLORREF prev = d->bkColor;
  d->bkColor = color & 0xFFFFFF;
  return prev;
}
COLORREF GetBkColor(HDC dc) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  return d ? d->bkColor : CLR_INVALID;
}
// Zero means failure, for a bad context or an unknown mode; the mode in force is then left as it
// was.
int SetBkMode(HDC dc, int mode) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  int prev = d->bkMode;
  d->bkMode = mode;
  return prev;
}
int GetBkMode(HDC dc) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  return d ? d->bkMode : 0;
}

// Paints from back to front: the rectangle if ETO_OPAQUE asks for it, the text cells if the
// background mode is OPAQUE, then the glyphs. The last argument, the spacing array, is not used,
// so characters stay kCharWidth apart.
BOOL ExtTextOut(HDC dc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT count, const int*) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d) return FALSE;
  std::u16string s = textOf(text, static_cast<int>(count));
  TargetLock l(d);
  Target& t = l.target();
  if (!t.valid()) return FALSE;
  RECT clip = t.clip;
  if (rect && (options & ETO_CLIPPED))
    clip = intersect(clip, RECT{rect->left + t.ox, rect->top + t.oy, rect->right + t.ox, rect->bottom + t.oy});
  std::uint32_t bk = t.surface->pack(rgbFromColorref(d->bkColor));
  if (rect && (options & ETO_OPAQUE)) {
    // fillTarget clips by the target it is given, so a copy carries the narrower clip. The copy
    // refers to the same surface and is covered by the lock in l.
    Target tc = t;
    tc.clip = clip;
    fillTarget(tc, *rect, bk);
  }
  if (d->bkMode == OPAQUE) {
    Target tc = t;
    tc.clip = clip;
    fillTarget(tc, RECT{x, y, x + kCharWidth * static_cast<int>(s.size()), y + kCharHeight}, bk);
  }
  // The origin is added here because drawGlyphs expects surface coordinates, while fillTarget adds
  // it on its own.
  drawGlyphs(*t.surface, clip, t.holes, x + t.ox, y + t.oy, s, t.surface->pack(rgbFromColorref(d->textColor)));
  return TRUE;
}

BOOL TextOut(HDC dc, int x, int y, LPCWSTR text, int count) {
  // A negative count becomes 0, since textOf would take it as text up to the terminator.
  return ExtTextOut(dc, x, y, 0, nullptr, text, count < 0 ? 0 : static_cast<UINT>(count), nullptr);
}

BOOL GetTextExtentPoint32(HDC dc, LPCWSTR text, int count, SIZE* size) {
  if (!gdiGet<DCObject>(dc, GdiKind::DC) || !size || count < 0) return FALSE;
  (void)text;
  // All cells have the same width, so the count alone decides the result and the text is not read.
  size->cx = kCharWidth * count;
  size->cy = kCharHeight;
  return TRUE;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* m) {
  if (!gdiGet<DCObject>(dc, GdiKind::DC) || !m) return FALSE;
  *m = TEXTMETRIC{};
  m->tmHeight = kCharHeight;
  // Ascent and descent should add up to tmHeight, so they have to follow if kCharHeight changes.
  m->tmAscent = 8;
  m->tmDescent = 2;
  m->tmAveCharWidth = kCharWidth;
  m->tmMaxCharWidth = kCharWidth;
  m->tmWeight = FW_NORMAL;
  m->tmDigitizedAspectX = 96;
  m->tmDigitizedAspectY = 96;
  // The font draws the printable characters of the code page, the last of them the trade mark sign; any
  // other character it draws as it draws DEL, a box.
  m->tmFirstChar = 0x20;
  m->tmLastChar = 0x2122;
  m->tmDefaultChar = 0x7F;
  m->tmBreakChar = u' ';
  return TRUE;
}

// Splits text into the lines DrawText shows: at line feeds, and at word ends when a line would be wider
// than the rectangle and word breaking is asked for.
static std::vector<std::u16string> layoutLines(const std::u16string& s, UINT format, int width) {
  std::vector<std::u16string> lines;
  std::u16string cur;
  auto flush = [&] {
    lines.push_back(cur);
    cur.clear();
  };
  // A width below one cell gives 0 or less, which turns word breaking off in the test further
  // down.
  int maxChars = width / kCharWidth;
  // The blanks where a line is broken belong to neither line: they would push a centred line aside.
  bool broken = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'\r') continue;
    if (c == u'\n' && !(format & DT_SINGLELINE)) {
      flush();
      broken = false;
      continue;
    }
    if (c == u'\n') c = u' ';
    // Skips blanks only at the start of a line made by breaking; those after a line feed are kept
    // as indentation.
    if (broken && cur.empty() && c == u' ') continue;
    cur.push_back(c);
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE) && maxChars > 0 &&
        static_cast<int>(cur.size()) > maxChars) {
      // Breaks at the last blank and carries the rest over. With room for 5, "abc defg" overflows
      // at "abc de": the line "abc" is stored and "de" begins the next. A word without a blank
      // before it, or with only blanks, stays whole and runs over.
      std::size_t cut = cur.find_last_of(u' ');
      std::size_t end = cut == std::u16string::npos ? cut : cur.find_last_not_of(u' ', cut);
      if (end != std::u16string::npos) {
        std::u16string rest = cur.substr(cut + 1);
        cur.resize(end + 1);
        flush();
        cur = rest;
        broken = true;
      }
    }
  }
  // The last line is stored even if empty, so empty text still counts as one line and text ending
  // in a line feed gets an extra one.
  flush();
  return lines;
}

int DrawText(HDC dc, LPCWSTR text, int count, RECT* rect, UINT format) {
  if (!gdiGet<DCObject>(dc, GdiKind::DC) || !rect) return 0;
  std::u16string s = textOf(text, count);
  std::vector<std::u16string> lines = layoutLines(s, format, rect->right - rect->left);
  int total = kCharHeight * static_cast<int>(lines.size());
  // Measures only: right and bottom are rewritten to fit the text and nothing is drawn. The old
  // width has already served as the limit for word breaking.
  if (format & DT_CALCRECT) {
    std::size_t widest = 0;
    for (auto& l : lines) widest = std::max(widest, l.size());
    rect->right = rect->left + kCharWidth * static_cast<int>(widest);
    rect->bottom = rect->top + total;
    return total;
  }
  int y = rect->top;
  // Vertical alignment applies to single-line text only; otherwise the lines start at the top.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) y = rect->top + (rect->bottom - rect->top - kCharHeight) / 2;
    else if (format & DT_BOTTOM) y = rect->bottom - kCharHeight;
  }
  for (auto& l : lines) {
    int w = kCharWidth * static_cast<int>(l.size());
    int x = rect->left;
    // Text wider than the rectangle gets an x left of it, and is then cut on both sides unless
    // DT_NOCLIP is set.
    if (format & DT_CENTER) x = rect->left + (rect->right - rect->left - w) / 2;
    else if (format & DT_RIGHT) x = rect->right - w;
    ExtTextOut(dc, x, y, (format & DT_NOCLIP) ? 0 : ETO_CLIPPED, rect, l.c_str(), static_cast<UINT>(l.size()), nullptr);
    y += kCharHeight;
  }
  return total;
}

int GetDeviceCaps(HDC dc, int index) {
  auto* d = gdiGet<DCObject>(dc, GdiKind::DC);
  if (!d) return 0;
  switch (index) {
    case HORZRES: return screenWidth();
    case VERTRES: return screenHeight();
    case BITSPIXEL:
      if (d->memory) {
        auto* b = gdiGet<BitmapObject>(d->bitmap, GdiKind::Bitmap);
        // Follows the rule of CreateCompatibleBitmap: the stock bitmap does not count, so a fresh
        // memory context reports the depth it was made with and not 1.
        if (b && !b->stock) return bitsPerPixel(b->surface.format);
      }
      return d->depth;
    case PLANES: return 1;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    default: return 0;
  }
}
