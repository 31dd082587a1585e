// Pixel surfaces behind bitmaps and the screen, and the pixel formats they hold.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/base/types.h"

namespace orv::ui {

enum class PixelFormat { Indexed1, Indexed4, Indexed8, Rgb555, Rgb565, Rgb24, Rgb32 };

int bitsPerPixel(PixelFormat format);

// Colours inside the library are 0x00RRGGBB; COLORREF is 0x00BBGGRR.
inline std::uint32_t rgbFromColorref(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
inline COLORREF colorrefFromRgb(std::uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16);
}
// RGB 565 packs by truncation and unpacks without replicating the high bits.
inline std::uint16_t rgb565FromRgb(std::uint32_t rgb) {
  return static_cast<std::uint16_t>(((rgb >> 8) & 0xF800) | ((rgb >> 5) & 0x07E0) | ((rgb >> 3) & 0x001F));
}
inline std::uint32_t rgbFromRgb565(std::uint16_t p) {
  return (static_cast<std::uint32_t>(p & 0xF800) << 8) | (static_cast<std::uint32_t>(p & 0x07E0) << 5) |
         (static_cast<std::uint32_t>(p & 0x001F) << 3);
}

struct Surface {
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat::Rgb565;
  bool topDown = true;
  int stride = 0;
  std::uint8_t* bits = nullptr;
  std::vector<std::uint8_t> storage;
  std::vector<std::uint32_t> palette;  // 0x00RRGGBB per index

  void allocate(int w, int h, PixelFormat f, bool top);
  std::uint8_t* row(int y) const { return bits + static_cast<std::ptrdiff_t>(topDown ? y : height - 1 - y) * stride; }
  std::uint32_t raw(int x, int y) const;
  void putRaw(int x, int y, std::uint32_t v);
  std::uint32_t rgb(int x, int y) const { return unpack(raw(x, y)); }
  std::uint32_t pack(std::uint32_t rgb) const;
  std::uint32_t unpack(std::uint32_t raw) const;
  std::uint32_t rawMask() const;
};

}  // namespace orv::ui
