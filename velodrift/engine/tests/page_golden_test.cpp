// Goldens of what a page shows besides built 3-D scenes: a model written as a 3DS file and read by
// the loader, a sprite scene over another drawn straight into the back buffer, and turned 2-D
// rectangles. Pictures are painted in code; nothing is read but what the test wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "golden.h"
#include "image_fixtures.h"
#include "velodrift/engine/canvas.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/fixture_scenes.h"
#include "velodrift/engine/loader3ds.h"
#include "velodrift/engine/scene2d.h"
#include "velodrift/engine/scene3d.h"
#include "velodrift/engine/scene_sprite.h"
#include "velodrift/engine/texture.h"
#include "velodrift/resgen/model3ds.h"

using namespace velodrift::engine;

namespace {

// Draws three fixed pictures into a 240x320 back buffer and compares each with a stored golden. A
// test paints its source pictures from formulas, passes them on as textures in memory or as files
// that a loader or the texture cache reads back, builds scenes on them, attaches these to the
// buffer and renders. A file has to be written with put() before the load that names it. Sizes,
// colours and angles are constants, so changing one changes the picture the golden must match. The
// message box log is checked before the picture, so a reported failure shows as such and not only
// as a wrong image.
constexpr float kPi = 3.14159265f;

// The cell of a pixel comes from integer division, and the parity of column plus row picks the
// colour. With side 64 and 4 cells, x = 16 gives 16 * 4 / 64 = 1, so (16, 0) has colour b, while
// (16, 16) has the sum 2 and colour a again.
TestPicture checker(int side, int cells, std::uint32_t a, std::uint32_t b) {
  TestPicture p;
  p.width = p.height = side;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) p.pixels.push_back(((x * cells / side) + (y * cells / side)) % 2 ? b : a);
  return p;
}

// A picture of `inside` in a disc over `outside`.
TestPicture disc(int w, int h, std::uint32_t inside, std::uint32_t outside) {
  TestPicture p;
  p.width = w;
  p.height = h;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Distances are taken from the middle of the picture in units of half its side, so unequal
      // sides give an ellipse. The limit 0.8 keeps the disc off the edges: in a middle row of a 48
      // wide picture x = 2 gives (-21.5 / 24) squared, about 0.803, outside, and x = 3 gives about
      // 0.730, inside.
      const float dx = (x - (w - 1) / 2.0f) / (w / 2.0f), dy = (y - (h - 1) / 2.0f) / (h / 2.0f);
      p.pixels.push_back(dx * dx + dy * dy <= 0.8f ? inside : outside);
    }
  return p;
}

// A texture at the screen's depth painted from a picture, as sprite pictures are loaded.
Texture* painted(const TestPicture& p) {
  // The loop below sets each pixel, so the colour given here does not reach the result. The caller
  // owns the texture.
  Texture* t = Texture::fromColor(p.width, p.height, 0, false);
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) t->image->setPixel(x, y, p.at(x, y));
  return t;
}

Matrix3 turned(float degrees, float scale, float x, float y) {
  // The scale goes into the cosine and sine only, so the shift is not scaled: turned(-10, 0.6, 50,
  // -90) moves by the full 50 and -90.
  const float a = degrees * kPi / 180.0f, c = std::cos(a) * scale, s = std::sin(a) * scale;
  const float m[9] = {c, -s, x, s, c, y, 0, 0, 1};
  Matrix3 out;
  out.setFrom(m);
  return out;
}

class PageGoldenTest : public ImageFileTest {
 protected:
  void SetUp() override {
    ImageFileTest::SetUp();
    setFixedPointFormat(12, 4);
  }
  void put(const std::string& rel, const std::string& bytes) {
    // The folder is what stands before the last slash, so "models/crate.bmp" first makes "models".
    // A name without a slash goes straight into the root.
    const std::size_t slash = rel.rfind('/');
    if (slash != std::string::npos) mkdirs(rel.substr(0, slash));
    writeHost(rel, bytes);
  }
};

