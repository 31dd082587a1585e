/*
 * Draws small triangles, lines and quads into tiny images and compares the pixels with values
 * worked out by hand or with the engine's own colour functions. The triangle tests go through a
 * Canvas, which ties an image, a depth buffer and a Rasterizer together for one frame; the quad
 * tests use a QuadRasterizer, which takes an image but no depth buffer. Coverage tests turn the
 * image into rows of text, so a failure shows the shape that was drawn. Colour tests look at
 * single pixels and depend on integer rounding, so one step of difference in a channel fails them.
 * Materials and shadings only point at their textures, which the tests create, delete themselves
 * and must keep until the last draw that reads them.
 */
#include "velodrift/engine/raster.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace velodrift::engine;

namespace {

// The coverage helpers count a pixel as drawn when it differs from this colour, so a shape drawn
// in black would look as if it had covered nothing.
constexpr std::uint32_t kBlank = 0x000000;
constexpr std::uint32_t kInk = 0xFFFFFF;

// Depth carries the distance in its upper 16 bits, so the default is a distance of 10, and texel
// coordinates are whole texels. Light coordinates and the clip code are not set here; a test that
// depends on them sets them on the returned vertex.
RasterVertex vertex(int x, int y, std::uint32_t depth = 10u << 16, int u = 0, int v = 0) {
  RasterVertex r;
  r.x = x;
  r.y = y;
  r.depth = depth;
  r.texelU = u;
  r.texelV = v;
  return r;
}

// A target image with its depth buffer and a rasteriser set up for one frame.
struct Canvas {
  // The depth buffer starts at the largest value, so the first triangle at any smaller depth
  // passes the strictly-less test. The width is widened before the multiplication so that the
  // product is not computed in int.
  Canvas(int w, int h, bool screenDepth = false)
      : image(std::make_unique<Image>(w, h, screenDepth)), depth(static_cast<std::size_t>(w) * h, 0xFFFFFFFFu) {
    image->fill(kBlank);
    // The rasteriser gets raw pointers to the image and to the vector's storage, so neither may be
    // replaced or reallocated while the canvas is drawn on.
    raster.beginFrame(image.get(), depth.data());
  }
  // The material and shading go in by address and are set again for each triangle, so one canvas
  // can take triangles of different materials. Both have to live until the call returns, which a
  // temporary in the argument list does.
  void draw(const RasterVertex& a, const RasterVertex& b, const RasterVertex& c, const Material& m,
            const SurfaceShading& s) {
    raster.setMaterial(&m, &s);
    raster.drawTriangle(a, b, c);
  }
  // Rows of '#' (pixel differs from the blank colour) and '.'.
  std::vector<std::string> coverage() const {
    std::vector<std::string> rows;
    for (int y = 0; y < image->height; ++y) {
      std::string row;
      for (int x = 0; x < image->width; ++x) row += image->pixelAt(x, y) != kBlank ? '#' : '.';
      rows.push_back(row);
    }
    return rows;
  }
  std::unique_ptr<Image> image;
  std::vector<std::uint32_t> depth;
  Rasterizer raster;
};

// Mode 1 gives the material's colour without any light table, so tests using this shading need not
// call setLightTables.
SurfaceShading unlit() {
  SurfaceShading s;
  s.shadingMode = 1;
  return s;
}

Material inkMaterial(std::uint32_t colour = kInk) {
  Material m;
  m.colour = colour;
  return m;
}

// Sums stop at 0xFF per channel, and red and green lose their lowest bit while blue keeps it: 3 +
// 4 gives 6 in red but 7 in blue. Modulating multiplies and shifts right by 8, so 0xFF by 0x80 is
// 32640 >> 8 = 0x7F. Blending shifts the same way, so an amount of 255 from black to white ends at
// 0xFE, not 0xFF.
TEST(RasterColourTest, SaturatingAddDropsTheLowBitsOfRedAndGreen) {
  EXPECT_EQ(saturatingAdd(0x800000, 0x800000) & 0xFFFFFF, 0xFF0000u);
  EXPECT_EQ((saturatingAdd(0x00FF00, 0x001000) >> 8) & 0xFF, 0xFFu);  // the carry lands in red's dropped bit
  EXPECT_EQ(saturatingAdd(0x000010, 0x000020), 0x000030u);
  EXPECT_EQ(saturatingAdd(0x030000, 0x040000), 0x060000u);
  EXPECT_EQ(saturatingAdd(0x000003, 0x000004), 0x000007u);
  EXPECT_EQ(rasterModulate(0xFF8040, 0x80FF80), 0x7F7F20u);
  EXPECT_EQ(rasterBlend(0x000000, 0xFFFFFF, 0), 0x000000u);
  EXPECT_EQ(rasterBlend(0x000000, 0xFFFFFF, 255), 0xFEFEFEu);
  EXPECT_EQ(rasterBlend(0xFFFFFF, 0x000000, 128), 0x7F7F7Fu);
}

TEST(MaterialTest, DefaultsNameAndClone) {
  Material m;
  EXPECT_EQ(m.colour, 0x969696u);
  EXPECT_EQ(m.textureAmount, 1.0f);
  EXPECT_EQ(m.rotationCos, 1.0f);
  // Longer than the name can hold: setName keeps the first 64 characters and drops the other 16.
  std::u16string longName(80, u'n');
  m.setName(longName.c_str());
  EXPECT_EQ(std::u16string(m.name), longName.substr(0, 64));
  m.transparency = 12;
  // The clone belongs to the caller, hence the unique_ptr.
  std::unique_ptr<Material> copy(m.clone());
  EXPECT_EQ(copy->transparency, 12);
  EXPECT_EQ(std::u16string(copy->name), std::u16string(m.name));
}

// One triangle and the picture it must leave; the vertices may lie outside the target to exercise
// clipping.
struct CoverageCase {
  const char* what;
  RasterVertex a, b, c;
  std::vector<std::string> rows;  // expected rows of an 8 x 6 target
};

TEST(RasterizerTest, TriangleCoverageFollowsTheFillConvention) {
  const std::vector<std::string> empty(6, "........");
  // Left and top edges are included, right and bottom ones are not, and fractional edge positions
  // round down. In "flat bottom" row 3 runs from 0.5 to 3.5, which gives pixels 0 to 2; row 0 has
  // no width and stays empty. The "sliver" has both its edges in the same pixel column on each
  // row, so it draws nothing although it is six rows high.
  const CoverageCase cases[] = {
      {"right triangle",
       vertex(0, 0),
       vertex(4, 0),
       vertex(0, 4),
       {"####....", "###.....", "##......", "#.......", "........", "........"}},
      {"other winding",
       vertex(0, 0),
       vertex(0, 4),
       vertex(4, 0),
       {"####....", "###.....", "##......", "#.......", "........", "........"}},
      {"flat bottom",
       vertex(2, 0),
       vertex(0, 4),
       vertex(4, 4),
       {"........", ".#......", ".##.....", "###.....", "........", "........"}},
      {"clipped left",
       vertex(-2, 0),
       vertex(2, 0),
       vertex(-2, 4),
       {"##......", "#.......", "........", "........", "........", "........"}},
      {"clipped top",
       vertex(0, -2),
       vertex(4, -2),
       vertex(0, 2),
       {"##......", "#.......", "........", "........", "........", "........"}},
      {"clipped right and bottom",
       vertex(6, 3),
       vertex(12, 3),
       vertex(6, 9),
       {"........", "........", "........", "......##", "......##", "......##"}},
      {"above the target", vertex(0, -6), vertex(4, -6), vertex(0, -1), empty},
      {"top row at the height", vertex(0, 6), vertex(4, 6), vertex(0, 9), empty},
      {"one row high", vertex(0, 2), vertex(5, 2), vertex(3, 2), empty},
      {"sliver under one pixel", vertex(0, 0), vertex(0, 3), vertex(1, 6), empty},
  };
  Material m = inkMaterial();
  SurfaceShading s = unlit();
  for (const CoverageCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh target for each case, as pixels and depths left by the one before would change the
    // coverage.
    Canvas canvas(8, 6);
    canvas.draw(c.a, c.b, c.c, m, s);
    EXPECT_EQ(canvas.coverage(), c.rows);
  }
}

// The two triangles of a quad drawn into separate targets: together they cover every pixel of the
// quad's rows without a gap, and no pixel is drawn by both.
TEST(RasterizerTest, TrianglesOfAQuadShareTheirEdgeWithoutGapsOrOverlap) {
  struct Quad {
    const char* what;
    RasterVertex p[4];  // in order around the quad
    bool rectangle;
  };
  const Quad quads[] = {
      {"square", {vertex(1, 1), vertex(9, 1), vertex(9, 9), vertex(1, 9)}, true},
      {"wide rectangle", {vertex(0, 2), vertex(15, 2), vertex(15, 7), vertex(0, 7)}, true},
      {"tall rectangle", {vertex(3, 0), vertex(6, 0), vertex(6, 15), vertex(3, 15)}, true},
      {"rotated", {vertex(8, 0), vertex(15, 6), vertex(7, 15), vertex(0, 8)}, false},
      {"skewed", {vertex(2, 1), vertex(13, 3), vertex(11, 14), vertex(1, 11)}, false},
      {"thin diagonal", {vertex(0, 0), vertex(3, 1), vertex(15, 15), vertex(12, 14)}, false},
  };
  Material m = inkMaterial();
  SurfaceShading s = unlit();
  for (const Quad& q : quads) {
    // Each quad is split along both diagonals, since the shared edge then has a different slope
    // and the rounding along it is tested anew.
    for (int diagonal = 0; diagonal < 2; ++diagonal) {
      SCOPED_TRACE(std::string(q.what) + (diagonal ? " (second diagonal)" : " (first diagonal)"));
      const RasterVertex* p = q.p;
      // Starting at corner 1 gives the triangles 1, 2, 3 and 1, 3, 0; starting at corner 0 gives
      // 0, 1, 2 and 0, 2, 3. The remainder by 4 brings the index back round to corner 0.
      int i = diagonal;
      // Two canvases, because on a shared one the second triangle's pixels at equal depth would be
      // rejected and an overlap would go unseen.
      Canvas first(16, 16), second(16, 16);
      first.draw(p[i], p[i + 1], p[(i + 2) % 4], m, s);
      second.draw(p[i], p[(i + 2) % 4], p[(i + 3) % 4], m, s);
      auto a = first.coverage(), b = second.coverage();
      int total = 0;
      for (int y = 0; y < 16; ++y) {
        // The first and last covered columns of the row so far. A covered pixel must follow
        // directly on the last one, so a hole along the shared edge fails at the first pixel after
        // it. A row that neither triangle touches passes.
        int firstX = -1, lastX = -1;
        for (int x = 0; x < 16; ++x) {
          bool inA = a[y][x] == '#', inB = b[y][x] == '#';
          ASSERT_FALSE(inA && inB) << "drawn twice at " << x << "," << y;
          if (inA || inB) {
            if (firstX < 0) firstX = x;
            ASSERT_TRUE(lastX < 0 || lastX == x - 1) << "gap in row " << y << " before " << x;
            lastX = x;
            ++total;
          }
        }
      }
      // Only the axis-aligned quads have an exact expected area: the square from 1, 1 to 9, 9 must
      // cover 8 * 8 = 64 pixels, its right column and bottom row left out. For the others only
      // gaps and overlaps are checked.
      if (q.rectangle) {
        int w = p[2].x - p[0].x, h = p[2].y - p[0].y;
        EXPECT_EQ(total, w * h);
        for (int y = 0; y < 16; ++y)
          for (int x = 0; x < 16; ++x) {
            bool inside = x >= p[0].x && x < p[2].x && y >= p[0].y && y < p[2].y;
            ASSERT_EQ(inside, a[y][x] == '#' || b[y][x] == '#') << x << "," << y;
          }
      }
    }
  }
}

TEST(RasterizerTest, TextureMapsTexelsOntoPixels) {
  // The texels are given 16 different colours below, so a swapped axis or a shift by one texel
  // shows up.
  Texture* texture = Texture::fromColor(4, 4, 0, true);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) texture->image->setPixel(x, y, packRGB(x * 60 + 10, y * 60 + 10, 200));
  Material m = inkMaterial();
  m.texture = texture;
  SurfaceShading s = unlit();
  Canvas canvas(8, 8);
  // The square at 2, 2 with texel coordinates running 0..4 over its 4 pixels, and again past the
  // texture's edge (the coordinates wrap).
  RasterVertex p0 = vertex(2, 2, 10u << 16, 0, 0), p1 = vertex(6, 2, 10u << 16, 4, 0),
               p2 = vertex(6, 6, 10u << 16, 4, 4), p3 = vertex(2, 6, 10u << 16, 0, 4);
  canvas.draw(p0, p1, p2, m, s);
  canvas.draw(p0, p2, p3, m, s);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      ASSERT_EQ(canvas.image->pixelAt(x + 2, y + 2), texture->image->pixelAt(x, y)) << x << "," << y;
  Canvas wrapped(8, 8);
  // u runs from 2 to 10 over 8 pixels, one texel a pixel, so pixel 2 reads u 4, which wraps to 0,
  // and pixel 5 reads u 7, which wraps to 3.
  RasterVertex q0 = vertex(0, 0, 10u << 16, 2, 0), q1 = vertex(8, 0, 10u << 16, 10, 0),
               q2 = vertex(0, 8, 10u << 16, 2, 8);
  wrapped.draw(q0, q1, q2, m, s);
  EXPECT_EQ(wrapped.image->pixelAt(0, 0), texture->image->pixelAt(2, 0));
  EXPECT_EQ(wrapped.image->pixelAt(2, 0), texture->image->pixelAt(0, 0));
  EXPECT_EQ(wrapped.image->pixelAt(5, 1), texture->image->pixelAt(3, 1));
  delete texture;
}

