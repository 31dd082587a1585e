// The 3-D renderer: near-plane clipping, level of detail, culling, face preparation, the depth sort,
// the light tables and the depth buffer that follows its target.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "velodrift/engine/camera.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/fixture_scenes.h"
#include "velodrift/engine/light_tables.h"
#include "velodrift/engine/render_target.h"
#include "velodrift/engine/renderer3d.h"
#include "velodrift/engine/scene3d.h"

using namespace velodrift::engine;

namespace {

using velodrift::engine::addQuad;
using velodrift::engine::attachScene;
using velodrift::engine::makeGroup;

constexpr std::uint32_t kBackground = 0x102030;
constexpr std::uint32_t kPaint = 0xE0C040;

// A 200 x 100 scene whose camera sits at the origin looking along +z, so that view space is model
// space, drawing into a 32-bit image of its own.
class RendererTest : public testing::Test {
 protected:
  void SetUp() override {
    setFixedPointFormat(12, 4);
    back_ = std::make_unique<Image>(200, 100, false);
    scene_ = std::make_unique<Scene3D>(0, 0, 200, 100, static_cast<int>(kBackground), nullptr);
    scene_->camera->setPosition(0, 0, 0);
    scene_->camera->setLookAt(0, 0, 1);
    attachScene(*scene_, back_.get(), 1.0f);
    renderer_ = scene_->getRenderer3D();
  }

  // A node of one mesh made of the given vertices and faces, unlit in kPaint.
  Group3D* addNode(const std::vector<Vector3>& points, const std::vector<std::array<int, 3>>& faces,
                   bool doubleSided = true) {
    auto* mesh = new Mesh();
    for (const Vector3& p : points) mesh->addVertex(p.x, p.y, p.z);
    for (const auto& f : faces) mesh->addFace(f[0], f[1], f[2]);
    auto* material = new Material3D();
    material->shadingMode = 1;
    material->colour = kPaint;
    material->doubleSided = doubleSided ? 1 : 0;
    Group3D* node = makeGroup(mesh, material);
    node->radius = 100.0f;  // the node sits at the origin: its sphere must reach its faces
    mesh->prepare();
    scene_->addNode(u"node", node);
    return node;
  }
  // A square of half side `half` at depth z, seen by the camera (its normal points away from it).
  Group3D* addSquare(float half, float z, bool doubleSided = true) {
    auto* mesh = new Mesh();
    const Vector3 corners[4] = {{-half, -half, 0}, {half, -half, 0}, {half, half, 0}, {-half, half, 0}};
    addQuad(mesh, corners, Vector3(0, 0, -1));
    auto* material = new Material3D();
    material->shadingMode = 1;
    material->colour = kPaint;
    material->doubleSided = doubleSided ? 1 : 0;
    Group3D* node = makeGroup(mesh, material);
    mesh->prepare();
    Matrix4 at;
    at.translation(0, 0, z);
    node->setTransform(at);
    scene_->addNode(u"square", node);
    return node;
  }
  std::uint32_t pixel(int x, int y) const { return renderer_->getTarget()->image->pixelAt(x, y); }
  std::vector<std::array<int, 3>> queued() const {
    std::vector<std::array<int, 3>> out;
    for (const PtrVector* list : {&renderer_->opaqueFaces, &renderer_->transparentFaces})
      for (int i = 0; i < list->count(); ++i) {
        const Face* f = static_cast<const Face*>(list->at(i));
        out.push_back({f->index[0], f->index[1], f->index[2]});
      }
    return out;
  }
  // Walks one node as a frame would, stopping before the faces are drawn.
  void walk(Group3D* node) {
    renderer_->beginFrame();
    renderer_->drawNode(node);
  }

