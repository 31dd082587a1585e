/*
 * Fills triangles, lines and four-sided shapes into an image, row by row. beginFrame has to come
 * first: it takes the image's layout and forgets the last material, and while no usable image is
 * held the draw calls return at once. Setting a material copies its values into fields that the
 * pixel loops read. A triangle or quad is cut into bands between vertex rows, walkRows steps two
 * edges down a band, and a span routine steps the attributes across. Triangles and lines test and
 * write a depth buffer; quads do not, so a later quad lands on top of earlier ones.
 */
#include "velodrift/engine/raster.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "compat/base/wtext.h"

namespace velodrift::engine {

namespace {

// Steps two edges down the rows yStart..yEnd-1, skipping the rows above the image and stopping at
// its bottom, and draws each row's span.
template <typename EdgeT, typename DrawRow>
void walkRows(int yStart, int yEnd, int height, EdgeT& left, EdgeT& right, DrawRow drawRow) {
  int y = yStart;
  if (y < 0) {
    // With y at -3 the edges jump three steps at once, so row 0 sees the values it would have had
    // if the hidden rows had been walked.
    left.advance(-y);
    right.advance(-y);
    y = 0;
  }
  for (int end = std::min(yEnd, height); y < end; ++y) {
    drawRow(y);
    left.advance(1);
    right.advance(1);
  }
}

using i64 = long long;

constexpr std::uint32_t kRgb = 0xFFFFFF;

int channel(std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// S scaled by the reflectivity, per channel.
std::uint32_t scaleChannels(std::uint32_t c, int factor) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    // A factor of 256 leaves a channel as it is. Larger factors can overshoot, as 200 * 512 >> 8 =
    // 400 does, hence the clamp.
    int v = (channel(c, shift) * factor) >> 8;
    out |= static_cast<std::uint32_t>(std::clamp(v, 0, 255)) << shift;
  }
  return out;
}

std::uint32_t readPixel(const BYTE* p, int bitsPerPixel) {
  if (bitsPerPixel == 16) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    // Widened to eight bits a channel, so that the blending code works in one layout whatever the
    // image's depth.
    return expandRGB565(v);
  }
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void writePixel(BYTE* p, int bitsPerPixel, std::uint32_t c) {
  if (bitsPerPixel == 16) {
    std::uint16_t v = packRGB565(c);
    std::memcpy(p, &v, 2);
  } else {
    std::memcpy(p, &c, 4);
  }
}

bool drawableDepth(int bits) { return bits == 16 || bits >= 24; }

// A texture the span routines can address: 32-bit pixels and power-of-two sides that match its
// exponents, so that the wrap masks never leave the picture.
const std::uint32_t* addressable(const Texture* t) {
  if (!t || !t->image || !t->image->pixels || t->image->bitsPerPixel < 24) return nullptr;
  // The exponents are checked before the next line shifts by them, since a negative shift count is
  // undefined.
  if (t->widthLog2 < 0 || t->heightLog2 < 0 || t->widthLog2 > 15 || t->heightLog2 > 15) return nullptr;
  if (t->image->width != (1 << t->widthLog2) || t->image->height != (1 << t->heightLog2)) return nullptr;
  return reinterpret_cast<const std::uint32_t*>(t->image->pixels);
}

// The plain mean of the three channels, 0 to 255, used as a blend weight.
int averageOf(std::uint32_t o) { return (channel(o, 16) + channel(o, 8) + channel(o, 0)) / 3; }

}  // namespace

// Multiplies channel by channel and divides by 256, not 255, so white is not quite neutral: 255 *
// 255 >> 8 = 254.
std::uint32_t rasterModulate(std::uint32_t a, std::uint32_t b) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8)
    out |= static_cast<std::uint32_t>((channel(a, shift) * channel(b, shift)) >> 8) << shift;
  return out;
}

// Moves from a towards b by w / 256: channels 100 and 200 with w 128 give 150. Weight 0 returns a
// and 256 would return b; 255 falls just short of b, which is why some callers skip the blend at
// full weight.
std::uint32_t rasterBlend(std::uint32_t a, std::uint32_t b, int w) {
  std::uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int ca = channel(a, shift);
    int v = ca + (((channel(b, shift) - ca) * w) >> 8);
    out |= static_cast<std::uint32_t>(v & 0xFF) << shift;
  }
  return out;
}

