// Image fixtures written at test time: pictures in code, written as BMP files of 16, 24 and 32 bits
// and JPEG files by the resource generator, placed under a fresh device root per test.
#pragma once

#include <gtest/gtest.h>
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
#include "velodrift/resgen/files.h"
#include "velodrift/testsupport/pixels.h"

namespace resgen = velodrift::resgen;

// Pictures and their BMP (16, 24 or 32 bits) and JPEG files come from the resource generator's writers.
using TestPicture = resgen::Picture;
using resgen::bmpFile;
using resgen::jpegFile;
using velodrift::testsupport::channelDistance;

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

class ImageFileTest : public orv::testsupport::TempRootTest {
 protected:
  void SetUp() override {
    TempRootTest::SetUp();
    orv::ui::resetRecords();
  }
};
