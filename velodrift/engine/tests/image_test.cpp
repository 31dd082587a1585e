/*
 * Checks how engine images are made, filled, copied, scaled, turned, blended and drawn, and how
 * they are loaded from BMP and JPEG files. The in-memory tests set pixels in code and read them
 * back with pixelAt. The loading tests write a picture's bytes under a fresh device root, open it
 * by its device path, and then compare pixels through expectPicture or look at loadError and the
 * message box log. That log, the registered archives and the file reader outlive a single image,
 * so tests clear or restore them around their cases.
 */
#include "velodrift/engine/image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "compat/base/codepage.h"
#include "compat/imgdecmp/imgdecmp.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"
#include "fixtures.h"
#include "image_fixtures.h"
#include "testsupport/temp_folder.h"
#include "velodrift/engine/resources.h"

using namespace velodrift::engine;

namespace {

// The size is checked before the pixels, so pixelAt stays inside both pictures. A failed ASSERT
// leaves this helper but not the test that called it, which goes on with its next line.
void expectPicture(const Image& image, const TestPicture& p, int tolerance) {
  ASSERT_TRUE(image.hasPixels()) << image.loadError();
  ASSERT_EQ(image.width, p.width);
  ASSERT_EQ(image.height, p.height);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      ASSERT_LE(channelDistance(image.pixelAt(x, y), p.at(x, y)), tolerance) << "pixel " << x << "," << y;
}

// A damaged picture that once hung or leaked the image decoder.
std::string imageDecoderFixture(const std::string& name) {
  // A file that can not be opened gives an empty string, so a test that depends on the exact bytes
  // should check their size first.
  std::ifstream in(std::string(IMGDECMP_FIXTURES) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The 565 truncation of a picture, as a 16-bit image holds it.
TestPicture truncated565(TestPicture p) {
  // Packing drops the low 3, 2 and 3 bits of red, green and blue, and expanding leaves them zero,
  // so 0xFFFFFF becomes 0xF8FCF8. The picture came by value; the caller's keeps its full colours.
  for (auto& c : p.pixels) c = expandRGB565(packRGB565(c));
  return p;
}

TEST(ColourTest, PackingAndBlending) {
  EXPECT_EQ(packRGB(0x12, 0x34, 0x56), 0x123456u);
  EXPECT_EQ(packRGB565(0xFFFFFF), 0xFFFF);
  // 0x0F keeps 1 in five bits and 3 in six, so the packed value is 1 << 11 | 3 << 5 | 1 = 0x0861.
  EXPECT_EQ(packRGB565(0x0F0F0F), ((0x0F >> 3) << 11 | (0x0F >> 2) << 5 | (0x0F >> 3)));
  EXPECT_EQ(expandRGB565(0xFFFF), 0xF8FCF8u);  // no replication of the high bits
  const std::uint32_t a = 0x123456, b = 0xABCDEF;
  // The third argument is the weight of the first colour: 255 gives a back unchanged and 0 gives
  // b.
  EXPECT_EQ(blendColor(a, b, 255), a);
  EXPECT_EQ(blendColor(a, b, 0), b);
  // Each channel is 255 * 128 >> 8 = 127, the half being dropped.
  EXPECT_EQ(blendColor(0xFFFFFF, 0x000000, 128), 0x7F7F7Fu);
  EXPECT_EQ(blendColor(0x000000, 0xFFFFFF, 128), 0x7F7F7Fu);  // arithmetic shift floors: 255 - 128
}

TEST(ImageTest, NewImagesTakeScreenDepthOr32Bits) {
  Image screen(5, 3, true);
  EXPECT_EQ(screen.bitsPerPixel, 16);
  // Five pixels of two bytes make 10, rounded up to a multiple of four; three such rows are the 36
  // bytes below.
  EXPECT_EQ(screen.stride, 12);  // odd width ends in two padding bytes
  EXPECT_EQ(screen.byteSize, 36);
  Image deep(5, 3, false);
  EXPECT_EQ(deep.bitsPerPixel, 32);
  EXPECT_EQ(deep.bytesPerPixel, 4);
  EXPECT_EQ(deep.stride, 20);
  // Either sign of the height is accepted here, as the sign tells the row order and not the size.
  EXPECT_EQ(deep.description.bmHeight < 0 ? -deep.description.bmHeight : deep.description.bmHeight, 3);
  BitmapHeader h;
  Image::makeBitmapHeader(h, 5, 3, 16);
  // A negative height means the rows run from the top down, so row 0 is the first in memory.
  EXPECT_EQ(h.header.biHeight, -3);
  // An uncompressed 16-bit bitmap without masks is read as 5-5-5, so the 5-6-5 layout has to be
  // declared by bit fields with explicit masks; 0xF800 is the red one.
  EXPECT_EQ(h.header.biCompression, static_cast<DWORD>(BI_BITFIELDS));
  EXPECT_EQ(h.header.biSizeImage, 36u);
  EXPECT_EQ(h.masks[0], 0xF800u);
  Image::makeBitmapHeader(h, 5, 3, 0);  // the screen's depth
  EXPECT_EQ(h.header.biBitCount, 16);
}

// No image made in code is larger than 8192 on a side, whatever asks for it (pictures read from files are
// held to kMaxPictureSide).
TEST(ImageTest, NoImageIsLargerThanTheLargestPicture) {
  // The limit is on each side and not on the area: 8193 x 1 is refused although it is far smaller
  // than 8192 x 2. The height of 2147483647 would overflow an int as soon as it was multiplied by
  // the bytes of a row.
  const struct {
    int w, h;
    bool made;
  } sizes[] = {{8192, 2, true}, {2, 8192, true}, {8193, 1, false}, {1, 2147483647, false}, {-1, 5, false}};
  for (const auto& s : sizes) {
    Image image(s.w, s.h, false);
    EXPECT_EQ(image.hasPixels(), s.made) << s.w << " x " << s.h;
    // A refused image reports a width of 0 rather than the width asked for.
    EXPECT_EQ(image.width, s.made ? s.w : 0);
  }
}

TEST(ImageTest, FillCoversRowPaddingOfOddWidths) {
  Image image(3, 4, true);
  image.fill(0xFF0000);
  auto* words = reinterpret_cast<std::uint16_t*>(image.pixels);
  // Three pixels take 6 bytes and a row 8, so the buffer has 16 words for 12 pixels. Walking the
  // words instead of using pixelAt reaches the padding word at the end of each row.
  for (int i = 0; i < image.byteSize / 2; ++i) ASSERT_EQ(words[i], 0xF800) << i;
  Image deep(7, 5, false);
  deep.fill(0x00ABCDEF);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) ASSERT_EQ(deep.pixelAt(x, y), 0xABCDEFu);
}

TEST(ImageTest, ScaleFromPicksNearestPixels) {
  for (bool screen : {false, true}) {
    Image source(4, 2, screen);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 4; ++x) source.setPixel(x, y, packRGB(x * 60, y * 200, 8));
    Image doubled(8, 4, screen);
    doubled.scaleFrom(source);
    // The expected colours are read back from the source instead of being computed, so what a
    // 16-bit image loses in setPixel is lost on both sides and the match can be exact.
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) ASSERT_EQ(doubled.pixelAt(x, y), source.pixelAt(x / 2, y / 2));
    Image odd(3, 5, screen);
    odd.scaleFrom(source);
    // The source index is x * 4 / 3 rounded down, so columns 0, 1, 2 come from 0, 1, 2 and source
    // column 3 is never picked. The five rows come from 0, 0, 0, 1, 1.
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 3; ++x) ASSERT_EQ(odd.pixelAt(x, y), source.pixelAt(x * 4 / 3, y * 2 / 5));
  }
}

