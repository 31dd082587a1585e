/*
 * Draws in software on shared RGB565 pixel buffers. Image bytes come from the resource loader, are
 * decoded by libpng and become surfaces; each recorded drawing call clips to its target, writes
 * pixels, then calls record() and drawn(). OpenDisplay makes the front and back buffers,
 * GetBackBuffer lets another surface share the back one, and Flip copies it to the front and on to
 * the platform's screen. A bitmap font needs its image and colour key set before CreateFont
 * measures it. The frame timer keeps its own schedule on a replaceable clock.
 */
#include "compat/gd104/gd104.h"

#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "builtin_font.h"
#include "compat/base/savefile.h"
#include "compat/ui/host.h"

namespace orv::gd104 {

namespace {

// Guards gLoader, which setResourceLoader may replace while CreateSurface is copying it.
std::mutex gLoaderMutex;
ResourceLoader gLoader;

class SteadyClock : public Clock {
 public:
  std::uint64_t nowMicros() override {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }
  void sleepUntilMicros(std::uint64_t when) override {
    const std::uint64_t now = nowMicros();
    // The test keeps the unsigned difference from wrapping to a huge wait when the time has
    // already passed.
    if (when > now) std::this_thread::sleep_for(std::chrono::microseconds(when - now));
  }
};

// Building a string from a null pointer is undefined, so null becomes an empty string.
std::u16string copyText(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// Mixes in 8-bit channels and converts back. White over black at opacity 128 gives (0 * 127 + 255
// * 128) / 255 = 128 in each channel, which packs to 0x8410. The two ends return early and skip
// the arithmetic.
std::uint16_t blend(std::uint16_t under, std::uint16_t over, DWORD opacity) {
  if (opacity >= 255) return over;
  if (opacity == 0) return under;
  const DWORD a = toColour(under), b = toColour(over);
  auto mix = [&](int shift) {
    const DWORD ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
    return ((ca * (255 - opacity) + cb * opacity) / 255) << shift;
  };
  return toPixel(mix(16) | mix(8) | mix(0));
}

// Blending a fixed colour over any pixel at a fixed opacity, as `blend` does, by a table per channel
// (32, 64 and 32 entries) made once for the whole rectangle.
class FixedBlend {
 public:
  // A channel of the result depends only on the same channel of the pixel beneath, so each can be
  // tabled alone. The masks drop the other two channels, which would otherwise leak into the pixel
  // when the three entries are joined with OR.
  FixedBlend(std::uint16_t over, DWORD opacity) {
    for (std::uint16_t v = 0; v < 32; ++v) {
      red_[v] = blend(static_cast<std::uint16_t>(v << 11), over, opacity) & 0xF800;
      blue_[v] = blend(v, over, opacity) & 0x001F;
    }
    for (std::uint16_t v = 0; v < 64; ++v)
      green_[v] = blend(static_cast<std::uint16_t>(v << 5), over, opacity) & 0x07E0;
  }
  std::uint16_t operator()(std::uint16_t under) const {
    // The three indices cannot exceed 31, 63 and 31, which matches the table sizes, and the
    // entries already stand at their bit positions.
    return static_cast<std::uint16_t>(red_[under >> 11] | green_[(under >> 5) & 0x3F] | blue_[under & 0x1F]);
  }

 private:
  std::uint16_t red_[32], green_[64], blue_[32];
};

}  // namespace

void DrawRecord::add(DrawCall call) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<DrawCall> DrawRecord::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

std::vector<DrawCall> DrawRecord::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<DrawCall> out;
  // Reading and emptying happen under one lock, so a call added by another thread lands either in
  // this batch or in the next.
  out.swap(calls_);
  return out;
}

void DrawRecord::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.clear();
}

std::vector<DrawCall> DrawRecord::texts() const {
  std::vector<DrawCall> out;
  // calls() takes the lock itself and returns a copy; locking here as well would deadlock, as the
  // mutex is not recursive.
  for (const DrawCall& c : calls())
    if (c.op == DrawCall::Text) out.push_back(c);
  return out;
}

