/*
 * Lays out pixel memory in seven formats and converts between stored values and 0x00RRGGBB
 * colours. `allocate` sets the geometry and the zeroed buffer that `row` points into, so it, or
 * whoever sets `bits` and `stride` directly, must come before pixel access. Reading a colour goes
 * through `raw` and then `unpack`; writing one takes `pack` and then `putRaw`. Coordinates are not
 * checked against the size, so callers must clip first.
 */
#include "surface.h"

#include <cstring>

namespace orv::ui {

int bitsPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Indexed1: return 1;
    case PixelFormat::Indexed4: return 4;
    case PixelFormat::Indexed8: return 8;
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb565: return 16;
    case PixelFormat::Rgb24: return 24;
    case PixelFormat::Rgb32: return 32;
  }
  return 0;
}

void Surface::allocate(int w, int h, PixelFormat f, bool top) {
  width = w;
  height = h;
  format = f;
  topDown = top;
  // Rows are rounded up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31) / 32
  // = 8 words, so 32 bytes.
  stride = ((w * bitsPerPixel(f) + 31) / 32) * 4;
  storage.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h > 0 ? h : 0), 0);
  // Taken after `assign`, which may move the buffer.
  bits = storage.data();
}

std::uint32_t Surface::raw(int x, int y) const {
  const std::uint8_t* r = row(y);
  switch (format) {
    // The leftmost pixel is the high bit: x = 10 reads byte 1, shifted right by 5.
    case PixelFormat::Indexed1: return (r[x >> 3] >> (7 - (x & 7))) & 1;
    // An even x is the high half of the byte.
    case PixelFormat::Indexed4: return (r[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case PixelFormat::Indexed8: return r[x];
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb565: return static_cast<std::uint32_t>(r[2 * x] | (r[2 * x + 1] << 8));
    case PixelFormat::Rgb24: return static_cast<std::uint32_t>(r[3 * x] | (r[3 * x + 1] << 8) | (r[3 * x + 2] << 16));
    case PixelFormat::Rgb32: {
      std::uint32_t v;
      std::memcpy(&v, r + 4 * x, 4);
      return v;
    }
  }
  return 0;
}

void Surface::putRaw(int x, int y, std::uint32_t v) {
  std::uint8_t* r = row(y);
  switch (format) {
    case PixelFormat::Indexed1: {
      std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
      // Pixels narrower than a byte are merged in, so the neighbours sharing the byte keep their
      // values.
      r[x >> 3] = static_cast<std::uint8_t>((v & 1) ? (r[x >> 3] | bit) : (r[x >> 3] & ~bit));
      break;
    }
    case PixelFormat::Indexed4: {
      int shift = (x & 1) ? 0 : 4;
      r[x >> 1] = static_cast<std::uint8_t>((r[x >> 1] & ~(0xF << shift)) | ((v & 0xF) << shift));
      break;
    }
    case PixelFormat::Indexed8: r[x] = static_cast<std::uint8_t>(v); break;
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb565:
      r[2 * x] = static_cast<std::uint8_t>(v);
      r[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      break;
    case PixelFormat::Rgb24:
      r[3 * x] = static_cast<std::uint8_t>(v);
      r[3 * x + 1] = static_cast<std::uint8_t>(v >> 8);
      r[3 * x + 2] = static_cast<std::uint8_t>(v >> 16);
      break;
    case PixelFormat::Rgb32: std::memcpy(r + 4 * x, &v, 4); break;
  }
}

std::uint32_t Surface::pack(std::uint32_t c) const {
  switch (format) {
    case PixelFormat::Rgb565: return rgb565FromRgb(c);
    // Keeps the top five bits of each channel: 0xFFFFFF packs to 0x7FFF, which `unpack` turns into
    // 0xF8F8F8.
    case PixelFormat::Rgb555: return ((c >> 9) & 0x7C00) | ((c >> 6) & 0x03E0) | ((c >> 3) & 0x001F);
    case PixelFormat::Rgb24:
    case PixelFormat::Rgb32: return c & 0xFFFFFF;
    default: break;
  }
  // Indexed: the nearest palette entry; a palette-less monochrome bitmap is black and white.
  if (palette.empty()) {
    int lum = static_cast<int>(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF));
    // An unweighted mean of 128 or more is white, so 0x808080 (sum 384) gives 1.
    return lum >= 3 * 128 ? 1u : 0u;
  }
  std::uint32_t best = 0;
  long bestDist = -1;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    long dr = static_cast<long>((palette[i] >> 16) & 0xFF) - static_cast<long>((c >> 16) & 0xFF);
    long dg = static_cast<long>((palette[i] >> 8) & 0xFF) - static_cast<long>((c >> 8) & 0xFF);
    long db = static_cast<long>(palette[i] & 0xFF) - static_cast<long>(c & 0xFF);
    long d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the lowest index among equally near entries; -1 marks that none
    // has been measured yet.
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = static_cast<std::uint32_t>(i);
    }
  }
  return best;
}

std::uint32_t Surface::unpack(std::uint32_t v) const {
  switch (format) {
    case PixelFormat::Rgb565: return rgbFromRgb565(static_cast<std::uint16_t>(v));
    case PixelFormat::Rgb555: return ((v & 0x7C00) << 9) | ((v & 0x03E0) << 6) | ((v & 0x001F) << 3);
    case PixelFormat::Rgb24:
    case PixelFormat::Rgb32: return v & 0xFFFFFF;
    default: break;
  }
  if (palette.empty()) return v ? 0xFFFFFFu : 0u;
  // An index beyond the palette reads as black.
  return v < palette.size() ? palette[v] : 0u;
}

std::uint32_t Surface::rawMask() const {
  int b = bitsPerPixel(format);
  // Shifting a 32-bit value by 32 is undefined, so the full mask is a case of its own.
  return b >= 32 ? 0xFFFFFFFFu : ((1u << b) - 1u);
}

}  // namespace orv::ui
