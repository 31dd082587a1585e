// The 3-D scene: its element list and set-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene_fixtures.h"
#include "velodrift/engine/scene3d.h"

using namespace velodrift::engine;

namespace {

// The tests hand the node to addNode and don't delete it afterwards. A test deletes one itself
// after removeNode has taken it out of the scene again.
Group3D* makeNode() {
  Group3D* node = new Group3D();
  node->addMesh(u"m", makeTriangle({0, 0, 0}, {0, 0, 1}, {1, 0, 0}));
  return node;
}

struct Recorder : ProgressListener {
  std::vector<std::pair<std::u16string, int>> reports;
  void report(LPCWSTR message, LPCWSTR source, int percent) override {
    // The source is the scene's own name, so a scene that reports here must be named "s" before
    // init3D runs.
    EXPECT_EQ(std::u16string(source), u"s");
    reports.emplace_back(message, percent);
  }
};

TEST(Scene3D, Defaults) {
  Scene3D scene(1, 2, 160, 120, 0x123456, nullptr);
  EXPECT_EQ(scene.type, Scene::kScene3D);
  EXPECT_TRUE(scene.visible);
  EXPECT_EQ(scene.canvas, nullptr);
  EXPECT_EQ(scene.width, 160);
  EXPECT_EQ(scene.bkgColor, 0x123456);
  EXPECT_EQ(scene.environment->ambient, 0u);
  EXPECT_FLOAT_EQ(scene.environment->frontClip, 1.0f);
  EXPECT_FLOAT_EQ(scene.environment->backClip, 1000.0f);
  EXPECT_EQ(scene.camera->followMode, 0);
  EXPECT_EQ(scene.nodeCount(), 0);
  EXPECT_EQ(scene.environment->fog, nullptr);
}

TEST(Scene3D, LightsAreNamedAndKeptInOrder) {
  // Both lights are declared outside the block so that they outlive the scene, and the checks
  // after it read them once the scene's destructor has run.
  Light sun({0, -2, 0}, 0xFFEEDD);
  Light lamp({3, 0, 4}, 0x102030);
  {
    Scene3D scene(0, 0, 10, 10, 0, nullptr);
    scene.addLight(u"sun", &sun);
    // A name of 70 characters is cut to 64 instead of running past the light's name field.
    scene.addLight(std::u16string(70, u'l').c_str(), &lamp);
    ASSERT_EQ(scene.lights.count(), 2);
    EXPECT_EQ(scene.lightAt(0), &sun);
    EXPECT_EQ(std::u16string(scene.lightAt(1)->name).size(), 64u);
    scene.environment->fog = new RasterFog();  // freed with the scene's environment
  }
  EXPECT_EQ(std::u16string(sun.name), u"sun");  // the scene leaves its lights alone
  // The constructor scales a direction to length 1: (0, -2, 0) becomes (0, -1, 0), and (3, 0, 4),
  // of length 5, becomes (0.6, 0, 0.8).
  EXPECT_FLOAT_EQ(sun.direction.y, -1.0f);
  EXPECT_FLOAT_EQ(lamp.direction.x, 0.6f);
  EXPECT_FLOAT_EQ(lamp.direction.z, 0.8f);
  // The one colour given to the constructor serves as both the diffuse and the specular colour.
  EXPECT_EQ(lamp.diffuse, 0x102030u);
  EXPECT_EQ(lamp.specular, 0x102030u);
  EXPECT_EQ(lamp.specularIntensity, 320);
  EXPECT_EQ(lamp.shininess, 120);
}

TEST(Scene3D, AddFindRemoveByName) {
  Scene3D scene(0, 0, 100, 100, 0, nullptr);
  Group3D* a = makeNode();
  Group3D* b = makeNode();
  Group3D* again = makeNode();
  scene.addNode(u"a", a);
  scene.addNode(u"b", b);
  // A name already in use is accepted: the scene then holds three nodes, and a lookup of "a"
  // returns the one added first.
  scene.addNode(u"a", again);
  EXPECT_EQ(std::u16string(a->name), u"a");
  EXPECT_EQ(scene.findNode(u"a"), a);
  EXPECT_EQ(scene.findGroup(u"b"), b);
  EXPECT_EQ(scene.findNode(u"c"), nullptr);
  EXPECT_EQ(scene.findNode(nullptr), nullptr);
  EXPECT_EQ(static_cast<Scene&>(scene).findElement(u"b"), b);

  scene.removeNode(u"nothing");
  EXPECT_EQ(scene.nodeCount(), 3);
  scene.removeNode(u"a");  // the first of that name, not destroyed
  EXPECT_EQ(scene.nodeCount(), 2);
  EXPECT_EQ(scene.findNode(u"a"), again);
  EXPECT_EQ(a->meshCount(), 1);
  delete a;
}

TEST(Scene3D, InitSetsTheViewportPreparesAndReports) {
  Scene3D scene(0, 0, 160, 120, 0, nullptr);
  scene.name[0] = u's';
  scene.name[1] = 0;
  Group3D* a = makeNode();
  Group3D* b = makeNode();
  scene.addNode(u"a", a);
  scene.addNode(u"b", b);
  Recorder recorder;
  // The scale multiplies the scene's size: 160 x 1.5 = 240 and 120 x 1.5 = 180.
  static_cast<Scene&>(scene).init3D(1.5f, &recorder);
  EXPECT_EQ(scene.camera->viewportWidth, 240u);
  EXPECT_EQ(scene.camera->viewportHeight, 180u);
  EXPECT_EQ(a->meshAt(0)->prepared, 1);
  EXPECT_EQ(b->meshAt(0)->prepared, 1);
  const std::vector<std::pair<std::u16string, int>> expected = {{u"Building 3D Models", 50},
                                                                {u"Building 3D Lights", 75},
                                                                {u"Building 3D Environment", 95},
                                                                {u"Finalizing 3D Initialization", 100}};
  // Comparing the whole list checks the order as well, and that no further report was made.
  EXPECT_EQ(recorder.reports, expected);
  scene.init(1.0f, nullptr);  // without a listener
  EXPECT_EQ(scene.camera->viewportWidth, 160u);
}

}  // namespace