  std::unique_ptr<Image> back_;
  std::unique_ptr<Scene3D> scene_;
  Renderer3D* renderer_ = nullptr;
};

// --- Near-plane clipping ---------------------------------------------------------------------------

TEST_F(RendererTest, NearClippingFollowsItsTable) {
  // Corners: behind the near plane (z 0.5) or in front of it (z 5); A and B are the clipping
  // vertices -(n + 1) and -(n + 2), with n = 0 for the one face here.
  constexpr int A = -1, B = -2;
  struct Case {
    bool behind[3];
    std::vector<std::array<int, 3>> faces;
    int aEdge[2], bEdge[2];  // the corners whose edge each new vertex lies on
  } cases[] = {
      {{true, false, false}, {{A, 1, 2}, {B, A, 2}}, {0, 1}, {0, 2}},
      {{false, true, false}, {{A, 2, 0}, {B, A, 0}}, {1, 2}, {1, 0}},
      {{false, false, true}, {{A, 0, 1}, {B, A, 1}}, {2, 0}, {2, 1}},
      {{false, true, true}, {{0, B, A}}, {0, 2}, {0, 1}},
      {{true, false, true}, {{1, B, A}}, {1, 0}, {1, 2}},
      {{true, true, false}, {{2, B, A}}, {2, 1}, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.behind[0] << c.behind[1] << c.behind[2]);
    SetUp();
    std::vector<Vector3> corners = {{-2, -2, 0}, {2, -2, 0}, {0, 2, 0}};
    for (int i = 0; i < 3; ++i) corners[i].z = c.behind[i] ? 0.5f : 5.0f;
    Group3D* node = addNode(corners, {{0, 1, 2}});
    walk(node);
    EXPECT_EQ(queued(), c.faces);
    ASSERT_EQ(renderer_->clipVertices.count(), 2);
    Mesh* mesh = node->meshAt(0);
    const int* edges[2] = {c.aEdge, c.bEdge};
    for (int k = 0; k < 2; ++k) {
      const Vertex* made = static_cast<const Vertex*>(renderer_->clipVertices.at(k));
      const Vector3& p = mesh->vertexAt(edges[k][0])->viewPosition;
      const Vector3& q = mesh->vertexAt(edges[k][1])->viewPosition;
      const float t = (1.0f - p.z) / (q.z - p.z);
      EXPECT_FLOAT_EQ(made->viewPosition.z, 1.0f);
      EXPECT_NEAR(made->viewPosition.x, p.x + (q.x - p.x) * t, 1e-5f) << k;
      EXPECT_NEAR(made->viewPosition.y, p.y + (q.y - p.y) * t, 1e-5f) << k;
      EXPECT_EQ(made->owner, mesh);
      EXPECT_EQ(made->clipCode & 16, 0);
    }
    const Face* first = static_cast<const Face*>(renderer_->opaqueFaces.at(0));
    EXPECT_EQ(first->temporary, 1);
    renderer_->drawFaces();
    // The new faces are drawn, then they and their vertices are gone (ASan sees any left behind).
    EXPECT_EQ(renderer_->opaqueFaces.count(), 0);
    EXPECT_EQ(renderer_->transparentFaces.count(), 0);
    EXPECT_EQ(renderer_->clipVertices.count(), 0);
    int painted = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) painted += pixel(x, y) == kPaint;
    EXPECT_GT(painted, 0);
  }
}

TEST_F(RendererTest, ClippingVerticesAreNumberedOnAcrossTheFacesOfAFrame) {
  // Two faces, each with corner 0 behind; faces are prepared last to first, so the first face's
  // vertices come third and fourth.
  Group3D* node = addNode({{-2, -2, 0.5f}, {2, -2, 5}, {0, 2, 5}}, {{0, 1, 2}, {0, 1, 2}});
  walk(node);
  EXPECT_EQ(queued(), (std::vector<std::array<int, 3>>{{-1, 1, 2}, {-2, -1, 2}, {-3, 1, 2}, {-4, -3, 2}}));
  EXPECT_EQ(renderer_->clipVertices.count(), 4);
  renderer_->drawFaces();
  EXPECT_EQ(renderer_->clipVertices.count(), 0);
}