TEST(ImageTest, MirrorFlipAndQuarterTurns) {
  Image source(3, 2, false);
  // Each value spells out its place, 10 * y + x, so a misplaced pixel shows in a failure where it
  // came from: 12 is column 2 of row 1.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) source.setPixel(x, y, static_cast<std::uint32_t>(10 * y + x));
  // A quarter turn swaps the sides, so the targets for a 3x2 source are 2x3.
  Image mirrored(3, 2, false), flipped(3, 2, false), clockwise(2, 3, false), anticlockwise(2, 3, false);
  // The first flag alone separates these two calls: true mirrors left to right, false turns the
  // picture upside down.
  mirrored.copyTransformed(source, true, false);
  flipped.copyTransformed(source, false, false);
  clockwise.copyQuarterTurn(source, true);
  anticlockwise.copyQuarterTurn(source, false);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(mirrored.pixelAt(2 - x, y), source.pixelAt(x, y));
      EXPECT_EQ(flipped.pixelAt(x, 1 - y), source.pixelAt(x, y));
    }
  // Clockwise: the bottom-left pixel goes to the top-left; anticlockwise: the top-right does.
  EXPECT_EQ(clockwise.pixelAt(0, 0), source.pixelAt(0, 1));
  EXPECT_EQ(clockwise.pixelAt(1, 0), source.pixelAt(0, 0));
  // Turning clockwise sends source (x, y) to (height - 1 - y, x), so (2, 1) lands on (0, 2).
  // Turning anticlockwise sends it to (y, width - 1 - x), so (0, 1) lands on (1, 2).
  EXPECT_EQ(clockwise.pixelAt(0, 2), source.pixelAt(2, 1));
  EXPECT_EQ(anticlockwise.pixelAt(0, 0), source.pixelAt(2, 0));
  EXPECT_EQ(anticlockwise.pixelAt(1, 2), source.pixelAt(0, 1));
  // A target of the wrong shape is left alone.
  Image wrong(3, 2, false);
  wrong.fill(0x123456);
  wrong.copyQuarterTurn(source, true);
  EXPECT_EQ(wrong.pixelAt(0, 0), 0x123456u);
}