TEST(RasterizerTest, DepthTestIsStrictlyLess) {
  // The same triangle is drawn at distances 50, 50, 60 and 40 in turn. On a tie the earlier draw
  // wins, so the order of draws decides between coplanar faces.
  Material red = inkMaterial(0xFF0000), green = inkMaterial(0x00FF00), blue = inkMaterial(0x0000FF);
  SurfaceShading s = unlit();
  Canvas canvas(4, 4);
  canvas.draw(vertex(0, 0, 50u << 16), vertex(4, 0, 50u << 16), vertex(0, 4, 50u << 16), red, s);
  canvas.draw(vertex(0, 0, 50u << 16), vertex(4, 0, 50u << 16), vertex(0, 4, 50u << 16), green, s);
  EXPECT_EQ(canvas.image->pixelAt(0, 0), 0xFF0000u);  // equal depth does not overwrite
  canvas.draw(vertex(0, 0, 60u << 16), vertex(4, 0, 60u << 16), vertex(0, 4, 60u << 16), green, s);
  EXPECT_EQ(canvas.image->pixelAt(0, 0), 0xFF0000u);  // farther
  canvas.draw(vertex(0, 0, 40u << 16), vertex(4, 0, 40u << 16), vertex(0, 4, 40u << 16), blue, s);
  EXPECT_EQ(canvas.image->pixelAt(1, 1), 0x0000FFu);
  // Row 1, column 1 of a buffer 4 wide; a pixel that passes the test must also store its own depth
  // for later draws.
  EXPECT_EQ(canvas.depth[1 * 4 + 1], 40u << 16);
}

