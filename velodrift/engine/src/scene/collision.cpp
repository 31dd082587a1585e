/*
 * Finds the surface below a point by filing a node's faces in columns of a grid over the x-z
 * plane. The constructor takes the bounds, derives the cell size and enters each face in the
 * columns its x-z box touches, up to a limit on entries. A query walks from the end of a segment
 * back to its start; the first column with a hit fills hit_, which query copies out. Columns hold
 * faces by pointer, so the node's meshes must outlive the queries.
 */
#include "velodrift/engine/collision.h"

#include <cmath>

#include "compat/base/wtext.h"
#include "velodrift/engine/strings.h"

namespace velodrift::engine {

namespace {

constexpr float kTiny = 1e-10f;

void columnKey(WCHAR (&key)[40], int i, int j, int k) { orv::base::wstrFormat(key, 40, u"%d,%d,%d", i, j, k); }

}  // namespace

// Flattens the point and the triangle onto the x-z plane and reads from the y of three cross
// products on which side of each edge the point lies. The height then comes from the plane n.X + e
// = 0 at the point's x and z: a level triangle at y = 2 with n = (0, 1, 0) has e = -2, so the hit
// is at y = 2. The hit may lie above p; testCell sorts that out.
bool axisRayHitsTriangle(const Vector3& p, const Vector3& u, const Vector3& v, const Vector3& w, Vector3& hit) {
  const Vector3 fp(p.x, 0.0f, p.z);
  const Vector3 fu(u.x, 0.0f, u.z);
  const Vector3 fv(v.x, 0.0f, v.z);
  const Vector3 fw(w.x, 0.0f, w.z);
  Vector3 a, b, c1, c2, c3;
  a.subtract(fv, fu);
  b.subtract(fp, fu);
  c1.cross(a, b);
  a.subtract(fw, fv);
  b.subtract(fp, fv);
  c2.cross(a, b);
  a.subtract(fu, fw);
  b.subtract(fp, fw);
  c3.cross(a, b);
  // Inside or on an edge when no two of the three disagree in sign. (Comparing the second and third
  // with the first alone would let in every point on the line of an edge, far beyond the triangle.)
  const float c[3] = {c1.y, c2.y, c3.y};
  bool below = false;
  bool above = false;
  for (float s : c) {
    below = below || s < -kTiny;
    above = above || s > kTiny;
  }
  if (below && above) return false;

  Vector3 n;
  a.subtract(v, u);
  b.subtract(w, v);
  n.cross(a, b);
  float e = -n.dot(u);
  const float len = n.length();
  // A triangle without area has no plane, and a vertical one no single height; both count as a
  // miss.
  if (len < kTiny) return false;
  n.scale(1.0f / len);
  e /= len;
  if (std::fabs(n.y) < kTiny) return false;
  hit.set(p.x, (-e - n.x * p.x - n.z * p.z) / n.y, p.z);
  return true;
}

CollisionGrid::CollisionGrid(Group3D* node, float step, LPCWSTR includeText, int cellsX, int cellsY, int cellsZ)
    : step_(step), countX_(cellsX), countY_(cellsY), countZ_(cellsZ), cells_(Hashtable::kStringKeys) {
  node->getBounds(min_, max_, includeText, nullptr);
  size_.subtract(max_, min_);
  cellSize_.set(size_.x / countX_, size_.y / countY_, size_.z / countZ_);
  for (int i = 0; i < node->meshCount(); ++i) {
    Mesh* m = node->meshAt(i);
    // The mesh's name is looked for inside includeText, so the text can list several names. An
    // unnamed mesh is taken as well.
    if (includeText && !(orv::base::wstrStr(includeText, m->name) || m->name[0] == 0)) continue;
    addMeshFaces(m);
  }
}

CollisionGrid::~CollisionGrid() { clearCells(); }

void CollisionGrid::clearCells() {
  const PtrVector& keys = cells_.keys();
  for (int i = 0; i < keys.count(); ++i) {
    auto* key = static_cast<LPWSTR>(keys.at(i));
    // The lists go first, while their keys can still be looked up.
    delete static_cast<PtrVector*>(cells_.get(key));
  }
  // The table holds the keys by pointer: take them out of it before they are freed.
  const int n = keys.count();
  LPWSTR* owned = new LPWSTR[n > 0 ? n : 1];
  for (int i = 0; i < n; ++i) owned[i] = static_cast<LPWSTR>(keys.at(i));
  cells_.clear();
  for (int i = 0; i < n; ++i) freeString(owned[i]);
  delete[] owned;
}

void CollisionGrid::addCell(int i, int j, int k, PtrVector* list) {
  WCHAR key[40];
  columnKey(key, i, j, k);
  // The table keeps the key's pointer and the local buffer ends with this call, so it gets a heap
  // copy that clearCells frees.
  cells_.put(newString(key), list);
}

PtrVector* CollisionGrid::getCell(int i, int j, int k) const {
  WCHAR key[40];
  columnKey(key, i, j, k);
  return static_cast<PtrVector*>(cells_.get(key));
}

int CollisionGrid::cellOf(float v, float min, float cellSize) const {
  // With min 10 and a cell size of 5, the value 22 gives 12 / 5 = 2.4 and so cell 2. An axis
  // without extent puts everything in cell 0, which also avoids dividing by zero.
  if (cellSize < 1e-5f) return 0;
  // Points far outside the grid (or not numbers at all) must not overflow the conversion.
  const float c = (v - min) / cellSize;
  // The negated test catches NaN too. Values between -1 and 0 pass and truncate to cell 0.
  if (!(c > -1.0f)) return -1;
  if (c > 1e9f) return 1000000000;
  return static_cast<int>(c);
}

void CollisionGrid::addToCell(int i, int k, Face* face) {
  // The middle number is -1 for each list stored here, since a column spans the full height; walk
  // has to look it up with the same -1.
  PtrVector* list = getCell(i, -1, k);
  if (!list) {
    list = new PtrVector();
    addCell(i, -1, k, list);
  }
  list->add(face);
}

void CollisionGrid::addMeshFaces(Mesh* mesh) {
  for (int f = 0; f < mesh->faceCount(); ++f) {
    Face* face = mesh->faceAt(f);
    int x0 = 0, x1 = 0, z0 = 0, z1 = 0;
    bool whole = true;
    for (int c = 0; c < 3; ++c) {
      Vertex* v = mesh->faceVertex(face, c);
      if (!v) {
        whole = false;
        break;
      }
      const int x = cellOf(v->position.x, min_.x, cellSize_.x);
      const int z = cellOf(v->position.z, min_.z, cellSize_.z);
      if (c == 0 || x < x0) x0 = x;
      if (c == 0 || x > x1) x1 = x;
      if (c == 0 || z < z0) z0 = z;
      if (c == 0 || z > z1) z1 = z;
    }
    // A face naming a vertex the mesh does not have is left out of the grid; so is every face once the
    // grid holds as many as it may (a face as large as the road is held in every cell).
    if (!whole) continue;
    // A face over columns 2 to 4 in x and 1 to 2 in z costs 3 * 2 = 6 entries. They are counted
    // before any is added, so a face is entered in full or not at all.
    const long long cells = (static_cast<long long>(x1) - x0 + 1) * (static_cast<long long>(z1) - z0 + 1);
    if (entries_ + cells > kMaxGridEntries) {
      whole_ = false;
      return;
    }
    entries_ += cells;
    for (int i = x0; i <= x1; ++i) {
      for (int k = z0; k <= z1; ++k) addToCell(i, k, face);
    }
  }
}

void CollisionGrid::testCell(PtrVector* column, const Vector3& p) {
  float best = -1e38f;
  hit_.meshName[0] = 0;
  for (int i = 0; i < column->count(); ++i) {
    Face* face = static_cast<Face*>(column->at(i));
    // A vertical face, or one whose stored normal was cleared, is passed over; the negated test
    // drops NaN as well.
    if (!(std::fabs(face->normal.y) > kTiny)) continue;
    Mesh* mesh = face->owner;
    Vertex* a = mesh->faceVertex(face, 0);
    Vertex* b = mesh->faceVertex(face, 1);
    Vertex* c = mesh->faceVertex(face, 2);
    Vector3 h;
    if (!axisRayHitsTriangle(p, a->position, b->position, c->position, h)) continue;
    // Of several surfaces in the column, such as a bridge over a road, the highest one not above p
    // wins.
    if (h.y <= p.y && h.y > best) {
      best = h.y;
      hit_.point = h;
      hit_.normal = face->normal;
      hit_.vertices[0] = a;
      hit_.vertices[1] = b;
      hit_.vertices[2] = c;
      orv::base::wstrCopyN(hit_.meshName, 65, mesh->name, 64);
    }
  }
  if (hit_.meshName[0]) {
    Vector3 d;
    d.subtract(p, hit_.point);
    hit_.distance = d.length();
  }
}

void CollisionGrid::walk(const Vector3& from, const Vector3& to) {
  hit_.meshName[0] = 0;
  Vector3 d;
  d.subtract(to, from);
  // A segment of length 10 with step 4 gives n = 2: the points 0, 4 and 8 units back from the end
  // are tested. A step of 0 or less tests the end alone.
  const int n = step_ > 0.0f ? static_cast<int>(d.length() / step_) : 0;
  d.normalize();
  d.scale(step_);
  Vector3 p = to;
  auto clamp = [](int v, int count) { return v < 0 ? 0 : (v > count - 1 ? count - 1 : v); };
  for (int s = 0; s <= n; ++s) {
    // Points outside the bounds use the border column.
    const int i = clamp(cellOf(p.x, min_.x, cellSize_.x), countX_);
    const int k = clamp(cellOf(p.z, min_.z, cellSize_.z), countZ_);
    PtrVector* column = getCell(i, -1, k);
    if (column && hit_.meshName[0] == 0) testCell(column, p);
    if (hit_.meshName[0]) break;
    p.subtractInPlace(d);
  }
}

// The returned name points into hit_ and changes with the next query. On a miss point, normal and
// lastVertices_ keep their former values.
LPCWSTR CollisionGrid::query(const Vector3& from, const Vector3& to, Vector3& point, Vector3& normal) {
  walk(from, to);
  if (hit_.meshName[0] == 0) return nullptr;
  point = hit_.point;
  normal = hit_.normal;
  for (int c = 0; c < 3; ++c) lastVertices_[c] = hit_.vertices[c];
  return hit_.meshName;
}

LPCWSTR CollisionGrid::groundHeight(Vector3& point, Vector3& normal) {
  // Starting at the top of the bounds puts the column's surfaces at or below the point, and a
  // segment of no length makes walk test just that one point. On a miss point.y stays at the top.
  point.y = max_.y;
  Vector3 hitPoint;
  LPCWSTR name = query(point, point, hitPoint, normal);
  if (name) point.y = hitPoint.y;
  return name;
}

}  // namespace velodrift::engine