TEST(ImageTest, CopiesWholeCroppedScaledAndPlaced) {
  Image source(4, 4, false);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) source.setPixel(x, y, packRGB(x * 50, y * 50, 99));
  Image same(4, 4, false);
  same.copyFrom(source, false);
  EXPECT_EQ(same.pixelAt(3, 2), source.pixelAt(3, 2));
  Image larger(6, 5, false);
  larger.fill(0x010203);
  // With true the source keeps its size and the target pixels outside it keep their old colour.
  // With false, as for scaled below, the source is stretched over the whole target.
  larger.copyFrom(source, true);  // 1:1 into the top-left corner
  EXPECT_EQ(larger.pixelAt(3, 3), source.pixelAt(3, 3));
  EXPECT_EQ(larger.pixelAt(4, 0), 0x010203u);
  EXPECT_EQ(larger.pixelAt(0, 4), 0x010203u);
  Image scaled(8, 8, false);
  scaled.copyFrom(source, false);
  EXPECT_EQ(scaled.pixelAt(7, 7), source.pixelAt(3, 3));
  Image back(10, 10, false);
  back.fill(0);
  // The source covers columns 5 to 8 and rows 6 to 9, so (8, 9) is its last pixel and (4, 6) lies
  // just outside.
  back.copyAt(source, 5, 6, 4, 4);  // placed 1:1
  EXPECT_EQ(back.pixelAt(5, 6), source.pixelAt(0, 0));
  EXPECT_EQ(back.pixelAt(8, 9), source.pixelAt(3, 3));
  EXPECT_EQ(back.pixelAt(4, 6), 0u);
  back.copyAt(source, 0, 0, 2, 2);  // a zoomed target is scaled over the whole back buffer
  // The place and size given are 0, 0, 2, 2, yet the far corner is written: 9 * 4 / 10 is 3, the
  // last source pixel.
  EXPECT_EQ(back.pixelAt(9, 9), source.pixelAt(3, 3));
  EXPECT_EQ(back.pixelAt(0, 0), source.pixelAt(0, 0));
}