void setResourceLoader(ResourceLoader loader) {
  std::lock_guard<std::mutex> lock(gLoaderMutex);
  gLoader = std::move(loader);
}

Clock& systemClock() {
  static SteadyClock clock;
  return clock;
}

// Keeps the top 5, 6 and 5 bits of the channels: 0xFF8040 gives 31, 32 and 8, packed as 0xFC08.
std::uint16_t toPixel(DWORD colour) {
  const DWORD r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
  return static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// Repeats the top bits of each channel in its empty low bits, so that full intensity stays full:
// 31 becomes 248 | 7 = 255. Passing the result to toPixel gives the same pixel again.
DWORD toColour(std::uint16_t pixel) {
  const DWORD r = (pixel >> 11) & 0x1F, g = (pixel >> 5) & 0x3F, b = pixel & 0x1F;
  return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

}  // namespace orv::gd104

using orv::gd104::DrawCall;

namespace {

// Leaves the target to record(), and the image and text fields to the calls that have them.
DrawCall makeCall(DrawCall::Op op, LONG x, LONG y, LONG x2, LONG y2, DWORD colour = 0, DWORD flags = 0,
                  DWORD opacity = 255) {
  DrawCall call;
  call.op = op;
  call.x = x;
  call.y = y;
  call.x2 = x2;
  call.y2 = y2;
  call.colour = colour;
  call.flags = flags;
  call.opacity = opacity;
  return call;
}

// Where a text WIDTH pixels wide drawn at X begins, after the centring and right-alignment flags.
LONG textLeft(LONG x, int width, DWORD flags) {
  // Centring wins when both flags are set. The half is rounded down: a text 21 pixels wide centred
  // on 120 begins at 110.
  if (flags & GDDRAWTEXT_CENTER) return x - width / 2;
  if (flags & GDDRAWTEXT_RIGHT) return x - width;
  return x;
}

}  // namespace

// ---- CGapiSurface ----

CGapiSurface::CGapiSurface() = default;
CGapiSurface::~CGapiSurface() = default;

HRESULT CGapiSurface::CreateSurface(HINSTANCE instance, DWORD resourceId, const char16_t* resourceType) {
  orv::gd104::ResourceLoader loader;
  {
    // The loader is copied out so that it runs without the lock; it may then take its time, or
    // even call setResourceLoader.
    std::lock_guard<std::mutex> lock(orv::gd104::gLoaderMutex);
    loader = orv::gd104::gLoader;
  }
  std::vector<std::uint8_t> bytes;
  if (loader) bytes = loader(instance, static_cast<int>(resourceId), resourceType);
  if (bytes.empty()) return GDERR_NORESOURCE;
  const HRESULT hr = CreateSurfaceFromPng(bytes.data(), bytes.size());
  if (hr < 0) return hr;
  // Set only once the image has been decoded, so a failed load leaves the earlier pixels, id and
  // type in place.
  resourceId_ = static_cast<int>(resourceId);
  resourceType_ = orv::gd104::copyText(resourceType);
  return GD_OK;
}

// Accepts 1 to 4096 pixels each way. A new buffer replaces the pointer rather than the contents,
// so other surfaces sharing the old buffer keep it unchanged.
HRESULT CGapiSurface::CreateSurface(DWORD width, DWORD height) {
  if (width == 0 || height == 0 || width > 4096 || height > 4096) return GDERR_INVALIDPARAMS;
  auto pixels = std::make_shared<orv::gd104::Pixels>();
  pixels->width = static_cast<int>(width);
  pixels->height = static_cast<int>(height);
  pixels->data.assign(static_cast<std::size_t>(width) * height, 0);
  pixels_ = std::move(pixels);
  return GD_OK;
}

HRESULT CGapiSurface::CreateSurfaceFromPng(const std::uint8_t* data, std::size_t size) {
  if (!data || size == 0) return GDERR_INVALIDPARAMS;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) return GDERR_BADIMAGE;
  // Checked before the pixel buffer is allocated, which limits it to 4096 * 4096 * 3 bytes. The
  // header read has already allocated libpng's state, so it must be freed on this way out.
  if (image.width == 0 || image.height == 0 || image.width > 4096 || image.height > 4096) {
    png_image_free(&image);
    return GDERR_BADIMAGE;
  }
  // Asks libpng for 8-bit RGB whatever the file's own colour type is, so the loop below can count
  // on three bytes a pixel.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    png_image_free(&image);
    return GDERR_BADIMAGE;
  }
  HRESULT hr = CreateSurface(image.width, image.height);
  if (hr < 0) return hr;
  for (std::size_t i = 0; i < pixels_->data.size(); ++i)
    pixels_->data[i] = orv::gd104::toPixel(static_cast<DWORD>(rgb[3 * i]) << 16 |
                                           static_cast<DWORD>(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2]);
  return GD_OK;
}

