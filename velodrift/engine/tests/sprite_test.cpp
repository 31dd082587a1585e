// Sprites and sprite scenes: text, state, hits, clones, textures and their clip, drawing through GDI
// with masks, fills, frames and labels, into the target or straight into the back buffer.
#include "velodrift/engine/sprite.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compat/ui/host.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/render_target.h"
#include "velodrift/engine/scene_sprite.h"
#include "velodrift/engine/texture.h"

using namespace velodrift::engine;

namespace {

// A 32-bit texture of one colour with power-of-two sides.
std::unique_ptr<Texture> plain(int w, int h, std::uint32_t colour) {
  // Passing true makes a 32-bit image and rounds each side to a power of two. The tests ask only
  // for sides such as 8, 16 or 64, so the texture comes out at the size given and coordinates can
  // be checked directly. The caller owns the result.
  return std::unique_ptr<Texture>(Texture::fromColor(w, h, colour, true));
}

// Paints columns [x0, x1) of the texture.
void paintColumns(Texture& t, int x0, int x1, std::uint32_t colour) {
  for (int y = 0; y < t.image->height; ++y)
    for (int x = x0; x < x1; ++x) t.image->setPixel(x, y, colour);
}

// Clears the recorded message boxes before each test. Without this, a box raised by one test would
// upset the next one that expects an empty log or exactly one box.
class SpriteTest : public testing::Test {
 protected:
  void SetUp() override { orv::ui::resetRecords(); }
};

TEST_F(SpriteTest, TextKeepsItsLengthAsEscapesTurnIntoLineBreaksAndColons) {
  struct Case {
    std::u16string given;
    std::u16string shown;
  };
  // Each escape is two characters and so is its replacement: a backslash with n becomes line feed
  // and carriage return, and ^c becomes a colon and a space. A lone ^ or backslash stays as it is,
  // so "^c^" gives ": ^".
  const Case table[] = {
      {u"a\\nb^c", u"a\n\rb: "}, {u"\\n\\n", u"\n\r\n\r"}, {u"^c^", u": ^"},
      {u"back\\", u"back\\"},    {u"\\^c", u"\\: "},       {u"", u""},
  };
  // One sprite goes through the whole table, so a short text set after a longer one must also end
  // where it should, down to the empty text in the last case.
  Sprite s(0, 0, 10, 10);
  for (const Case& c : table) {
    s.setText(c.given.c_str(), false);
    EXPECT_EQ(std::u16string(s.getText()), c.shown);
  }
  // The buffer grows for a longer text, and is made to measure when asked.
  s.setText(u"a text longer than five", false);
  // 23 characters and the terminator make 24. The shorter text below leaves that buffer in place,
  // and only the call with true brings it down to 2 + 1 = 3.
  EXPECT_EQ(s.textCapacity, 24);
  s.setText(u"ab", false);
  EXPECT_EQ(s.textCapacity, 24);
  s.setText(u"ab", true);
  EXPECT_EQ(s.textCapacity, 3);
  EXPECT_EQ(std::u16string(s.getText()), u"ab");
}

TEST_F(SpriteTest, StateTakesOnlyNormalBrightAndDark) {
  Sprite s(0, 0, 10, 10);
  s.setState(SceneObject::kDark);
  EXPECT_EQ(s.state, 2);
  // A value outside 0 to 2 is ignored, neither clamped nor reset. The state is dark beforehand, so
  // a fall back to normal would show up here as 0.
  for (int bad : {3, -1, 100}) {
    s.setState(bad);
    EXPECT_EQ(s.state, 2);
  }
  s.setState(0);
  EXPECT_EQ(s.state, 0);
}

TEST_F(SpriteTest, TexturesGiveTheSizeAndTheClipOfTheFirstOneGiven) {
  auto normal = plain(32, 16, 0x112233);
  auto bright = plain(64, 64, 0x445566);
  struct Case {
    const char* what;
    Texture *texture, *bright, *dark;
    int width, height;
    int clip[4];
    int wantW, wantH;
    int wantClip[4];
  };
  // The reference is the first texture given, in the order normal, bright, dark. If either side of
  // the size is negative, both come from the reference; if one clip value is negative, the whole
  // clip becomes the full reference. Zero is not negative, so the clip of the last case stays 0,
  // 0, 0, 0.
  const Case table[] = {
      {"size from the texture", normal.get(), bright.get(), nullptr, -1, -1, {-1, -1, -1, -1}, 32, 16, {0, 0, 32, 16}},
      {"one side negative takes both",
       normal.get(),
       nullptr,
       nullptr,
       50,
       -1,
       {-1, -1, -1, -1},
       32,
       16,
       {0, 0, 32, 16}},
      {"own size kept", normal.get(), nullptr, nullptr, 50, 20, {-1, -1, -1, -1}, 50, 20, {0, 0, 32, 16}},
      {"clip given", normal.get(), nullptr, nullptr, 50, 20, {4, 2, 8, 6}, 50, 20, {4, 2, 8, 6}},
      {"clip with one negative value", normal.get(), nullptr, nullptr, 50, 20, {4, 2, -8, 6}, 50, 20, {0, 0, 32, 16}},
      {"bright is the reference",
       nullptr,
       bright.get(),
       normal.get(),
       -1,
       -1,
       {-1, -1, -1, -1},
       64,
       64,
       {0, 0, 64, 64}},
      {"dark is the reference", nullptr, nullptr, normal.get(), -1, -1, {0, 0, 0, 0}, 32, 16, {0, 0, 0, 0}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    Sprite s(1, 2, c.width, c.height);
    s.setTextures(c.texture, c.bright, c.dark, nullptr, c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
    EXPECT_EQ(s.width, c.wantW);
    EXPECT_EQ(s.height, c.wantH);
    EXPECT_EQ((std::vector<int>{s.clipX, s.clipY, s.clipW, s.clipH}), (std::vector<int>(c.wantClip, c.wantClip + 4)));
  }
  // Every case gives at least one state texture, so none of them may raise the error box.
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());
}

TEST_F(SpriteTest, WithoutAnyStateTextureABoxSaysSoAndTheSpriteShowsItsFill) {
  auto mask = plain(8, 8, 0xFFFFFF);
  Sprite s(2, 3, 6, 4);
  // A mask does not count as a state texture. The clip given here, 1, 1, 2, 2, is dropped as well,
  // and the clip becomes the sprite's own size, 0, 0, 6, 4.
  s.setTextures(nullptr, nullptr, nullptr, mask.get(), 1, 1, 2, 2);
  const auto boxes = orv::ui::messageBoxLog();
  // Stops the test when the count is wrong, since the lines below read boxes[0].
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"At leat one of Texture, BrightTexture, DarkTexture need to be assigned.");
  EXPECT_EQ(boxes[0].caption, u"Error");
  EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONSTOP));
  EXPECT_EQ(s.width, 6);
  EXPECT_EQ(s.height, 4);
  EXPECT_EQ((std::vector<int>{s.clipX, s.clipY, s.clipW, s.clipH}), (std::vector<int>{0, 0, 6, 4}));

  Image target(16, 16, false);
  target.fill(0x000000);
  s.draw(target.dc, s.x, s.y);  // no fill colour: nothing
  EXPECT_EQ(target.pixelAt(3, 4), 0u);
  s.fillColour = 0x00FF00;
  // At (2, 3) with size 6 x 4 the fill covers columns 2 to 7 and rows 3 to 6, so the checks below
  // take both end corners and one pixel past each end.
  s.draw(target.dc, s.x, s.y);
  EXPECT_EQ(target.pixelAt(2, 3), 0x00FF00u);
  EXPECT_EQ(target.pixelAt(7, 6), 0x00FF00u);
  EXPECT_EQ(target.pixelAt(8, 6), 0u);  // right edge is x + width, not drawn
  EXPECT_EQ(target.pixelAt(7, 7), 0u);
}

