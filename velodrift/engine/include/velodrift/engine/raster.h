// The software rasteriser: surface materials, the triangle scan converter of 3-D scenes (depth test,
// texture, table lighting, transparency, specular light, environment map, fog, opacity map, or
// wireframe edges) and the quadrilateral scan converter of 2-D scenes (no depth). All per-pixel work
// is integer fixed point on 16-bit (RGB 565) or 32-bit (0x00RRGGBB) images.
#pragma once

#include <cstdint>

#include "compat/base/types.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/image.h"
#include "velodrift/engine/texture.h"

namespace velodrift::engine {

class Face;

// The surface description shared by 3-D meshes and 2-D shapes.
class Material {
 public:
  Material();
  virtual ~Material() = default;
  void setName(LPCWSTR text);  // at most 64 characters are kept
  Material* clone() const;

  WCHAR name[65];
  std::uint32_t colour;
  std::uint32_t luminousColour;  // 0: none
  std::int32_t transparency;     // weight 0..255 of what is already in the image (0 opaque)
  Texture* texture;              // not owned
  float textureAmount;           // weight of the texel against the colour
  Texture* opacityMap;           // not owned
  float opacityAmount;           // carried, not used in drawing
  BYTE opacityMapIsMask;         // the map only cuts out pixels, it does not blend
  std::uint32_t keyColour;       // opacity texels equal to it are not drawn
  float uOffset;
  float vOffset;
  float rotation;
  float rotationCos;
  float rotationSin;
};

// What the triangle rasteriser reads beyond Material from a 3-D mesh's material.
struct SurfaceShading {
  int shadingMode = 2;  // 1 unlit; 2, 3, 4 and the rest as the span routine says
  std::int32_t reflectivity = 255;
  bool flat = false;
  bool wireframe = false;
  Texture* environmentMap = nullptr;  // 256 texels wide
  float environmentAmount = 0.0f;
};

// One vertex as the rasteriser sees it: integer screen position, depth in 16.16 (view z * 65536,
// smaller is nearer), light-table coordinates 0..254, texel coordinates and the clip code.
struct RasterVertex {
  int x = 0;
  int y = 0;
  std::uint32_t depth = 0;
  int lightU = 0;
  int lightV = 0;
  int texelU = 0;
  int texelV = 0;
  int clipCode = 0;
};

// Fog of a 3-D scene: colour and the front and back distances (view z).
struct RasterFog {
  std::uint32_t colour = 0;
  int front = 0;
  int back = 0;
};

// Per-channel colour arithmetic of the span routines.
std::uint32_t rasterModulate(std::uint32_t a, std::uint32_t b);
// a + (((b - a) * w) >> 8) per channel: w = 0 gives a, 255 almost b.
std::uint32_t rasterBlend(std::uint32_t a, std::uint32_t b, int w);
// Both operands masked with 0xFEFEFF, added, and each channel that carried out forced to 0xFF.
std::uint32_t saturatingAdd(std::uint32_t a, std::uint32_t b);

// What both rasterisers take from their target image and from a material.
class RasterSurface {
 protected:
  // Takes the target's pixels and sizes; no pixels for a depth the span routines cannot draw.
  void takeTarget(Image* target);
  // Takes a material's colours, maps and texel addressing; with both maps of different sizes the
  // opacity map is left out (the texture's sizes address the two).
  void takeMaterial(const Material& m);

  Image* target_ = nullptr;
  BYTE* pixels_ = nullptr;
  int bitsPerPixel_ = 0;
  int bytesPerPixel_ = 0;
  int stride_ = 0;
  int width_ = 0;
  int height_ = 0;

  std::uint32_t colour_ = 0;
  std::uint32_t luminous_ = 0;
  int transparency_ = 0;
  int textureAmount_ = 0;
  const std::uint32_t* texture_ = nullptr;
  const std::uint32_t* opacity_ = nullptr;
  bool mask_ = false;
  std::uint32_t keyColour_ = 0;
  int texMaskU_ = 0;
  int texMaskV_ = 0;
  int texShift_ = 0;
};

class Rasterizer : public RasterSurface {
 public:
  Rasterizer();

