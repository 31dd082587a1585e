// The collision grid: ground heights over flat, sloped and stacked surfaces built by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "scene_fixtures.h"
#include "velodrift/engine/collision.h"

using namespace velodrift::engine;

namespace {

// A track node: "track" meshes are selected, anything else ("scenery") is not.
struct Track {
  Group3D node;
  void add(LPCWSTR name, Mesh* mesh) {
    node.addMesh(name, mesh);
    mesh->prepare();
  }
};

std::u16string str(LPCWSTR s) { return s ? std::u16string(s) : std::u16string(u"<null>"); }

TEST(AxisRay, InsideEdgesAndOutside) {
  const Vector3 u(0, 0, 0), v(0, 0, 4), w(4, 4, 0);  // plane y = x
  Vector3 h;
  ASSERT_TRUE(axisRayHitsTriangle({1, 50, 1}, u, v, w, h));
  EXPECT_FLOAT_EQ(h.x, 1);
  EXPECT_NEAR(h.y, 1, 1e-5);
  EXPECT_FLOAT_EQ(h.z, 1);
  EXPECT_TRUE(axisRayHitsTriangle({0, 0, 2}, u, v, w, h));  // on an edge
  EXPECT_TRUE(axisRayHitsTriangle({4, 0, 0}, u, v, w, h));  // on a corner
  EXPECT_NEAR(h.y, 4, 1e-5);
  // On the line of an edge but beyond the triangle: outside.
  EXPECT_FALSE(axisRayHitsTriangle({0, 0, 6}, u, v, w, h));
  EXPECT_FALSE(axisRayHitsTriangle({0, 0, -1}, u, v, w, h));
  EXPECT_FALSE(axisRayHitsTriangle({6, 0, -2}, u, v, w, h));
  EXPECT_FALSE(axisRayHitsTriangle({3, 0, 3}, u, v, w, h));
  EXPECT_FALSE(axisRayHitsTriangle({-1, 0, 1}, u, v, w, h));
  // Either winding is hit.
  EXPECT_TRUE(axisRayHitsTriangle({1, 0, 1}, u, w, v, h));
  // Degenerate and vertical triangles are never hit.
  EXPECT_FALSE(axisRayHitsTriangle({1, 0, 1}, u, u, w, h));
  EXPECT_FALSE(axisRayHitsTriangle({1, 0, 0}, {0, 0, 0}, {2, 0, 0}, {2, 3, 0}, h));
}

TEST(CollisionGrid, FlatSurfaceAnswersEverywhereInside) {
  Track t;
  t.add(u"track", makeSurface(0, 0, 8, 4, [](float, float) { return 2.0f; }));
  CollisionGrid grid(&t.node, 0.5f, u"track", 4, 1, 4);
  // Cell corners, cell centres, the box's own corners and edges.
  const float points[][2] = {{0, 0}, {2, 2}, {4, 4}, {1, 1}, {3, 5}, {8, 8}, {8, 0}, {0, 8}, {7.9f, 0.1f}, {5, 8}};
  for (const auto& xz : points) {
    Vector3 p(xz[0], -100.0f, xz[1]);
    Vector3 n;
    EXPECT_EQ(str(grid.groundHeight(p, n)), u"track") << xz[0] << "," << xz[1];
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(p.x, xz[0]);
    EXPECT_FLOAT_EQ(p.z, xz[1]);
    EXPECT_NEAR(n.y, 1.0f, 1e-6);
  }
  EXPECT_EQ(str(grid.hit().meshName), u"track");
  EXPECT_NE(grid.lastHitVertices()[0], nullptr);
}

TEST(CollisionGrid, OutsideTheBoxIsClampedToAnEdgeColumnButMissesItsTriangles) {
  Track t;
  t.add(u"track", makeSurface(0, 0, 8, 4, [](float, float) { return 2.0f; }));
  CollisionGrid grid(&t.node, 0.5f, u"track", 4, 1, 4);
  const float points[][2] = {{-1, 4}, {9, 4}, {4, -0.5f}, {4, 12}, {-3, -3}};
  for (const auto& xz : points) {
    Vector3 p(xz[0], 0, xz[1]);
    Vector3 n(7, 7, 7);
    EXPECT_EQ(grid.groundHeight(p, n), nullptr);
    EXPECT_FLOAT_EQ(p.y, 2.0f);  // left at the top of the grid
    EXPECT_FLOAT_EQ(n.x, 7.0f);
  }
  EXPECT_EQ(grid.hit().meshName[0], 0);
  // Far away or not a number: still the edge columns, still nothing.
  const float wild[][2] = {{1e30f, 4}, {-1e30f, -1e30f}, {NAN, 4}, {4, INFINITY}};
  for (const auto& xz : wild) {
    Vector3 q(xz[0], 0, xz[1]), m;
    EXPECT_EQ(grid.groundHeight(q, m), nullptr);
  }
  // The edge column is the one searched: its triangles are still there for the next point.
  Vector3 p(0.25f, 0, 4), n;
  EXPECT_NE(grid.groundHeight(p, n), nullptr);
}

TEST(CollisionGrid, SlopeGivesHeightAndNormal) {
  Track t;
  t.add(u"track", makeSurface(0, 0, 8, 4, [](float x, float) { return 0.5f * x; }));
  CollisionGrid grid(&t.node, 0.5f, u"track", 4, 1, 4);
  EXPECT_FLOAT_EQ(grid.boxMax().y, 4.0f);
  const float points[][2] = {{0, 0}, {2, 2}, {1, 3}, {6.5f, 0.5f}, {8, 8}, {8, 3}, {3.3f, 7.7f}};
  const float len = std::sqrt(1.25f);
  for (const auto& xz : points) {
    Vector3 p(xz[0], 0, xz[1]);
    Vector3 n;
    EXPECT_EQ(str(grid.groundHeight(p, n)), u"track");
    EXPECT_NEAR(p.y, 0.5f * xz[0], 1e-5) << xz[0] << "," << xz[1];
    EXPECT_NEAR(n.x, -0.5f / len, 1e-5);
    EXPECT_NEAR(n.y, 1.0f / len, 1e-5);
    EXPECT_NEAR(n.z, 0.0f, 1e-5);
  }
  // The distance is from the top of the grid down to the surface.
  Vector3 p(2, 0, 2), n;
  grid.groundHeight(p, n);
  EXPECT_NEAR(grid.hit().distance, 3.0f, 1e-5);
}

TEST(CollisionGrid, BridgeOverRoadAnswersTheUpperSurface) {
  Track t;
  t.add(u"track road", makeSurface(0, 0, 8, 2, [](float, float) { return 0.0f; }));
  t.add(u"track bridge", makeSurface(2, 0, 4, 1, [](float, float) { return 3.0f; }));
  CollisionGrid grid(&t.node, 0.5f, u"track road, track bridge", 4, 1, 4);
  Vector3 under(4, 0, 2), n;
  EXPECT_EQ(str(grid.groundHeight(under, n)), u"track bridge");
  EXPECT_FLOAT_EQ(under.y, 3.0f);
  Vector3 beside(1, 0, 2);
  EXPECT_EQ(str(grid.groundHeight(beside, n)), u"track road");
  EXPECT_FLOAT_EQ(beside.y, 0.0f);
}

TEST(CollisionGrid, VerticalWallsNeverAnswer) {
  Track t;
  t.add(u"track", makeSurface(0, 0, 8, 2, [](float, float) { return 0.0f; }));
  // A wall in the plane x = 4 rising to 6, above the floor.
  t.add(u"track wall", makeTriangle({4, 0, 0}, {4, 6, 0}, {4, 6, 8}));
  CollisionGrid grid(&t.node, 0.5f, u"track, track wall", 4, 1, 4);
  Vector3 p(4, 0, 6), n;
  EXPECT_EQ(str(grid.groundHeight(p, n)), u"track");
  EXPECT_FLOAT_EQ(p.y, 0.0f);
}

TEST(CollisionGrid, OnlySelectedMeshesAreEntered) {
  Track t;
  t.add(u"track", makeSurface(0, 0, 8, 2, [](float, float) { return 1.0f; }));
  t.add(u"tree", makeSurface(0, 0, 8, 2, [](float, float) { return 1.5f; }));
  CollisionGrid grid(&t.node, 0.5f, u"track", 4, 1, 4);
  EXPECT_FLOAT_EQ(grid.boxMax().y, 1.0f);
  Vector3 p(3, 0, 3), n;
  EXPECT_EQ(str(grid.groundHeight(p, n)), u"track");
  EXPECT_FLOAT_EQ(p.y, 1.0f);
}

TEST(CollisionGrid, FacesOnTheMaxSideGoToColumnCount) {
  Track t;
  // One face standing on the max x side of the box (x = 8) only, and a floor.
  t.add(u"track", makeSurface(0, 0, 8, 1, [](float, float) { return 0.0f; }));
  t.add(u"track edge", makeTriangle({8, 0, 0}, {8, 0, 0.5f}, {8.0f, 0.0f, 1.0f}));
  CollisionGrid grid(&t.node, 0.5f, u"track, track edge", 4, 1, 4);
  ASSERT_NE(grid.getCell(4, -1, 0), nullptr);
  EXPECT_EQ(grid.getCell(4, -1, 0)->count(), 3);  // both floor triangles reach x = 8 too
  EXPECT_NE(grid.getCell(3, -1, 0), nullptr);
}

TEST(CollisionGrid, ALowerTriangleInTheColumnIsNotAnsweredByAHigherOnesEdgeLine) {
  // Two triangles share a column; the point lies under the first one only, but on the line of the
  // second one's edge, whose plane is higher there. The height is the first one's.
  Track t;
  t.add(u"track low", makeTriangle({0, 0, 0}, {0, 0, 4}, {4, 0, 0}));
  t.add(u"track high", makeTriangle({1, 5, 3}, {1, 5, 4}, {2, 5, 3}));
  CollisionGrid grid(&t.node, 0.5f, u"track low, track high", 1, 1, 1);
  Vector3 p(1, 0, 1), n;  // on the line x = 1 of the high triangle's first edge
  EXPECT_EQ(str(grid.groundHeight(p, n)), u"track low");
  EXPECT_FLOAT_EQ(p.y, 0.0f);
}

TEST(CollisionGrid, SharedEdgeHitsTheFirstFaceInTheColumn) {
  Track t;
  Mesh* floor = makeSurface(0, 0, 8, 1, [](float, float) { return 0.0f; });
  t.add(u"track", floor);
  CollisionGrid grid(&t.node, 0.5f, u"track", 2, 1, 2);
  Vector3 p(3, 0, 3), n;  // on the diagonal from (0, 0) to (8, 8)
  ASSERT_NE(grid.groundHeight(p, n), nullptr);
  EXPECT_EQ(grid.hit().vertices[0], floor->faceVertex(floor->faceAt(0), 0));
  EXPECT_EQ(grid.hit().vertices[1], floor->faceVertex(floor->faceAt(0), 1));
}

TEST(CollisionGrid, YCountChangesNothing) {
  Track t;
  t.add(u"track", makeSurface(0, 0, 8, 4, [](float x, float z) { return 0.25f * x + 0.5f * z; }));
  CollisionGrid one(&t.node, 0.5f, u"track", 4, 1, 4);
  CollisionGrid eight(&t.node, 0.5f, u"track", 4, 8, 4);
  for (float x = -1; x <= 9; x += 0.75f) {
    for (float z = -1; z <= 9; z += 0.75f) {
      Vector3 a(x, 0, z), b(x, 0, z), na, nb;
      LPCWSTR ha = one.groundHeight(a, na);
      LPCWSTR hb = eight.groundHeight(b, nb);
      EXPECT_EQ(str(ha), str(hb));
      EXPECT_EQ(a.y, b.y);
      if (ha) {
        EXPECT_NEAR(a.y, 0.25f * x + 0.5f * z, 1e-4);
      }
    }
  }
}

TEST(CollisionGrid, QueryWalksBackFromTheEndPoint) {
  Track t;
  t.add(u"track", makeSurface(0, 0, 8, 4, [](float, float) { return 1.0f; }));
  CollisionGrid grid(&t.node, 1.0f, u"track", 4, 1, 4);
  Vector3 hitPoint, n;
  // From inside the box out beyond it: the samples outside miss, the walk comes back inside.
  EXPECT_EQ(str(grid.query({2, 5, 2}, {12, 5, 2}, hitPoint, n)), u"track");
  EXPECT_LE(hitPoint.x, 8.0f);
  EXPECT_FLOAT_EQ(hitPoint.y, 1.0f);
  // A segment wholly below the surface finds nothing.
  EXPECT_EQ(grid.query({2, 0, 2}, {6, 0, 2}, hitPoint, n), nullptr);
}

TEST(CollisionGrid, DamagedFacesAreLeftOut) {
  Track t;
  Mesh* floor = makeSurface(0, 0, 8, 1, [](float, float) { return 0.0f; });
  floor->addFace(0, 1, 40);
  t.add(u"track", floor);
  CollisionGrid grid(&t.node, 0.5f, u"track", 2, 1, 2);
  Vector3 p(5, 0, 1), n;
  EXPECT_EQ(str(grid.groundHeight(p, n)), u"track");
}

// Faces that each cover the whole grid are held in every cell: the grid holds them only up to its bound
// of entries, the first of them answering.
TEST(CollisionGrid, FacesCoveringTheGridAreHeldUpToItsBound) {
  Track t;
  auto* m = new Mesh();
  m->addVertex(0, 0, 0);
  m->addVertex(100, 0, 0);
  m->addVertex(0, 0, 100);
  m->addVertex(100, 0, 100);
  for (int f = 0; f < 300; ++f) m->addFace(0, 2, 1);
  m->addFace(1, 2, 3);
  t.add(u"track", m);
  CollisionGrid grid(&t.node, 1.0f, u"track", 64, 1, 64);
  long long entries = 0;  // the faces held in the columns, counted once for every column
  for (int i = -1; i <= 65; ++i)
    for (int k = -1; k <= 65; ++k)
      if (PtrVector* column = grid.getCell(i, -1, k)) entries += column->count();
  EXPECT_LE(entries, kMaxGridEntries);
  EXPECT_GT(entries, kMaxGridEntries - 65 * 65);
  Vector3 p(10, 50, 10), n;
  EXPECT_EQ(str(grid.groundHeight(p, n)), u"track");
  EXPECT_NEAR(p.y, 0.0f, 1e-4);
}

}  // namespace
