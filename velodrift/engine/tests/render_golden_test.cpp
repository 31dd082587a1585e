// The golden scene drawn whole and compared with its lossless pictures: at 16 and 32 bits, at half
// zoom, and placed inside a larger back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "golden.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/fixture_scenes.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/render_target.h"
#include "velodrift/engine/renderer3d.h"

using namespace velodrift::engine;

namespace {

using velodrift::engine::attachScene;
using velodrift::engine::buildGoldenScene;

class GoldenSceneTest : public testing::Test {
 protected:
  void SetUp() override { setFixedPointFormat(12, 4); }
};

TEST_F(GoldenSceneTest, SixteenAndThirtyTwoBits) {
  for (bool screenDepth : {true, false}) {
    auto fixture = buildGoldenScene(0, 0);
    Image back(240, 320, screenDepth);
    ASSERT_EQ(back.bitsPerPixel, screenDepth ? 16 : 32);
    attachScene(*fixture->scene, &back, 1.0f);
    ASSERT_EQ(fixture->scene->renderImage(), &back);  // the whole back buffer: drawn in place
    Renderer3D* renderer = fixture->scene->getRenderer3D();
    // The ground reaches behind the camera: its nearest faces are clipped at the near plane.
    renderer->beginFrame();
    renderer->drawNode(fixture->scene->findGroup(u"ground"));
    EXPECT_GT(renderer->clipVertices.count(), 0);
    renderer->drawFaces();
    fixture->scene->render();
    EXPECT_TRUE(matchesGolden(back, screenDepth ? "golden_16" : "golden_32"));
    // The frame leaves nothing behind, and a second frame draws the same picture.
    EXPECT_EQ(renderer->clipVertices.count(), 0);
    const std::vector<std::uint32_t> first = pixelsOf(back);
    fixture->scene->render();
    EXPECT_EQ(pixelsOf(back), first);
  }
}

TEST_F(GoldenSceneTest, HalfZoomIsDrawnSmallAndScaledOverTheBackBuffer) {
  auto fixture = buildGoldenScene(0, 0);
  Image back(240, 320, true);
  attachScene(*fixture->scene, &back, 0.5f);
  ASSERT_EQ(fixture->scene->renderImage()->width, 120);
  EXPECT_EQ(fixture->scene->getRenderer3D()->depthBuffer.size(), 120u * 160u);
  fixture->scene->render();
  EXPECT_TRUE(matchesGolden(back, "golden_zoom_half"));
}

TEST_F(GoldenSceneTest, PlacedInsideALargerBackBufferItTouchesOnlyItsViewport) {
  // Both at the screen's depth: the placed scene draws into a target of its own, copied 1:1.
  auto whole = buildGoldenScene(0, 0);
  Image reference(240, 320, true);
  attachScene(*whole->scene, &reference, 1.0f);
  whole->scene->render();

  auto placed = buildGoldenScene(16, 24);
  Image back(300, 400, true);
  back.fill(0xFF00FF);
  const std::uint32_t untouched = back.pixelAt(0, 0);
  attachScene(*placed->scene, &back, 1.0f);
  ASSERT_NE(placed->scene->renderImage(), &back);
  placed->scene->render();
  int outside = 0, touched = 0;
  for (int y = 0; y < back.height; ++y)
    for (int x = 0; x < back.width; ++x) {
      if (x >= 16 && x < 16 + 240 && y >= 24 && y < 24 + 320) continue;
      ++outside;
      touched += back.pixelAt(x, y) != untouched;
    }
  EXPECT_EQ(outside, 300 * 400 - 240 * 320);
  EXPECT_EQ(touched, 0);
  EXPECT_EQ(pixelsOf(back, 16, 24, 240, 320), pixelsOf(reference));
}

}  // namespace
