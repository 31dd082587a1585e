// 2-D shapes and scenes: projection in each orientation, fitting, cloning, the padded rectangle, and
// frames drawn through the quadrilateral rasteriser.
#include "velodrift/engine/shape2d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "image_fixtures.h"
#include "velodrift/engine/render_target.h"
#include "velodrift/engine/scene2d.h"
#include "velodrift/engine/texture.h"

using namespace velodrift::engine;

namespace {

TEST(Point2DTest, ProjectionFollowsTheTargetsOrientation) {
  Matrix3 m;
  m.setTranslation(10.0f, 0.0f);  // x' = 10 + x, y' = y
  struct Case {
    int orientation;
    int x, y;
  };
  // W 100, H 60: centre (50, 30); the point (0, 5) becomes (10, 5), at scale 2.
  const Case table[] = {{0, 70, 20}, {1, 40, 10}, {2, 60, 50}, {3, 50, 30}};
  // At scale 2 the point (10, 5) lies 20 along x and 10 along y from the centre. Orientation 0
  // gives (50 + 20, 30 - 10) = (70, 20), orientation 1 gives (50 - 10, 30 - 20) = (40, 10) and
  // orientation 2 gives (50 + 10, 30 + 20) = (60, 50).
  for (const Case& c : table) {
    Point2D p(0.0f, 5.0f);
    p.project(m, 100, 60, 2.0f, c.orientation);
    // The transformed position is stored before scale and orientation are applied, so it is the
    // same in each case.
    EXPECT_FLOAT_EQ(p.tx, 10.0f);
    EXPECT_FLOAT_EQ(p.ty, 5.0f);
    EXPECT_EQ(p.screenX, c.x) << c.orientation;
    EXPECT_EQ(p.screenY, c.y) << c.orientation;
  }
  // Orientation 1: a point right of the origin moves up the screen.
  Point2D right(4.0f, 0.0f), origin(0.0f, 0.0f);
  Matrix3 identity;
  right.project(identity, 100, 60, 1.0f, 1);
  origin.project(identity, 100, 60, 1.0f, 1);
  // The point at x = 4 lands at y = 30 - 4 = 26, above the origin's 30, and both keep x = 50.
  EXPECT_LT(right.screenY, origin.screenY);
  EXPECT_EQ(right.screenX, origin.screenX);
}

TEST(Point2DTest, ClipCodesSayWhichEdgesAPointIsBeyond) {
  struct Case {
    float x, y;
    // One bit for each edge: 1 left, 2 right, 4 above, 8 below. Beyond a corner two are added:
    // (-60, 40) lands at (-10, -10) and gives 1 + 4 = 5.
    int code;
  };
  // Target 100 x 60, orientation 0: screen = (x + 50, 30 - y).
  const Case table[] = {{0, 0, 0},     {-51, 0, 1},   {-50, 0, 0},        {50, 0, 2},  {49, 0, 0},
                        {0, 31, 4},    {0, 30, 0},    {0, -30, 8},        {0, -29, 0}, {-60, 40, 5},
                        {60, -40, 10}, {1e30f, 0, 2}, {-1e30f, -1e30f, 9}};
  // The first pixel row and column are inside, the target's width and height already outside: x =
  // -50 lands on column 0 with code 0, while x = 50 lands on column 100 with code 2. Likewise y =
  // 30 lands on row 0, and y = -30 on row 60 with code 8.
  for (const Case& c : table) {
    Point2D p(c.x, c.y);
    p.project(Matrix3(), 100, 60, 1.0f, 0);
    // A coordinate of 1e30 doesn't fit an int, so the code has to come out right for positions
    // that have no valid pixel number.
    EXPECT_EQ(p.clipCode, c.code) << c.x << "," << c.y;
  }
}

TEST(Point2DTest, TexelsComeFromTheMaterialsTextureOffsetAndRotation) {
  std::unique_ptr<Texture> texture(Texture::fromColor(64, 32, 0, true));
  std::unique_ptr<Texture> opacity(Texture::fromColor(16, 16, 0, true));
  Shape2D shape;
  Material material;
  // The shape borrows its material, which here lives on the stack.
  shape.material = &material;
  // Texel positions are u and v times the picture's size: 0.25 x 64 = 16 and 0.5 x 32 = 16 in the
  // texture, but 4 and 8 in the 16 x 16 opacity map.
  shape.addPoint(0.0f, 0.0f, 0.25f, 0.5f);
  Point2D* p = shape.pointAt(0);
  struct Case {
    Texture *texture, *opacity;
    float uOffset, rotation;
    int x, y;
  };
  const float turn = 3.14159265f / 2.0f;
  const Case table[] = {
      {texture.get(), nullptr, 0.0f, 0.0f, 16, 16},
      {texture.get(), opacity.get(), 0.0f, 0.0f, 16, 16},  // the texture's size when both are there
      {nullptr, opacity.get(), 0.0f, 0.0f, 4, 8},
      {texture.get(), nullptr, 0.5f, 0.0f, 48, 16},
      // A quarter turn: u' = sin (v - 0.5) + cos (u - 0.5) - 0.5, v' = cos (v - 0.5) - (sin (u - 0.5) + 0.5).
      {texture.get(), nullptr, 0.0f, turn, -32, -8},
  };
  // The offset is added to u before scaling: (0.25 + 0.5) x 64 = 48. For the quarter turn u' =
  // -0.5 and v' = -(-0.25 + 0.5) = -0.25, which times 64 and 32 give -32 and -8; texels may thus
  // be negative.
  for (const Case& c : table) {
    material.texture = c.texture;
    material.opacityMap = c.opacity;
    material.uOffset = c.uOffset;
    material.rotation = c.rotation;
    // The cosine and sine are fields of their own, and setting the angle does not update them, so
    // all three are assigned together.
    material.rotationCos = std::cos(c.rotation);
    material.rotationSin = std::sin(c.rotation);
    p->project(Matrix3(), 10, 10, 1.0f, 0);
    EXPECT_EQ(p->texelX, c.x);
    EXPECT_EQ(p->texelY, c.y);
  }
}

TEST(Group2DTest, FittingCentresAndScalesEveryShape) {
  Group2D g;
  auto* a = new Shape2D();
  a->addPoint(0, 0, 0, 0);
  a->addPoint(40, 10, 0, 0);
  auto* b = new Shape2D();
  b->addPoint(20, -10, 0, 0);
  g.addShape(u"a", a);
  g.addShape(u"b", b);
  // A shape without points must add nothing to the box; counted as a point somewhere, it could
  // shift the centre or change the factor.
  g.addShape(u"none", new Shape2D());
  g.fitToSize(10.0f);  // box 0..40 x -10..10: centre (20, 0), half 20 -> factor 0.5
  // The larger half side, 20 and not 10, sets the factor 10 / 20, so the proportions are kept. The
  // points themselves are rewritten: (0 - 20) x 0.5 = -10, and the y of 10 becomes 5.
  EXPECT_FLOAT_EQ(a->pointAt(0)->local.x, -10.0f);
  EXPECT_FLOAT_EQ(a->pointAt(1)->local.x, 10.0f);
  EXPECT_FLOAT_EQ(a->pointAt(1)->local.y, 5.0f);
  EXPECT_FLOAT_EQ(b->pointAt(0)->local.y, -5.0f);
  Group2D empty;
  // Without a point there is no box to divide by, so the call has to return early or do no harm.
  empty.fitToSize(10.0f);  // nothing to do
  EXPECT_EQ(empty.shapeCount(), 0);
}

TEST(Group2DTest, ACloneBindsItsShapesToTheCopiedMaterialsAndSharesForeignOnes) {
  Group2D g;
  g.setName(u"g");
  g.transform.setTranslation(3.0f, 4.0f);
  auto* m0 = new Material();
  auto* m1 = new Material();
  m1->colour = 0x123456;
  g.addMaterial(u"m0", m0);
  g.addMaterial(u"m1", m1);
  // Belongs to neither group, so the clone must go on pointing to it instead of copying it.
  Material foreign;
  LPCWSTR names[] = {u"uses m1", u"uses m0", u"uses foreign", u"uses none"};
  // The first shape uses the second material, so a clone that paired shapes and materials by
  // position would be caught.
  Material* uses[] = {m1, m0, &foreign, nullptr};
  for (int i = 0; i < 4; ++i) {
    auto* s = new Shape2D();
    s->addPoint(1, 2, 0.5f, 0.5f);
    s->addQuad(0, 0, 0, 0);
    s->material = uses[i];
    g.addShape(names[i], s);
  }
  std::unique_ptr<Group2D> c(g.clone());
  EXPECT_EQ(c->isClone, 1);
  EXPECT_EQ(std::u16string(c->name), u"g");
  // Element 5 of the matrix holds the y translation.
  EXPECT_FLOAT_EQ(c->transform.m[5], 4.0f);
  ASSERT_EQ(c->materialCount(), 2);
  EXPECT_NE(c->materialAt(1), m1);
  EXPECT_EQ(c->materialAt(1)->colour, 0x123456u);
  EXPECT_EQ(std::u16string(c->materialAt(1)->name), u"m1");
  EXPECT_EQ(c->shapeAt(0)->material, c->materialAt(1));
  EXPECT_EQ(c->shapeAt(1)->material, c->materialAt(0));
  EXPECT_EQ(c->shapeAt(2)->material, &foreign);
  EXPECT_EQ(c->shapeAt(3)->material, nullptr);
  EXPECT_NE(c->shapeAt(0)->pointAt(0), g.shapeAt(0)->pointAt(0));
  // Copied points and quads must name the copied shape as owner. A link back to the original would
  // tie the clone to an object that can be changed or deleted on its own.
  EXPECT_EQ(c->shapeAt(0)->pointAt(0)->owner, c->shapeAt(0));
  EXPECT_EQ(c->shapeAt(0)->quadAt(0)->owner, c->shapeAt(0));
  EXPECT_FLOAT_EQ(c->shapeAt(0)->pointAt(0)->u, 0.5f);
  EXPECT_EQ(c->findMaterial(u"m0"), c->materialAt(0));
}

class Rect2DTest : public ImageFileTest {};

TEST_F(Rect2DTest, ARectangleShowsItsPictureAndNotThePadding) {
  writeHost("pic.bmp", bmpFile(gradientPicture(100, 40), 24));
  // The file's 100 x 40 picture is padded to the next powers of two, 128 x 64.
  std::unique_ptr<Texture> padded(Texture::fromFile(u"\\pic.bmp", true, true));
  ASSERT_EQ(padded->width, 128);
  ASSERT_EQ(padded->height, 64);
  Rect2D rect(1.0f, padded.get(), nullptr);
  ASSERT_EQ(rect.shapeCount(), 1);
  Shape2D* shape = rect.shapeAt(0);
  EXPECT_EQ(std::u16string(shape->name), u"rectangle");
  EXPECT_EQ(shape->material, rect.getMaterial());
  EXPECT_EQ(rect.getMaterial()->texture, padded.get());
  // Corners run clockwise from the top left, half the picture's size away from the centre. The
  // texture coordinates stop where the picture does: 100 / 128 = 0.78125 and 40 / 64 = 0.625.
  const float want[4][4] = {{-50, 20, 0, 0}, {50, 20, 0.78125f, 0}, {50, -20, 0.78125f, 0.625f}, {-50, -20, 0, 0.625f}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(shape->pointAt(i)->local.x, want[i][0]);
    EXPECT_FLOAT_EQ(shape->pointAt(i)->local.y, want[i][1]);
    EXPECT_FLOAT_EQ(shape->pointAt(i)->u, want[i][2]);
    EXPECT_FLOAT_EQ(shape->pointAt(i)->v, want[i][3]);
  }
  // Drawn at the centre of a 200 x 100 scene: 100 x 40 pixels, texels 0..99 across and 0..39 down.
  auto* group = new Rect2D(1.0f, padded.get(), nullptr);
  Image back(200, 100, false);
  // The picture must not contain this colour, since a pixel that has it counts as not drawn.
  back.fill(0xFF00FF);
  Scene2D scene(0, 0, 200, 100, -1, nullptr);
  // The scene gets a rectangle from the heap, which the test does not delete, and not the `rect`
  // above, which lives on the stack.
  scene.addGroup2D(u"r", group);
  scene.attachTarget(&back, 1.0f);
  // At zoom 1 the scene draws straight into the back buffer, so no separate target is made.
  ASSERT_EQ(scene.renderImage(), &back);
  scene.render();
  // The limits start outside the image on the opposite side, so the first covered pixel sets all
  // four.
  int covered = 0, left = 200, right = -1, top = 100, bottom = -1;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x)
      if (back.pixelAt(x, y) != 0xFF00FFu) {
        ++covered;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
  // Taken with the limits below, this count shows a solid rectangle: columns 50 to 149 and rows 30
  // to 69 hold just 4000 pixels, so none may be missing.
  EXPECT_EQ(covered, 100 * 40);
  EXPECT_EQ(left, 50);
  EXPECT_EQ(right, 149);
  EXPECT_EQ(top, 30);
  EXPECT_EQ(bottom, 69);
  const TestPicture picture = gradientPicture(100, 40);
  EXPECT_EQ(back.pixelAt(50, 30), picture.at(0, 0));
  EXPECT_EQ(back.pixelAt(149, 69), picture.at(99, 39));
  // The lower right corner names the texel one past the picture's last, 0.78125 x 128 = 100, while
  // the last pixel drawn shows texel 99.
  EXPECT_EQ(group->shapeAt(0)->pointAt(2)->texelX, 100);
  EXPECT_EQ(group->shapeAt(0)->pointAt(2)->texelY, 40);
}

TEST_F(Rect2DTest, WithoutAPictureOrWithAMaskOfAnotherSizeTheRectangleStaysEmpty) {
  std::unique_ptr<Texture> a(Texture::fromColor(16, 16, 0, true));
  std::unique_ptr<Texture> b(Texture::fromColor(16, 8, 0, true));
  struct Case {
    Texture *texture, *mask;
    // The message expected, or null where the rectangle is to be built without one.
    const char16_t* box;
  };
  const Case table[] = {{a.get(), b.get(), u"The texture should have same dimension as mask."},
                        {nullptr, nullptr, u"The Rect2D should have either texture or mask."},
                        {a.get(), a.get(), nullptr},
                        {nullptr, b.get(), nullptr}};
  for (const Case& c : table) {
    // Empties the message box log, so that what it holds afterwards comes from this case's
    // constructor.
    orv::ui::resetRecords();
    Rect2D rect(1.0f, c.texture, c.mask);
    const auto boxes = orv::ui::messageBoxLog();
    if (c.box) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_EQ(boxes[0].caption, u"Error");
      EXPECT_EQ(boxes[0].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
      EXPECT_EQ(rect.shapeCount(), 0);
      EXPECT_EQ(rect.getMaterial(), nullptr);
    } else {
      EXPECT_TRUE(boxes.empty());
      ASSERT_NE(rect.getMaterial(), nullptr);
      EXPECT_EQ(rect.getMaterial()->opacityMap, c.mask);
      // The mask alone gives the size: 16 x 8.
      EXPECT_FLOAT_EQ(rect.shapeAt(0)->pointAt(1)->local.x, 8.0f);
      // With the texture the height is 16, half of it 8; the mask alone is 8 high, which gives 4.
      EXPECT_FLOAT_EQ(rect.shapeAt(0)->pointAt(1)->local.y, c.texture ? 8.0f : 4.0f);
    }
  }
}

// A scene of one textured square over a 64 x 64 back buffer filled with a canary colour.
struct SquarePage {
  SquarePage()
      : back(64, 64, false), scene(0, 0, 64, 64, -1, nullptr), texture(Texture::fromColor(8, 8, 0x00FF00, true)) {
    back.fill(kCanary);
    auto* group = new Group2D();
    auto* material = new Material();
    material->texture = texture.get();
    shape = new Shape2D();
    // A square of 10 x 10 around the origin, its corners clockwise from the top left, which at
    // zoom 1 covers 100 pixels in the middle of the target.
    shape->addPoint(-5, 5, 0, 0);
    shape->addPoint(5, 5, 1, 0);
    shape->addPoint(5, -5, 1, 1);
    shape->addPoint(-5, -5, 0, 1);
    shape->addQuad(0, 1, 2, 3);
    shape->material = material;
    group->addMaterial(u"m", material);
    group->addShape(u"s", shape);
    scene.addGroup2D(u"g", group);
    scene.attachTarget(&back, 1.0f);
  }
  int changed() const {
    int n = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) n += back.pixelAt(x, y) != kCanary;
    return n;
  }
  static constexpr std::uint32_t kCanary = 0xFF00FF;
  // Declared before the scene and so destroyed after it, since the scene draws into this image.
  Image back;
  Scene2D scene;
  std::unique_ptr<Texture> texture;
  // Points into the scene's group, so that a test can alter the shape before rendering; this
  // struct does not delete it.
  Shape2D* shape;
};