HRESULT CGapiSurface::SetColorKey(DWORD colour) {
  hasColorKey_ = true;
  // The key loses the same low bits as the image's pixels, so the two compare equal. It also means
  // that near colours share a key: 0xFF00FF and 0xF800F8 both become 0xF81F.
  colorKey_ = orv::gd104::toPixel(colour);
  return GD_OK;
}

DWORD CGapiSurface::GetWidth() const { return pixels_ ? static_cast<DWORD>(pixels_->width) : 0; }
DWORD CGapiSurface::GetHeight() const { return pixels_ ? static_cast<DWORD>(pixels_->height) : 0; }

std::uint16_t CGapiSurface::pixel(int x, int y) const {
  // Outside the surface the answer is 0, the same as for a black pixel.
  if (!pixels_ || x < 0 || y < 0 || x >= pixels_->width || y >= pixels_->height) return 0;
  return pixels_->data[static_cast<std::size_t>(y) * pixels_->width + x];
}

// Clips every pixel by itself, so the callers may pass coordinates that lie off the surface.
void CGapiSurface::plot(int x, int y, std::uint16_t value, DWORD opacity) {
  if (!pixels_ || x < 0 || y < 0 || x >= pixels_->width || y >= pixels_->height) return;
  std::uint16_t& p = pixels_->data[static_cast<std::size_t>(y) * pixels_->width + x];
  p = orv::gd104::blend(p, value, opacity);
}

void CGapiSurface::record(DrawCall call) {
  // Ordinary images have no record; only the display and surfaces filled by GetBackBuffer do, and
  // theirs stays idle until it is started.
  if (!record_ || !record_->on()) return;
  call.target = recordName_;
  record_->add(std::move(call));
}