TEST(ImageTest, ColourBlendFilter) {
  Image deep(2, 2, false);
  deep.fill(0x000000);
  ColorBlendFilter filter(0xFFFFFF, 128);
  // Applying a filter before its image is set must be harmless, since the image is assigned after
  // construction.
  filter.apply();  // no image: nothing
  filter.image = &deep;
  filter.apply();
  EXPECT_EQ(deep.pixelAt(1, 1), 0x7F7F7Fu);
  // A strength of 0 leaves the 0x7F7F7F of the blend above untouched.
  ColorBlendFilter none(0x00FF00, 0);
  none.image = &deep;
  none.apply();
  EXPECT_EQ(deep.pixelAt(0, 0), 0x7F7F7Fu);
  Image screen(3, 2, true);
  screen.fill(0x00FF00);
  // Full strength is 256 here, which replaces the old colour completely. The low bits that 565
  // drops are zero in 0xC08040, so it comes through packing unchanged.
  ColorBlendFilter full(0xC08040, 256);
  full.image = &screen;
  full.apply();
  for (int x = 0; x < 3; ++x) EXPECT_EQ(screen.pixelAt(x, 1), expandRGB565(packRGB565(0xC08040)));
}

TEST(ImageTest, DrawToAndStretchBlitReachADeviceContext) {
  Image source(2, 2, false);
  source.fill(0x00FF00);
  source.setPixel(1, 1, 0xFF0000);
  Image canvas(8, 8, false);
  canvas.fill(0);
  source.drawTo(canvas.dc, 3, 3, SRCCOPY);
  EXPECT_EQ(canvas.pixelAt(3, 3), 0x00FF00u);
  EXPECT_EQ(canvas.pixelAt(4, 4), 0xFF0000u);
  // Each of the four source pixels covers a 4x4 square of the canvas, so (7, 7) shows the red one
  // at (1, 1).
  source.blitRect(canvas.dc, 0, 0, 8, 8, SRCCOPY, -1, 0, 0, 0);  // whole source stretched
  EXPECT_EQ(canvas.pixelAt(0, 0), 0x00FF00u);
  EXPECT_EQ(canvas.pixelAt(7, 7), 0xFF0000u);
}

using ImageLoadTest = ImageFileTest;

TEST_F(ImageLoadTest, BmpFilesOfEveryDepthDecodeToTheirPixels) {
  TestPicture p = gradientPicture(7, 5);
  struct Case {
    int bits;
    bool topDown;
  };
  // Seven pixels of 24 bits take 21 bytes and are padded to 24, so a reader that ignored row
  // padding would shift every row after the first. The two 24-bit cases hold the same picture with
  // its rows stored in opposite orders.
  for (Case c : {Case{24, false}, Case{24, true}, Case{32, false}, Case{16, false}}) {
    SCOPED_TRACE(c.bits);
    writeHost("pic.bmp", bmpFile(p, c.bits, c.topDown));
    TestPicture expected = c.bits == 16 ? truncated565(p) : p;
    Image deep(u"\\pic.bmp", false);
    EXPECT_EQ(deep.bitsPerPixel, 32);
    // A 5-bit channel loses three bits, so widening it may add up to 7 to the truncated value. The
    // 16-bit image below keeps the packed colour itself and must match exactly.
    expectPicture(deep, expected, c.bits == 16 ? 7 : 0);  // 565 widened to 8 bits per channel
    Image screen(u"\\pic.bmp", true);
    EXPECT_EQ(screen.bitsPerPixel, 16);
    expectPicture(screen, truncated565(p), 0);
  }
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());
}

