// Comparing drawn pictures with their lossless goldens in tests/data, within a small tolerance.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "compat/ui/host.h"
#include "velodrift/engine/image.h"

// At most this share of pixels may differ from the golden, and none by more than this per channel.
inline constexpr double kMaxDifferingShare = 0.005;
// Both limits must hold. A 240x320 picture has 76800 pixels, so 384 of them may differ, yet a
// single pixel off by 13 in one channel fails it.
inline constexpr int kMaxChannelDifference = 12;

// Returns the pixels row by row from the top, the order the PNG calls below are given. A negative
// w or h stands for the whole width or height of the image, not for what is left after x0 or y0,
// so a caller who moves the origin must give the size too.
inline std::vector<std::uint32_t> pixelsOf(const velodrift::engine::Image& image, int x0 = 0, int y0 = 0, int w = -1,
                                           int h = -1) {
  if (w < 0) w = image.width;
  if (h < 0) h = image.height;
  std::vector<std::uint32_t> out;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) out.push_back(image.pixelAt(x, y));
  return out;
}

// Gives the largest difference over the three low bytes; the top byte is ignored. 0x102030 against
// 0x0F2830 differs by 1, 8 and 0, so the result is 8. The casts to int come before the subtraction
// because an unsigned one would wrap.
inline int channelDifference(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return most;
}

// Compares the image with tests/data/<name>.png. With ORV_UPDATE_GOLDENS=1 the image becomes the
// golden instead. A mismatch leaves <name>.actual.png and <name>.diff.png (differences times 8) in
// the build folder.
inline testing::AssertionResult matchesGolden(const velodrift::engine::Image& image, const std::string& name) {
  const std::vector<std::uint32_t> actual = pixelsOf(image);
  const std::string golden = std::string(VELODRIFT_TEST_DATA) + "/" + name + ".png";
  std::string error;
  const char* update = std::getenv("ORV_UPDATE_GOLDENS");
  // The null test comes first, since a std::string can not be made from a null pointer when the
  // variable is unset.
  if (update && std::string(update) == "1") {
    if (!orv::ui::writePng(golden, image.width, image.height, actual, &error))
      return testing::AssertionFailure() << "cannot write " << golden << ": " << error;
    return testing::AssertionSuccess() << "wrote " << golden;
  }
  int width = 0, height = 0;
  std::vector<std::uint32_t> expected;
  if (!orv::ui::readPng(golden, &width, &height, &expected, &error))
    return testing::AssertionFailure() << "cannot read " << golden << ": " << error
                                       << " (ORV_UPDATE_GOLDENS=1 makes it)";
  // With equal sizes the same index means the same pixel in both lists, which the loop below
  // relies on.
  if (width != image.width || height != image.height)
    return testing::AssertionFailure() << name << " is " << width << "x" << height << ", the image " << image.width
                                       << "x" << image.height;
  int differing = 0, worst = 0;
  std::vector<std::uint32_t> diff(actual.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const int d = channelDifference(actual[i], expected[i]);
    // A pixel counts once however many of its channels differ, and even when it is off by 1.
    differing += d > 0;
    worst = std::max(worst, d);
    std::uint32_t amplified = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int a = static_cast<int>((actual[i] >> shift) & 0xFF), e = static_cast<int>((expected[i] >> shift) & 0xFF);
      // A difference of 12 shows as 96. From 32 upwards the product passes 255 and is cut there,
      // or it would spill into the next channel.
      amplified |= static_cast<std::uint32_t>(std::min(255, std::abs(a - e) * 8)) << shift;
    }
    diff[i] = amplified;
  }
  const double share = static_cast<double>(differing) / static_cast<double>(actual.size());
  if (share <= kMaxDifferingShare && worst <= kMaxChannelDifference) return testing::AssertionSuccess();
  const std::string out = std::string(VELODRIFT_TEST_OUTPUT) + "/" + name;
  orv::ui::writePng(out + ".actual.png", image.width, image.height, actual, &error);
  orv::ui::writePng(out + ".diff.png", image.width, image.height, diff, &error);
  return testing::AssertionFailure() << name << ": " << differing << " pixels differ (" << share * 100
                                     << " %), by up to " << worst << "; see " << out << ".actual.png and .diff.png";
}
