// Pieces of the generated models: triangles wound to face a chosen side, and boxes.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "velodrift/resgen/model3ds.h"

namespace velodrift::resgen {

using Vec3 = std::array<float, 3>;

// Appends a triangle wound so that the engine shows it from the side `outward` points to.
inline void addFace(Mesh3DS& mesh, std::uint16_t a, std::uint16_t b, std::uint16_t c, const Vec3& outward) {
  const Vec3& p = mesh.vertices[a];
  const Vec3& q = mesh.vertices[b];
  const Vec3& r = mesh.vertices[c];
  const Vec3 e1{q[0] - p[0], q[1] - p[1], q[2] - p[2]};
  const Vec3 e2{r[0] - q[0], r[1] - q[1], r[2] - q[2]};
  const Vec3 n{e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
  if (n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2] < 0.0f) mesh.faces.push_back({a, b, c});
  else mesh.faces.push_back({a, c, b});
}

// A box of half-sides (sx, sy, sz) around the centre.
inline Mesh3DS box(const std::string& name, const std::string& material, Vec3 centre, Vec3 half) {
  Mesh3DS mesh = cubeMesh(name, material);
  for (auto& v : mesh.vertices)
    for (int k = 0; k < 3; ++k) v[k] = centre[k] + v[k] * half[k];
  return mesh;
}

}  // namespace velodrift::resgen