TEST_F(ImageLoadTest, JpegFilesDecodeCloseToTheirPixels) {
  TestPicture p;
  p.width = 32;
  p.height = 16;
  // The two flat halves meet at column 16, on the edge of a JPEG block, so no block mixes the
  // colours and the loss stays small.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) p.pixels.push_back(x < 16 ? 0xC02010 : 0x10A0F0);
  writeHost("pic.jpg", jpegFile(p));
  Image deep(u"\\pic.jpg", false);
  expectPicture(deep, p, 12);
  Image screen(u"\\pic.jpg", true);
  EXPECT_EQ(screen.bitsPerPixel, 16);
  // Truncation can widen an error of 12: channel values 7 and 19 become 0 and 16, hence the larger
  // tolerance.
  expectPicture(screen, truncated565(p), 16);
  // Greyscale files come out as grey pixels of the full width.
  writeHost("grey.jpeg", jpegFile(p, 95, true));
  Image grey(u"\\grey.jpeg", false);
  ASSERT_TRUE(grey.hasPixels()) << grey.loadError();
  std::uint32_t right = grey.pixelAt(31, 4);
  EXPECT_EQ((right >> 16) & 0xFF, right & 0xFF);
  // 0xA0 is the green of the right half's colour, 0x10A0F0; its usual luma would be about 126.
  EXPECT_LE(channelDistance(right, 0xA0A0A0), 8);
}

TEST_F(ImageLoadTest, LoaderIsChosenBySubstringOfThePath) {
  TestPicture p = gradientPicture(4, 4);
  writeHost("a.jpg.bmp", jpegFile(p));  // ".jpg" anywhere wins
  Image jpeg(u"\\a.jpg.bmp", false);
  EXPECT_TRUE(jpeg.hasPixels()) << jpeg.loadError();
  // The bytes are a good JPEG, but this mixed-case spelling selects no loader that can read them,
  // while the upper-case .BMP further down is accepted. The failure raises no message box, as the
  // last line checks.
  writeHost("b.Jpg", jpegFile(p));
  Image mixedCase(u"\\b.Jpg", false);
  EXPECT_FALSE(mixedCase.hasPixels());
  EXPECT_EQ(mixedCase.width, 0);
  writeHost("c.BMP", bmpFile(p, 24));
  Image upper(u"\\c.BMP", false);
  EXPECT_TRUE(upper.hasPixels());
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());
}

TEST_F(ImageLoadTest, MissingFileShowsTheEngineMessage) {
  Image image(u"\\nothing.bmp", true);
  EXPECT_FALSE(image.hasPixels());
  EXPECT_FALSE(image.loadError().empty());
  auto log = orv::ui::messageBoxLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, u"Error: can not find the image '\\nothing.bmp'");
  EXPECT_EQ(log[0].caption, u"Exception");
  // The mask 0xF0 keeps the icon bits of the box type, so the buttons and other flags do not
  // matter here.
  EXPECT_EQ(log[0].type & 0xF0, static_cast<UINT>(MB_ICONEXCLAMATION));
}