// Adds three channels in one word. Clearing the low bit of the upper two leaves room for the carry
// from the channel below. A carry minus itself shifted down eight bits is a full channel: 0xF0 +
// 0x20 = 0x110, and 0x100 - 0x001 = 0xFF, which is then ORed in. The carry bit itself stays in the
// result, at bit 24 for the top channel.
std::uint32_t saturatingAdd(std::uint32_t a, std::uint32_t b) {
  std::uint32_t s = (a & 0xFEFEFF) + (b & 0xFEFEFF);
  std::uint32_t m = (s & 0x1010100) - ((s >> 8) & 0x10101);
  return s | m;
}

// --- Material -----------------------------------------------------------------------------------

Material::Material()
    : name{},
      colour(0x969696),
      luminousColour(0),
      transparency(0),
      texture(nullptr),
      textureAmount(1.0f),
      opacityMap(nullptr),
      opacityAmount(0.0f),
      opacityMapIsMask(0),
      keyColour(0),
      uOffset(0.0f),
      vOffset(0.0f),
      rotation(0.0f),
      rotationCos(1.0f),
      rotationSin(0.0f) {}

// A null name is stored as an empty one.
void Material::setName(LPCWSTR text) { orv::base::wstrCopyN(name, 65, text ? text : u"", 64); }

// The copy comes from new and no pointer to it is kept here, so the caller has to see to its
// deletion.
Material* Material::clone() const {
  auto* m = new Material();
  *m = *this;
  return m;
}

// --- Rasterizer ---------------------------------------------------------------------------------

// An edge walked down the rows: x in 16.16 and, on the left edge, the attributes depth, light u and
// v, texel u and v (16.16), each with its step per row.
struct Rasterizer::Edge {
  i64 x = 0, dx = 0;
  i64 a[5] = {}, da[5] = {};
  void advance(i64 rows) {
    x += dx * rows;
    for (int i = 0; i < 5; ++i) a[i] += da[i] * rows;
  }
};

Rasterizer::Rasterizer() = default;

// Copies the image's layout, so the image and its pixels must stay as they are until the next
// call. A null target zeroes the layout.
void RasterSurface::takeTarget(Image* target) {
  target_ = target;
  pixels_ = target ? target->pixels : nullptr;
  bitsPerPixel_ = target ? target->bitsPerPixel : 0;
  bytesPerPixel_ = target ? target->bytesPerPixel : 0;
  stride_ = target ? target->stride : 0;
  width_ = target ? target->width : 0;
  height_ = target ? target->height : 0;
  // An image of any other depth is treated like no image: a null pixels_ is what the draw calls
  // test.
  if (!drawableDepth(bitsPerPixel_)) pixels_ = nullptr;
}

// Caches the material in the form the pixel loops need. Later edits to the material are not seen
// until it is taken again.
void RasterSurface::takeMaterial(const Material& m) {
  colour_ = m.colour & kRgb;
  luminous_ = m.luminousColour & kRgb;
  transparency_ = m.transparency;
  // A model file's map percentage can be anything a float holds (NaN included): the weight stays in 0..1.
  const float amount = m.textureAmount >= 0.0f ? std::min(m.textureAmount, 1.0f) : 0.0f;
  // Scales 0..1 to a blend weight of 0..255; an amount of 0.5 becomes 127.
  textureAmount_ = static_cast<int>(amount * 255.0f);
  texture_ = addressable(m.texture);
  opacity_ = addressable(m.opacityMap);
  mask_ = m.opacityMapIsMask != 0;
  keyColour_ = m.keyColour & kRgb;
  // Both maps are read through one texel index, so one map supplies the masks and the shift. The
  // picture has precedence, and an opacity map of another size is dropped below.
  const Texture* sizing = texture_ ? m.texture : (opacity_ ? m.opacityMap : nullptr);
  if (texture_ && opacity_ &&
      (m.opacityMap->image->width != m.texture->image->width ||
       m.opacityMap->image->height != m.texture->image->height))
    opacity_ = nullptr;
  // With a power-of-two width the mask wraps coordinates: width 64 gives mask 63, and texel 70
  // lands on 6.
  texMaskU_ = sizing ? sizing->image->width - 1 : 0;
  texMaskV_ = sizing ? sizing->image->height - 1 : 0;
  texShift_ = sizing ? sizing->widthLog2 : 0;
}