TEST_F(PageGoldenTest, AWrittenModelThroughThe3DRenderer) {
  using namespace velodrift::resgen;
  put("models/crate.bmp", bmpFile(checker(64, 4, 0xC08040, 0x704020), 24));
  // A textured cube whose front side is a pane of glass, the crate seen inside through it.
  Mesh3DS cube = cubeMesh("cube", "crate");
  Mesh3DS front;
  front.name = "front";
  front.material = "glass";
  // Each side has four vertices and two triangles of its own, so side 4 is vertices 16 to 19 and
  // faces 8 and 9.
  const int side = 4;  // the side at z = -1, which faces the camera
  for (int k = 0; k < 4; ++k) {
    front.vertices.push_back(cube.vertices[side * 4 + k]);
    front.uvs.push_back(cube.uvs[side * 4 + k]);
  }
  for (int f : {side * 2, side * 2 + 1}) {
    auto face = cube.faces[f];
    // The pane has its own vertex list, so the indices 16 to 19 become 0 to 3. The face is a copy,
    // which leaves the cube's own face as it was.
    for (auto& i : face) i = static_cast<std::uint16_t>(i - side * 4);
    front.faces.push_back(face);
  }
  // Done only after the pane has copied these faces. The cube keeps its four vertices, so the
  // indices of the other faces still hold.
  cube.faces.erase(cube.faces.begin() + side * 2, cube.faces.begin() + side * 2 + 2);
  Material3DS crate;
  crate.name = "crate";
  crate.diffuse = Colour3DS{0xFFFFFF, false};
  crate.texture = Map3DS{"crate.bmp", Percentage::whole(100)};
  // Through the glass the camera sees the far walls from inside; those are back faces, which a
  // one-sided material would leave out.
  crate.twoSided = true;
  Material3DS glass;
  glass.name = "glass";
  glass.diffuse = Colour3DS{0x40C0FF, true};
  glass.transparency = Percentage::whole(55);
  Model3DS model;
  model.materials = {crate, glass};
  model.meshes = {cube, front};
  put("models/crate.3ds", write3ds(model));

  TextureCache cache;
  Group3D* node = Loader3DS().load(u"\\models", u"crate.3ds", 1.0f, &cache);
  ASSERT_NE(node, nullptr);
  // 55 percent of 255 is 140.25, stored as 140.
  ASSERT_EQ(node->findMaterial(u"glass")->transparency, 140);
  node->radius = 1.8f;      // the corners reach beyond the loaded radius
  node->setDetailLevel(3);  // as a page's "detailLevel" does: the mode that blends transparent faces
  Matrix4 turn;
  turn.rotationY(25.0f * kPi / 180.0f);
  node->setTransform(turn);
  Scene3D scene(0, 0, 240, 320, 0x304050, nullptr);
  scene.camera->setPositionV(Vector3(0.0f, 3.5f, -9.0f));
  scene.camera->setLookAtV(Vector3(0.0f, 0.0f, 0.0f));
  scene.environment->ambient = 0x505050;
  Light sun(Vector3(0.4f, -1.0f, 0.6f), 0xFFFFFF);
  scene.addLight(u"sun", &sun);
  scene.addNode(u"crate", node);
  Image back(240, 320, true);
  velodrift::engine::attachScene(scene, &back, 1.0f);
  scene.render();
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());
  EXPECT_TRUE(matchesGolden(back, "model_crate"));
}