TEST_F(RendererTest, NearIntersectionInterpolatesAndRefusesNearlyParallelSegments) {
  renderer_->frame.nearDistance = 2.0f;
  struct Case {
    float az, bz;
    bool hit;
  } cases[] = {{1, 3, true}, {3, 1, true}, {1.9995f, 2.0005f, false}, {2.0f, 2.0019f, false}, {1.0f, 2.003f, true}};
  for (const Case& c : cases) {
    Vertex a(0, 0, 0), b(0, 0, 0);
    Mesh owner;
    a.owner = &owner;
    a.viewPosition.set(0, 4, c.az);
    b.viewPosition.set(8, 0, c.bz);
    a.setTexCoords(0, 1);
    b.setTexCoords(1, 0);
    a.normal.set(0, 1, 0);
    b.normal.set(1, 0, 0);
    Vertex out;
    ASSERT_EQ(renderer_->nearIntersect(a, b, out), c.hit) << c.az << " " << c.bz;
    if (!c.hit) continue;
    const float t = (2.0f - c.az) / (c.bz - c.az);
    EXPECT_EQ(out.owner, &owner);
    EXPECT_FLOAT_EQ(out.viewPosition.z, 2.0f);
    EXPECT_NEAR(out.viewPosition.x, 8 * t, 1e-4f);
    EXPECT_NEAR(out.viewPosition.y, 4 - 4 * t, 1e-4f);
    EXPECT_NEAR(out.u, t, 1e-5f);
    EXPECT_NEAR(out.v, 1 - t, 1e-5f);
    EXPECT_NEAR(out.normal.x, t, 1e-5f);
    EXPECT_NEAR(out.normal.y, 1 - t, 1e-5f);
  }
}

TEST_F(RendererTest, AFaceWhoseEdgeRunsAlongTheNearPlaneIsDropped) {
  // Near 10: corner 0 just behind it and corner 1 just in front, less than 0.01 apart in depth
  // (positions are kept in 256ths).
  scene_->environment->frontClip = 10.0f;
  Group3D* node = addNode({{-20, -20, 10 - 1.0f / 256}, {20, -20, 10 + 1.0f / 256}, {0, 20, 30}}, {{0, 1, 2}});
  walk(node);
  EXPECT_TRUE(queued().empty());
  EXPECT_EQ(renderer_->clipVertices.count(), 0);  // the vertex made on the other edge is gone too
  renderer_->drawFaces();
}

// --- Level of detail and distance ----------------------------------------------------------------

// A node whose own mesh and each of `levels` level meshes are one small triangle; the level nodes
// keep the meshes the node shares.
struct LevelledNode {
  Group3D* node;
  std::vector<std::unique_ptr<Group3D>> sources;
  std::vector<Mesh*> meshes;  // own, level 0, level 1, ...

  LevelledNode(int levels, float segment) {
    auto triangle = [] {
      auto* m = new Mesh();
      m->addVertex(-1, -1, 0);
      m->addVertex(1, -1, 0);
      m->addVertex(0, 1, 0);
      m->addFace(0, 1, 2);
      return m;
    };
    node = new Group3D();
    meshes.push_back(triangle());
    node->addMesh(u"own", meshes[0]);
    std::vector<Group3D*> levelNodes;
    for (int l = 0; l < levels; ++l) {
      sources.emplace_back(new Group3D());
      meshes.push_back(triangle());
      sources.back()->addMesh(u"level", meshes.back());
      levelNodes.push_back(sources.back().get());
    }
    node->setLevels(levelNodes.data(), levels, segment);
    node->prepareMeshes();
  }
  ~LevelledNode() {
    // The level nodes share their meshes with the node, which frees them.
    for (auto& s : sources) s->meshes->clear();
  }
  // The index into meshes of the one the last frame transformed, -1 for none, -2 for several.
  int drawn() const {
    int found = -1;
    for (std::size_t i = 0; i < meshes.size(); ++i) {
      if (meshes[i]->vertexAt(0)->depth == 0) continue;
      found = found == -1 ? static_cast<int>(i) : -2;
    }
    return found;
  }
};

