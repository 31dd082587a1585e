// Filling a 240 x 320 screen-depth target with triangles and quads, reported in pixels per second.
//
// The triangle cases are a full screen of 30 x 30 pixel quads (two triangles each) in three surface
// set-ups: unlit colour, lit and textured (mode 3), and lit, textured, transparent and fogged with an
// environment map (the default mode, the most work per pixel).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "velodrift/engine/raster.h"

using namespace velodrift::engine;

namespace {

constexpr int kWidth = 240;
constexpr int kHeight = 320;
// The width holds 8 cells, but 320 is no multiple of 30: the eleventh row starts at y = 300 and
// reaches 330, 10 pixels past the bottom edge.
constexpr int kCell = 30;

// Owns the target, depth buffer, textures and light tables that the rasterizer and material get as
// raw pointers, so it must outlive their use.
struct Scene {
  Scene() : target(kWidth, kHeight, true), depth(static_cast<std::size_t>(kWidth) * kHeight) {
    texture.reset(Texture::fromColor(64, 64, 0, true));
    environment.reset(Texture::fromColor(256, 256, 0x203040, true));
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) texture->image->setPixel(x, y, packRGB(x * 4, y * 4, (x ^ y) * 4));
    for (int i = 0; i < 4096; ++i) {
      diffuse.push_back(packRGB(i & 63, (i >> 6) & 63, 128) * 2);
      // The low byte is copied into three bytes, so entry 0x40 becomes 0x404040, and the ramp
      // restarts every 256 entries.
      specular.push_back(static_cast<std::uint32_t>(i & 0xFF) * 0x010101u);
    }
  }
  std::int64_t fill(Rasterizer& raster, const Material& m, const SurfaceShading& s) {
    // Each frame must start from the same depths, or later iterations would meet those left by the
    // one before. This reset is part of the measured time.
    depth.assign(depth.size(), 0xFFFFFFFFu);
    raster.beginFrame(&target, depth.data());
    raster.setLightTables(diffuse.data(), specular.data());
    raster.setMaterial(&m, &s);
    for (int y = 0; y < kHeight; y += kCell)
      for (int x = 0; x < kWidth; x += kCell) {
        RasterVertex v[4];
        const int corner[4][2] = {{0, 0}, {kCell, 0}, {kCell, kCell}, {0, kCell}};
        for (int i = 0; i < 4; ++i) {
          v[i].x = x + corner[i][0];
          v[i].y = y + corner[i][1];
          // All four corners take the cell's own x and y, so a cell is flat and depth steps from
          // cell to cell: the upper 16 bits run from 150 at the top left to 150 + (210 + 300) / 4
          // = 277 at the last cell.
          v[i].depth = static_cast<std::uint32_t>(150 + (x + y) / 4) << 16;
          v[i].lightU = 40 + corner[i][0] * 4;
          v[i].lightV = 60 + corner[i][1] * 4;
          // Texel coordinates run from 0 to 60, which stays inside the 64 x 64 texture.
          v[i].texelU = corner[i][0] * 2;
          v[i].texelV = corner[i][1] * 2;
        }
        raster.drawTriangle(v[0], v[1], v[2]);
        raster.drawTriangle(v[0], v[2], v[3]);
      }
    // Counts the target's 76,800 pixels, without the part of the last row that lies below it.
    return static_cast<std::int64_t>(kWidth) * kHeight;
  }
  Image target;
  std::vector<std::uint32_t> depth;
  std::unique_ptr<Texture> texture, environment;
  std::vector<std::uint32_t> diffuse, specular;
};

void runTriangles(benchmark::State& state, int mode, bool textured, bool extras) {
  Scene scene;
  Material m;
  SurfaceShading s;
  s.shadingMode = mode;
  if (textured) m.texture = scene.texture.get();
  RasterFog fog;
  fog.colour = 0x808080;
  fog.front = 100;
  fog.back = 300;
  if (extras) {
    m.transparency = 96;
    m.textureAmount = 0.5f;
    s.environmentMap = scene.environment.get();
    s.environmentAmount = 0.5f;
  }
  Rasterizer raster;
  // The fog values are filled in for each case, but only the case with extras hands them over.
  raster.setFog(extras ? &fog : nullptr);
  std::int64_t pixels = 0;
  for (auto _ : state) pixels += scene.fill(raster, m, s);
  state.SetItemsProcessed(pixels);
}

void BM_TrianglesUnlitColour(benchmark::State& state) { runTriangles(state, 1, false, false); }
void BM_TrianglesLitTextured(benchmark::State& state) { runTriangles(state, 3, true, false); }
void BM_TrianglesEverything(benchmark::State& state) { runTriangles(state, 0, true, true); }

void BM_QuadsTextured(benchmark::State& state) {
  Image target(kWidth, kHeight, true);
  std::unique_ptr<Texture> texture(Texture::fromColor(64, 64, 0x336699, true));
  Material m;
  m.texture = texture.get();
  QuadRasterizer raster;
  std::int64_t pixels = 0;
  for (auto _ : state) {
    raster.beginFrame(&target);
    for (int y = 0; y < kHeight; y += kCell)
      for (int x = 0; x < kWidth; x += kCell) {
        QuadPoint p[4];
        // Corners go row by row here, with bottom left before bottom right, unlike the
        // round-the-edge order that the triangle pairs use.
        const int corner[4][2] = {{0, 0}, {kCell, 0}, {0, kCell}, {kCell, kCell}};
        for (int i = 0; i < 4; ++i) {
          p[i].x = x + corner[i][0];
          p[i].y = y + corner[i][1];
          p[i].u = corner[i][0] * 2;
          p[i].v = corner[i][1] * 2;
        }
        raster.drawQuad(p, &m);
      }
    pixels += static_cast<std::int64_t>(kWidth) * kHeight;
  }
  state.SetItemsProcessed(pixels);
}

BENCHMARK(BM_TrianglesUnlitColour);
BENCHMARK(BM_TrianglesLitTextured);
BENCHMARK(BM_TrianglesEverything);
BENCHMARK(BM_QuadsTextured);

}  // namespace