// Between 100 and 300 the fog grows linearly: distance 200 is halfway and turns black into 0x7F,
// 250 is three quarters and gives 0xBF. At the front distance there is none, and beyond the back
// one the fog colour replaces the surface's.
TEST(RasterizerTest, FogRampsFromFrontToBack) {
  RasterFog fog;
  fog.colour = 0xFFFFFF;
  fog.front = 100;
  fog.back = 300;
  Material black = inkMaterial(0x000000);
  black.colour = 0x000000;
  SurfaceShading s = unlit();
  struct Case {
    int z;
    std::uint32_t expected;
  };
  for (Case c : {Case{200, 0x7F7F7F}, Case{301, 0xFFFFFF}, Case{100, 0x000000}, Case{250, 0xBFBFBF}}) {
    SCOPED_TRACE(c.z);
    Canvas canvas(4, 4);
    // Neither black nor the fog colour, so an expected black pixel proves that the triangle was
    // drawn at all.
    canvas.image->fill(0x123456);
    canvas.raster.setFog(&fog);
    std::uint32_t d = static_cast<std::uint32_t>(c.z) << 16;
    canvas.draw(vertex(0, 0, d), vertex(4, 0, d), vertex(0, 4, d), black, s);
    EXPECT_EQ(canvas.image->pixelAt(0, 0), c.expected);
    canvas.raster.setEnvironmentEnabled(false);  // meshes without environment are never fogged
    // The second triangle has the same depth as the first and would fail the strictly-less test
    // without this reset. Assigning the same 16 elements keeps the vector's storage, so the
    // rasteriser's pointer to it stays valid.
    canvas.depth.assign(16, 0xFFFFFFFFu);
    canvas.draw(vertex(0, 0, d), vertex(4, 0, d), vertex(0, 4, d), black, s);
    EXPECT_EQ(canvas.image->pixelAt(0, 0), 0x000000u);
  }
}