// The depth buffer needs one word per pixel, width_ words to a row. Its contents are left alone
// here, so clearing it is up to the caller.
void Rasterizer::beginFrame(Image* target, std::uint32_t* depthBuffer) {
  takeTarget(target);
  depthBuffer_ = depthBuffer;
  if (!depthBuffer_) pixels_ = nullptr;
  // Forgetting the material makes the next setMaterial reload it even when the pointer is the
  // same, which picks up edits made between frames.
  material_ = nullptr;
  shading_ = nullptr;
}

// Only the pointers are kept, so the tables must outlive the drawing. They are indexed up to 4095.
// Without a diffuse table the light is white, and without a specular one there is no highlight.
void Rasterizer::setLightTables(const std::uint32_t* diffuse, const std::uint32_t* specular) {
  diffuse_ = diffuse;
  specular_ = specular;
}

// The settings are copied, so the caller's object may go away. Null switches fog off.
void Rasterizer::setFog(const RasterFog* fog) {
  fogOn_ = fog != nullptr;
  if (fog) fog_ = *fog;
}

void Rasterizer::setMaterial(const Material* material, const SurfaceShading* shading) {
  // Faces of one mesh arrive with the same pair, so the reload is skipped. A null material is
  // reloaded each time, because null is also the state beginFrame leaves behind.
  if (material == material_ && shading == shading_ && material) return;
  material_ = material;
  shading_ = shading;
  static const Material kDefaultMaterial;
  static const SurfaceShading kDefaultShading;
  const Material& m = material ? *material : kDefaultMaterial;
  const SurfaceShading& s = shading ? *shading : kDefaultShading;
  shadingMode_ = s.shadingMode;
  wireframe_ = s.wireframe;
  flat_ = s.flat;
  takeMaterial(m);
  reflectivity_ = s.reflectivity;
  environmentAmount_ = static_cast<int>(s.environmentAmount * 255.0f);
  environment_ = nullptr;
  environmentMask_ = 0;
  const Texture* e = s.environmentMap;
  if (e && e->image && e->image->pixels && e->image->bitsPerPixel >= 24) {
    int mask = std::min(std::min(e->image->width - 1, e->image->height) - 1, 255);
    // Rows are addressed 256 texels apart: narrower maps, or too few rows, are not read.
    if (e->image->width >= 256 && mask >= 0 && mask < e->image->height) {
      environment_ = reinterpret_cast<const std::uint32_t*>(e->image->pixels);
      environmentMask_ = mask;
    }
  }
}

