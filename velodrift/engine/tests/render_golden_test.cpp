// The golden scene drawn whole and compared with its lossless pictures: at 16 and 32 bits, at half
// zoom, and placed inside a larger back buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "compat/ui/host.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/fixture_scenes.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/render_target.h"
#include "velodrift/engine/renderer3d.h"

namespace {

using velodrift::engine::attachScene;
using velodrift::engine::buildGoldenScene;

// At most this share of pixels may differ from the golden, and none by more than this per channel.
constexpr double kMaxDifferingShare = 0.005;
constexpr int kMaxChannelDifference = 12;

std::vector<std::uint32_t> pixelsOf(const Image& image, int x0 = 0, int y0 = 0, int w = -1, int h = -1) {
  if (w < 0) w = image.width;
  if (h < 0) h = image.height;
  std::vector<std::uint32_t> out;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) out.push_back(image.pixelAt(x, y));
  return out;
}

int channelDifference(std::uint32_t a, std::uint32_t b) {
  int most = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  return most;
}

// Compares the image with tests/data/<name>.png. With ORV_UPDATE_GOLDENS=1 the image becomes the
// golden instead. A mismatch leaves <name>.actual.png and <name>.diff.png (differences times 8) in
// the build folder.
testing::AssertionResult matchesGolden(const Image& image, const std::string& name) {
  const std::vector<std::uint32_t> actual = pixelsOf(image);
  const std::string golden = std::string(VELODRIFT_TEST_DATA) + "/" + name + ".png";
  std::string error;
  const char* update = std::getenv("ORV_UPDATE_GOLDENS");
  if (update && std::string(update) == "1") {
    if (!orv::ui::write_png(golden, image.width, image.height, actual, &error))
      return testing::AssertionFailure() << "cannot write " << golden << ": " << error;
    return testing::AssertionSuccess() << "wrote " << golden;
  }
  int width = 0, height = 0;
  std::vector<std::uint32_t> expected;
  if (!orv::ui::read_png(golden, &width, &height, &expected, &error))
    return testing::AssertionFailure() << "cannot read " << golden << ": " << error
                                       << " (ORV_UPDATE_GOLDENS=1 makes it)";
  if (width != image.width || height != image.height)
    return testing::AssertionFailure() << name << " is " << width << "x" << height << ", the image " << image.width
                                       << "x" << image.height;
  int differing = 0, worst = 0;
  std::vector<std::uint32_t> diff(actual.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    const int d = channelDifference(actual[i], expected[i]);
    differing += d > 0;
    worst = std::max(worst, d);
    std::uint32_t amplified = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const int a = static_cast<int>((actual[i] >> shift) & 0xFF), e = static_cast<int>((expected[i] >> shift) & 0xFF);
      amplified |= static_cast<std::uint32_t>(std::min(255, std::abs(a - e) * 8)) << shift;
    }
    diff[i] = amplified;
  }
  const double share = static_cast<double>(differing) / static_cast<double>(actual.size());
  if (share <= kMaxDifferingShare && worst <= kMaxChannelDifference) return testing::AssertionSuccess();
  const std::string out = std::string(VELODRIFT_TEST_OUTPUT) + "/" + name;
  orv::ui::write_png(out + ".actual.png", image.width, image.height, actual, &error);
  orv::ui::write_png(out + ".diff.png", image.width, image.height, diff, &error);
  return testing::AssertionFailure() << name << ": " << differing << " pixels differ (" << share * 100
                                     << " %), by up to " << worst << "; see " << out << ".actual.png and .diff.png";
}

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