// White over black at 128 gives 255 * 128 >> 8 = 127, or 0x7F, in each channel.
TEST(RasterizerTest, TransparencyBlendsWithWhatIsThere) {
  Material white = inkMaterial(0xFFFFFF);
  white.transparency = 128;
  SurfaceShading s;
  s.shadingMode = 4;
  Canvas canvas(4, 4);
  canvas.image->fill(0x000000);
  canvas.draw(vertex(0, 0), vertex(4, 0), vertex(0, 4), white, s);
  EXPECT_EQ(canvas.image->pixelAt(0, 0), 0x7F7F7Fu);
  // On a 16-bit target the destination is expanded and the result packed by truncation.
  Canvas screen(4, 4, true);
  screen.image->fill(0x000000);
  screen.draw(vertex(0, 0), vertex(4, 0), vertex(0, 4), white, s);
  EXPECT_EQ(screen.image->pixelAt(0, 0), expandRGB565(packRGB565(0x7F7F7F)));
}

TEST(RasterizerTest, OpacityMapCutsOutAndBlends) {
  Texture* opacity = Texture::fromColor(2, 1, 0, true);
  opacity->image->setPixel(0, 0, 0x0000FF);  // the key colour: not drawn at all
  opacity->image->setPixel(1, 0, 0xFFFFFF);  // white: the colour unblended
  Material m = inkMaterial(0xFF0000);
  m.opacityMap = opacity;
  m.keyColour = 0x0000FF;
  SurfaceShading s = unlit();
  Canvas canvas(4, 1);
  canvas.image->fill(0x00FF00);
  // Texel u runs 0, 1, 0, 1 over the row (wrapping at 2).
  canvas.draw(vertex(0, 0, 10u << 16, 0, 0), vertex(4, 0, 10u << 16, 4, 0), vertex(0, 2, 10u << 16, 0, 0), m, s);
  EXPECT_EQ(canvas.image->pixelAt(0, 0), 0x00FF00u);
  // A cut-out pixel must leave the depth alone, or it would hide what is drawn behind the hole
  // later.
  EXPECT_EQ(canvas.depth[0], 0xFFFFFFFFu);  // depth untouched too
  EXPECT_EQ(canvas.image->pixelAt(1, 0), 0xFF0000u);
  EXPECT_EQ(canvas.image->pixelAt(2, 0), 0x00FF00u);
  EXPECT_EQ(canvas.depth[1], 10u << 16);
  // A grey texel blends the colour over the destination by its brightness.
  opacity->image->setPixel(1, 0, 0x808080);
  // A new canvas, since the old one already holds this depth at pixel 1 and would reject the
  // redraw.
  Canvas grey(4, 1);
  grey.image->fill(0x00FF00);
  grey.draw(vertex(0, 0, 10u << 16, 0, 0), vertex(4, 0, 10u << 16, 4, 0), vertex(0, 2, 10u << 16, 0, 0), m, s);
  EXPECT_EQ(grey.image->pixelAt(1, 0), rasterBlend(0x00FF00, 0xFF0000, 128));
  // As a mask the map only cuts out.
  m.opacityMapIsMask = 1;
  // The grey texel now gives the full red instead of a blend.
  Canvas masked(4, 1);
  masked.draw(vertex(0, 0, 10u << 16, 0, 0), vertex(4, 0, 10u << 16, 4, 0), vertex(0, 2, 10u << 16, 0, 0), m, s);
  EXPECT_EQ(masked.image->pixelAt(1, 0), 0xFF0000u);
  delete opacity;
}