HRESULT CGapiSurface::BltFast(LONG x, LONG y, CGapiSurface* source, const RECT* sourceRect, DWORD flags,
                              const GDBLTFASTFX* fx) {
  if (!pixels_ || !source || !source->pixels_) return GDERR_INVALIDPARAMS;
  const orv::gd104::Pixels& from = *source->pixels_;
  RECT r = sourceRect ? *sourceRect : RECT{0, 0, from.width, from.height};
  // Clamping the source rectangle does not move the destination: a left edge of -5 becomes 0, and
  // that column is drawn at x.
  r.left = std::max<LONG>(r.left, 0);
  r.top = std::max<LONG>(r.top, 0);
  r.right = std::min<LONG>(r.right, from.width);
  r.bottom = std::min<LONG>(r.bottom, from.height);
  const DWORD opacity = fx ? std::min<DWORD>(fx->dwOpacity, 255) : 255;
  // Asking for the key has no effect on a source that never had one set; all its pixels are then
  // copied.
  const bool keyed = (flags & GDBLTFAST_KEYSRC) && source->hasColorKey_;
  const std::uint16_t key = source->colorKey_;
  // The part of the source that lands on this surface.
  const LONG left = std::max<LONG>(r.left, r.left - x), right = std::min<LONG>(r.right, r.left - x + pixels_->width);
  // A source 50 rows high drawn at y = -10 on a 320-row surface gives top 10 and bottom 50, so
  // source rows 10 to 49 land on rows 0 to 39.
  const LONG top = std::max<LONG>(r.top, r.top - y), bottom = std::min<LONG>(r.bottom, r.top - y + pixels_->height);
  // The row pointers below are valid only when some part overlaps. A call that draws nothing is
  // still recorded and still answers GD_OK.
  if (opacity > 0 && left < right && top < bottom) {
    const std::size_t count = static_cast<std::size_t>(right - left);
    for (LONG sy = top; sy < bottom; ++sy) {
      const std::uint16_t* in = &from.data[static_cast<std::size_t>(sy) * from.width + left];
      std::uint16_t* out =
          &pixels_->data[static_cast<std::size_t>(y + sy - r.top) * pixels_->width + (x + left - r.left)];
      if (opacity == 255 && !keyed) {
        std::memmove(out, in, count * sizeof *out);  // a surface may be drawn onto itself
      } else {
        for (std::size_t i = 0; i < count; ++i)
          if (!keyed || in[i] != key) out[i] = orv::gd104::blend(out[i], in[i], opacity);
      }
    }
  }
  // Records the destination before it is clipped to this surface, so a test sees where the caller
  // aimed.
  DrawCall call = makeCall(DrawCall::Blt, x, y, x + (r.right - r.left), y + (r.bottom - r.top), 0, flags, opacity);
  call.imageId = source->resourceId_;
  call.imageType = source->resourceType_;
  record(std::move(call));
  drawn();
  return GD_OK;
}

HRESULT CGapiSurface::FillRect(const RECT* rect, DWORD colour, DWORD flags, const GDFILLRECTFX* fx) {
  if (!pixels_) return GDERR_INVALIDPARAMS;
  const RECT r = rect ? *rect : RECT{0, 0, pixels_->width, pixels_->height};
  // The opacity counts only when both the flag and the effects record are given; otherwise the
  // fill is opaque.
  const DWORD opacity = (flags & GDFILLRECT_OPACITY) && fx ? std::min<DWORD>(fx->dwOpacity, 255) : 255;
  const std::uint16_t value = orv::gd104::toPixel(colour);
  const LONG left = std::max<LONG>(r.left, 0), right = std::min<LONG>(r.right, pixels_->width);
  const LONG top = std::max<LONG>(r.top, 0), bottom = std::min<LONG>(r.bottom, pixels_->height);
  std::uint16_t* rows = pixels_->data.data();
  const std::size_t pitch = static_cast<std::size_t>(pixels_->width);
  // A reversed column range must not reach std::fill. Reversed rows need no test, since the loops
  // then do not run.
  if (left >= right || opacity == 0) {
    // Nothing of it lands on the surface.
  } else if (opacity == 255) {
    for (LONG y = top; y < bottom; ++y) std::fill(rows + y * pitch + left, rows + y * pitch + right, value);
  } else {
    // Building the tables costs 128 blends, after which each pixel takes three lookups.
    const orv::gd104::FixedBlend shade(value, opacity);
    for (LONG y = top; y < bottom; ++y)
      for (LONG x = left; x < right; ++x) rows[y * pitch + x] = shade(rows[y * pitch + x]);
  }
  record(makeCall(DrawCall::Fill, r.left, r.top, r.right, r.bottom, colour, flags, opacity));
  drawn();
  return GD_OK;
}

