// Screenshots the player wrote, read back for their pixels.
#pragma once

#include <png.h>

#include <string>
#include <vector>

#include "miravel/app/skin.h"

// Reads a PNG file into a surface; false when it is not one.
inline bool readScreenshot(const std::string& path, Surface& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return false;
  out = Surface(static_cast<int>(image.width), static_cast<int>(image.height));
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) {
      const png_byte* p = &rgb[(static_cast<std::size_t>(y) * out.Width() + x) * 3];
      out.SetPixel(x, y, (static_cast<std::uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2]);
    }
  return true;
}
