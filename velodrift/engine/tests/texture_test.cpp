/*
 * Checks how textures are made from a colour or a picture file, how they are turned in place, and
 * how a cache shares them and bounds their pixels. Textures made directly belong to the test,
 * which deletes them, while those got from a cache are freed through its release, clear or
 * destructor. File tests first write small pictures under a host folder and then load them by the
 * engine's own path names, so every expected pixel can be worked out from the source picture.
 */
#include "velodrift/engine/texture.h"

#include <gtest/gtest.h>

#include "compat/base/codepage.h"
#include "compat/ui/host.h"
#include "image_fixtures.h"
#include "velodrift/engine/resources.h"

using namespace velodrift::engine;

namespace {

TEST(TextureTest, FromColourWithAndWithoutPowerOfTwoSizing) {
  // Without power-of-two sizing the image takes the screen's 16 bits and keeps its exact size;
  // with it, the image has 32 bits.
  Texture* plain = Texture::fromColor(5, 3, 0x336699, false);
  EXPECT_EQ(plain->image->bitsPerPixel, 16);
  EXPECT_EQ(plain->width, 5);
  EXPECT_EQ(plain->height, 3);
  delete plain;
  Texture* sized = Texture::fromColor(100, 48, 0x336699, true);
  EXPECT_EQ(sized->image->bitsPerPixel, 32);
  EXPECT_EQ(sized->width, 128);  // 100 is nearer 128
  EXPECT_EQ(sized->height, 32);  // 48 is as near 32 as 64: ties go down
  EXPECT_EQ(sized->widthLog2, 7);
  EXPECT_EQ(sized->heightLog2, 5);
  EXPECT_EQ(sized->sourceWidth, 100);
  EXPECT_EQ(sized->sourceHeight, 48);
  EXPECT_EQ(sized->image->pixelAt(127, 31), 0x336699u);
  delete sized;
}

using TextureFileTest = ImageFileTest;

TEST_F(TextureFileTest, FromFileScaledOrPaddedToPowersOfTwo) {
  TestPicture p = gradientPicture(100, 48);
  writeHost("pic.bmp", bmpFile(p, 24));
  Texture* scaled = Texture::fromFile(u"\\pic.bmp", true, false);
  EXPECT_EQ(scaled->width, 128);
  EXPECT_EQ(scaled->height, 32);
  EXPECT_EQ(scaled->sourceWidth, 100);
  EXPECT_EQ(scaled->image->bitsPerPixel, 32);
  // Scaling takes the nearest source pixel, rounding down: 127 * 100 / 128 = 99 and 31 * 48 / 32 =
  // 46.
  EXPECT_EQ(scaled->image->pixelAt(127, 31), p.at(127 * 100 / 128, 31 * 48 / 32));
  delete scaled;
  // Padding must hold the whole picture, so a side goes up to the next power of two: 48 becomes 64
  // here, where scaling made it 32.
  Texture* padded = Texture::fromFile(u"\\pic.bmp", true, true);
  EXPECT_EQ(padded->width, 128);
  EXPECT_EQ(padded->height, 64);
  EXPECT_EQ(padded->widthLog2, 7);
  EXPECT_EQ(padded->heightLog2, 6);
  EXPECT_EQ(padded->image->pixelAt(0, 0), p.at(0, 0));
  EXPECT_EQ(padded->image->pixelAt(99, 47), p.at(99, 47));  // the picture sits in the top-left corner
  delete padded;
  Texture* screen = Texture::fromFile(u"\\pic.bmp", false, false);
  EXPECT_EQ(screen->image->bitsPerPixel, 16);
  EXPECT_EQ(screen->width, 100);
  delete screen;
  // A file that cannot be found still gives a texture, not null, and it has to be deleted like the
  // others.
  Texture* missing = Texture::fromFile(u"\\none.bmp", true, false);
  EXPECT_FALSE(missing->image->hasPixels());
  EXPECT_EQ(missing->width, 0);
  delete missing;
}

TEST(TextureTest, MirrorFlipAndTurnReplaceTheImage) {
  Texture* t = Texture::fromColor(4, 2, 0, true);
  t->image->setPixel(0, 0, 0xFF0000);
  // The red pixel goes from (0, 0) to (3, 0) in the mirror, to (3, 1) in the flip and to (0, 3) in
  // the clockwise turn, where (x, y) becomes (height - 1 - y, x).
  t->mirror(false);
  EXPECT_EQ(t->image->pixelAt(3, 0), 0xFF0000u);
  t->flip(false);
  EXPECT_EQ(t->image->pixelAt(3, 1), 0xFF0000u);
  t->rotateQuarter(true);
  EXPECT_EQ(t->image->width, 2);
  EXPECT_EQ(t->image->height, 4);
  EXPECT_EQ(t->image->pixelAt(0, 3), 0xFF0000u);
  EXPECT_EQ(t->width, 4);  // the recorded sizes are the caller's business
  delete t;
}

TEST_F(TextureFileTest, CacheSharesTexturesByFileName) {
  mkdir((root_ + "/one").c_str(), 0755);
  mkdir((root_ + "/two").c_str(), 0755);
  std::ofstream(root_ + "/one/wall.bmp", std::ios::binary) << bmpFile(gradientPicture(4, 4), 24);
  // Both folders hold a wall.bmp, one 4 pixels wide and the other 2, so the width tells which file
  // a texture came from.
  TestPicture red;
  red.width = red.height = 2;
  red.pixels.assign(4, 0xFF0000);
  std::ofstream(root_ + "/two/wall.bmp", std::ios::binary) << bmpFile(red, 24);
  std::ofstream(root_ + "/two/floor.bmp", std::ios::binary) << bmpFile(red, 24);
  TextureCache cache;
  Texture* first = cache.get(u"\\one", u"wall.bmp", true, false);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->width, 4);
  EXPECT_EQ(cache.get(u"\\one\\", u"wall.bmp", false, true), first);
  EXPECT_EQ(cache.get(u"\\two", u"wall.bmp", true, false), first);  // the name alone is the key
  Texture* floor = cache.get(u"\\two", u"floor.bmp", true, false);
  EXPECT_NE(floor, first);
  EXPECT_EQ(floor->image->pixelAt(1, 1), 0xFF0000u);
  EXPECT_EQ(cache.count(), 2);
  // The pointer must not be used after this. With the name gone from the cache, the next request
  // reads the file anew, this time from the other folder.
  cache.release(first);
  EXPECT_EQ(cache.count(), 1);
  Texture* again = cache.get(u"\\two", u"wall.bmp", true, false);
  EXPECT_EQ(again->width, 2);
  std::u16string longFolder(300, u'a');
  // A folder too long for a path gives null, unlike a missing file, which gives a texture without
  // pixels.
  EXPECT_EQ(cache.get(longFolder.c_str(), u"x.bmp", true, false), nullptr);
  cache.clear();
  EXPECT_EQ(cache.count(), 0);
  // The destructor frees what is left.
  cache.get(u"\\two", u"floor.bmp", true, false);
}

