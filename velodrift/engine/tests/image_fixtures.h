// Image fixtures written at test time: BMP files of 16, 24 and 32 bits and JPEG files through
// libjpeg's compressor, placed under a fresh device root per test.
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "compat/base/devpath.h"
#include "compat/ui/host.h"
#include "testsupport/temp_root.h"

struct TestPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, rows top-down
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A picture with a different colour in every pixel (and distinct corners).
inline TestPicture gradientPicture(int width, int height) {
  TestPicture p;
  p.width = width;
  p.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.pixels.push_back((static_cast<std::uint32_t>(x * 255 / (width > 1 ? width - 1 : 1)) << 16) |
                         (static_cast<std::uint32_t>(y * 255 / (height > 1 ? height - 1 : 1)) << 8) |
                         static_cast<std::uint32_t>((x * 37 + y * 91) & 0xFF));
  return p;
}

inline void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& s, std::uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A BMP file of 16 (565 bit fields), 24 or 32 bits; bottom-up unless topDown.
inline std::string bmpFile(const TestPicture& p, int bits, bool topDown = false) {
  std::string pixels;
  int stride = ((p.width * bits + 31) / 32) * 4;
  for (int r = 0; r < p.height; ++r) {
    int y = topDown ? r : p.height - 1 - r;
    std::string row;
    for (int x = 0; x < p.width; ++x) {
      std::uint32_t c = p.at(x, y);
      if (bits == 16)
        put16(row, ((c >> 8) & 0xF800) | ((c >> 5) & 0x07E0) | ((c >> 3) & 0x1F));
      else if (bits == 24)
        row += std::string{static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF),
                           static_cast<char>((c >> 16) & 0xFF)};
      else
        put32(row, c);
    }
    row.resize(static_cast<std::size_t>(stride), '\0');
    pixels += row;
  }
  bool fields = bits == 16;
  std::uint32_t offset = 14 + 40 + (fields ? 12 : 0);
  std::string f = "BM";
  put32(f, offset + static_cast<std::uint32_t>(pixels.size()));
  put32(f, 0);
  put32(f, offset);
  put32(f, 40);
  put32(f, static_cast<std::uint32_t>(p.width));
  put32(f, static_cast<std::uint32_t>(topDown ? -p.height : p.height));
  put16(f, 1);
  put16(f, static_cast<unsigned>(bits));
  put32(f, fields ? 3 : 0);
  put32(f, static_cast<std::uint32_t>(pixels.size()));
  put32(f, 2835);
  put32(f, 2835);
  put32(f, 0);
  put32(f, 0);
  if (fields) {
    put32(f, 0xF800);
    put32(f, 0x07E0);
    put32(f, 0x001F);
  }
  return f + pixels;
}

// A baseline JPEG through libjpeg's compressor (colour or greyscale).
inline std::string jpegFile(const TestPicture& p, int quality = 95, bool grey = false) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(p.width);
  info.image_height = static_cast<JDIMENSION>(p.height);
  info.input_components = grey ? 1 : 3;
  info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // Full-resolution colour, so that sharp colour edges stay sharp.
  info.comp_info[0].h_samp_factor = 1;
  info.comp_info[0].v_samp_factor = 1;
  jpeg_start_compress(&info, TRUE);
  std::vector<unsigned char> row(static_cast<std::size_t>(p.width) * 3);
  while (info.next_scanline < info.image_height) {
    int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < p.width; ++x) {
      std::uint32_t c = p.at(x, y);
      if (grey) {
        row[x] = static_cast<unsigned char>((c >> 8) & 0xFF);
      } else {
        row[3 * x] = static_cast<unsigned char>(c >> 16);
        row[3 * x + 1] = static_cast<unsigned char>(c >> 8);
        row[3 * x + 2] = static_cast<unsigned char>(c);
      }
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&info);
  free(buffer);
  return out;
}

inline int channelDistance(std::uint32_t a, std::uint32_t b) {
  int worst = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    worst = std::max(worst, d < 0 ? -d : d);
  }
  return worst;
}

class ImageFileTest : public orv::testsupport::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    orv::ui::reset_records();
  }
};
