/*
 * Checks where a render target keeps its pixels and how they reach the back buffer. A target of
 * the back buffer's full size draws straight into it, while a smaller one fills its own image,
 * which present() then copies or scales into the given rectangle. Each test therefore draws first,
 * presents second, and reads the back buffer just inside and just outside the expected edges.
 */
#include "velodrift/engine/render_target.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace velodrift::engine;

namespace {

// Logs the order of the two background hooks and samples pixel (0, 0) at each, so a test can tell
// whether the fill had already happened; a null target is recorded as 0xFFFFFFFF.
struct RecordingListener : RenderListener {
  void beforeBackground(Image* target) override {
    calls.push_back("before");
    seenBefore = target ? target->pixelAt(0, 0) : 0xFFFFFFFFu;
  }
  void afterBackground(Image* target) override {
    calls.push_back("after");
    seenAfter = target ? target->pixelAt(0, 0) : 0xFFFFFFFFu;
  }
  std::vector<std::string> calls;
  std::uint32_t seenBefore = 0, seenAfter = 0;
};

TEST(RenderTargetTest, FullWindowSceneDrawsStraightIntoTheBackBuffer) {
  Image back(24, 16, true);
  back.fill(0);
  RenderTarget target(&back, 24, 16, 0x00FF00, nullptr, true);
  EXPECT_EQ(target.image, &back);
  EXPECT_EQ(target.shared, 1);
  EXPECT_EQ(target.viewportWidth, 24);
  EXPECT_EQ(target.viewportHeight, 16);
  RecordingListener listener;
  target.setRenderListener(&listener);
  target.drawBackground();
  // The 16-bit image drops low colour bits, so expected values take the same pack and expand round
  // trip.
  EXPECT_EQ(back.pixelAt(23, 15), expandRGB565(packRGB565(0x00FF00)));
  EXPECT_EQ(listener.calls, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(listener.seenBefore, 0u);  // the first call comes before the background
  EXPECT_EQ(listener.seenAfter, expandRGB565(packRGB565(0x00FF00)));
  target.present(0, 0, 24, 16);  // nothing to copy
  EXPECT_EQ(back.pixelAt(0, 0), expandRGB565(packRGB565(0x00FF00)));
}

TEST(RenderTargetTest, SmallerSceneHasItsOwnImageCopiedToItsPlace) {
  Image back(24, 16, true);
  back.fill(0);
  // The last argument is true here as well, yet the image is not shared: the size has to match
  // too.
  RenderTarget corner(&back, 10, 8, 0xFF0000, nullptr, true);  // at 0, 0 but smaller
  EXPECT_NE(corner.image, &back);
  EXPECT_EQ(corner.shared, 0);
  EXPECT_EQ(corner.image->bitsPerPixel, 16);
  corner.drawBackground();
  corner.present(0, 0, 10, 8);
  EXPECT_EQ(back.pixelAt(9, 7), expandRGB565(packRGB565(0xFF0000)));
  EXPECT_EQ(back.pixelAt(10, 7), 0u);
  EXPECT_EQ(back.pixelAt(9, 8), 0u);
  RenderTarget placed(&back, 4, 4, 0x0000FF, nullptr, false);
  placed.drawBackground();
  placed.present(12, 6, 4, 4);
  EXPECT_EQ(back.pixelAt(12, 6), expandRGB565(packRGB565(0x0000FF)));
  // Last pixel of the 4 x 4 copy: 12 + 3 = 15 and 6 + 3 = 9, so x = 16 must stay black.
  EXPECT_EQ(back.pixelAt(15, 9), expandRGB565(packRGB565(0x0000FF)));
  EXPECT_EQ(back.pixelAt(16, 9), 0u);
}

TEST(RenderTargetTest, ZoomedTargetIsScaledOverTheBackBuffer) {
  Image back(24, 16, true);
  back.fill(0);
  // Zoom 0.5: the target is half the scene's size.
  RenderTarget half(&back, 12, 8, -1, nullptr, true);
  half.image->fill(0x000000);
  // Doubling maps source pixel (11, 7) to columns 22-23 and rows 14-15; column 21 comes from
  // source column 10, which is black.
  half.image->setPixel(11, 7, 0xFFFFFF);
  half.present(0, 0, 24, 16);
  EXPECT_EQ(back.pixelAt(23, 15), expandRGB565(packRGB565(0xFFFFFF)));
  EXPECT_EQ(back.pixelAt(22, 14), expandRGB565(packRGB565(0xFFFFFF)));
  EXPECT_EQ(back.pixelAt(21, 15), 0u);
  // Resizing to the window's size makes it share the back buffer.
  half.resize(24, 16);
  EXPECT_EQ(half.image, &back);
  EXPECT_EQ(half.viewportWidth, 24);
  // Sharing ends again once the size differs, and the target gets an image of its own.
  half.resize(6, 6);
  EXPECT_NE(half.image, &back);
  EXPECT_EQ(half.image->width, 6);
}

TEST(RenderTargetTest, BackgroundImageIsStretchedAndNoBackgroundKeepsLastFrame) {
  Image back(8, 8, true);
  Image picture(2, 2, true);
  picture.fill(0xFF0000);
  picture.setPixel(1, 1, 0x0000FF);
  // Both a colour and a picture are given; the picture wins, so no green is expected.
  RenderTarget target(&back, 8, 8, 0x00FF00, &picture, true);
  target.drawBackground();
  EXPECT_EQ(back.pixelAt(0, 0), expandRGB565(packRGB565(0xFF0000)));
  EXPECT_EQ(back.pixelAt(7, 7), expandRGB565(packRGB565(0x0000FF)));
  // Each source pixel covers a 4 x 4 block, so (4, 4) is the first one taken from source (1, 1).
  EXPECT_EQ(back.pixelAt(4, 4), expandRGB565(packRGB565(0x0000FF)));
  // With colour -1 and no picture, drawBackground() must leave the white pixel set below as it is.
  RenderTarget bare(&back, 8, 8, -1, nullptr, true);
  back.setPixel(3, 3, 0xFFFFFF);
  bare.drawBackground();
  EXPECT_EQ(back.pixelAt(3, 3), expandRGB565(packRGB565(0xFFFFFF)));
}

}  // namespace