// The pictures of one cache hold at most kMaxCachePixels together, as the cache makes them (power-of-two
// sides counted): a picture that would take them past it is refused before its pixels are decoded, in
// one box that names it, and has no pixels; pictures kept beside them count too; the room comes back
// with the pictures.
TEST_F(TextureFileTest, ACachesPicturesHoldABoundedNumberOfPixelsTogether) {
  // 2048 * 1024 = 2097152 pixels, exactly half of the bound of 4194304, so two such pictures fill
  // the cache to the last pixel.
  const std::string half = jpegFile(TestPicture(2048, 1024, 0x336699));
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) writeHost(name, half);
  writeHost("small.jpg", jpegFile(TestPicture(600, 100, 0x336699)));  // 1024 x 128 once padded
  writeHost("dot.jpg", jpegFile(TestPicture(1, 1, 0x336699)));
  // Refusals are remembered so that a box is shown once. Both that memory and the log must be
  // emptied here for the count of one box to hold.
  resetFileRefusals();
  orv::ui::clearMessageBoxLog();
  TextureCache cache;
  EXPECT_TRUE(cache.get(u"\\", u"a.jpg", true, false)->image->hasPixels());
  EXPECT_TRUE(cache.get(u"\\", u"b.jpg", false, false)->image->hasPixels());
  EXPECT_TRUE(cache.makeRoom(nullptr, 0)) << "the two are within the bound";
  EXPECT_FALSE(cache.get(u"\\", u"c.jpg", true, false)->image->hasPixels());
  EXPECT_FALSE(cache.get(u"\\", u"small.jpg", true, true)->image->hasPixels());  // said once
  EXPECT_FALSE(cache.get(u"\\", u"dot.jpg", true, false)->image->hasPixels())
      << "the two hold as many pixels as the cache may";
  auto log = orv::ui::messageBoxLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(orv::base::wideToUtf8(log[0].text.c_str()),
            "The file \"\\c.jpg\" cannot be used: with its 2097152 pixels the pictures of the page would hold more "
            "than the game shows on one page (4194304 pixels at most).");
  std::u16string why;
  Texture* copy = cache.find(u"a.jpg")->copy();
  // A refused copy remains the caller's, which is why the same pointer can be offered again once
  // releasing a.jpg has freed its half. After that the cache holds it, and clear frees it.
  EXPECT_FALSE(cache.keep(u"a.jpg\nR", copy, why));
  EXPECT_NE(why.find(u"would hold more than the game shows on one page"), std::u16string::npos);
  cache.release(cache.find(u"a.jpg"));
  EXPECT_TRUE(cache.keep(u"a.jpg\nR", copy, why));
  EXPECT_EQ(cache.find(u"a.jpg\nR"), copy);
  cache.clear();
  // Asking for room does not reserve it: the whole bound is granted here, and the picture after it
  // still fits.
  EXPECT_TRUE(cache.makeRoom(nullptr, kMaxCachePixels)) << "all the room came back";
  EXPECT_TRUE(cache.get(u"\\", u"c.jpg", true, false)->image->hasPixels());
  resetFileRefusals();
}

}  // namespace