// Sorts the corners by row and cuts the triangle at the middle one, where a horizontal line meets
// the long edge. The halves above and below that line then have one straight edge on each side.
// Attribute steps per pixel are measured once, along the cut, and serve both halves.
void Rasterizer::drawTriangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2, float normalX,
                              float normalY) {
  if (!pixels_) return;
  // Must precede the wireframe test, which reads a field that setMaterial fills.
  if (!material_ && !shading_) setMaterial(nullptr, nullptr);
  if (wireframe_) {
    drawWireframe(v0, v1, v2);
    return;
  }
  const RasterVertex* t = &v0;
  const RasterVertex* m = &v1;
  const RasterVertex* b = &v2;
  // Three compare-and-swap steps leave t, m and b in order from top to bottom.
  if (m->y < t->y) std::swap(t, m);
  if (b->y < m->y) std::swap(m, b);
  if (m->y < t->y) std::swap(t, m);
  // The last test also keeps dyAll from being zero in the divisions below.
  if (t->y >= height_ || b->y < 0 || t->y == b->y) return;

  i64 dyAll = b->y - t->y;
  i64 dyTop = m->y - t->y;
  // Where the long edge crosses the middle row, worked out in 8.8 and widened to 16.16. From (0,
  // 0) to (10, 20) at row 5 this gives 2560 * 5 / 20 = 640, which is 2.5 pixels.
  i64 xLong = ((static_cast<i64>(t->x) << 8) + ((static_cast<i64>(b->x - t->x) << 8) * dyTop) / dyAll) << 8;
  i64 xMid = static_cast<i64>(m->x) << 16;
  i64 width = (xLong - xMid) >> 16;
  // The steps below divide by this width, so a triangle with no whole pixel here is not drawn.
  if (width == 0) return;

  auto attributes = [](const RasterVertex& v, i64 out[5]) {
    out[0] = v.depth;
    out[1] = static_cast<i64>(v.lightU) << 16;
    out[2] = static_cast<i64>(v.lightV) << 16;
    out[3] = static_cast<i64>(v.texelU) << 16;
    out[4] = static_cast<i64>(v.texelV) << 16;
  };
  i64 at[5], am[5], ab[5], along[5];
  attributes(*t, at);
  attributes(*m, am);
  attributes(*b, ab);
  // The cut's place on the long edge in 256ths: 5 rows out of 20 give 64, a quarter of the way.
  i64 f = (dyTop << 8) / dyAll;
  i64 steps[5];
  for (int i = 0; i < 5; ++i) {
    along[i] = at[i] + f * ((ab[i] - at[i]) >> 8);
    // The width keeps its sign, so the step is per pixel to the right whichever side the long edge
    // is on.
    steps[i] = (along[i] - am[i]) / width;
  }
  dzdx_ = static_cast<int>(steps[0]);
  dludx_ = static_cast<int>(steps[1]);
  dlvdx_ = static_cast<int>(steps[2]);
  dtudx_ = static_cast<int>(steps[3]);
  dtvdx_ = static_cast<int>(steps[4]);

  // Attributes are always interpolated down the left edge.
  bool longOnLeft = width < 0;
  i64 leftMidX = longOnLeft ? xLong : xMid;
  i64 rightMidX = longOnLeft ? xMid : xLong;
  const i64* leftMid = longOnLeft ? along : am;

  if (shadingMode_ != 1 && flat_) {
    // Maps a normal component of -1..1 to table positions 1..63, with 0 at 32. A normal with x and
    // y both 0 gives entry 32 * 64 + 32 = 2080, and the whole face uses that one entry.
    int column = static_cast<int>(static_cast<unsigned>(normalX * 31.0f + 32.0f));
    int row = static_cast<int>(static_cast<unsigned>(normalY * 31.0f + 32.0f));
    faceIndex_ = (row * 64 + column) & 0xFFF;
    std::uint32_t d = diffuse_ ? diffuse_[faceIndex_] : kRgb;
    faceColour_ = rasterModulate(d, colour_);
  }

  i64 rows = dyTop;
  // A flat top has no rows here, and the test keeps them out of the divisions.
  if (rows > 0) {
    Edge left, right;
    left.x = right.x = static_cast<i64>(t->x) << 16;
    left.dx = (leftMidX - left.x) / rows;
    right.dx = (rightMidX - right.x) / rows;
    for (int i = 0; i < 5; ++i) {
      left.a[i] = at[i];
      left.da[i] = (leftMid[i] - at[i]) / rows;
    }
    drawHalf(t->y, m->y, left, right);
  }
  rows = b->y - m->y;
  if (rows > 0) {
    Edge left, right;
    // The lower half starts afresh from the cut instead of carrying on from the upper edges, so
    // their rounding does not build up.
    left.x = leftMidX;
    right.x = rightMidX;
    i64 xBottom = static_cast<i64>(b->x) << 16;
    left.dx = (xBottom - left.x) / rows;
    right.dx = (xBottom - right.x) / rows;
    for (int i = 0; i < 5; ++i) {
      left.a[i] = leftMid[i];
      left.da[i] = (ab[i] - leftMid[i]) / rows;
    }
    // The row of m belongs to this half alone, as walkRows stops short of its end row; the row of
    // b is not drawn.
    drawHalf(m->y, b->y, left, right);
  }
}

void Rasterizer::drawHalf(int yStart, int yEnd, Edge& left, Edge& right) {
  walkRows(yStart, yEnd, height_, left, right, [&](int y) { drawSpan(y, left, right); });
}

void Rasterizer::drawSpan(int y, const Edge& left, const Edge& right) {
  i64 x0 = left.x >> 16;
  // The right end is exclusive, so faces sharing an edge do not both draw its pixel.
  i64 x1 = std::min<i64>(right.x >> 16, width_);
  i64 a[5];
  std::copy(left.a, left.a + 5, a);
  const i64 step[5] = {dzdx_, dludx_, dlvdx_, dtudx_, dtvdx_};
  if (x0 < 0) {
    // Attributes start at the left edge, so they move along with the clipped start; otherwise the
    // texture would slide as a face leaves the image.
    for (int i = 0; i < 5; ++i) a[i] += step[i] * -x0;
    x0 = 0;
  }
  if (x0 >= x1) return;
  BYTE* row = pixels_ + static_cast<std::size_t>(y) * stride_;
  // Depth rows are width_ words apart, unlike pixel rows, which follow the image's stride in
  // bytes.
  std::uint32_t* depthRow = depthBuffer_ + static_cast<std::size_t>(y) * width_;
  for (i64 x = x0; x < x1; ++x) {
    shadePixel(row + x * bytesPerPixel_, depthRow + x, static_cast<std::uint32_t>(a[0]), static_cast<int>(a[1]),
               static_cast<int>(a[2]), static_cast<int>(a[3]), static_cast<int>(a[4]));
    for (int i = 0; i < 5; ++i) a[i] += step[i];
  }
}

