// 3-D nodes: transforms, names, bounds, fitting, setters, levels of detail, cloning and chips.
#include <gtest/gtest.h>

#include <string>

#include "scene_fixtures.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/node.h"

using namespace velodrift::engine;

namespace {

void expectVec(const Vector3& v, float x, float y, float z, float tol = 1e-5f) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// A node with two named meshes, each with its own material.
Group3D* makeCar() {
  Group3D* node = new Group3D();
  node->setName(u"car");
  Material3D* paint = new Material3D();
  Material3D* glass = new Material3D();
  node->addMaterial(u"paint", paint);
  node->addMaterial(u"glass", glass);
  Mesh* body = makeTriangle({0, 0, 0}, {0, 0, 1}, {4, 0, 0});
  body->material = paint;
  Mesh* window = makeTriangle({0, 2, 0}, {0, 2, 1}, {1, 2, 0});
  window->material = glass;
  node->addMesh(u"body", body);
  node->addMesh(u"window", window);
  return node;
}

TEST(Group3D, Defaults) {
  Group3D node;
  EXPECT_EQ(node.elementKind, 2);
  EXPECT_EQ(node.environmentEnabled, 1);
  EXPECT_EQ(node.visible, 1);
  EXPECT_EQ(node.billboard, 0);
  EXPECT_EQ(node.cullingPolicy, 0);
  EXPECT_EQ(node.meshCount(), 0);
  EXPECT_EQ(node.levels, nullptr);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(node.transform.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
}

TEST(Group3D, NodeAndMeshMatricesComposeIntoWorldPoints) {
  // The node turns a quarter about y and moves to (10, 0, 5); the mesh's own matrix moves it by
  // (1, 2, 3) inside the node. World = node * own * model.
  Group3D* node = makeCar();
  Matrix4 turn;
  turn.m[0] = 0, turn.m[2] = 1, turn.m[8] = -1, turn.m[10] = 0;
  turn.m[3] = 10, turn.m[7] = 0, turn.m[11] = 5;
  node->setTransform(turn);
  Mesh* body = node->findMesh(u"body");
  body->ownMatrix.setTranslationXYZ(1, 2, 3);

  Matrix4 nodeMatrix;
  node->getTransform(nodeMatrix);
  Matrix4 world;
  world.multiplyInto(nodeMatrix, body->ownMatrix);
  Vector3 p;
  world.transformPoint(body->vertexAt(2)->position, p);  // model (4, 0, 0)
  expectVec(p, 13, 2, 0, 0);
  world.transformPoint(body->vertexAt(1)->position, p);  // model (0, 0, 1)
  expectVec(p, 14, 2, 4, 0);

  // The integer transform gives the same points bit for bit on these whole numbers.
  setFixedPointFormat(12, 4);
  world.toFixed();
  world.transformPointFixed(body->vertexAt(2)->position, p);
  EXPECT_EQ(p.x, 13.0f);
  EXPECT_EQ(p.y, 2.0f);
  EXPECT_EQ(p.z, 0.0f);

  // A clone carries the transform.
  Group3D* copy = node->clone(7);
  Matrix4 copied;
  copy->getTransform(copied);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(copied.m[i], turn.m[i]);
  delete copy;
  delete node;
}

TEST(Group3D, FindByExactName) {
  Group3D* node = makeCar();
  EXPECT_EQ(node->findMesh(u"window"), node->meshAt(1));
  EXPECT_EQ(node->findMesh(u"win"), nullptr);
  EXPECT_EQ(node->findMesh(nullptr), nullptr);
  EXPECT_EQ(node->findMaterial(u"glass"), node->materialAt(1));
  EXPECT_EQ(node->findMaterial(u"Glass"), nullptr);
  EXPECT_EQ(node->findMaterial(nullptr), nullptr);
  // Names keep at most 64 characters.
  Mesh* m = new Mesh();
  std::u16string longName(80, u'x');
  node->addMesh(longName.c_str(), m);
  EXPECT_EQ(std::u16string(m->name), std::u16string(64, u'x'));
  delete node;
}

TEST(Group3D, BoundsOfMeshesNamedWithinTheTexts) {
  Group3D* node = makeCar();
  struct Case {
    const char16_t* include;
    const char16_t* exclude;
    Vector3 min, max;
  } cases[] = {
      {nullptr, nullptr, {0, 0, 0}, {4, 2, 1}},        {u"body", nullptr, {0, 0, 0}, {4, 0, 1}},
      {u"body,window", nullptr, {0, 0, 0}, {4, 2, 1}}, {nullptr, u"body", {0, 2, 0}, {1, 2, 1}},
      {u"the window", u"body", {0, 2, 0}, {1, 2, 1}},
  };
  for (const Case& c : cases) {
    Vector3 min, max;
    node->getBounds(min, max, c.include, c.exclude);
    expectVec(min, c.min.x, c.min.y, c.min.z);
    expectVec(max, c.max.x, c.max.y, c.max.z);
  }
  Vector3 min(9, 9, 9), max(9, 9, 9);
  node->getBounds(min, max, u"wheel", nullptr);
  expectVec(min, 9, 9, 9);
  expectVec(max, 9, 9, 9);
  delete node;
}

TEST(Group3D, FitToRadiusCentresAndScales) {
  Group3D node;
  Mesh* a = makeTriangle({0, 0, 0}, {4, 0, 0}, {0, 2, 0});
  Mesh* b = makeTriangle({0, 0, 1}, {1, 0, 1}, {0, 1, 1});
  node.addMesh(u"a", a);
  node.addMesh(u"b", b);
  node.fitToRadius(10);
  Vector3 min, max;
  node.getBounds(min, max, nullptr, nullptr);
  expectVec(min, -10, -5, -2.5f);
  expectVec(max, 10, 5, 2.5f);

  // Nothing happens without meshes, nor to a model without extent.
  Group3D empty;
  empty.fitToRadius(3);
  Group3D point;
  Mesh* dot = new Mesh();
  dot->addVertex(1, 1, 1);
  point.addMesh(u"dot", dot);
  point.fitToRadius(3);
  expectVec(dot->vertexAt(0)->position, 1, 1, 1);
}

TEST(Group3D, SettersReachEveryMaterialAndMesh) {
  Group3D* node = makeCar();
  node->setColor(0x112233);
  node->setLuminous(0x445566);
  node->setTransparency(7);
  node->setReflectivity(8);
  node->setDetailLevel(1);
  node->setFlat(true);
  node->setWireframe(true);
  node->setDoubleSided(true);
  node->setEnvironmentEnabled(false);
  node->setBillboard(2);
  node->setMeshNearClip(0.5f);
  for (int i = 0; i < node->materialCount(); ++i) {
    Material3D* m = node->materialAt(i);
    EXPECT_EQ(m->colour, 0x112233u);
    EXPECT_EQ(m->luminousColour, 0x445566u);
    EXPECT_EQ(m->transparency, 7);
    EXPECT_EQ(m->reflectivity, 8);
    EXPECT_EQ(m->shadingMode, 1);
    EXPECT_EQ(m->flat, 1);
    EXPECT_EQ(m->wireframe, 1);
    EXPECT_EQ(m->doubleSided, 1);
  }
  for (int i = 0; i < node->meshCount(); ++i) {
    EXPECT_EQ(node->meshAt(i)->environment, 0);
    EXPECT_EQ(node->meshAt(i)->nearOverride, 0.5f);
  }
  EXPECT_EQ(node->environmentEnabled, 0);
  EXPECT_EQ(node->billboard, 2);
  delete node;
}

TEST(Group3D, PrepareMeshesCoversLevels) {
  Group3D* node = makeCar();
  Group3D* far = makeCar();
  Group3D* levels[] = {far};
  node->setLevels(levels, 1, 50.0f);
  node->prepareMeshes();
  EXPECT_EQ(node->meshAt(0)->prepared, 1);
  EXPECT_EQ(node->meshAt(1)->prepared, 1);
  EXPECT_EQ(far->meshAt(0)->prepared, 1);
  // The level meshes now belong to the node; the level node goes without them (its materials,
  // known to the node by name already, stay its own).
  delete node;
  far->meshes->clear();
  delete far;
}

TEST(Group3D, LevelsShareMeshesAndAdoptMissingMaterials) {
  Group3D* node = makeCar();
  Group3D* mid = makeCar();
  Group3D* low = new Group3D();
  Material3D* chrome = new Material3D();
  low->addMaterial(u"chrome", chrome);
  Mesh* box = makeTriangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  box->material = chrome;
  low->addMesh(u"box", box);

  Group3D* levels[] = {mid, low};
  node->setLevels(levels, 2, 50.0f);
  EXPECT_EQ(node->levelCount, 2);
  EXPECT_EQ(node->segment, 50.0f);
  EXPECT_EQ(node->findLevelMesh(0, u"body"), mid->meshAt(0));
  EXPECT_EQ(node->findLevelMesh(1, u"box"), box);
  EXPECT_EQ(node->findLevelMesh(1, u"body"), nullptr);
  EXPECT_EQ(node->findLevelMesh(2, u"box"), nullptr);
  EXPECT_EQ(node->findLevelMesh(-1, u"box"), nullptr);
  // "paint" and "glass" are already known by name; "chrome" is taken over.
  EXPECT_EQ(node->materialCount(), 3);
  EXPECT_EQ(node->findMaterial(u"chrome"), chrome);

  // The node frees the level meshes and the adopted material; mid's materials stay mid's.
  mid->meshes->clear();
  delete mid;
  low->meshes->clear();
  low->materials->clear();
  delete low;
  delete node;
}

TEST(Group3D, CloneWithEveryBitIsDeep) {
  Group3D* node = makeCar();
  node->environmentEnabled = 0;
  node->visible = 0;
  node->billboard = 1;
  node->cullingPolicy = 1;
  node->radius = 3.5f;
  Group3D* lod = makeCar();
  Group3D* levels[] = {lod};
  node->setLevels(levels, 1, 40.0f);

  Group3D* copy = node->clone(7);
  EXPECT_EQ(copy->isClone, 1);
  EXPECT_EQ(copy->cloneFlags, 7);
  EXPECT_EQ(std::u16string(copy->name), u"car");
  EXPECT_EQ(copy->environmentEnabled, 0);
  EXPECT_EQ(copy->visible, 0);
  EXPECT_EQ(copy->billboard, 1);
  EXPECT_EQ(copy->cullingPolicy, 1);
  EXPECT_EQ(copy->radius, 3.5f);
  EXPECT_EQ(copy->levelCount, 1);
  EXPECT_EQ(copy->segment, 40.0f);
  EXPECT_NE(copy->meshes, node->meshes);
  EXPECT_NE(copy->materials, node->materials);
  EXPECT_NE(copy->levels, node->levels);
  ASSERT_EQ(copy->meshCount(), 2);
  ASSERT_EQ(copy->materialCount(), 2);
  // Each copied mesh uses the copy of its source's material.
  EXPECT_EQ(copy->findMesh(u"body")->material, copy->findMaterial(u"paint"));
  EXPECT_EQ(copy->findMesh(u"window")->material, copy->findMaterial(u"glass"));
  EXPECT_NE(copy->findMaterial(u"paint"), node->findMaterial(u"paint"));
  // Level meshes are copied but keep the source's materials.
  Mesh* levelBody = copy->findLevelMesh(0, u"body");
  ASSERT_NE(levelBody, nullptr);
  EXPECT_NE(levelBody, node->findLevelMesh(0, u"body"));
  EXPECT_EQ(levelBody->material, node->findLevelMesh(0, u"body")->material);

  // Changing the copy leaves the source alone; destroying it frees only its own copies.
  copy->setColor(0x010203);
  copy->meshAt(0)->vertexAt(0)->position.set(9, 9, 9);
  delete copy;
  EXPECT_EQ(node->materialAt(0)->colour, 0x969696u);
  expectVec(node->meshAt(0)->vertexAt(0)->position, 0, 0, 0);
  EXPECT_EQ(node->meshAt(0)->vertexCount(), 3);
  EXPECT_EQ(node->findLevelMesh(0, u"body")->vertexCount(), 3);
  delete node;  // frees the level meshes; lod keeps its materials
  lod->meshes->clear();
  delete lod;
}

TEST(Group3D, CloneWithoutBitsSharesEverything) {
  Group3D* node = makeCar();
  Group3D* copy = node->clone(0);
  EXPECT_EQ(copy->meshes, node->meshes);
  EXPECT_EQ(copy->materials, node->materials);
  EXPECT_EQ(copy->levels, nullptr);
  copy->setColor(0x010203);  // shared: seen by the source
  EXPECT_EQ(node->materialAt(0)->colour, 0x010203u);
  delete copy;  // frees nothing of what it shares
  EXPECT_EQ(node->meshCount(), 2);
  EXPECT_EQ(node->meshAt(1)->vertexCount(), 3);
  delete node;
}

TEST(Group3D, CopyingMaterialsCopiesMeshesToo) {
  Group3D* node = makeCar();
  // A mesh whose material is not in the node's list gets none in a material-copying clone.
  Material3D stray;
  Mesh* odd = makeTriangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0});
  odd->material = &stray;
  node->addMesh(u"odd", odd);