TEST(RasterizerTest, LightTablesShadeByModeAndFlatFaces) {
  // Each table has 64 rows of 64 entries, and a light coordinate is divided by 4 to find its
  // place: v 80 is row 20, u 160 is column 40. The entries around the special ones hold another
  // colour, so a wrong index changes the pixel.
  std::vector<std::uint32_t> diffuse(4096, 0x808080), specular(4096, 0x000000);
  diffuse[20 * 64 + 40] = 0x404040;  // the entry of light u 160, light v 80
  diffuse[32 * 64 + 32] = 0xFFFFFF;  // the entry of a flat face facing the viewer
  specular[20 * 64 + 40] = 0x202020;
  Material m = inkMaterial(0xFF8000);
  Canvas canvas(4, 4);
  canvas.raster.setLightTables(diffuse.data(), specular.data());
  RasterVertex a = vertex(0, 0), b = vertex(4, 0), c = vertex(0, 4);
  for (RasterVertex* v : {&a, &b, &c}) {
    v->lightU = 160;
    v->lightV = 80;
  }
  SurfaceShading mode2;
  mode2.shadingMode = 2;
  canvas.draw(a, b, c, m, mode2);
  EXPECT_EQ(canvas.image->pixelAt(0, 0), rasterModulate(0x404040, 0xFF8000));
  // Mode 3 adds the specular light scaled by the reflectivity.
  SurfaceShading mode3;
  mode3.shadingMode = 3;
  // Specular 0x20 scaled by 128 / 256 adds 0x10 to each channel. The lit colour 0x3F2000 becomes
  // 0x4E3010, red losing its lowest bit in the addition.
  mode3.reflectivity = 128;
  Canvas lit(4, 4);
  lit.raster.setLightTables(diffuse.data(), specular.data());
  lit.draw(a, b, c, m, mode3);
  EXPECT_EQ(lit.image->pixelAt(0, 0), saturatingAdd(rasterModulate(0xFF8000, 0x404040), 0x101010));
  // A flat face takes one entry for the whole face from its lighting normal.
  SurfaceShading flat;
  flat.shadingMode = 2;
  flat.flat = true;
  Canvas flatCanvas(4, 4);
  flatCanvas.raster.setLightTables(diffuse.data(), specular.data());
  flatCanvas.raster.setMaterial(&m, &flat);
  // Called directly because Canvas::draw has no arguments for the lighting normal. A normal of 0,
  // 0 picks the middle entry, row 32 and column 32, although the vertices still carry light
  // coordinates 160 and 80, which a flat face ignores.
  flatCanvas.raster.drawTriangle(a, b, c, 0.0f, 0.0f);
  EXPECT_EQ(flatCanvas.image->pixelAt(1, 1), rasterModulate(0xFFFFFF, 0xFF8000));
}