TEST(Scene2DTest, QuadsWhollyBeyondOneEdgeAreNotDrawn) {
  struct Case {
    const char* what;
    float dx, dy;
    bool drawn;
  };
  const Case table[] = {{"centred", 0, 0, true},           {"all right of the target", 40, 0, false},
                        {"all left", -40, 0, false},       {"all above", 0, 40, false},
                        {"all below", 0, -40, false},      {"across the right edge", 30, 0, true},
                        {"beyond a corner", 40, 40, false}};
  // The square's centre is at 32, so moving it 40 to the right puts it at columns 67 to 77, past
  // the 64 there are. Moving it by 30 gives 57 to 67, which crosses the edge and must still be
  // drawn in part.
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    SquarePage page;
    page.scene.groupAt(0)->transform.setTranslation(c.dx, c.dy);
    page.scene.render();
    EXPECT_EQ(page.changed() > 0, c.drawn);
  }
  // A shape without a material, a hidden shape, a hidden group and a quad naming a missing point
  // draw nothing.
  for (int k = 0; k < 4; ++k) {
    SquarePage page;
    if (k == 0) page.shape->material = nullptr;
    if (k == 1) page.shape->visible = 0;
    if (k == 2) page.scene.groupAt(0)->visible = 0;
    // The shape has points 0 to 3, so 4 names none. One missing corner drops the whole quad, and
    // no memory beyond the points may be read.
    if (k == 3) page.shape->quadAt(0)->index[2] = 4;
    page.scene.render();
    EXPECT_EQ(page.changed(), 0) << k;
  }
}

TEST(Scene2DTest, TheZoomScalesTheShapes) {
  SquarePage whole;
  whole.scene.render();
  EXPECT_EQ(whole.changed(), 100);
  // At half zoom the target (at the screen's depth) is 32 x 32, and the square 5 x 5 pixels of it.
  SquarePage half;
  // Attaching again with another zoom replaces the target set by the constructor; the new one is
  // 64 x 0.5 = 32 pixels wide.
  half.scene.attachTarget(&half.back, 0.5f);
  half.scene.render();
  EXPECT_EQ(half.scene.renderImage()->width, 32);
  // This target stores 16-bit colours, so the expected green is packed to RGB565 and expanded
  // again before it is compared.
  int inTarget = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      inTarget += half.scene.renderImage()->pixelAt(x, y) == expandRGB565(packRGB565(0x00FF00));
  EXPECT_EQ(inTarget, 25);
}

}  // namespace