HRESULT CGapiSurface::DrawRect(const RECT* rect, DWORD colour, DWORD flags, const GDDRAWRECTFX* fx) {
  if (!pixels_ || !rect) return GDERR_INVALIDPARAMS;
  const RECT r = *rect;
  const DWORD opacity = (flags & GDDRAWRECT_OPACITY) && fx ? std::min<DWORD>(fx->dwOpacity, 255) : 255;
  const std::uint16_t value = orv::gd104::toPixel(colour);
  // Right and bottom are exclusive: {10, 10, 20, 15} draws rows 10 and 14 and columns 10 and 19.
  for (LONG x = r.left; x < r.right; ++x) {
    plot(x, r.top, value, opacity);
    // In a rectangle one row high both sides are the same row, and plotting it twice would blend
    // it twice.
    if (r.bottom - 1 != r.top) plot(x, r.bottom - 1, value, opacity);
  }
  // Starts and ends one row in, because the corners already belong to the horizontal sides and
  // must be blended only once.
  for (LONG y = r.top + 1; y < r.bottom - 1; ++y) {
    plot(r.left, y, value, opacity);
    if (r.right - 1 != r.left) plot(r.right - 1, y, value, opacity);
  }
  record(makeCall(DrawCall::Rect, r.left, r.top, r.right, r.bottom, colour, flags, opacity));
  drawn();
  return GD_OK;
}

HRESULT CGapiSurface::DrawLine(LONG x1, LONG y1, LONG x2, LONG y2, DWORD colour, DWORD flags) {
  if (!pixels_) return GDERR_INVALIDPARAMS;
  const std::uint16_t value = orv::gd104::toPixel(colour);
  // Bresenham, both end points included.
  LONG dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1);
  // dy is held negative, so err weighs both directions in one sum. From (0, 0) to (3, 1) it starts
  // at 3 - 1 = 2, and the points are (0, 0), (1, 0), (2, 1) and (3, 1).
  LONG sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1, err = dx + dy;
  LONG x = x1, y = y1;
  // Bounds the work for far-off end points, since steps outside the surface are walked too; a line
  // stops after 20000 points.
  for (int guard = 0; guard < 20000; ++guard) {
    plot(x, y, value, 255);
    if (x == x2 && y == y2) break;
    const LONG e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  record(makeCall(DrawCall::Line, x1, y1, x2, y2, colour, flags));
  drawn();
  return GD_OK;
}

HRESULT CGapiSurface::DrawTextW(LONG x, LONG y, const char16_t* text, CGapiBitmapFont* font, DWORD flags) {
  // The advances are empty until CreateFont has run, so a font that is merely loaded is refused.
  if (!pixels_ || !text || !font || !font->pixels_ || font->advance_.empty()) return GDERR_INVALIDPARAMS;
  const int width = font->textWidth(text);
  LONG left = textLeft(x, width, flags);
  const int cell = font->cellWidth_, height = font->pixels_->height;
  const orv::gd104::Pixels& glyphs = *font->pixels_;
  // The rows and columns of a glyph cell that land on this surface.
  const int top = std::max<int>(0, -y), bottom = std::min<int>(height, pixels_->height - y);
  for (const char16_t* c = text; *c; ++c) {
    const int index = *c >= 32 && *c <= 126 ? *c - 32 : '?' - 32;
    // With left at -3 and a cell of 8, first is 3, so glyph columns 3 to 7 land on surface columns
    // 0 to 4.
    const int first = std::max<int>(0, -left), last = std::min<int>(cell, pixels_->width - left);
    for (int gy = top; gy < bottom; ++gy) {
      const std::uint16_t* in = &glyphs.data[static_cast<std::size_t>(gy) * glyphs.width + index * cell];
      std::uint16_t* out = pixels_->data.data() + static_cast<std::size_t>(y + gy) * pixels_->width;
      for (int gx = first; gx < last; ++gx)
        if (!font->hasColorKey_ || in[gx] != font->colorKey_) out[left + gx] = in[gx];
    }
    left += font->advance_[index];
  }
  // x stays the caller's anchor, so for centred or right-aligned text the recorded rectangle is
  // not the area covered.
  DrawCall call = makeCall(DrawCall::Text, x, y, x + width, y + height, 0, flags);
  call.imageId = font->resourceId_;
  call.imageType = font->resourceType_;
  call.text = text;
  record(std::move(call));
  drawn();
  return GD_OK;
}