// The default shading mode: lit colour against the lit texel by the texture amount, the luminous
// colour, and the specular light brightened by the environment map, scaled by the reflectivity.
TEST(RasterizerTest, DefaultModeCombinesTextureLuminousAndEnvironment) {
  // Each table holds a single colour throughout, so the result does not depend on the vertices'
  // light coordinates.
  std::vector<std::uint32_t> diffuse(4096, 0x808080), specular(4096, 0x202020);
  Texture* texture = Texture::fromColor(4, 4, 0x00FF00, true);
  Texture* environment = Texture::fromColor(256, 256, 0x404040, true);
  Material m = inkMaterial(0xFF0000);
  m.texture = texture;
  m.textureAmount = 0.5f;  // 127
  m.luminousColour = 0x000040;
  SurfaceShading s;
  s.shadingMode = 0;
  s.environmentMap = environment;
  s.environmentAmount = 1.0f;
  Canvas canvas(4, 4);
  canvas.raster.setLightTables(diffuse.data(), specular.data());
  canvas.draw(vertex(0, 0), vertex(4, 0), vertex(0, 4), m, s);
  // 0x7F0000 blended with 0x007F00 by 127 gives 0x3F3F00 (red 127 - 64: the shift floors); plus the
  // luminous blue 0x3E3E40 (the low bits of red and green dropped); specular 0x202020 with the
  // environment gives 0x5F5F5F, scaled by 255 0x5E5E5E.
  EXPECT_EQ(canvas.image->pixelAt(1, 1), 0x9C9C9Eu);
  // An environment map narrower than 256 texels is not read.
  Texture* narrow = Texture::fromColor(64, 64, 0xFFFFFF, true);
  s.environmentMap = narrow;
  Canvas plain(4, 4);
  plain.raster.setLightTables(diffuse.data(), specular.data());
  plain.draw(vertex(0, 0), vertex(4, 0), vertex(0, 4), m, s);
  // Without the environment the specular 0x20 is only scaled by 255, which gives 0x1F; added to
  // 0x3E3E40 this makes 0x5C5C5F.
  EXPECT_EQ(plain.image->pixelAt(1, 1), saturatingAdd(0x3E3E40, 0x1F1F1F));
  delete narrow;
  delete environment;
  delete texture;
}

