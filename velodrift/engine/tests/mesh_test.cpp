// Meshes: building, preparing (normals and bounds), cloning.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "scene_fixtures.h"
#include "velodrift/engine/camera.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/mesh.h"

using namespace velodrift::engine;

namespace {

void expectVec(const Vector3& v, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

TEST(Mesh, BuildingSetsOwnersAndDefaults) {
  Mesh mesh;
  EXPECT_EQ(mesh.nearOverride, -1.0f);
  EXPECT_EQ(mesh.farOverride, -1.0f);
  EXPECT_EQ(mesh.visible, 1);
  EXPECT_EQ(mesh.environment, 1);
  EXPECT_EQ(mesh.material, nullptr);
  Vertex* a = mesh.addVertex(1, 2, 3);
  Vertex* b = mesh.addVertexUV(4, 5, 6, 0.25f, 0.75f);
  Vertex* c = new Vertex(7, 8, 9);
  mesh.appendVertex(c);
  Face* f = mesh.addFace(0, 1, 2);
  Face* g = new Face(2, 1, 0, nullptr, true);
  mesh.appendFace(g);
  EXPECT_EQ(a->owner, &mesh);
  EXPECT_EQ(b->owner, &mesh);
  EXPECT_EQ(c->owner, &mesh);
  EXPECT_EQ(b->u, 0.25f);
  EXPECT_EQ(b->v, 0.75f);
  EXPECT_EQ(f->owner, &mesh);
  EXPECT_EQ(f->temporary, 0);
  EXPECT_EQ(g->owner, &mesh);
  EXPECT_EQ(mesh.vertexCount(), 3);
  EXPECT_EQ(mesh.faceCount(), 2);
  EXPECT_EQ(mesh.faceVertex(f, 2), c);
}

TEST(Mesh, PrepareMakesNormalsBoundsAndAMaterial) {
  // A roof of two faces meeting along the z axis: the shared vertices get the mean of both normals.
  Mesh mesh;
  mesh.addVertex(0, 1, 0);
  mesh.addVertex(0, 1, 2);
  mesh.addVertex(1, 0, 2);
  mesh.addVertex(-1, 0, 0);
  mesh.addVertex(5, 5, 5);  // used by no face
  mesh.addFace(0, 1, 2);
  mesh.addFace(1, 0, 3);
  mesh.prepare();
  ASSERT_NE(mesh.material, nullptr);
  EXPECT_EQ(mesh.material->shadingMode, 2);
  const float s = 1.0f / std::sqrt(2.0f);
  expectVec(mesh.faceAt(0)->normal, s, s, 0);
  expectVec(mesh.faceAt(1)->normal, -s, s, 0);
  expectVec(mesh.vertexAt(0)->normal, 0, 1, 0);
  expectVec(mesh.vertexAt(1)->normal, 0, 1, 0);
  expectVec(mesh.vertexAt(2)->normal, s, s, 0);
  expectVec(mesh.vertexAt(4)->normal, 0, 0, 0);
  expectVec(mesh.centre, 2, 2.5f, 2.5f);
  expectVec(mesh.size, 6, 5, 5);
  EXPECT_FLOAT_EQ(mesh.radius, 3.0f);
  EXPECT_EQ(mesh.prepared, 1);

  // A second call changes nothing.
  mesh.vertexAt(0)->position.set(100, 100, 100);
  mesh.prepare();
  EXPECT_FLOAT_EQ(mesh.radius, 3.0f);
}

TEST(Mesh, UnlitOrFlatMaterialKeepsVertexNormals) {
  for (int unlit = 0; unlit < 2; ++unlit) {
    Mesh* mesh = makeTriangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
    Material3D material;
    if (unlit) {
      material.shadingMode = 1;
    } else {
      material.flat = 1;
    }
    mesh->material = &material;
    mesh->vertexAt(0)->normal.set(0, 0, 1);
    mesh->prepare();
    expectVec(mesh->vertexAt(0)->normal, 0, 0, 1);
    expectVec(mesh->vertexAt(1)->normal, 0, 0, 0);
    expectVec(mesh->faceAt(0)->normal, 0, 1, 0);  // face normals are made all the same
    EXPECT_EQ(mesh->material, &material);
    delete mesh;
  }
}

TEST(Mesh, BoundsOfAnEmptyMeshLeaveTheOutputs) {
  Mesh mesh;
  Vector3 min(1, 2, 3), max(4, 5, 6);
  mesh.getBounds(min, max);
  expectVec(min, 1, 2, 3);
  expectVec(max, 4, 5, 6);
}

TEST(Mesh, FacesNamingMissingVerticesAreSafe) {
  Mesh mesh;
  mesh.addVertex(0, 0, 0);
  mesh.addVertex(0, 0, 1);
  mesh.addVertex(1, 0, 0);
  mesh.addFace(0, 1, 2);
  mesh.addFace(0, 1, 7);   // beyond the list
  mesh.addFace(-3, 1, 2);  // a clipping index has no meaning in a model
  mesh.prepare();
  expectVec(mesh.faceAt(0)->normal, 0, 1, 0);
  expectVec(mesh.faceAt(1)->normal, 0, 0, 0);
  expectVec(mesh.faceAt(2)->normal, 0, 0, 0);
  expectVec(mesh.vertexAt(0)->normal, 0, 1, 0);
  EXPECT_EQ(mesh.faceVertex(mesh.faceAt(1), 2), nullptr);
}

TEST(Mesh, CloneIsDeepInGeometryAndSharesTheMaterial) {
  Mesh* mesh = makeTriangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  Material3D material;
  mesh->material = &material;
  mesh->setName(u"body");
  mesh->setMaterialName(u"paint");
  mesh->nearOverride = 3.0f;
  mesh->segmentVisible = 1;
  mesh->ownMatrix.m[3] = 7.0f;
  mesh->vertexAt(1)->setTexCoords(0.5f, 0.25f);
  mesh->prepare();
  mesh->vertexAt(1)->screenX = 99;

  Mesh* copy = mesh->clone();
  delete mesh;  // the copy must not depend on the source's vertices or faces
  EXPECT_EQ(copy->material, &material);
  EXPECT_EQ(std::u16string(copy->name), u"body");
  EXPECT_EQ(std::u16string(copy->materialName), u"paint");
  EXPECT_EQ(copy->nearOverride, 3.0f);
  EXPECT_EQ(copy->segmentVisible, 1);
  EXPECT_EQ(copy->prepared, 1);
  EXPECT_EQ(copy->ownMatrix.m[3], 7.0f);
  ASSERT_EQ(copy->vertexCount(), 3);
  ASSERT_EQ(copy->faceCount(), 1);
  Vertex* v = copy->vertexAt(1);
  EXPECT_EQ(v->owner, copy);
  expectVec(v->position, 0, 0, 1);
  expectVec(v->normal, 0, 1, 0);
  EXPECT_EQ(v->u, 0.5f);
  EXPECT_EQ(v->v, 0.25f);
  EXPECT_EQ(v->screenX, 0);  // per-frame values are not copied
  Face* f = copy->faceAt(0);
  EXPECT_EQ(f->owner, copy);
  EXPECT_EQ(f->index[2], 2);
  expectVec(f->normal, 0, 0, 0);  // normals of a cloned face start cleared
  delete copy;
}

TEST(Mesh, AMaterialMadeByPrepareGoesWithItsMesh) {
  // Prepare gives a bare mesh a material of its own; the mesh and every clone free their own.
  Mesh* mesh = makeTriangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  mesh->prepare();
  Mesh* copy = mesh->clone();
  ASSERT_NE(copy->material, nullptr);
  EXPECT_NE(copy->material, mesh->material);
  EXPECT_EQ(copy->material->colour, 0x969696u);
  delete mesh;
  copy->material->colour = 1;  // still alive
  delete copy;
}

TEST(Material3D, DefaultsAndClone) {
  Material3D m;
  EXPECT_EQ(m.colour, 0x969696u);
  EXPECT_EQ(m.shadingMode, 2);
  EXPECT_EQ(m.reflectivity, 255);
  EXPECT_EQ(m.flat, 0);
  EXPECT_EQ(m.environmentMap, nullptr);
  m.setName(u"0123456789012345678901234567890123456789012345678901234567890123456789");
  EXPECT_EQ(std::u16string(m.name).size(), 64u);
  Texture* tex = reinterpret_cast<Texture*>(&m);  // any address: textures are only shared, never touched
  m.texture = tex;
  m.reflectivity = 12;
  Material3D* c = m.clone();
  EXPECT_EQ(std::u16string(c->name), std::u16string(m.name));
  EXPECT_EQ(c->texture, tex);
  EXPECT_EQ(c->reflectivity, 12);
  delete c;
}

}  // namespace

namespace {

// A camera of 200 x 100 pixels and a frame that looks along +z from the origin.
struct FrameSetup {
  Camera camera{0, 90.0f};
  VertexFrame frame;
  Mesh mesh;
  Material3D material;
  FrameSetup() {
    setFixedPointFormat(12, 4);
    camera.setViewport(200, 100);
    frame.camera = &camera;
    frame.targetWidth = 200;
    frame.targetHeight = 100;
    frame.nearDistance = 1.0f;
    frame.farDistance = 50.0f;
    frame.meshView.toFixed();
    frame.meshWorld.toFixed();
    mesh.material = &material;
  }
  Vertex* at(float x, float y, float z) { return mesh.addVertex(x, y, z); }
};

TEST(Vertex, TransformProjectsAndCodesTheClipEdges) {
  FrameSetup s;
  const float k = s.camera.projectionScale;
  Vertex* v = s.at(0.5f, 0.25f, 2.0f);
  v->shaded = 1;
  v->transform(s.frame);
  EXPECT_EQ(v->behindNear, 0);
  EXPECT_EQ(v->screenX, static_cast<int>(100 + 0.5f * k / 2));
  EXPECT_EQ(v->screenY, static_cast<int>(50 - 0.25f * k / 2));
  EXPECT_EQ(v->depth, 2 * 65536);
  EXPECT_EQ(v->clipCode, 0);
  EXPECT_EQ(v->shaded, 0);

  // Exactly at x = width: no right-edge bit; beyond it: bit 2. Left and top: 1 and 4.
  struct Case {
    float x, y, z;
    int code;
  } cases[] = {
      {100.0f / k * 4, 0, 4, 0},  // screen x = 200 exactly
      {110.0f / k * 4, 0, 4, 2},
      {-110.0f / k * 4, 0, 4, 1},
      {0, 60.0f / k * 4, 4, 4},
      {0, -60.0f / k * 4, 4, 8},
      {0, 0, 60, 0},  // beyond the far distance but far clipping is off
  };
  for (const Case& c : cases) {
    Vertex* w = s.at(c.x, c.y, c.z);
    w->transform(s.frame);
    EXPECT_EQ(w->clipCode, c.code) << c.x << "," << c.y << "," << c.z;
  }
  s.frame.farClip = 1;
  Vertex* far = s.at(0, 0, 60);
  far->transform(s.frame);
  EXPECT_EQ(far->clipCode, 32);

  // Screen positions are clamped.
  Vertex* wide = s.at(1000, 0, 1.0f);
  wide->transform(s.frame);
  EXPECT_EQ(wide->screenX, 4095);
}

TEST(Vertex, BehindTheNearPlaneKeepsLastFramesScreenValues) {
  FrameSetup s;
  Vertex* v = s.at(0, 0, 5);
  v->transform(s.frame);
  const int x = v->screenX, y = v->screenY, depth = v->depth;
  v->shaded = 1;
  v->position.set(3, 3, 0.5f);
  v->transform(s.frame);
  EXPECT_EQ(v->behindNear, 1);
  EXPECT_EQ(v->clipCode, 16);
  EXPECT_EQ(v->screenX, x);
  EXPECT_EQ(v->screenY, y);
  EXPECT_EQ(v->depth, depth);
  EXPECT_EQ(v->shaded, 1);

  // A clipping vertex (in-mesh) keeps the view position it was given and is projected.
  s.frame.inMesh = 1;
  v->viewPosition.set(0, 0, 4);
  v->transform(s.frame);
  EXPECT_EQ(v->behindNear, 0);
  EXPECT_EQ(v->clipCode, 0);
  EXPECT_EQ(v->screenX, 100);
}

TEST(Vertex, TransformOrientations) {
  FrameSetup s;
  const float k = s.camera.projectionScale / 4;
  struct Case {
    int orientation;
    float sx, sy;
  } cases[] = {
      {0, 100 + 0.5f * k, 50 - 0.25f * k}, {1, 100 - 0.25f * k, 50 - 0.5f * k}, {2, 100 + 0.25f * k, 50 + 0.5f * k}};
  for (const Case& c : cases) {
    s.frame.orientation = c.orientation;
    Vertex* v = s.at(0.5f, 0.25f, 4);
    v->transform(s.frame);
    EXPECT_EQ(v->screenX, static_cast<int>(c.sx));
    EXPECT_EQ(v->screenY, static_cast<int>(c.sy));
  }
}

TEST(Vertex, ShadeGivesLightAndTexelCoordinates) {
  FrameSetup s;
  Vertex* v = s.at(0, 0, 0);
  v->normal.set(1, 0, 0);
  v->setTexCoords(0.25f, 0.5f);
  // Without a texture: light coordinates only.
  v->shade(s.frame);
  EXPECT_EQ(v->lightU, 254);
  EXPECT_EQ(v->lightV, 127);
  EXPECT_EQ(v->texelU, 0);
  EXPECT_EQ(v->shaded, 1);

  Texture* tex = reinterpret_cast<Texture*>(&s);  // only tested for presence
  s.material.opacityMap = tex;
  s.material.uOffset = 0.5f;
  s.frame.textureWidth = 64;
  s.frame.textureHeight = 32;
  v->normal.set(0, -1, 0);
  v->shade(s.frame);
  EXPECT_EQ(v->lightU, 127);
  EXPECT_EQ(v->lightV, 0);
  EXPECT_EQ(v->texelU, 48);
  EXPECT_EQ(v->texelV, 16);

  // A rotated texture turns about the centre and is then moved by minus one half.
  s.material.uOffset = 0;
  s.material.rotation = 1.5707964f;
  s.material.rotationCos = 0.0f;
  s.material.rotationSin = 1.0f;
  v->shade(s.frame);
  // du = -0.25, dv = 0: a = -0.5, b = 0.25 - 0.5.
  EXPECT_EQ(v->texelU, -32);
  EXPECT_EQ(v->texelV, -8);

  // An unlit material leaves the light coordinates alone.
  s.material.shadingMode = 1;
  v->normal.set(1, 0, 0);
  v->shade(s.frame);
  EXPECT_EQ(v->lightU, 127);

  // A normal of NaN (a face of a damaged model) lights as no normal.
  s.material.shadingMode = 0;
  v->normal.set(NAN, NAN, NAN);
  v->shade(s.frame);
  EXPECT_EQ(v->lightU, 127);
  EXPECT_EQ(v->lightV, 127);

  // Texture coordinates far outside any texture, as a damaged model file may hold them, stop at the
  // integer range.
  s.material.rotation = 0;
  v->setTexCoords(-6.6e33f, 1e35f);
  v->shade(s.frame);
  EXPECT_EQ(v->texelU, INT32_MIN);
  EXPECT_EQ(v->texelV, INT32_MAX);
}

}  // namespace