void Rasterizer::shadePixel(BYTE* pixel, std::uint32_t* depthWord, std::uint32_t depth, int lu, int lv, int tu,
                            int tv) {
  // Smaller is nearer, and on equal depth the pixel drawn first stays.
  if (!(depth < *depthWord)) return;
  int texelIndex = 0;
  // The masks also wrap negative coordinates: -1 & 63 is 63.
  if (texture_ || opacity_) texelIndex = ((tu >> 16) & texMaskU_) + (((tv >> 16) & texMaskV_) << texShift_);
  std::uint32_t o = 0;
  if (opacity_) {
    o = opacity_[texelIndex] & kRgb;
    // Leaving before the depth is written lets things behind the hole still be drawn later.
    if (o == keyColour_) return;
  }
  bool flatFace = shadingMode_ != 1 && flat_;
  // Light coordinates are divided by 4 to reach the 64 by 64 table: lightU 130 and lightV 8 give
  // column 32 and row 2, entry 160.
  int lightIndex = flatFace ? faceIndex_ : ((((lv >> 18) << 6) & 0xFFF) | ((lu >> 18) & 0x3F));
  std::uint32_t D = diffuse_ ? diffuse_[lightIndex] & kRgb : kRgb;
  std::uint32_t S = specular_ ? specular_[lightIndex] & kRgb : 0;
  std::uint32_t texel = texture_ ? texture_[texelIndex] & kRgb : 0;
  // Called only where a blend needs it, so opaque pixels do not read the image back.
  auto destination = [&] { return readPixel(pixel, bitsPerPixel_) & kRgb; };

  std::uint32_t c;
  // Modes 1 and 4 ignore the light tables, 2 and 3 apply diffuse light, and 3 and the default add
  // highlights. Transparency is the weight of what is already in the image, so a higher value
  // shows less of the face.
  switch (shadingMode_) {
    case 1: c = texture_ ? texel : colour_; break;
    case 2:
      if (texture_) c = rasterModulate(texel, D);
      else c = flatFace ? faceColour_ : rasterModulate(D, colour_);
      break;
    case 3:
      c = flatFace ? faceColour_ : rasterModulate(colour_, D);
      if (texture_) c = rasterModulate(texel, D);
      if (transparency_) c = rasterBlend(c, destination(), transparency_);
      // Added after the transparency blend, so highlights keep their strength on see-through
      // surfaces.
      c = saturatingAdd(c, scaleChannels(S, reflectivity_));
      break;
    case 4:
      c = texture_ ? texel : colour_;
      if (transparency_) c = rasterBlend(c, destination(), transparency_);
      break;
    default: {
      c = flatFace ? faceColour_ : rasterModulate(colour_, D);
      if (texture_) c = rasterBlend(c, rasterModulate(texel, D), textureAmount_);
      if (luminous_) c = saturatingAdd(c, luminous_);
      if (transparency_) c = rasterBlend(c, destination(), transparency_);
      std::uint32_t s = S;
      if (environment_) {
        // The environment map is looked up with the light coordinates' whole part, in rows 256
        // texels apart.
        int index = ((lu >> 16) & environmentMask_) + ((lv >> 16) & environmentMask_) * 256;
        std::uint32_t e = saturatingAdd(environment_[index] & kRgb, S);
        s = rasterBlend(S, e, environmentAmount_);
      }
      c = saturatingAdd(c, scaleChannels(s, reflectivity_));
      break;
    }
  }
  if (fogOn_ && meshEnvironment_) {
    int z = static_cast<int>(depth >> 16);
    if (z > fog_.front) {
      // Between front and back the weight is that of the face's colour: front 100, back 200 and z
      // 150 give 50 * 256 / 100 = 128, half fog. If front equals back, every z beyond front is
      // also beyond back, so the division is not reached.
      if (z > fog_.back) c = fog_.colour & kRgb;
      else c = rasterBlend(fog_.colour & kRgb, c, ((fog_.back - z) << 8) / (fog_.back - fog_.front));
    }
  }
  // A map used as a mask only cuts holes through the key colour. Otherwise its brightness is the
  // opacity, and white skips the blend, since weight 255 would fall short.
  if (opacity_ && !mask_ && o != kRgb) c = rasterBlend(destination(), c, averageOf(o));
  writePixel(pixel, bitsPerPixel_, c);
  *depthWord = depth;
}