TEST_F(SpriteTest, AMaskKeepsTheBackgroundWhereWhiteAndShowsThePictureWhereBlack) {
  // Left half of the mask white (the background stays), right half black (the picture shows); the
  // picture is black where the mask is white, as masked pictures are made.
  auto mask = plain(16, 16, 0xFFFFFF);
  paintColumns(*mask, 8, 16, 0x000000);
  auto picture = plain(16, 16, 0x000000);
  paintColumns(*picture, 8, 12, 0xC03060);
  paintColumns(*picture, 12, 16, 0x20A0E0);
  Image target(24, 20, false);
  target.fill(0x506070);
  // The negative size makes the sprite 16 x 16, like the picture, so nothing is stretched and
  // columns can be worked out by adding the drawing position.
  Sprite s(0, 0, -1, -1);
  s.setTextures(picture.get(), nullptr, nullptr, mask.get(), -1, -1, -1, -1);
  s.draw(target.dc, 4, 2);
  for (int y = 0; y < target.height; ++y)
    for (int x = 0; x < target.width; ++x) {
      // Drawn at (4, 2), the sprite covers columns 4 to 19. Picture columns 8 to 11 land on 12 to
      // 15, and columns 12 to 15 land on 16 to 19. Columns 4 to 11 lie under the white half of the
      // mask and must keep the background, like everything outside the sprite.
      std::uint32_t want = 0x506070;
      if (y >= 2 && y < 18 && x >= 12 && x < 16) want = 0xC03060;
      if (y >= 2 && y < 18 && x >= 16 && x < 20) want = 0x20A0E0;
      ASSERT_EQ(target.pixelAt(x, y), want) << x << "," << y;
    }
}

