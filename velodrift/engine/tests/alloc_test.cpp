// Buffers whose memory cannot be had: a render target's picture and a 3-D scene's depth buffer. Each
// is refused (the image has no pixels, the scene draws its background and no faces) rather than
// ending the game, and is had again at the next frame once memory is there.
#include <gtest/gtest.h>

#include <memory>

#include "testsupport/failing_alloc.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/fixture_scenes.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/render_target.h"
#include "velodrift/engine/renderer3d.h"
#include "velodrift/engine/scene3d.h"

using namespace velodrift::engine;
using orv::testsupport::FailLargeAllocations;

namespace {

constexpr std::uint32_t kBackground = 0x102030;
constexpr std::uint32_t kPaint = 0xE0C040;
// Allocations as large as a 200 x 100 picture or depth buffer (80000 bytes) fail; the renderer's own
// lists (8 KB) are still had.
constexpr std::size_t kPictureBytes = 50000;

TEST(AllocationTest, AnImageWhosePixelsCannotBeHadHasNone) {
  {
    FailLargeAllocations fail(kPictureBytes);
    Image image(200, 100, false);
    EXPECT_FALSE(image.hasPixels());
    image.fill(kPaint);  // nothing to fill
  }
  Image image(200, 100, false);
  EXPECT_TRUE(image.hasPixels());
}

// A square filling the view of a scene at 0, 0, grown to the back buffer's 200 x 100 so that its target
// becomes the back buffer itself: only the depth buffer is allocated.
TEST(AllocationTest, ASceneWhoseDepthBufferCannotBeHadDrawsItsBackgroundAndNoFaces) {
  setFixedPointFormat(12, 4);
  Image back(200, 100, false);
  Scene3D scene(0, 0, 100, 50, static_cast<int>(kBackground), nullptr);
  scene.camera->setPosition(0, 0, 0);
  scene.camera->setLookAt(0, 0, 1);
  attachScene(scene, &back, 1.0f);
  auto* mesh = new Mesh();
  const Vector3 corners[4] = {{-50, -50, 0}, {50, -50, 0}, {50, 50, 0}, {-50, 50, 0}};
  addQuad(mesh, corners, Vector3(0, 0, -1));
  auto* material = new Material3D();
  material->shadingMode = 1;
  material->colour = kPaint;
  material->doubleSided = 1;
  Group3D* square = makeGroup(mesh, material);
  mesh->prepare();
  Matrix4 at;
  at.translation(0, 0, 10);
  square->setTransform(at);
  scene.addNode(u"square", square);
  Renderer3D* renderer = scene.getRenderer3D();
  {
    FailLargeAllocations fail(kPictureBytes);
    scene.resizeTarget(200, 100);
    ASSERT_EQ(renderer->getTarget()->image, &back);
    EXPECT_TRUE(renderer->depthBuffer.empty());
    scene.render();
    EXPECT_EQ(back.pixelAt(100, 50), kBackground);
  }
  scene.render();
  EXPECT_EQ(renderer->depthBuffer.size(), 200u * 100u);
  EXPECT_EQ(back.pixelAt(100, 50), kPaint);
}

}  // namespace