void Rasterizer::drawWireframe(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2) {
  drawLine(v0, v1, colour_);
  drawLine(v1, v2, colour_);
  drawLine(v2, v0, colour_);
}

void Rasterizer::drawLine(const RasterVertex& a, const RasterVertex& b, std::uint32_t colour) {
  if (!pixels_ || (a.clipCode & b.clipCode)) return;
  auto plot = [&](int x, int y, std::uint32_t depth) {
    // The line itself is not clipped, so each pixel is tested against the image before either
    // buffer is touched.
    if (x < 0 || y < 0 || x > width_ - 2 || y > height_ - 2) return;
    std::uint32_t* word = depthBuffer_ + static_cast<std::size_t>(y) * width_ + x;
    if (!(depth < *word)) return;
    writePixel(pixels_ + static_cast<std::size_t>(y) * stride_ + static_cast<std::size_t>(x) * bytesPerPixel_,
               bitsPerPixel_, colour);
    *word = depth;
  };
  // Stepping along the longer axis leaves no gaps. From (0, 0) to (4, 2) x takes each value and y
  // goes 0, 0, 1, 1, 2.
  bool alongX = std::abs(b.y - a.y) < std::abs(b.x - a.x);
  const RasterVertex* p = &a;
  const RasterVertex* q = &b;
  if (alongX ? (b.x < a.x) : (b.y < a.y)) std::swap(p, q);
  i64 n = alongX ? q->x - p->x : q->y - p->y;
  i64 other = (static_cast<i64>(alongX ? p->y : p->x)) << 16;
  // Both ends on one pixel give n = 0; the steps are then zero and the loop plots a single point.
  i64 otherStep = n ? ((static_cast<i64>(alongX ? q->y - p->y : q->x - p->x)) << 16) / n : 0;
  i64 depth = p->depth;
  i64 depthStep = n ? (static_cast<i64>(q->depth) - static_cast<i64>(p->depth)) / n : 0;
  for (i64 k = 0; k <= n; ++k) {
    int major = static_cast<int>((alongX ? p->x : p->y) + k);
    int minor = static_cast<int>(other >> 16);
    if (alongX) plot(major, minor, static_cast<std::uint32_t>(depth));
    else plot(minor, major, static_cast<std::uint32_t>(depth));
    other += otherStep;
    depth += depthStep;
  }
}

// --- QuadRasterizer -----------------------------------------------------------------------------

struct QuadRasterizer::Edge {
  i64 x = 0, dx = 0, u = 0, du = 0, v = 0, dv = 0;
  void advance(i64 rows) {
    x += dx * rows;
    u += du * rows;
    v += dv * rows;
  }
  // Walks from (x, u, v) at the first row to (x2, u2, v2) after `rows` rows.
  void between(i64 x1, i64 u1, i64 v1, i64 x2, i64 u2, i64 v2, i64 rows) {
    x = x1;
    u = u1;
    v = v1;
    // Needs rows above zero; the callers skip empty bands before coming here.
    dx = (x2 - x1) / rows;
    du = (u2 - u1) / rows;
    dv = (v2 - v1) / rows;
  }
};

void QuadRasterizer::beginFrame(Image* target) {
  takeTarget(target);
  material_ = nullptr;
}

void QuadRasterizer::setMaterial(const Material* material) {
  material_ = material;
  static const Material kDefaultMaterial;
  const Material& m = material ? *material : kDefaultMaterial;
  takeMaterial(m);
}