// A clip rectangle reaching past the picture (a page may say clipW:2147483647) is stretched whole over the
// sprite, the picture where it is and black beyond it; the drawing reads no more than the picture.
TEST_F(SpriteTest, AClipPastThePictureIsStretchedOverTheSpriteBlackBeyondThePicture) {
  auto picture = plain(8, 8, 0x0000FF);
  paintColumns(*picture, 4, 8, 0xFFFF00);
  struct Case {
    const char* what;
    int clip[4];
    std::uint32_t inside, lastColumn, lastRow;  // at (0, 0), (15, 0) and (0, 15) of a 16 x 16 sprite
  };
  // The picture has columns 0 to 7. A clip of 16 over 16 pixels is one to one, so sprite column 15
  // falls past the picture. In the second case 4 + 2147483647 does not fit in 32 bits, so the
  // right edge cannot be had by plain int addition. In the third a single column is stretched
  // sideways, which keeps the top row yellow to its end while the bottom row is black.
  const Case cases[] = {
      {"twice the picture", {0, 0, 16, 16}, 0x0000FF, 0x000000, 0x000000},
      {"as far as 32 bits go", {4, 0, 2147483647, 2147483647}, 0xFFFF00, 0x000000, 0x000000},
      {"the last column, all the way down", {7, 0, 1, 2147483647}, 0xFFFF00, 0xFFFF00, 0x000000},
      {"beyond the picture", {8, 0, 100000, 100000}, 0x000000, 0x000000, 0x000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Image target(16, 16, false);
    target.fill(0x506070);
    Sprite s(0, 0, 16, 16);
    s.setTextures(picture.get(), nullptr, nullptr, nullptr, c.clip[0], c.clip[1], c.clip[2], c.clip[3]);
    s.draw(target.dc, 0, 0);
    // The top byte of the pixel is left out of the comparison, so only the colour counts.
    EXPECT_EQ(target.pixelAt(0, 0) & 0xFFFFFF, c.inside);
    EXPECT_EQ(target.pixelAt(15, 0) & 0xFFFFFF, c.lastColumn);
    EXPECT_EQ(target.pixelAt(0, 15) & 0xFFFFFF, c.lastRow);
  }
}

TEST_F(SpriteTest, TheStateChoosesTheTextureAndAFrameRunsOutsideTheRectangle) {
  auto normal = plain(4, 4, 0x0000FF);
  auto bright = plain(4, 4, 0xFFFF00);
  Image target(16, 16, false);
  Sprite s(0, 0, 8, 8);
  s.setTextures(normal.get(), bright.get(), nullptr, nullptr, -1, -1, -1, -1);
  s.fillColour = 0x00FF00;  // not shown while a texture is
  s.frameColour = 0xFF0000;
  struct Case {
    int state;
    std::uint32_t inside;
  };
  // The 4 x 4 textures are stretched over 8 x 8, columns and rows 4 to 11. State 2 has no dark
  // texture, so the fill colour shows there instead of one of the other textures.
  for (const Case& c : {Case{0, 0x0000FF}, Case{1, 0xFFFF00}, Case{2, 0x00FF00}}) {
    // Cleared for each state, so that pixels left from the state before cannot satisfy the checks.
    target.fill(0);
    s.setState(c.state);
    s.draw(target.dc, 4, 4);
    EXPECT_EQ(target.pixelAt(4, 4), c.inside);
    EXPECT_EQ(target.pixelAt(11, 11), c.inside);
    EXPECT_EQ(target.pixelAt(3, 3), 0xFF0000u);    // the frame from (x - 1, y - 1)
    EXPECT_EQ(target.pixelAt(12, 12), 0xFF0000u);  // to (x + width, y + height)
    EXPECT_EQ(target.pixelAt(8, 3), 0xFF0000u);
    EXPECT_EQ(target.pixelAt(13, 13), 0u);
    EXPECT_EQ(target.pixelAt(7, 7), c.inside);  // hollow
  }
}

TEST_F(SpriteTest, TextIsDrawnInItsColourAndAlignmentWithinTheSprite) {
  Image target(60, 12, false);
  Sprite s(0, 0, 60, 12);
  s.textColour = 0xFFFFFF;
  s.setText(u"ab", false);
  struct Case {
    int alignment;
    int firstColumn;  // the first column that holds lettering
  };
  // Text goes into (x + 1, y, x + width - 2, y + height): 57 columns for two 6-pixel cells.
  for (const Case& c :
       {Case{Sprite::kLeft, 1}, Case{Sprite::kCentre, 1 + (57 - 12) / 2}, Case{Sprite::kRight, 58 - 12}}) {
    target.fill(0);
    s.textAlignment = c.alignment;
    s.draw(target.dc, 0, 0);
    // Scans column by column from the left; the test on first in the outer loop ends the search
    // once the inner loop has found a white pixel.
    int first = -1;
    for (int x = 0; x < target.width && first < 0; ++x)
      for (int y = 0; y < target.height; ++y)
        if (target.pixelAt(x, y) == 0xFFFFFFu) {
          first = x;
          break;
        }
    ASSERT_GE(first, 0);
    // A letter may leave blank columns at the left of its cell, so the first white pixel may lie
    // anywhere within the 6 columns of the first cell.
    EXPECT_GE(first, c.firstColumn);
    EXPECT_LT(first, c.firstColumn + 6);
    EXPECT_EQ(target.pixelAt(0, 0), 0u);  // the background is left as it was
  }
}

TEST_F(SpriteTest, ACloneKeepsTexturesAndGeometryButNoTextOrColours) {
  auto t = plain(8, 8, 0x123456);
  Sprite s(5, 6, 7, 8);
  s.setName(u"star");
  // The four clip numbers differ from each other and from the position and size, apart from
  // overlaps far apart in the list, so values copied into the wrong member are noticed.
  s.setTextures(t.get(), t.get(), nullptr, t.get(), 1, 2, 3, 4);
  s.visible = 0;
  s.setText(u"hello", false);
  s.fillColour = 0x111111;
  s.frameColour = 0x222222;
  s.textColour = 0x333333;
  s.guiType = SceneObject::kGuiButton;
  s.setIndexLabel(u"12");
  s.setFont(u"Courier");
  s.fontSize = 20;
  std::unique_ptr<Sprite> c(s.clone());
  EXPECT_EQ(c->isClone, 1);
  EXPECT_EQ(std::u16string(c->name), u"star");
  EXPECT_EQ(c->visible, 0);
  EXPECT_EQ((std::vector<int>{c->x, c->y, c->width, c->height, c->clipX, c->clipY, c->clipW, c->clipH}),
            (std::vector<int>{5, 6, 7, 8, 1, 2, 3, 4}));
  // The clone points to the same textures and makes no copies. The texture is declared before both
  // sprites, so it outlives them.
  EXPECT_EQ(c->texture, t.get());
  EXPECT_EQ(c->bright, t.get());
  EXPECT_EQ(c->dark, nullptr);
  EXPECT_EQ(c->mask, t.get());
  EXPECT_EQ(std::u16string(c->getText()), u"");
  // For the fill and the frame -1 means that nothing is drawn, while the text colour goes back to
  // 0, which is black.
  EXPECT_EQ(c->fillColour, -1);
  EXPECT_EQ(c->frameColour, -1);
  EXPECT_EQ(c->textColour, 0u);
  EXPECT_EQ(c->guiType, 0);
  EXPECT_EQ(c->indexLabel[0], 0);
  EXPECT_EQ(c->fontName, nullptr);
  EXPECT_EQ(c->fontSize, 0);
}

TEST_F(SpriteTest, SpriteAtFindsEdgesAndTheLaterOfTwoOverlappingSprites) {
  SceneSprite scene(0, 0, 240, 320, 0, nullptr);
  auto* a = new Sprite(10, 10, 20, 10);  // 10..30 x 10..20
  auto* b = new Sprite(25, 15, 10, 10);  // 25..35 x 15..25, over a
  // Covers the whole scene, so every point below that should find nothing would find this sprite
  // if invisible ones were not skipped.
  auto* hidden = new Sprite(0, 0, 240, 320);
  hidden->visible = 0;
  scene.addSprite(u"hidden", hidden, nullptr);
  scene.addSprite(u"a", a, u"A1");
  scene.addSprite(u"b", b, u"labelled too long");
  EXPECT_EQ(std::u16string(b->name), u"b");
  EXPECT_EQ(std::u16string(a->indexLabel), u"A1");
  // An index label keeps four characters at most, and a longer one is cut without an error.
  EXPECT_EQ(std::u16string(b->indexLabel), u"labe");
  EXPECT_EQ(scene.findSprite(u"a"), a);
  EXPECT_EQ(scene.findSprite(u"none"), nullptr);
  struct Case {
    int x, y;
    Sprite* found;
  };
  // Hits include the far edges x + width and y + height, one pixel more than a fill paints: (30,
  // 12) still finds a, and (31, 12) does not. At (30, 15) and (27, 18) both rectangles match, and
  // b wins because it was added later.
  const Case table[] = {{10, 10, a}, {30, 12, a}, {15, 20, a}, {31, 12, nullptr}, {20, 21, nullptr},
                        {30, 15, b}, {27, 18, b}, {35, 25, b}, {36, 25, nullptr}, {9, 10, nullptr}};
  for (const Case& c : table) EXPECT_EQ(scene.spriteAt(c.x, c.y), c.found) << c.x << "," << c.y;
}

// A colour as a 16-bit image at the screen's depth keeps it.
std::uint32_t shown(std::uint32_t c) { return expandRGB565(packRGB565(c)); }

// A sprite scene over a back buffer at the screen's depth, without a window: what the canvas does
// when it adds the scene.
struct SpritePage {
  SpritePage(int x, int y, int w, int h, int background) : back(60, 40, true), scene(x, y, w, h, background, nullptr) {
    back.fill(0x202020);
    scene.canvas = &canvas;
    scene.attachTarget(&back, 1.0f);
  }
  // Members are destroyed in reverse order, so the scene, which holds pointers to the canvas and
  // the back buffer, has to be declared after them and goes first.
  Canvas canvas{u"page", 1.0f};
  Image back;
  SceneSprite scene;
};

TEST_F(SpriteTest, WithoutABackgroundSpritesGoStraightIntoTheBackBufferAtTheScenesPlace) {
  // A background of -1 means none.
  SpritePage page(10, 5, 30, 20, -1);
  auto* s = new Sprite(2, 3, 4, 4);
  s->fillColour = 0xFF0000;
  page.scene.addSprite(u"s", s, nullptr);
  page.scene.render();
  // The scene's place plus the sprite's gives 10 + 2 = 12 and 5 + 3 = 8; four pixels each way end
  // at (15, 11). The point (11, 8) below lies within the scene but outside the sprite, so it shows
  // that the scene paints nothing of its own.
  EXPECT_EQ(page.back.pixelAt(12, 8), shown(0xFF0000));
  EXPECT_EQ(page.back.pixelAt(15, 11), shown(0xFF0000));
  EXPECT_EQ(page.back.pixelAt(11, 8), shown(0x202020));  // the rest of the back buffer stays as it was
  EXPECT_EQ(page.back.pixelAt(0, 0), shown(0x202020));
}

TEST_F(SpriteTest, WithABackgroundSpritesGoIntoTheTargetWhichIsPresented) {
  SpritePage page(10, 5, 30, 20, 0x0000FF);
  ASSERT_NE(page.scene.renderImage(), &page.back);
  auto* s = new Sprite(2, 3, 4, 4);
  s->fillColour = 0xFF0000;
  // Added last and as large as the scene, it would paint everything green if it were drawn, and
  // the checks for red and blue would fail.
  auto* hidden = new Sprite(0, 0, 30, 20);
  hidden->fillColour = 0x00FF00;
  hidden->visible = 0;
  page.scene.addSprite(u"s", s, nullptr);
  page.scene.addSprite(u"h", hidden, nullptr);
  page.scene.render();
  // The target counts from the scene's own corner, so the sprite is at (2, 3) here and at (12, 8)
  // in the back buffer. The scene's 30 x 20 pixels cover columns 10 to 39 and rows 5 to 24 there.
  EXPECT_EQ(page.scene.renderImage()->pixelAt(2, 3), shown(0xFF0000));
  EXPECT_EQ(page.back.pixelAt(12, 8), shown(0xFF0000));
  EXPECT_EQ(page.back.pixelAt(10, 5), shown(0x0000FF));  // the background, presented at the scene's place
  EXPECT_EQ(page.back.pixelAt(39, 24), shown(0x0000FF));
  EXPECT_EQ(page.back.pixelAt(40, 25), shown(0x202020));
}

TEST_F(SpriteTest, LabelsShowOnlyInIndexKeyModeInTheirColourOverABlackShadow) {
  SpritePage page(0, 0, 60, 40, 0x000080);
  auto* s = new Sprite(10, 10, 30, 20);
  page.scene.addSprite(u"s", s, u"7");
  page.scene.labelOffsetX = 2;
  page.scene.labelOffsetY = 1;
  auto count = [&](std::uint32_t colour) {
    int n = 0;
    for (int y = 0; y < page.back.height; ++y)
      for (int x = 0; x < page.back.width; ++x) n += page.back.pixelAt(x, y) == colour;
    return n;
  };
  page.scene.render();
  EXPECT_EQ(count(shown(0xFFFF00)), 0);
  // This switch on the canvas is what makes the labels appear; the same scene drawn before it
  // shows no yellow.
  page.canvas.typingEnabled = 1;
  page.scene.render();
  const int yellow = count(shown(0xFFFF00));
  EXPECT_GT(yellow, 0);
  // The background covers the whole page in dark blue and the sprite has no fill, so black pixels
  // can only come from the shadow.
  EXPECT_GT(count(0), 0);
  int left = page.back.width;
  for (int y = 0; y < page.back.height; ++y)
    for (int x = 0; x < page.back.width; ++x)
      if (page.back.pixelAt(x, y) == shown(0xFFFF00)) left = std::min(left, x);
  EXPECT_GE(left, 12);  // at (x + offset x, y + offset y)
  page.scene.setLabelColor(0x00FFFF);
  page.scene.render();
  // The same lettering in a new colour covers the same number of pixels. The background is painted
  // afresh by each render, so the yellow label does not linger under it.
  EXPECT_EQ(count(shown(0x00FFFF)), yellow);
}

}  // namespace
