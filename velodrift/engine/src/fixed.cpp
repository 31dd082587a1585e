/*
 * Holds one shared number format and derives its scales from two bit counts, so the fields agree.
 */
#include "velodrift/engine/fixed.h"

namespace fixed_detail {
FixedPointFormat currentFormat;
}

void setFixedPointFormat(int fractionBits, int vertexShift) {
  FixedPointFormat& f = fixed_detail::currentFormat;
  f.fractionBits = fractionBits;
  f.vertexShift = vertexShift;
  f.scale = 1 << fractionBits;
  f.vertexScale = f.scale >> vertexShift;
  f.inverseScale = 1.0f / static_cast<float>(f.scale);
}