void QuadRasterizer::drawQuad(const QuadPoint points[4], const Material* material) {
  if (!pixels_) return;
  // The same material is not taken again between quads, so a change made to it in place shows only
  // after beginFrame.
  if (material != material_ || !material) setMaterial(material);
  QuadPoint p[4] = {points[0], points[1], points[2], points[3]};
  // Sorts a copy, leaving the caller's points alone. Being stable, it keeps points on one row in
  // the order given, so the choice of outline below is repeatable.
  std::stable_sort(p, p + 4, [](const QuadPoint& a, const QuadPoint& b) { return a.y < b.y; });
  // Three points on the top or bottom row also stop here, which keeps the heights of P0-P2, P1-P3
  // and P0-P3 from being zero in pointAt.
  if (p[0].y >= height_ || p[3].y < 0 || p[0].y == p[3].y || p[0].y == p[2].y || p[1].y == p[3].y) return;

  // The point of edge s-e at a row, its x in 8.8 taken to 16.16 and its texel coordinates found with
  // an 8-bit fraction.
  auto pointAt = [](const QuadPoint& s, const QuadPoint& e, int row, i64& x, i64& u, i64& v) {
    i64 dy = e.y - s.y, k = row - s.y;
    x = ((static_cast<i64>(s.x) << 8) + ((static_cast<i64>(e.x - s.x) << 8) * k) / dy) << 8;
    // Halfway down an edge of 10 rows f is 128, so u running from 0 to 64 comes out as 32.
    i64 f = (k << 8) / dy;
    u = (static_cast<i64>(s.u) << 16) + f * (((static_cast<i64>(e.u) - s.u) << 16) >> 8);
    v = (static_cast<i64>(s.v) << 16) + f * (((static_cast<i64>(e.v) - s.v) << 16) >> 8);
  };
  auto fx = [](int value) { return static_cast<i64>(value) << 16; };

  // The bands below take P1 and P2 to lie on opposite sides of the diagonal P0-P3. When both lie on
  // the same side (a rectangle given corner after corner, as 2-D shapes give theirs, sorts that way)
  // the outline is the chain P0-P1-P2-P3 against the single edge P0-P3.
  auto side = [&](const QuadPoint& q) {
    // The sign of this cross product tells the side of the diagonal; a point on the diagonal gives
    // 0 and goes to the crossing case below.
    return static_cast<i64>(p[3].x - p[0].x) * (q.y - p[0].y) - static_cast<i64>(p[3].y - p[0].y) * (q.x - p[0].x);
  };
  i64 side1 = side(p[1]), side2 = side(p[2]);
  if ((side1 > 0 && side2 > 0) || (side1 < 0 && side2 < 0)) {
    // The square (0,0), (10,0), (10,10), (0,10) has P0 and P3 on its left and P1 and P2 on its
    // right. Its first and last pieces have no rows, and the middle one fills it.
    for (int k = 0; k < 3; ++k) {
      const QuadPoint& s = p[k];
      const QuadPoint& e = p[k + 1];
      i64 rows = e.y - s.y;
      if (rows <= 0) continue;
      i64 bx0, bu0, bv0, bx1, bu1, bv1;
      pointAt(p[0], p[3], s.y, bx0, bu0, bv0);
      pointAt(p[0], p[3], e.y, bx1, bu1, bv1);
      // Texel steps from the row of the chain's inner corner.
      const QuadPoint& corner = k == 0 ? e : s;
      i64 bx = k == 0 ? bx1 : bx0, bu = k == 0 ? bu1 : bu0, bv = k == 0 ? bv1 : bv0;
      // Signed distance from the chain's corner to the single edge: positive means the chain is on
      // the left. The sign cancels in the texel steps, which stay per pixel to the right.
      i64 w = (bx - fx(corner.x)) >> 16;
      dudx_ = w ? static_cast<int>((bu - fx(corner.u)) / w) : 0;
      dvdx_ = w ? static_cast<int>((bv - fx(corner.v)) / w) : 0;
      bool chainOnLeft = w > 0 || (w == 0 && bx >= fx(corner.x));
      Edge left, right;
      Edge& chain = chainOnLeft ? left : right;
      Edge& single = chainOnLeft ? right : left;
      chain.between(fx(s.x), fx(s.u), fx(s.v), fx(e.x), fx(e.u), fx(e.v), rows);
      single.between(bx0, bu0, bv0, bx1, bu1, bv1, rows);
      drawBand(s.y, e.y, left, right);
    }
    return;
  }

  // Here the outline's edges are P0-P1, P0-P2, P1-P3 and P2-P3. X_a is the point of P0-P2 on the
  // row of P1, and X_b the point of P1-P3 on the row of P2; together they cut the shape into three
  // bands.
  i64 xa, ua, va, xb, ub, vb;
  pointAt(p[0], p[2], p[1].y, xa, ua, va);
  pointAt(p[1], p[3], p[2].y, xb, ub, vb);

  i64 w1 = (xa - fx(p[1].x)) >> 16;
  if (w1 == 0) return;
  i64 du1 = (ua - fx(p[1].u)) / w1, dv1 = (va - fx(p[1].v)) / w1;

  i64 rows = p[1].y - p[0].y;
  if (rows > 0) {
    Edge left, right;
    Edge& side1 = w1 > 0 ? left : right;  // the edge through P1
    Edge& sideA = w1 > 0 ? right : left;  // the edge through X_a
    side1.between(fx(p[0].x), fx(p[0].u), fx(p[0].v), fx(p[1].x), fx(p[1].u), fx(p[1].v), rows);
    sideA.between(fx(p[0].x), fx(p[0].u), fx(p[0].v), xa, ua, va, rows);
    dudx_ = static_cast<int>(du1);
    dvdx_ = static_cast<int>(dv1);
    drawBand(p[0].y, p[1].y, left, right);
  }

  i64 w2 = (fx(p[2].x) - xb) >> 16;
  if (w2 == 0) return;
  i64 du2 = (fx(p[2].u) - ub) / w2, dv2 = (fx(p[2].v) - vb) / w2;
  // The bottom band is drawn before the middle one. They share no rows, so the order does not
  // show.
  rows = p[3].y - p[2].y;
  if (rows > 0) {
    Edge left, right;
    Edge& sideB = w2 > 0 ? left : right;  // from X_b
    Edge& side2 = w2 > 0 ? right : left;  // from P2
    sideB.between(xb, ub, vb, fx(p[3].x), fx(p[3].u), fx(p[3].v), rows);
    side2.between(fx(p[2].x), fx(p[2].u), fx(p[2].v), fx(p[3].x), fx(p[3].u), fx(p[3].v), rows);
    dudx_ = static_cast<int>(du2);
    dvdx_ = static_cast<int>(dv2);
    drawBand(p[2].y, p[3].y, left, right);
  }

  rows = p[2].y - p[1].y;
  if (rows > 0) {
    Edge left, right;
    Edge& side1 = w1 > 0 ? left : right;  // P1 down to X_b
    Edge& sideA = w1 > 0 ? right : left;  // X_a down to P2
    side1.between(fx(p[1].x), fx(p[1].u), fx(p[1].v), xb, ub, vb, rows);
    sideA.between(xa, ua, va, fx(p[2].x), fx(p[2].u), fx(p[2].v), rows);
    // The middle band begins on the row where the first steps were measured, so it uses those, not
    // the bottom band's.
    dudx_ = static_cast<int>(du1);
    dvdx_ = static_cast<int>(dv1);
    drawBand(p[1].y, p[2].y, left, right);
  }
}