TEST_F(RendererTest, LevelOfDetailFollowsTheDepthInSegments) {
  struct Case {
    float segment;
    float z;
    int mesh;  // 0 the node's own, 1 + level otherwise
  } cases[] = {
      {50, 40, 0},
      {50, 49.9f, 0},
      {50, 50, 1},
      {50, 99, 1},
      {50, 120, 2},
      {50, 160, 3},
      {50, 5000, 3},
      // A segment distance of 0 or less never divides: the node's own meshes at every depth.
      {0, 40, 0},
      {0, 5000, 0},
      {-50, 120, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "segment " << c.segment << " z " << c.z);
    SetUp();
    scene_->environment->backClip = 10000.0f;
    LevelledNode lod(3, c.segment);
    Matrix4 at;
    at.translation(0, 0, c.z);
    lod.node->setTransform(at);
    scene_->addNode(u"lod", lod.node);
    renderer_->render();
    EXPECT_EQ(lod.drawn(), c.mesh);
    scene_->removeNode(u"lod");
    delete lod.node;
  }
}

TEST_F(RendererTest, EnvironmentDisabledNodesAreNeverCulledOrFarClipped) {
  for (bool environment : {false, true}) {
    SCOPED_TRACE(environment);
    SetUp();
    Group3D* square = addSquare(2000, 5000);  // backClip is 1000
    square->setEnvironmentEnabled(environment);
    renderer_->render();
    const Vertex* corner = square->meshAt(0)->vertexAt(0);
    if (environment) {
      EXPECT_EQ(corner->depth, 0);  // culled as a whole: never transformed
      EXPECT_EQ(pixel(100, 50), kBackground);
    } else {
      EXPECT_EQ(corner->clipCode & 32, 0);
      EXPECT_GT(corner->depth, 0);
      EXPECT_EQ(pixel(100, 50), kPaint);
    }
  }
  // Culled mesh by mesh: the far mesh goes, the near one stays.
  SetUp();
  Group3D* near = addSquare(1, 10);
  Group3D* far = addSquare(1, 5000);
  near->cullingPolicy = far->cullingPolicy = 1;
  renderer_->render();
  EXPECT_GT(near->meshAt(0)->vertexAt(0)->depth, 0);
  EXPECT_EQ(far->meshAt(0)->vertexAt(0)->depth, 0);
}

TEST_F(RendererTest, SphereCullingOnEachSideOfTheViewVolume) {
  // Field of view 45 degrees: t = tan(22.5) = 0.414; near 1, far 100.
  struct Case {
    Vector3 centre;
    float radius;
    bool culled;
  } cases[] = {
      {{0, 0, 50}, 1, false},                               // inside
      {{0, 0, 102}, 1, true},                               // beyond far + r
      {{0, 0, 100.5f}, 1, false},                           // straddles far
      {{0, 0, -1}, 1, true},                                // behind near - r
      {{0, 0, 0.5f}, 1, false},                             // straddles near
      {{-30, 0, 50}, 1, true},                              // left: 29 > 51 t
      {{-20, 0, 50}, 1, false},                             // 19 < 51 t
      {{30, 0, 50}, 1, true},                               // right
      {{22.5f, 0, 50}, 1, true},                            // just past the edge: 21.5 > 51 t = 21.1
      {{21.5f, 0, 50}, 1, false},                           // just within it
      {{0, 30, 50}, 1, true},                               // above
      {{0, -30, 50}, 1, true},                              // below
      {{0, -21, 50}, 1, false},   {{0, -21, 50}, 0, true},  // the same centre without the radius: 21 > 50 t
  };
  for (const Case& c : cases)
    EXPECT_EQ(renderer_->sphereCulled(c.centre, c.radius, 1.0f, 100.0f), c.culled)
        << c.centre.x << "," << c.centre.y << "," << c.centre.z << " r " << c.radius;
}

// --- Face preparation ------------------------------------------------------------------------------

