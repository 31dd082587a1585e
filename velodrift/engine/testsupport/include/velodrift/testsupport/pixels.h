// Comparing the pixels of screenshots and sheets with the colours a page was made with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace velodrift::testsupport {

// The largest difference of the red, green and blue channels of two 0x00RRGGBB colours.
inline int channelDistance(std::uint32_t a, std::uint32_t b) {
  int d = 0;
  for (int shift : {16, 8, 0})
    d = std::max(d, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return d;
}

}  // namespace velodrift::testsupport