void QuadRasterizer::drawBand(int yStart, int yEnd, Edge& left, Edge& right) {
  walkRows(yStart, yEnd, height_, left, right, [&](int y) { drawSpan(y, left, right); });
}

void QuadRasterizer::drawSpan(int y, const Edge& left, const Edge& right) {
  i64 x0 = left.x >> 16;
  i64 x1 = std::min<i64>(right.x >> 16, width_);
  i64 u = left.u, v = left.v;
  if (x0 < 0) {
    // Moves the texel start by the pixels cut off at the left, keeping the picture in place.
    u += static_cast<i64>(dudx_) * -x0;
    v += static_cast<i64>(dvdx_) * -x0;
    x0 = 0;
  }
  BYTE* row = pixels_ + static_cast<std::size_t>(y) * stride_;
  for (i64 x = x0; x < x1; ++x, u += dudx_, v += dvdx_) {
    BYTE* pixel = row + x * bytesPerPixel_;
    int index = 0;
    if (texture_ || opacity_)
      index = ((static_cast<int>(u) >> 16) & texMaskU_) + (((static_cast<int>(v) >> 16) & texMaskV_) << texShift_);
    std::uint32_t o = 0;
    if (opacity_) {
      o = opacity_[index] & kRgb;
      if (o == keyColour_) continue;
    }
    std::uint32_t d = readPixel(pixel, bitsPerPixel_) & kRgb;
    std::uint32_t c = colour_;
    if (texture_) {
      std::uint32_t texel = texture_[index] & kRgb;
      // Full weight takes the texel itself, because blending with 255 would lose a little of it.
      c = textureAmount_ >= 255 ? texel : rasterBlend(colour_, texel, textureAmount_);
    }
    if (luminous_) c = saturatingAdd(c, luminous_);
    if (transparency_) c = rasterBlend(c, d, transparency_);
    // Opacity comes last, so glow and transparency are faded along with the colour.
    if (opacity_ && !mask_ && o != kRgb) c = rasterBlend(d, c, averageOf(o));
    writePixel(pixel, bitsPerPixel_, c);
  }
}

}  // namespace velodrift::engine
