// Small models built in code for the scene-graph and collision tests.
#pragma once

#include <functional>

#include "velodrift/engine/mesh.h"

// A square surface over x and z from `origin` to `origin + side`, cut into n x n squares of two
// triangles each (wound so that the face normals point up), at height y = height(x, z).
inline velodrift::engine::Mesh* makeSurface(float originX, float originZ, float side, int n,
                                            const std::function<float(float, float)>& height) {
  velodrift::engine::Mesh* mesh = new velodrift::engine::Mesh();
  const float d = side / n;
  for (int k = 0; k <= n; ++k) {
    for (int i = 0; i <= n; ++i) {
      const float x = originX + i * d;
      const float z = originZ + k * d;
      mesh->addVertex(x, height(x, z), z);
    }
  }
  for (int k = 0; k < n; ++k) {
    for (int i = 0; i < n; ++i) {
      const int a = k * (n + 1) + i;  // (x, z)
      const int b = a + 1;            // (x + d, z)
      const int c = a + (n + 1);      // (x, z + d)
      const int e = c + 1;            // (x + d, z + d)
      mesh->addFace(a, c, e);
      mesh->addFace(a, e, b);
    }
  }
  return mesh;
}

// One triangle.
inline velodrift::engine::Mesh* makeTriangle(const velodrift::engine::Vector3& p, const velodrift::engine::Vector3& q,
                                             const velodrift::engine::Vector3& r) {
  velodrift::engine::Mesh* mesh = new velodrift::engine::Mesh();
  mesh->addVertex(p.x, p.y, p.z);
  mesh->addVertex(q.x, q.y, q.z);
  mesh->addVertex(r.x, r.y, r.z);
  mesh->addFace(0, 1, 2);
  return mesh;
}