TEST_F(RendererTest, BackFacesGoUnlessDoubleSidedAtEveryDistance) {
  // Far from the camera the back-face dot product passes 32 bits; it must keep its sign.
  struct Case {
    float z;
    bool facing, doubleSided, drawn;
  };
  std::vector<Case> cases;
  for (float z : {10.0f, 1000.0f, 20000.0f, 100000.0f})
    for (bool facing : {true, false})
      for (bool doubleSided : {false, true}) cases.push_back({z, facing, doubleSided, facing || doubleSided});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "z " << c.z << " facing " << c.facing << " double " << c.doubleSided);
    SetUp();
    Group3D* square = addSquare(c.z * 0.2f, c.z, c.doubleSided);
    square->setEnvironmentEnabled(false);
    if (!c.facing) {
      Matrix4 turned;
      turned.rotationY(3.14159265f);
      turned.setTranslationXYZ(0, 0, c.z);
      square->setTransform(turned);
    }
    walk(square);
    EXPECT_EQ(queued().size(), c.drawn ? 2u : 0u);
    renderer_->drawFaces();
  }
}

TEST_F(RendererTest, OnlyFlatLitMaterialsGetALightingNormal) {
  struct Case {
    int shadingMode;
    bool flat;
    bool normal;
  } cases[] = {{1, true, false}, {1, false, false}, {2, true, true},
               {3, true, true},  {0, true, true},   {2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.shadingMode << " flat " << c.flat);
    SetUp();
    Group3D* square = addSquare(1, 10);
    Material3D* m = square->materialAt(0);
    m->shadingMode = c.shadingMode;
    m->flat = c.flat;
    // Turned a quarter about y: the face normal (0, 0, 1) becomes (1, 0, 0) in the world.
    Matrix4 turned;
    turned.rotationY(3.14159265f / 2);
    turned.setTranslationXYZ(0, 0, 10);
    square->setTransform(turned);
    walk(square);
    for (int i = 0; i < square->meshAt(0)->faceCount(); ++i) {
      const Vector3& n = square->meshAt(0)->faceAt(i)->lightingNormal;
      if (c.normal) {
        EXPECT_NEAR(n.x, 1.0f, 1e-2f);  // the sine tables are a little off a quarter turn
        EXPECT_NEAR(n.z, 0.0f, 1e-2f);
      } else {
        EXPECT_EQ(n.x, 0.0f);
        EXPECT_EQ(n.y, 0.0f);
        EXPECT_EQ(n.z, 0.0f);
      }
    }
    renderer_->drawFaces();
  }
}

TEST_F(RendererTest, FacesNamingMissingVerticesAreRejectedUnread) {
  Group3D* node = addNode({{-2, -2, 5}, {2, -2, 5}, {0, 2, 5}}, {{0, 1, 7}, {0, 1, 2}, {-1, 1, 2}, {3, 0, 1}});
  walk(node);
  EXPECT_EQ(queued(), (std::vector<std::array<int, 3>>{{0, 1, 2}}));
  renderer_->drawFaces();
  EXPECT_EQ(pixel(100, 50), kPaint);
}

TEST_F(RendererTest, HiddenSegmentVerticesAreNeitherTransformedNorDrawn) {
  Group3D* node = addNode({{-2, -2, 5}, {2, -2, 5}, {0, 2, 5}, {4, 2, 5}}, {{0, 1, 2}, {1, 3, 2}});
  Mesh* mesh = node->meshAt(0);
  mesh->segmentVisible = 1;
  mesh->vertexAt(3)->clipCode = 64;  // the game hides it this frame
  walk(node);
  EXPECT_EQ(mesh->vertexAt(3)->depth, 0);
  EXPECT_GT(mesh->vertexAt(0)->depth, 0);
  EXPECT_EQ(queued(), (std::vector<std::array<int, 3>>{{0, 1, 2}}));
  renderer_->drawFaces();
}

TEST_F(RendererTest, BillboardsTurnTowardsTheViewer) {
  // A one-sided square turned 120 degrees away from the camera shows only as a billboard.
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    SetUp();
    Group3D* square = addSquare(1, 10, false);
    Matrix4 turned;
    turned.rotationY(2.0943951f);
    turned.setTranslationXYZ(0, 0, 10);
    square->setTransform(turned);
    square->setBillboard(mode);
    walk(square);
    EXPECT_EQ(queued().size(), mode == 0 ? 0u : 2u);
    renderer_->drawFaces();
    EXPECT_EQ(pixel(100, 50), mode == 0 ? kBackground : kPaint);
  }
}