  Group3D* copy = node->clone(2);
  EXPECT_EQ(copy->cloneFlags, 3);
  EXPECT_NE(copy->meshes, node->meshes);
  EXPECT_NE(copy->materials, node->materials);
  EXPECT_EQ(copy->findMesh(u"body")->material, copy->findMaterial(u"paint"));
  EXPECT_EQ(copy->findMesh(u"odd")->material, nullptr);
  delete copy;

  // Meshes only: the copies keep pointing at the source's materials.
  Group3D* meshesOnly = node->clone(1);
  EXPECT_EQ(meshesOnly->materials, node->materials);
  EXPECT_EQ(meshesOnly->findMesh(u"body")->material, node->findMaterial(u"paint"));
  delete meshesOnly;
  delete node;
}

TEST(Chip3D, CornersFollowTheOrientation) {
  struct Case {
    int orientation;
    Vector3 corner0, corner2;
  } cases[] = {
      {2, {6.4f, 3.2f, 0}, {-6.4f, -3.2f, 0}},
      {0, {0, 3.2f, 6.4f}, {0, -3.2f, -6.4f}},
      {1, {6.4f, 0, 3.2f}, {-6.4f, 0, -3.2f}},
      {5, {6.4f, 0, 3.2f}, {-6.4f, 0, -3.2f}},
  };
  for (const Case& c : cases) {
    Texture* tex = reinterpret_cast<Texture*>(const_cast<Case*>(&c));  // only carried, never read
    Chip3D chip(0.1f, 64, 32, c.orientation, tex, nullptr);
    Mesh* mesh = chip.findMesh(u"chip");
    ASSERT_NE(mesh, nullptr);
    ASSERT_EQ(mesh->vertexCount(), 4);
    expectVec(mesh->vertexAt(0)->position, c.corner0.x, c.corner0.y, c.corner0.z);
    expectVec(mesh->vertexAt(2)->position, c.corner2.x, c.corner2.y, c.corner2.z);
    EXPECT_EQ(mesh->vertexAt(1)->u, 0.0f);
    EXPECT_EQ(mesh->vertexAt(1)->v, 1.0f);
    EXPECT_EQ(mesh->vertexAt(3)->u, 1.0f);
    EXPECT_EQ(mesh->vertexAt(3)->v, 0.0f);
    ASSERT_EQ(mesh->faceCount(), 2);
    EXPECT_EQ(mesh->faceAt(1)->index[1], 2);
    EXPECT_EQ(mesh->faceAt(1)->index[2], 3);
    EXPECT_FLOAT_EQ(chip.radius, 0.1f);
    Material3D* m = chip.getMaterial();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mesh->material, m);
    EXPECT_EQ(m->texture, tex);
    EXPECT_EQ(m->flat, 1);
    EXPECT_EQ(m->doubleSided, 1);
  }
}

}  // namespace
