// The animation records pages make.
#include "velodrift/engine/animators.h"

#include <gtest/gtest.h>

#include "velodrift/engine/node.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/texture.h"

using namespace velodrift::engine;

namespace {

// Checks how animation records are built. A model animator takes a node and its further models as
// frames and then joins a scene through addToScene; a texture animator holds a material with
// parallel lists of maps. The frame count includes the node itself at index 0, so three models
// give 4 frames, of which only the first starts visible.
TEST(ModelAnimatorTest, FramesFollowTheFirstNodeAndJoinTheSceneHidden) {
  Scene3D scene(0, 0, 240, 320, 0, nullptr);
  auto* bike = new Group3D();
  scene.addNode(u"bike", bike);
  bike->transform.setTranslationXYZ(1.0f, 2.0f, 3.0f);
  // "i0" 1 and "i1" 3: three models and the node itself.
  Group3D* models[3] = {new Group3D(), new Group3D(), new Group3D()};
  ModelAnimator animator(bike, 3 - 1 + 2, models);
  EXPECT_EQ(animator.frameCount, 4);
  EXPECT_EQ(animator.currentFrame, 0);
  EXPECT_EQ(animator.frames[0], bike);
  EXPECT_EQ(animator.firstNode, bike);
  animator.addToScene(&scene);
  ASSERT_EQ(scene.nodeCount(), 4);
  for (int i = 1; i <= 3; ++i) {
    // The name is the node's own plus the frame's index, as in "bike[ani:1]"; adding i to '0'
    // gives one digit, enough for indexes up to 9.
    const std::u16string name = u"bike[ani:" + std::u16string(1, static_cast<char16_t>(u'0' + i)) + u"]";
    SceneObject* frame = scene.findNode(name.c_str());
    ASSERT_EQ(frame, models[i - 1]) << i;
    EXPECT_EQ(frame->visible, 0);
    EXPECT_FLOAT_EQ(models[i - 1]->transform.m[7], 2.0f);
  }
  EXPECT_EQ(bike->visible, 1);
}

// The material is a local here, so the animator can only borrow it. A kind of map that is not
// animated is passed as null.
TEST(TextureAnimatorTest, KeepsItsMaterialAndItsListsOfMaps) {
  Material3D material;
  auto** textures = new Texture* [2] { nullptr, nullptr };
  auto** environment = new Texture* [2] { nullptr, nullptr };
  TextureAnimator animator(&material, 2, textures, nullptr, environment);
  EXPECT_EQ(animator.frameCount, 2);
  EXPECT_EQ(animator.currentFrame, 0);
  EXPECT_EQ(animator.material, &material);
  EXPECT_EQ(animator.textures, textures);
  EXPECT_EQ(animator.opacityMaps, nullptr);
  EXPECT_EQ(animator.environmentMaps, environment);
}

}  // namespace
