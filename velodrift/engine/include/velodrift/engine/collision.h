// The collision grid: the height of a model's surface under a point. The grid lies over the box of
// selected meshes of one node, in the node's model space; every triangle is entered into the
// vertical columns that its box touches, and a query tests only the triangles of one column.
#pragma once

#include "compat/base/types.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/mesh.h"
#include "velodrift/engine/node.h"
#include "velodrift/engine/vector.h"

namespace velodrift::engine {

struct CollisionHit {
  Vertex* vertices[3] = {nullptr, nullptr, nullptr};
  Vector3 normal;
  Vector3 point;
  float distance = 0.0f;
  WCHAR meshName[65] = {0};  // empty: no hit
};

// Where the vertical line through p meets the plane of triangle U V W, when p lies inside the
// triangle seen from above (edges included) and the plane is not vertical.
bool axisRayHitsTriangle(const Vector3& p, const Vector3& u, const Vector3& v, const Vector3& w, Vector3& hit);

// The most faces a grid holds in its cells together (a face is held in every cell its box covers, up to
// the whole grid): 1048576 entries, 8 MiB. A road of the game's holds at most 9170. Faces beyond it are
// left out of the grid (nothing there is ground), and the grid says it is not whole: the game then
// refuses the track.
inline constexpr long long kMaxGridEntries = 1 << 20;

class CollisionGrid {
 public:
  // Meshes of the node are selected when their names occur within includeText.
  CollisionGrid(Group3D* node, float step, LPCWSTR includeText, int cellsX, int cellsY, int cellsZ);
  ~CollisionGrid();
  CollisionGrid(const CollisionGrid&) = delete;
  CollisionGrid& operator=(const CollisionGrid&) = delete;

  // Sets point.y to the height of the highest triangle of the point's column at or below the top of
  // the grid and copies its face normal to normal; returns the mesh hit, null when nothing is hit
  // (the point's height is then left at the top of the grid). The meshes must have been prepared.
  LPCWSTR groundHeight(Vector3& point, Vector3& normal);
  // Samples the segment from `to` back to `from` every step; the first column hit answers.
  LPCWSTR query(const Vector3& from, const Vector3& to, Vector3& point, Vector3& normal);

  PtrVector* getCell(int i, int j, int k) const;
  // False when faces were left out for the bound of entries.
  bool whole() const { return whole_; }
  const CollisionHit& hit() const { return hit_; }
  const Vector3& boxMin() const { return min_; }
  const Vector3& boxMax() const { return max_; }
  Vertex* const* lastHitVertices() const { return lastVertices_; }

 private:
  void addCell(int i, int j, int k, PtrVector* list);
  void clearCells();
  void addMeshFaces(Mesh* mesh);
  void addToCell(int i, int k, Face* face);
  void walk(const Vector3& from, const Vector3& to);
  void testCell(PtrVector* column, const Vector3& p);
  int cellOf(float v, float min, float cellSize) const;

  float step_;
  int countX_;
  int countY_;
  int countZ_;
  Hashtable cells_;
  Vector3 min_;
  Vector3 max_;
  Vector3 size_;
  Vector3 cellSize_;
  CollisionHit hit_;
  Vertex* lastVertices_[3] = {nullptr, nullptr, nullptr};
  long long entries_ = 0;
  bool whole_ = true;
};

}  // namespace velodrift::engine
