/*
 * Derives the shared fixed-point scales from two bit counts: 16 and 8 give scale 65536,
 * vertexScale 256 and inverseScale 1/65536.
 */
#include "velodrift/engine/fixed.h"

namespace velodrift::engine {

FixedPointFormat currentFixedPointFormat;

void setFixedPointFormat(int fractionBits, int vertexShift) {
  FixedPointFormat& f = currentFixedPointFormat;
  f.fractionBits = fractionBits;
  f.vertexShift = vertexShift;
  f.scale = 1 << fractionBits;
  f.vertexScale = f.scale >> vertexShift;
  f.inverseScale = 1.0f / static_cast<float>(f.scale);
}

}  // namespace velodrift::engine