HRESULT CGapiSurface::DrawTextW(LONG x, LONG y, const char16_t* text, DWORD colour, DWORD flags,
                                const GDDRAWTEXTFX* fx) {
  if (!pixels_ || !text) return GDERR_INVALIDPARAMS;
  const int count = static_cast<int>(std::char_traits<char16_t>::length(text));
  const int width = count * orv::gd104::kCompactAdvance;
  LONG left = textLeft(x, width, flags);
  const std::uint16_t value = orv::gd104::toPixel(colour);
  // The background needs both a missing transparent flag and an effects record; without the record
  // only the letters are drawn.
  if (!(flags & GDDRAWTEXT_TRANSPARENT) && fx) {
    const std::uint16_t back = orv::gd104::toPixel(fx->dwBackColor);
    for (int gy = 0; gy < orv::gd104::kCompactHeight; ++gy)
      for (int gx = 0; gx < width; ++gx) plot(left + gx, y + gy, back, 255);
  }
  for (int i = 0; i < count; ++i) {
    const char16_t c = text[i];
    const int index = c >= 32 && c <= 126 ? c - 32 : '?' - 32;
    // Each glyph is five rows of three bits with the leftmost column in the highest bit, so a row
    // of 5 lights columns 0 and 2. The fourth column of the advance stays blank as a gap.
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (orv::gd104::kCompactFont[index][row] & (4 >> col))
          plot(left + i * orv::gd104::kCompactAdvance + col, y + row, value, 255);
  }
  DrawCall call = makeCall(DrawCall::Text, x, y, x + width, y + orv::gd104::kCompactHeight, colour, flags);
  call.text = text;
  record(std::move(call));
  drawn();
  return GD_OK;
}

void CGapiSurface::DrawLettering(LONG x, LONG y, const char16_t* text, DWORD colour, bool centred) {
  if (!pixels_ || !text) return;
  const int count = static_cast<int>(std::char_traits<char16_t>::length(text));
  const LONG left = centred ? x - count * 6 / 2 : x;
  const std::uint16_t value = orv::gd104::toPixel(colour);
  for (int i = 0; i < count; ++i) {
    const char16_t c = text[i];
    const int index = c >= 32 && c <= 126 ? c - 32 : '?' - 32;
    // This font is stored by column, not by row as the compact one is, with bit 0 as the top row.
    // drawn() is not called afterwards, so lettering put on the display does not show by itself.
    for (int col = 0; col < 5; ++col)
      for (int row = 0; row < 7; ++row)
        if (orv::gd104::kBuiltinFont[index][col] & (1 << row)) plot(left + i * 6 + col, y + row, value, 255);
  }
}