// The edge from 5, 0 to 5, 5 lies wholly in the last column and disappears, the top edge stops at
// column 4, and the diagonal ends at 4, 4. Only pixels with both coordinates below 5 remain.
TEST(RasterizerTest, WireframeNeverDrawsTheLastColumnOrRow) {
  Material m = inkMaterial(0xFFFFFF);
  SurfaceShading s = unlit();
  s.wireframe = true;
  Canvas canvas(6, 6);
  canvas.draw(vertex(0, 0), vertex(5, 0), vertex(5, 5), m, s);
  auto rows = canvas.coverage();
  EXPECT_EQ(rows[0], "#####.");
  EXPECT_EQ(rows[1], ".#....");
  EXPECT_EQ(rows[4], "....#.");
  EXPECT_EQ(rows[5], "......");
  for (int y = 0; y < 6; ++y) EXPECT_EQ(rows[y][5], '.');
  // Lines whose two ends lie outside the same edge are skipped.
  Canvas clipped(6, 6);
  RasterVertex p = vertex(-3, 1), q = vertex(-1, 4);
  // Both ends carry the same code, which is what lets the line be dropped. The codes are set by
  // hand because vertex() does not work them out from the position.
  p.clipCode = q.clipCode = 1;
  clipped.raster.setMaterial(&m, &s);
  clipped.raster.drawLine(p, q, 0xFFFFFF);
  EXPECT_EQ(clipped.coverage(), std::vector<std::string>(6, "......"));
}

QuadPoint point(int x, int y, int u = 0, int v = 0) {
  QuadPoint p;
  p.x = x;
  p.y = y;
  p.u = u;
  p.v = v;
  return p;
}