// --- Depth sort and the order of drawing ----------------------------------------------------------

TEST(DepthSort, SortsDescendingWhateverTheInput) {
  std::mt19937 random(7);
  std::vector<std::vector<float>> inputs = {{},
                                            {5},
                                            {1, 2},
                                            {2, 1},
                                            {1, 2, 3, 4, 5, 6, 7},
                                            {7, 6, 5, 4, 3, 2, 1},
                                            {3, 3, 3, 3},
                                            {10, 1, 1, 1, 0},
                                            {0, 5, 5, 0, 5, 0, 5}};
  std::vector<float> many;
  for (int i = 0; i < 500; ++i) many.push_back(static_cast<float>(random() % 60));
  inputs.push_back(many);
  for (const std::vector<float>& keys : inputs) {
    std::vector<Face> faces;
    for (float k : keys) {
      faces.emplace_back(0, 0, 0, nullptr, false);
      faces.back().depthKey = k;
    }
    std::vector<Face*> items;
    for (Face& f : faces) items.push_back(&f);
    sortFacesByDepth(items.data(), 0, static_cast<int>(items.size()) - 1);
    std::vector<float> sorted;
    for (Face* f : items) sorted.push_back(f->depthKey);
    std::vector<float> expected = keys;
    std::sort(expected.begin(), expected.end(), std::greater<float>());
    EXPECT_EQ(sorted, expected);
  }
}

TEST_F(RendererTest, TheDepthSortFlagSetsBothSortsAndUnsortedFacesGetNoKey) {
  EXPECT_EQ(renderer_->sortOpaque, 1);
  EXPECT_EQ(renderer_->sortTransparent, 1);
  static_cast<Renderer*>(renderer_)->setDepthSort(false);
  EXPECT_EQ(renderer_->sortOpaque, 0);
  EXPECT_EQ(renderer_->sortTransparent, 0);
  Group3D* square = addSquare(1, 10);
  walk(square);
  EXPECT_EQ(square->meshAt(0)->faceAt(0)->depthKey, 0.0f);
  renderer_->drawFaces();
  renderer_->setDepthSort(true);
  walk(square);
  EXPECT_EQ(square->meshAt(0)->faceAt(0)->depthKey, 3.0f * 10 * 65536);
  renderer_->drawFaces();
}

TEST_F(RendererTest, TransparentFacesBlendFarthestFirstOverTheOpaqueOnes) {
  // Two half-transparent squares in front of an opaque one, the nearer first in the list: sorted,
  // the farther blends over the opaque square and the nearer over both.
  Group3D* near = addSquare(2, 10);
  Group3D* far = addSquare(2, 20);
  addSquare(3, 30);
  for (Group3D* g : {near, far}) {
    g->materialAt(0)->shadingMode = 4;
    g->materialAt(0)->transparency = 128;
  }
  near->materialAt(0)->colour = 0x0000FF;
  far->materialAt(0)->colour = 0xFF0000;
  renderer_->render();
  // A transparent colour moves towards what is already there by T / 256.
  const std::uint32_t overBack = rasterBlend(0xFF0000, kPaint, 128);
  EXPECT_EQ(pixel(95, 45), rasterBlend(0x0000FF, overBack, 128));
  // In list order the nearer comes first, and its depth turns the farther away.
  renderer_->setDepthSort(false);
  renderer_->render();
  EXPECT_EQ(pixel(95, 45), rasterBlend(0x0000FF, kPaint, 128));
}

// --- Light tables ----------------------------------------------------------------------------------

