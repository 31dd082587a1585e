// The light tables of a 3-D scene: 64 x 64 diffuse and 64 x 64 specular colours, one per surface
// normal, so that the rasteriser lights a pixel with one look-up instead of evaluating the lights.
// Entry (row, column) sits at row * 64 + column and holds 0x00RRGGBB for the normal
// x = (column - 32) / 32, y = (row - 32) / 32, z = max(0, 1 - sqrt(x * x + y * y)).
#pragma once

#include <cstdint>
#include <vector>

#include "velodrift/engine/containers.h"

namespace velodrift::engine {

class LightTables {
 public:
  static constexpr int kSide = 64;
  static constexpr int kEntries = kSide * kSide;

  // Both tables black until built.
  LightTables();

  // Fills both tables from the lights (a PtrVector of Light) and the ambient colour 0xRRGGBB: the
  // diffuse entry is the ambient colour plus each light's colour by the cosine between its
  // direction and the normal; the specular entry adds each light's specular colour by that cosine
  // raised to the light's shininess exponent, times its intensity / 255. Channels clamp at 255.
  void build(const PtrVector& lights, std::uint32_t ambient);

  const std::uint32_t* diffuse() const { return diffuse_.data(); }
  const std::uint32_t* specular() const { return specular_.data(); }
  std::uint32_t diffuseAt(int row, int column) const { return diffuse_[row * kSide + column]; }
  std::uint32_t specularAt(int row, int column) const { return specular_[row * kSide + column]; }

 private:
  std::vector<std::uint32_t> diffuse_;
  std::vector<std::uint32_t> specular_;
};

}  // namespace velodrift::engine