// A picture whose name holds something other than a file the game reads (a symbolic link another user
// could redirect, into a folder they may write, to a picture or to nothing; a folder) is said as what it
// is, in one box: it is there, not missing.
TEST_F(ImageLoadTest, SomethingThereThatIsNoPictureFileIsSaidAsWhatItIs) {
  // The shared folder lies outside the device root, so both links lead out of the tree the game
  // reads from.
  orv::testsupport::TempFolder shared;
  std::filesystem::permissions(shared.path(), std::filesystem::perms::all);
  std::ofstream(shared.path() + "/real.bmp", std::ios::binary) << bmpFile(gradientPicture(4, 4), 24);
  std::filesystem::create_symlink(shared.path() + "/real.bmp", host("link.bmp"));
  std::filesystem::create_symlink(shared.path() + "/nothing.bmp", host("dangling.bmp"));
  mkdirs("folder.bmp");
  const struct {
    LPCWSTR path;
    const char16_t* says;
  } cases[] = {
      {u"\\link.bmp",
       u"Error: can not open the image '\\link.bmp': it is a symbolic link, which the game does not "
       u"follow."},
      {u"\\dangling.bmp",
       u"Error: can not open the image '\\dangling.bmp': it is a symbolic link, which the game "
       u"does not follow."},
      {u"\\folder.bmp", u"Error: can not open the image '\\folder.bmp': it is a folder, not a regular file."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(orv::base::wideToUtf8(c.path));
    // Each case starts with an empty log, so the single box counted below belongs to this path.
    orv::ui::clearMessageBoxLog();
    Image image(c.path, true);
    EXPECT_FALSE(image.hasPixels());
    auto log = orv::ui::messageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, c.says);
    EXPECT_EQ(log[0].caption, u"Exception");
  }
}

TEST_F(ImageLoadTest, DamagedFilesGiveAReasonAndNoImage) {
  TestPicture p = gradientPicture(9, 6);
  std::string bmp = bmpFile(p, 24);
  std::string jpeg = jpegFile(p);
  std::string badReserved = bmp;
  // Byte 6 begins the first reserved word of the 14-byte file header, which must be zero.
  badReserved[6] = 1;
  std::string badHeaderSize = bmp;
  // Byte 14 begins the size field of the info header, 40 for the plain form. 108 announces a
  // longer header than the one that follows.
  badHeaderSize[14] = 108;
  std::string badJpeg = jpeg;
  for (std::size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 40; i += 2) {
    badJpeg[i] = static_cast<char>(0xFF);  // markers that do not belong in the coded data
    badJpeg[i + 1] = static_cast<char>(0x99);
  }
  struct Case {
    const char* what;
    std::string name;
    std::string bytes;
  };
  // The headers take 14 + 40 bytes, so cuts at 10 and 30 fall inside the first and the second. A
  // row of nine 24-bit pixels takes 28 bytes, so losing 20 damages just the last stored row.
  const Case cases[] = {
      {"empty bmp", "e.bmp", ""},
      {"bmp header cut", "h.bmp", bmp.substr(0, 10)},
      {"bmp info cut", "i.bmp", bmp.substr(0, 30)},
      {"bmp pixels cut", "p.bmp", bmp.substr(0, bmp.size() - 20)},
      {"not BM", "n.bmp", "XY" + bmp.substr(2)},
      {"reserved word", "r.bmp", badReserved},
      {"info header size", "s.bmp", badHeaderSize},
      {"jpeg cut", "c.jpg", jpeg.substr(0, jpeg.size() / 2)},
      {"jpeg header only", "o.jpg", jpeg.substr(0, 20)},
      {"jpeg garbage", "g.jpg", badJpeg},
      {"bmp named jpg", "b.jpg", bmp},
      {"jpeg with a second scan", "t.jpg", imageDecoderFixture("jpeg-second-scan.jpg")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    writeHost(c.name, c.bytes);
    std::u16string path = u"\\";
    for (char ch : c.name) path += static_cast<char16_t>(ch);
    Image image(path.c_str(), false);
    EXPECT_FALSE(image.hasPixels());
    EXPECT_EQ(image.dc, nullptr);
    EXPECT_EQ(image.width, 0);
    EXPECT_FALSE(image.loadError().empty());
  }
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());  // only a missing file gets a box
}

