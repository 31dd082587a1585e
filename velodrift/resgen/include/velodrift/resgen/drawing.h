// What the generator's trees share in drawing their pictures: a seeded generator, colours, and the faces of
// buttons and check boxes.
#pragma once

#include <cstdint>

#include "velodrift/resgen/files.h"

namespace velodrift::resgen {

// A small deterministic generator (splitmix32), so that the tree does not depend on the library's.
class Random {
 public:
  explicit Random(std::uint32_t seed) : state_(seed) {}
  std::uint32_t next() {
    std::uint32_t z = (state_ += 0x9E3779B9u);
    z = (z ^ (z >> 16)) * 0x85EBCA6Bu;
    z = (z ^ (z >> 13)) * 0xC2B2AE35u;
    return z ^ (z >> 16);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint32_t state_;
};

inline std::uint32_t rgb(int r, int g, int b) {
  auto clampByte = [](int v) { return static_cast<std::uint32_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
  return (clampByte(r) << 16) | (clampByte(g) << 8) | clampByte(b);
}

inline std::uint32_t shade(std::uint32_t c, int delta) {
  return rgb(static_cast<int>((c >> 16) & 0xFF) + delta, static_cast<int>((c >> 8) & 0xFF) + delta,
             static_cast<int>(c & 0xFF) + delta);
}

// A bevelled button face.
inline Picture button(std::uint32_t face) {
  Picture p(64, 24, face);
  p.fill(0, 0, 64, 2, shade(face, 60));
  p.fill(0, 0, 2, 24, shade(face, 60));
  p.fill(0, 22, 64, 2, shade(face, -60));
  p.fill(62, 0, 2, 24, shade(face, -60));
  return p;
}

// A check box, empty or with its mark.
inline Picture checkBox(bool marked) {
  Picture p(24, 24, rgb(235, 235, 235));
  p.fill(0, 0, 24, 2, 0);
  p.fill(0, 22, 24, 2, 0);
  p.fill(0, 0, 2, 24, 0);
  p.fill(22, 0, 2, 24, 0);
  if (marked) {
    p.fill(5, 5, 14, 14, rgb(40, 170, 60));
  }
  return p;
}

}  // namespace velodrift::resgen