std::vector<std::uint8_t> CGapiSurface::EncodePng() const {
  if (!pixels_) return {};
  std::vector<std::uint8_t> rgb(pixels_->data.size() * 3);
  for (std::size_t i = 0; i < pixels_->data.size(); ++i) {
    const DWORD c = orv::gd104::toColour(pixels_->data[i]);
    rgb[3 * i] = static_cast<std::uint8_t>(c >> 16);
    rgb[3 * i + 1] = static_cast<std::uint8_t>(c >> 8);
    rgb[3 * i + 2] = static_cast<std::uint8_t>(c);
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(pixels_->width);
  image.height = static_cast<png_uint_32>(pixels_->height);
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // The first call has no memory to write to and only reports the size needed; the second one
  // encodes into the buffer.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return {};
  std::vector<std::uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgb.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

bool CGapiSurface::SavePng(const std::string& path) const {
  const std::vector<std::uint8_t> bytes = EncodePng();
  // Covers both a surface without pixels and a failed encoding, so no file is written for either.
  if (bytes.empty()) return false;
  return orv::base::saveHostFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                 nullptr);
}

// ---- CGapiBitmapFont ----

HRESULT CGapiBitmapFont::CreateFont(DWORD, const GDFONTFX*) {
  // Fewer than 95 columns would give cells of width 0. Columns left over by the division are
  // ignored: an image 800 wide has cells of 8 and uses 760.
  if (!pixels_ || pixels_->width < 95) return GDERR_INVALIDPARAMS;
  cellWidth_ = pixels_->width / 95;
  advance_.assign(95, 0);
  for (int index = 0; index < 95; ++index) {
    int right = -1;
    for (int gx = 0; gx < cellWidth_; ++gx)
      for (int gy = 0; gy < pixels_->height; ++gy) {
        const std::uint16_t p = pixel(index * cellWidth_ + gx, gy);
        // The colour key must be set before this runs: without one every pixel counts as part of
        // the glyph, and all advances become the cell width plus one.
        if (!(hasColorKey_ && p == colorKey_)) right = gx;
      }
    // A glyph whose last column is 4 advances by 6, which leaves column 5 blank before the next. A
    // cell with nothing in it advances by half its width, but by at least 2.
    advance_[index] = right < 0 ? std::max(2, cellWidth_ / 2) : right + 2;
  }
  return GD_OK;
}

int CGapiBitmapFont::textWidth(const char16_t* text) const {
  if (!text || advance_.empty()) return 0;
  int width = 0;
  // Uses the same fallback to '?' as DrawTextW, so the measured width matches what is drawn.
  for (const char16_t* c = text; *c; ++c) width += advance_[*c >= 32 && *c <= 126 ? *c - 32 : '?' - 32];
  return width;
}

// ---- CGapiDisplay ----

CGapiDisplay::CGapiDisplay() { recordName_ = "display"; }
CGapiDisplay::~CGapiDisplay() = default;

HRESULT CGapiDisplay::SetDisplayMode(DWORD mode) {
  if (mode != GDDISPMODE_NORMAL) return GDERR_INVALIDPARAMS;
  mode_ = mode;
  return GD_OK;
}

HRESULT CGapiDisplay::OpenDisplay(HWND, DWORD flags) {
  if (!(flags & GDOPENDISPLAY_FULLSCREEN)) return GDERR_INVALIDPARAMS;
  HRESULT hr = CreateSurface(kWidth, kHeight);
  if (hr < 0) return hr;
  // A copy with its own pixels, not a shared pointer; drawing on the back buffer must stay unseen
  // until Flip.
  back_ = std::make_shared<orv::gd104::Pixels>(*pixels_);
  // Each opening starts a fresh record that is switched off. drawRecord() dereferences this
  // pointer, so it may be used only after the display has been opened.
  record_ = std::make_shared<orv::gd104::DrawRecord>();
  open_ = true;
  suspended_ = false;
  return GD_OK;
}

HRESULT CGapiDisplay::CloseDisplay() {
  open_ = false;
  // Surfaces from GetBackBuffer still own a share of these pixels and stay valid. The front pixels
  // and the record are kept, so they can be read after closing.
  back_.reset();
  return GD_OK;
}

HRESULT CGapiDisplay::GetBackBuffer(CGapiSurface* surface) {
  if (!open_) return GDERR_NOTOPEN;
  if (!surface) return GDERR_INVALIDPARAMS;
  // Shares the buffer instead of copying it, so drawing on the surface is what Flip shows. After
  // the display is reopened this must be called again, as the buffer is a new one.
  surface->pixels_ = back_;
  surface->record_ = record_;
  surface->recordName_ = "backbuffer";
  return GD_OK;
}

HRESULT CGapiDisplay::Flip() {
  if (!open_) return GDERR_NOTOPEN;
  // The loss is reported once and nothing is copied or counted; the next Flip works again.
  if (lost_) {
    lost_ = false;
    return GDERR_BACKBUFFERLOST;
  }
  // While suspended a flip succeeds but leaves the front buffer, the count and the record alone.
  if (suspended_) return GD_OK;
  {
    std::lock_guard<std::mutex> lock(screenMutex_);
    // Copies rather than swaps, so the back buffer keeps its picture and the caller may redraw
    // only what changed.
    pixels_->data = back_->data;
  }
  present();
  ++flips_;
  record(makeCall(DrawCall::Flip, 0, 0, kWidth, kHeight));
  if (presenter_) presenter_->present(pixels_->data.data(), pixels_->width, pixels_->height);
  return GD_OK;
}

void CGapiDisplay::present() {
  // The platform's screen shows the display.
  if (!pixels_ || pixels_->data.size() != static_cast<std::size_t>(kWidth) * kHeight) return;
  // A frame like the one shown changes nothing there: the window is not drawn again for it.
  if (std::uint16_t* screen = orv::ui::lockScreen()) {
    const std::size_t bytes = pixels_->data.size() * sizeof(std::uint16_t);
    const bool changed = std::memcmp(screen, pixels_->data.data(), bytes) != 0;
    if (changed) std::memcpy(screen, pixels_->data.data(), bytes);
    // Needed whether or not anything was copied, since the screen was locked above; the flag tells
    // the platform if it has to redraw.
    orv::ui::unlockScreen(changed);
  }
}

void CGapiDisplay::drawn() {
  // A surface from GetBackBuffer does not come here unless it is itself a display: the base
  // drawn() does nothing, so its pixels wait for Flip.
  if (open_ && !suspended_) present();
}

bool CGapiDisplay::SaveScreen(const std::string& path) {
  // Held while the picture is encoded and written, so a Flip on another thread waits and the file
  // never mixes two frames.
  std::lock_guard<std::mutex> lock(screenMutex_);
  return SavePng(path);
}

HRESULT CGapiDisplay::SuspendDisplay() {
  if (!open_) return GDERR_NOTOPEN;
  suspended_ = true;
  return GD_OK;
}

HRESULT CGapiDisplay::ResumeDisplay() {
  if (!open_) return GDERR_NOTOPEN;
  // Shows nothing by itself; the screen changes with the next Flip or drawing call on the display.
  suspended_ = false;
  return GD_OK;
}

HRESULT CGapiDisplay::DeviceToLogical(POINT* point) const {
  if (!point) return GDERR_INVALIDPARAMS;
  // The screen is used upright at its own size: device and logical points are the same.
  return GD_OK;
}

// ---- CGapiInput ----

HRESULT CGapiInput::OpenInput() {
  open_ = true;
  return GD_OK;
}

HRESULT CGapiInput::CloseInput() {
  open_ = false;
  return GD_OK;
}

// Answers the same fixed codes whether or not the input has been opened.
HRESULT CGapiInput::GetKeyList(GDKEYLIST* keys) const {
  if (!keys) return GDERR_INVALIDPARAMS;
  *keys = GDKEYLIST{0x26, 0x28, 0x25, 0x27, 0xC1, 0xC2, 0xC3, 0x0D};
  return GD_OK;
}

// ---- CGapiTimer ----

CGapiTimer::CGapiTimer(orv::gd104::Clock* clock) : clock_(clock ? clock : &orv::gd104::systemClock()) {}

HRESULT CGapiTimer::StartTimer(DWORD framesPerSecond) {
  if (framesPerSecond == 0 || framesPerSecond > 1000) return GDERR_INVALIDPARAMS;
  // Whole microseconds, rounded down: 30 frames a second gives 33333. The limit of 1000 keeps the
  // period at 1000 or more, and the first frame is due one period from now.
  period_ = 1000000 / framesPerSecond;
  next_ = clock_->nowMicros() + period_;
  return GD_OK;
}

HRESULT CGapiTimer::WaitForNextFrame() {
  // A period of 0 means that StartTimer has not yet succeeded.
  if (period_ == 0) return GDERR_INVALIDPARAMS;
  const std::uint64_t now = clock_->nowMicros();
  // Arriving exactly on time counts as late. Starting again from now avoids a burst of short
  // frames to catch up.
  if (now >= next_) {
    next_ = now + period_;
    return GD_FRAMELATE;
  }
  clock_->sleepUntilMicros(next_);
  // Counts from the planned time, not from the moment of waking, so oversleeping does not add up:
  // with a period of 33333, waking at 34000 still leaves the next frame at 66666.
  next_ += period_;
  return GD_OK;
}
