// The fixed-point format that joins the float geometry to the integer rasteriser.
//
// One format serves the whole program. Matrix elements carry `fractionBits` fraction bits; vertex coordinates are
// `vertexShift` bits coarser. The game sets the format once at start (setFixedPointFormat(12, 4)) before any scene
// exists; until then the derived values (scale, vertex scale, inverse scale) are zero and must not be used.
#pragma once

#include <cstdint>

namespace velodrift::engine {

struct FixedPointFormat {
  int fractionBits = 10;      // fraction bits of matrix elements
  int vertexShift = 3;        // how many bits coarser vertex coordinates are
  int scale = 0;              // 1 << fractionBits
  int vertexScale = 0;        // scale >> vertexShift
  float inverseScale = 0.0f;  // 1.0 / scale
};

extern FixedPointFormat currentFixedPointFormat;

// The program's format, read on every fixed-point conversion.
inline const FixedPointFormat& fixedPointFormat() { return currentFixedPointFormat; }

// Stores both values and derives scale, vertex scale and inverse scale. fractionBits must lie in 0..30 and
// vertexShift in 0..fractionBits.
void setFixedPointFormat(int fractionBits, int vertexShift);

// A float truncated toward zero to a signed 32-bit integer. Values beyond the integer range give the nearest limit
// and NaN gives 0, so a degenerate matrix or a far-away point cannot wrap around into a plausible value.
inline std::int32_t truncateToInt(float v) {
  if (v != v) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace velodrift::engine