TEST(LightTablesTest, OneLightAndAnAmbientColour) {
  Light light(Vector3(0, 0, 1), 0xF08040);
  PtrVector lights;
  lights.add(&light);
  LightTables tables;
  tables.build(lights, 0x101010);
  // Centre: the normal (0, 0, 1) faces the light. Diffuse = ambient + colour * 255 >> 8.
  EXPECT_EQ(tables.diffuseAt(32, 32), packRGB(16 + 239, 16 + 127, 16 + 63));
  // Specular peak = colour * 320 / 255, clamped: red 240 * 1.25 is past 255.
  EXPECT_EQ(tables.specularAt(32, 32), packRGB(255, 160, 80));
  // A side-on normal (x = -1, z = 0) gets only the ambient colour and no specular light; the last
  // row (y = 31/32, z = 1/32) is nearly side-on: cos = 0.032, F = 8.
  EXPECT_EQ(tables.diffuseAt(32, 0), 0x101010u);
  EXPECT_EQ(tables.specularAt(32, 0), 0u);
  EXPECT_EQ(tables.diffuseAt(63, 32), packRGB(16 + ((240 * 8) >> 8), 16 + ((128 * 8) >> 8), 16 + ((64 * 8) >> 8)));
  EXPECT_EQ(tables.specularAt(63, 32), 0u);
  // Half-way out (x = 0.5, z = 0.5 before normalising): cos 45 degrees.
  const int f = static_cast<int>(std::sqrt(0.5f) * 255.0f);
  EXPECT_EQ(tables.diffuseAt(32, 48), packRGB(16 + ((240 * f) >> 8), 16 + ((128 * f) >> 8), 16 + ((64 * f) >> 8)));
  EXPECT_LT(tables.specularAt(32, 48), 0x010101u * 20);  // the highlight is narrow

  // A second light adds; sums clamp at 255.
  Light back(Vector3(0, 0, 1), 0x404040);
  back.specularIntensity = 0;
  lights.add(&back);
  tables.build(lights, 0x101010);
  EXPECT_EQ(tables.diffuseAt(32, 32), packRGB(255, 143 + 63, 79 + 63));
  EXPECT_EQ(tables.specularAt(32, 32), packRGB(255, 160, 80));
}

TEST_F(RendererTest, InitBuildsTheLightTablesAndHandsThemOn) {
  Light light(Vector3(0, 0, 1), 0x808080);
  scene_->addLight(u"l", &light);
  scene_->environment->ambient = 0x202020;
  scene_->init(1.0f, nullptr);
  ASSERT_NE(renderer_->lightTables, nullptr);
  EXPECT_EQ(renderer_->lightTables->diffuseAt(32, 32), packRGB(32 + 127, 32 + 127, 32 + 127));
  // A lit square facing the light takes the centre entry times its colour.
  Group3D* square = addSquare(2, 10);
  square->materialAt(0)->shadingMode = 2;
  square->materialAt(0)->flat = 1;
  square->materialAt(0)->colour = 0xFFFFFF;
  renderer_->render();
  EXPECT_EQ(pixel(100, 50), rasterModulate(packRGB(159, 159, 159), 0xFFFFFF));
}

// --- The depth buffer follows the target -----------------------------------------------------------

TEST_F(RendererTest, TheDepthBufferFollowsItsTarget) {
  EXPECT_EQ(renderer_->depthBuffer.size(), 200u * 100u);
  addSquare(50, 10);
  struct Size {
    int w, h;
  } sizes[] = {{100, 50}, {400, 200}, {200, 100}};
  for (const Size& s : sizes) {
    scene_->resizeTarget(s.w, s.h);
    EXPECT_EQ(renderer_->depthBuffer.size(), static_cast<std::size_t>(s.w) * s.h);
    EXPECT_EQ(scene_->camera->viewportWidth, static_cast<unsigned>(s.w));
    renderer_->render();  // a full-screen square writes every word of the buffer
    EXPECT_EQ(renderer_->getTarget()->image->pixelAt(s.w - 1, s.h - 1), kPaint);
    EXPECT_EQ(std::count(renderer_->depthBuffer.begin(), renderer_->depthBuffer.end(), 0xFFFFFFFFu), 0);
  }
}

}  // namespace