  // Takes the target image's pixels and the depth buffer (one word per pixel, index y * width + x,
  // at least as large as the target); forgets the current material.
  void beginFrame(Image* target, std::uint32_t* depthBuffer);
  // The diffuse and specular tables of 64 x 64 colours (row * 64 + column). Without tables the
  // diffuse light is white and the specular light black.
  void setLightTables(const std::uint32_t* diffuse, const std::uint32_t* specular);
  // The scene's fog (null: none).
  void setFog(const RasterFog* fog);
  // The current mesh's environment flag: fog applies only while it is set.
  void setEnvironmentEnabled(bool enabled) { meshEnvironment_ = enabled; }
  // Takes the surface of the faces that follow; a repeat of the current pair does nothing.
  void setMaterial(const Material* material, const SurfaceShading* shading);

  // The vertices made by near-plane clipping (of Vertex), which face indices below 0 name: -1 is
  // the first. Without them such faces are not drawn.
  void setClipVertices(const PtrVector* vertices) { clipVertices_ = vertices; }
  // Draws one face of a 3-D mesh with its mesh's material (set up first when it is not the current
  // one) and environment flag: indices from 0 name vertices of the owner mesh, indices below 0 the
  // clipping vertices. A face naming a vertex that does not exist is not drawn.
  void drawFace(const Face* face);

  // Fills one triangle, or draws its edges for a wireframe material. normalX and normalY are the
  // lighting normal of a flat face.
  void drawTriangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, float normalX = 0.0f,
                    float normalY = 0.0f);
  void drawWireframe(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2);
  void drawLine(const RasterVertex& a, const RasterVertex& b, std::uint32_t colour);

 private:
  struct Edge;
  void drawHalf(int yStart, int yEnd, Edge& left, Edge& right);
  void drawSpan(int y, const Edge& left, const Edge& right);
  void shadePixel(BYTE* pixel, std::uint32_t* depthWord, std::uint32_t depth, int lu, int lv, int tu, int tv);

  const PtrVector* clipVertices_ = nullptr;
  std::uint32_t* depthBuffer_ = nullptr;
  const std::uint32_t* diffuse_ = nullptr;
  const std::uint32_t* specular_ = nullptr;
  bool fogOn_ = false;
  RasterFog fog_;
  bool meshEnvironment_ = true;

  const Material* material_ = nullptr;
  const SurfaceShading* shading_ = nullptr;
  int shadingMode_ = 3;
  bool wireframe_ = false;
  bool flat_ = false;
  int reflectivity_ = 0;
  int environmentAmount_ = 0;
  const std::uint32_t* environment_ = nullptr;
  int environmentMask_ = 0;
  int faceIndex_ = 0;
  std::uint32_t faceColour_ = 0;

  // Per-triangle steps per pixel (16.16).
  int dzdx_ = 0, dludx_ = 0, dlvdx_ = 0, dtudx_ = 0, dtvdx_ = 0;
};

// One corner of a 2-D quadrilateral: screen position and texel coordinates (integers).
struct QuadPoint {
  int x = 0;
  int y = 0;
  int u = 0;
  int v = 0;
};

class QuadRasterizer : public RasterSurface {
 public:
  QuadRasterizer() = default;
  void beginFrame(Image* target);
  void setMaterial(const Material* material);
  // Fills the convex quadrilateral of the four points (two opposite corners taken as the second and
  // third by screen y) with the material: colour, texture, luminous colour, transparency and opacity
  // map, without depth or lighting.
  void drawQuad(const QuadPoint points[4], const Material* material);

 private:
  struct Edge;
  void drawBand(int yStart, int yEnd, Edge& left, Edge& right);
  void drawSpan(int y, const Edge& left, const Edge& right);

  const Material* material_ = nullptr;
  int dudx_ = 0, dvdx_ = 0;
};

}  // namespace velodrift::engine