// A picture larger than the game shows, or a file larger than a picture file may be, is refused before
// any of its pixels is decoded (its file's headers say its size), in one box that names the file; one
// of the largest size there may be is read.
TEST_F(ImageLoadTest, PicturesBeyondTheirBoundsAreRefusedUndecodedInOneBox) {
  std::string jpeg = jpegFile(gradientPicture(16, 8));
  // FF C0 marks the baseline frame header. After it come a two-byte length and one precision byte,
  // so the height lies at offset 5 and the width at 7, high byte first.
  const std::size_t frame = jpeg.find("\xFF\xC0");
  ASSERT_NE(frame, std::string::npos);
  auto sized = [&](int w, int h) {
    std::string j = jpeg;
    j[frame + 5] = static_cast<char>(h >> 8), j[frame + 6] = static_cast<char>(h & 0xFF);
    j[frame + 7] = static_cast<char>(w >> 8), j[frame + 8] = static_cast<char>(w & 0xFF);
    return j;
  };
  // A BMP's headers saying a size, and no pixels after them.
  std::string bmp = bmpFile(gradientPicture(2, 2), 24).substr(0, 54);
  // Width and height are 32-bit fields at bytes 18 and 22, low byte first. A negative height,
  // which marks rows stored from the top down, is written as its two's complement; the message
  // then gives 65536 for -65536.
  auto bmpSized = [&](std::int32_t w, std::int32_t h) {
    std::string b = bmp;
    for (int i = 0; i < 4; ++i) {
      b[18 + i] = static_cast<char>((static_cast<std::uint32_t>(w) >> (8 * i)) & 0xFF);
      b[22 + i] = static_cast<char>((static_cast<std::uint32_t>(h) >> (8 * i)) & 0xFF);
    }
    return b;
  };
  const struct {
    const char* name;
    std::string bytes;
    std::uintmax_t size;  // the file made this long (a hole after its bytes), when not 0
    const char* says;
  } cases[] = {
      {"wide.jpg", sized(8192, 8192), 0,
       "its picture of 8192 x 8192 pixels is larger than the game shows (2048 x 2048 at most)"},
      {"tall.jpg", sized(16, 2049), 0, "its picture of 16 x 2049 pixels is larger than the game shows"},
      {"wide.bmp", bmpSized(8192, 8192), 0, "its picture of 8192 x 8192 pixels is larger than the game shows"},
      {"tall.bmp", bmpSized(2, -65536), 0, "its picture of 2 x 65536 pixels is larger than the game shows"},
      {"long.bmp", bmpFile(gradientPicture(2, 2), 24), (16u << 20) + 65536 + 1,
       "its 16842753 bytes are more than a picture file may have (16842752 at most)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeHost(c.name, c.bytes);
    // Growing the file adds zeros after a picture that is good in itself, so its length is the one
    // reason to refuse it.
    if (c.size) std::filesystem::resize_file(host(c.name), c.size);
    resetFileRefusals();
    orv::ui::clearMessageBoxLog();
    Image image(orv::base::utf8ToWide(std::string("\\") + c.name).c_str(), false);
    EXPECT_FALSE(image.hasPixels());
    auto log = orv::ui::messageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    // rfind with position 0 tests whether the text begins with the expected words, so a case may
    // leave out the end of the message.
    EXPECT_EQ(orv::base::wideToUtf8(log[0].text.c_str())
                  .rfind(std::string("The file \"\\") + c.name + "\" is damaged: " + c.says, 0),
              0u)
        << orv::base::wideToUtf8(log[0].text.c_str());
  }
  resetFileRefusals();
  orv::ui::clearMessageBoxLog();
  writeHost("largest.jpg", jpegFile(TestPicture(kMaxPictureSide, kMaxPictureSide, 0x336699)));
  Image largest(u"\\largest.jpg", false);
  EXPECT_EQ(largest.width, kMaxPictureSide);
  // At the largest sides a bitmap of 32 bits a pixel is read too: its file is as large as a picture's
  // file may be.
  writeHost("largest.bmp", bmpFile(TestPicture(kMaxPictureSide, kMaxPictureSide, 0x336699), 32));
  // 2048 * 2048 * 4 is exactly 16 << 20, and the headers push the file above it. The limit of
  // 16842752 bytes has 65536 to spare for them.
  EXPECT_GT(std::filesystem::file_size(host("largest.bmp")), 16u << 20);
  Image deepest(u"\\largest.bmp", false);
  EXPECT_EQ(deepest.width, kMaxPictureSide);
  EXPECT_EQ(deepest.pixelAt(kMaxPictureSide - 1, kMaxPictureSide - 1), 0x336699u);
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());
}