// Taking the array by reference fixes its length at four, the number of corners drawQuad reads.
// The image is declared before the rasteriser that points at it, so it is destroyed after it.
std::vector<std::string> quadCoverage(const QuadPoint (&points)[4], const Material& m, int w = 10, int h = 10) {
  Image image(w, h, false);
  image.fill(kBlank);
  QuadRasterizer raster;
  raster.beginFrame(&image);
  raster.drawQuad(points, &m);
  std::vector<std::string> rows;
  for (int y = 0; y < h; ++y) {
    std::string row;
    for (int x = 0; x < w; ++x) row += image.pixelAt(x, y) != kBlank ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

TEST(QuadRasterizerTest, CoverageOfQuadrilaterals) {
  Material m = inkMaterial();
  // A rectangle covers the same pixels whether its corners come around it (as 2-D shapes give
  // them) or in reading order.
  const QuadPoint square[4] = {point(2, 2), point(6, 2), point(6, 5), point(2, 5)};
  // Corners 2 and 3 are swapped against the square above; taken strictly as an outline they would
  // cross over like a bow tie.
  const QuadPoint readingOrder[4] = {point(2, 2), point(6, 2), point(2, 5), point(6, 5)};
  const QuadPoint anticlockwise[4] = {point(2, 5), point(6, 5), point(6, 2), point(2, 2)};
  std::vector<std::string> expected(10, "..........");
  for (int y = 2; y < 5; ++y) expected[y] = "..####....";
  EXPECT_EQ(quadCoverage(square, m), expected);
  EXPECT_EQ(quadCoverage(readingOrder, m), expected);
  EXPECT_EQ(quadCoverage(anticlockwise, m), expected);
  // The edges move one pixel a row: row 2 runs from 2 to 6 and draws 4 pixels, row 4 from 0 to 8
  // draws 8. Row 0 is the bare tip, without width, and draws nothing.
  const QuadPoint diamond[4] = {point(4, 0), point(8, 4), point(4, 8), point(0, 4)};
  auto rows = quadCoverage(diamond, m);
  EXPECT_EQ(rows[0], "..........");
  EXPECT_EQ(rows[2], "..####....");
  EXPECT_EQ(rows[4], "########..");
  EXPECT_EQ(rows[7], "...##.....");
  // A quad whose top and third points share a row draws nothing.
  const QuadPoint flatTop[4] = {point(1, 3), point(7, 3), point(5, 3), point(3, 8)};
  EXPECT_EQ(quadCoverage(flatTop, m), std::vector<std::string>(10, ".........."));
  const QuadPoint outside[4] = {point(1, -9), point(7, -9), point(7, -2), point(1, -2)};
  EXPECT_EQ(quadCoverage(outside, m), std::vector<std::string>(10, ".........."));
  // Partly off the left and top edges: clipped, not moved.
  const QuadPoint corner[4] = {point(-3, -3), point(3, -3), point(3, 2), point(-3, 2)};
  rows = quadCoverage(corner, m);
  EXPECT_EQ(rows[0], "###.......");
  EXPECT_EQ(rows[1], "###.......");
  EXPECT_EQ(rows[2], "..........");
}

TEST(QuadRasterizerTest, TextureAmountLuminousTransparencyAndOpacity) {
  Texture* texture = Texture::fromColor(4, 4, 0, true);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) texture->image->setPixel(x, y, packRGB(x * 60, y * 60, 30));
  // Black, so a texel that came out mixed with the material's colour would be darker than the
  // texture.
  Material m = inkMaterial(0x000000);
  m.texture = texture;
  const QuadPoint square[4] = {point(0, 0, 0, 0), point(4, 0, 4, 0), point(4, 4, 4, 4), point(0, 4, 0, 4)};
  Image image(4, 4, false);
  QuadRasterizer raster;
  raster.beginFrame(&image);
  raster.drawQuad(square, &m);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(image.pixelAt(x, y), texture->image->pixelAt(x, y)) << x << "," << y;
  Material half = m;
  half.colour = 0xFFFFFF;
  half.textureAmount = 0.5f;  // 127
  half.luminousColour = 0x000010;
  // Drawn over the first quad without clearing: there is no depth test here, so the later quad
  // replaces it. At 3, 2 the texel's 180, 120, 30 blended into white by 127 gives 217, 188, 143;
  // the luminous blue then makes it 216, 188, 159, red losing its lowest bit.
  raster.drawQuad(square, &half);
  EXPECT_EQ(image.pixelAt(3, 2), saturatingAdd(rasterBlend(0xFFFFFF, texture->image->pixelAt(3, 2), 127), 0x000010));
  Material glass = inkMaterial(0xFFFFFF);
  glass.transparency = 128;
  // Cleared to black because the glass quad blends with what the image holds.
  image.fill(0);
  raster.drawQuad(square, &glass);
  EXPECT_EQ(image.pixelAt(1, 1), 0x7F7F7Fu);
  Texture* opacity = Texture::fromColor(4, 4, 0xFFFFFF, true);
  opacity->image->setPixel(1, 1, 0x000000);  // key colour
  opacity->image->setPixel(2, 2, 0x808080);
  // No key colour is set, so the cut at texel 1, 1 depends on black being the material's default
  // key.
  Material cut = inkMaterial(0xFF0000);
  cut.opacityMap = opacity;
  image.fill(0x0000FF);
  raster.drawQuad(square, &cut);
  EXPECT_EQ(image.pixelAt(1, 1), 0x0000FFu);
  EXPECT_EQ(image.pixelAt(0, 0), 0xFF0000u);
  // Grey 0x80 is an amount of 128, so red rises to 0x7F and blue falls to 0x7F.
  EXPECT_EQ(image.pixelAt(2, 2), rasterBlend(0x0000FF, 0xFF0000, 128));
  delete opacity;
  delete texture;
}

// A texture amount out of 0..1 (a model file's percentage can be any float) draws as its nearest bound.
TEST(RasterizerTest, TextureAmountsOutOfRangeDrawAsTheirNearestBound) {
  Texture* texture = Texture::fromColor(4, 4, 0x00FF00, true);
  // Each amount gets its own canvas, and the results are compared with each other rather than with
  // fixed colours, so the test holds only the clamping and not the shading itself.
  const auto drawn = [&](float amount) {
    Material m = inkMaterial(0xFF0000);
    m.texture = texture;
    m.textureAmount = amount;
    Canvas canvas(4, 4);
    canvas.draw(vertex(0, 0), vertex(4, 0), vertex(0, 4), m, SurfaceShading{});
    return canvas.image->pixelAt(1, 1);
  };
  // The amount becomes an integer scale, as 0.5 becomes 127, and converting a float this large to
  // an integer is undefined in C++, so the bound has to apply before the conversion.
  EXPECT_EQ(drawn(1.57e20f), drawn(1.0f));
  EXPECT_EQ(drawn(-1.57e20f), drawn(0.0f));
  // Comparisons with NaN are false, so a clamp made only of "below 0" and "above 1" checks would
  // let it through; it must count as 0.
  EXPECT_EQ(drawn(std::numeric_limits<float>::quiet_NaN()), drawn(0.0f));
  delete texture;
}

}  // namespace