TEST_F(PageGoldenTest, SpriteScenesWithButtonsFramedTextAndLabels) {
  // Sprites are given bare pointers to these textures, so the textures are declared before the
  // scenes and outlive them.
  std::unique_ptr<Texture> normal(painted(checker(64, 2, 0x2050A0, 0x3060B0)));
  std::unique_ptr<Texture> bright(painted(checker(64, 2, 0xE0B020, 0xF0C040)));
  std::unique_ptr<Texture> mask(painted(disc(48, 48, 0x000000, 0xFFFFFF)));
  std::unique_ptr<Texture> badge(painted(disc(48, 48, 0xD04060, 0x000000)));
  Canvas canvas(u"page", 1.0f);
  canvas.typingEnabled = 1;
  Image back(240, 320, true);
  // Whatever the back buffer held before: bands that the scene without a background leaves showing.
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) back.setPixel(x, y, (y / 20) % 2 ? 0x405060 : 0x506070);

  SceneSprite menu(0, 0, 240, 200, 0x203040, nullptr);
  menu.canvas = &canvas;
  menu.labelOffsetX = 2;
  menu.labelOffsetY = 2;
  // Both buttons share the same two pictures and differ in their state, so the golden shows the
  // choice between normal and bright.
  auto button = [&](int x, int state, LPCWSTR text) {
    auto* s = new Sprite(x, 20, 96, 32);
    s->setTextures(normal.get(), bright.get(), nullptr, nullptr, 0, 0, 64, 32);
    s->setState(state);
    s->setText(text, false);
    s->textColour = 0xFFFFFF;
    s->textAlignment = Sprite::kCentre;
    return s;
  };
  menu.addSprite(u"play", button(16, SceneObject::kNormal, u"Play"), u"1");
  menu.addSprite(u"quit", button(128, SceneObject::kBright, u"Quit"), u"2");
  auto* framed = new Sprite(20, 70, 200, 50);
  framed->fillColour = 0x304860;
  framed->frameColour = 0xFFFFFF;
  framed->textColour = 0xFFE0A0;
  framed->fontSize = 14;
  // Written as in a page: the backslash with n stands for a line break and ^c for a colon.
  framed->setText(u"A framed text that wraps onto the next line\\nbest lap^c 1:02", false);
  menu.addSprite(u"framed", framed, nullptr);
  auto* masked = new Sprite(24, 136, -1, -1);
  masked->setTextures(badge.get(), nullptr, nullptr, mask.get(), -1, -1, -1, -1);
  menu.addSprite(u"badge", masked, u"12");
  auto* dark = new Sprite(100, 140, 100, 40);
  dark->setTextures(normal.get(), bright.get(), nullptr, nullptr, -1, -1, -1, -1);
  dark->setState(SceneObject::kDark);  // no dark picture: the fill colour shows
  dark->fillColour = 0x602020;
  menu.addSprite(u"dark", dark, nullptr);
  menu.attachTarget(&back, 1.0f);

  // The colour -1 means no background fill, so the bands from y = 200 down stay visible around the
  // sprite.
  SceneSprite hud(0, 200, 240, 120, -1, nullptr);
  hud.canvas = &canvas;
  hud.setLabelColor(0x00FFFF);
  auto* time = new Sprite(40, 30, 160, 24);
  time->frameColour = 0xFFFF00;
  time->textColour = 0xFFFFFF;
  time->textAlignment = Sprite::kRight;
  time->setText(u"lap 2^c 00:42", false);
  hud.addSprite(u"time", time, u"3");
  hud.attachTarget(&back, 1.0f);

  menu.render();
  hud.render();
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());
  EXPECT_TRUE(matchesGolden(back, "sprites"));
}

TEST_F(PageGoldenTest, TurnedRectanglesOfAShapeScene) {
  put("pics/sign.bmp", bmpFile(gradientPicture(100, 40), 24));
  put("pics/round.bmp", bmpFile(disc(64, 64, 0xE0E040, 0x208040), 24));
  // White inside and black outside, the reverse of the mask given to the sprite in the test above.
  put("pics/round_mask.bmp", bmpFile(disc(64, 64, 0xFFFFFF, 0x000000), 24));
  TextureCache cache;
  Texture* sign = cache.get(u"\\pics", u"sign.bmp", true, true);
  Texture* round = cache.get(u"\\pics", u"round.bmp", true, true);
  Texture* roundMask = cache.get(u"\\pics", u"round_mask.bmp", true, true);
  Image back(240, 320, true);
  Scene2D scene(0, 0, 240, 320, 0x102030, nullptr);
  auto* a = new Rect2D(1.0f, sign, nullptr);
  a->setTransform(turned(30.0f, 1.0f, -20.0f, 80.0f));
  Group2D* copy = a->clone();
  // The copy gets its own transform after cloning, so the picture also shows that the first
  // rectangle keeps its turn of 30 degrees.
  copy->setTransform(turned(-10.0f, 0.6f, 50.0f, -90.0f));
  auto* b = new Rect2D(1.5f, round, roundMask);
  b->setTransform(turned(15.0f, 1.0f, 40.0f, 0.0f));
  scene.addGroup2D(u"sign", a);
  scene.addGroup2D(u"round", b);
  scene.addGroup2D(u"copy", copy);
  scene.attachTarget(&back, 1.0f);
  scene.render();
  EXPECT_TRUE(orv::ui::messageBoxLog().empty());
  EXPECT_TRUE(matchesGolden(back, "shapes_2d"));
}

}  // namespace