TEST_F(ImageLoadTest, BmpBitFieldMaskOfAll32BitsIsRefusedAsThePlayerRefusesIt) {
  // The 82-byte picture that once hung the decoder for good: refused at once, with the decoder's reason.
  std::string bytes = imageDecoderFixture("bitfield-mask-all-ones.bmp");
  ASSERT_EQ(bytes.size(), 82u);
  writeHost("volume.bmp", bytes);
  Image image(u"\\volume.bmp", false);
  EXPECT_FALSE(image.hasPixels());
  orv::imgdecmp::Image decoded;
  std::string reason;
  // The decoder is run directly on the same bytes to get its reason, which the image must then
  // report word for word.
  EXPECT_FALSE(orv::imgdecmp::decodeImageBytes(std::vector<BYTE>(bytes.begin(), bytes.end()), {}, decoded, reason));
  EXPECT_NE(reason.find("masks overlap"), std::string::npos) << reason;
  EXPECT_EQ(image.loadError(), reason);
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());
}

TEST_F(ImageLoadTest, PicturesComeFromRegisteredArchivesToo) {
  TestPicture p = gradientPicture(6, 4);
  mkdir((root_ + "/Scenes").c_str(), 0755);
  // The pictures exist solely inside the archive, so loading them from \Scenes works through the
  // registration alone.
  ASSERT_TRUE(writeZip(root_ + "/Scenes/pics.zip", {{"sky.bmp", bmpFile(p, 24)}, {"sea.jpg", jpegFile(p, 100)}}));
  registerArchive(u"pics.zip", u"\\Scenes");
  Image bmp(u"\\Scenes\\x\\..\\sky.bmp", false);  // the path is normalised first
  expectPicture(bmp, p, 0);
  Image jpeg(u"\\Scenes\\sea.jpg", false);
  EXPECT_TRUE(jpeg.hasPixels()) << jpeg.loadError();
  // Closing the archives removes the copies extracted into the folder, so the check for a leftover
  // file has to come after it.
  closeArchives();
  EXPECT_FALSE(std::ifstream(root_ + "/Scenes/sky.bmp").good());  // the extracted copy is gone again
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());
}

TEST_F(ImageLoadTest, ReaderCanBeReplaced) {
  // Static storage lets the lambda use the bytes without capturing anything.
  static std::string served;
  served = bmpFile(gradientPicture(3, 3), 24);
  setImageFileReader([](LPCWSTR, std::vector<BYTE>& bytes, bool&, std::string&) {
    bytes.assign(served.begin(), served.end());
    return true;
  });
  Image image(u"\\anywhere\\x.bmp", false);
  // The replacement is taken out before the checks, so it is gone whatever they find.
  setImageFileReader(nullptr);
  EXPECT_TRUE(image.hasPixels());
  EXPECT_EQ(image.width, 3);
}

TEST(OffscreenBitmapTest, PresentsToTheWindowContext) {
  // An ordinary 16-bit image plays the window here, so what present() drew can be read back with
  // pixelAt.
  Image window(6, 4, true);
  window.fill(0);
  OffscreenBitmap back(window.dc, 6, 4);
  EXPECT_EQ(back.image()->bitsPerPixel, 16);
  back.image()->fill(0xFF0000);
  back.present();
  // The far corner is checked, which shows that the whole 6x4 area was copied; red comes back as
  // 0xF80000 after 565 packing.
  EXPECT_EQ(window.pixelAt(5, 3), expandRGB565(packRGB565(0xFF0000)));
}

}  // namespace
