/*
 * Holds the geometry of flat scenes: points with texture coordinates, quads that index them,
 * shapes, and groups that own shapes and materials. A point is projected through its group's
 * transform to screen and texel positions plus a clip code, and finds its material through the
 * shape that owns it. Groups can be cloned and scaled to a given size. A textured rectangle is
 * built from the same parts, with its points laid out first and then fitted.
 */
#include "velodrift/engine/shape2d.h"

#include <algorithm>

#include "compat/base/wtext.h"
#include "compat/ui/ui.h"
#include "velodrift/engine/fixed.h"
#include "velodrift/engine/texture.h"

namespace velodrift::engine {

namespace {

// Screen and texel positions far outside any target stay far outside instead of wrapping around.
constexpr float kFarOut = 16777216.0f;
// The limit is 2 to the power 24, which an int holds, so the conversion cannot overflow.
int toScreen(float v) { return truncateToInt(std::clamp(v, -kFarOut, kFarOut)); }

}  // namespace

// --- Point2D ------------------------------------------------------------------------------------

Point2D* Point2D::clone() const {
  // Copies the position and texture coordinates. The owner is set when the copy is added to a
  // shape, and the projected values come from the next project call.
  auto* p = new Point2D(local.x, local.y);
  p->setUV(u, v);
  return p;
}

void Point2D::project(const Matrix3& matrix, int W, int H, float s, int orientation) {
  const float* m = matrix.m;
  // Reads the matrix by rows, using the first two; m[2] and m[5] are the translation.
  tx = m[0] * local.x + m[1] * local.y + m[2];
  ty = m[3] * local.x + m[4] * local.y + m[5];
  const int cx = W / 2;
  const int cy = H / 2;
  switch (orientation) {
    // Upright: y points up in the shape but down on screen, hence the subtraction. With a 200 x
    // 100 target and s of 2, the point 10, 10 lands at 120, 30.
    case 0:
      screenX = toScreen(tx * s + static_cast<float>(cx));
      screenY = toScreen(static_cast<float>(cy) - ty * s);
      break;
    // Turned a quarter counterclockwise: x runs up the screen and y to the left, so the same point
    // lands at 80, 30.
    case 1:
      screenX = toScreen(static_cast<float>(cx) - ty * s);
      screenY = toScreen(static_cast<float>(cy) - tx * s);
      break;
    // Turned a quarter clockwise: x runs down the screen and y to the right, so the same point
    // lands at 120, 70.
    case 2:
      screenX = toScreen(ty * s + static_cast<float>(cx));
      screenY = toScreen(tx * s + static_cast<float>(cy));
      break;
    default:
      screenX = cx;
      screenY = cy;
      break;
  }
  const Material* mat = owner ? owner->material : nullptr;
  // The texture decides the texel scale, and the opacity map stands in when there is no texture.
  // With neither, the texel position keeps its earlier value.
  const Texture* t = mat ? (mat->texture ? mat->texture : mat->opacityMap) : nullptr;
  if (t) {
    float a = u, b = v;
    // Turns the coordinates about the texture's middle, 0.5, 0.5. Ending with -0.5 leaves the
    // result one whole texture lower: with cosine 1 and sine 0, a u of 0.75 becomes -0.25, the
    // same place wherever the texture repeats.
    if (mat->rotation != 0.0f) {
      const float du = u - 0.5f, dv = v - 0.5f;
      a = mat->rotationSin * dv + mat->rotationCos * du - 0.5f;
      b = mat->rotationCos * dv - (mat->rotationSin * du + 0.5f);
    }
    texelX = toScreen((mat->uOffset + a) * static_cast<float>(t->width));
    texelY = toScreen((mat->vOffset + b) * static_cast<float>(t->height));
  }
  // Marks the edges the point lies beyond, at most one per axis. The far edges are exclusive: with
  // W at 200, 199 is inside and 200 is outside. Scene2DRenderer combines these codes to skip
  // quads.
  clipCode = 0;
  if (screenX < 0) clipCode |= kLeft;
  else if (screenX >= W) clipCode |= kRight;
  if (screenY < 0) clipCode |= kAbove;
  else if (screenY >= H) clipCode |= kBelow;
}

// --- Shape2D ------------------------------------------------------------------------------------

Shape2D::~Shape2D() {
  // The shape owns its points and quads but not its material, which the group deletes.
  for (int i = 0; i < pointCount(); ++i) delete pointAt(i);
  for (int i = 0; i < quadCount(); ++i) delete quadAt(i);
}

void Shape2D::setName(LPCWSTR text) { orv::base::wstrCopyN(name, 65, text ? text : u"", 64); }

void Shape2D::addPoint(Point2D* point) {
  // project reaches the material through this link, so a point without it gets no texel position.
  point->owner = this;
  points.add(point);
}

void Shape2D::addPoint(float x, float y, float u, float v) {
  auto* p = new Point2D(x, y);
  p->setUV(u, v);
  addPoint(p);
}

void Shape2D::addQuad(Quad2D* quad) {
  quad->owner = this;
  quads.add(quad);
}

void Shape2D::addQuad(int i0, int i1, int i2, int i3) { addQuad(new Quad2D(i0, i1, i2, i3)); }

// Points and quads are copied, while the material pointer is shared. Group2D::clone redirects it
// to the new group's copy.
Shape2D* Shape2D::clone() const {
  auto* c = new Shape2D();
  c->setName(name);
  c->visible = visible;
  c->material = material;
  for (int i = 0; i < pointCount(); ++i) c->addPoint(pointAt(i)->clone());
  for (int i = 0; i < quadCount(); ++i) c->addQuad(quadAt(i)->clone());
  return c;
}

void Shape2D::bounds(Vector2& min, Vector2& max) const {
  // An empty shape leaves both results untouched, so callers must check for points first, as
  // fitToSize does.
  if (pointCount() == 0) return;
  min = pointAt(0)->local;
  max = min;
  for (int i = 1; i < pointCount(); ++i) {
    const Vector2& p = pointAt(i)->local;
    min.set(std::min(min.x, p.x), std::min(min.y, p.y));
    max.set(std::max(max.x, p.x), std::max(max.y, p.y));
  }
}

// --- Group2D ------------------------------------------------------------------------------------

Group2D::Group2D() { elementKind = kGroup2D; }

Group2D::~Group2D() {
  for (int i = 0; i < shapeCount(); ++i) delete shapeAt(i);
  for (int i = 0; i < materialCount(); ++i) delete materialAt(i);
}

Group2D* Group2D::clone() const {
  auto* c = new Group2D();
  c->isClone = 1;
  c->setName(name);
  c->visible = visible;
  c->transform.copy(transform);
  // Materials are cloned first and in order, so a position in the old list names the matching copy
  // in the new one.
  for (int i = 0; i < materialCount(); ++i) c->materials.add(materialAt(i)->clone());
  for (int i = 0; i < shapeCount(); ++i) {
    Shape2D* shape = shapeAt(i)->clone();
    // A shape using the material at position 1 gets the clone's material 1. One whose material is
    // not in this group's list keeps the original pointer.
    const int at = materials.indexOf(shape->material);
    if (at >= 0) shape->material = c->materialAt(at);
    c->shapes.add(shape);
  }
  return c;
}

void Group2D::addShape(LPCWSTR shapeName, Shape2D* shape) {
  shape->setName(shapeName);
  shapes.add(shape);
}

void Group2D::addMaterial(LPCWSTR materialName, Material* material) {
  material->setName(materialName);
  materials.add(material);
}

Material* Group2D::findMaterial(LPCWSTR materialName) const {
  if (!materialName) return nullptr;
  for (int i = 0; i < materialCount(); ++i)
    if (orv::base::wstrCmp(materialAt(i)->name, materialName) == 0) return materialAt(i);
  return nullptr;
}

// Centres the group on the origin and scales it so that its larger half extent becomes size. With
// x from -4 to 4, y from -2 to 6 and a size of 8, the centre is 0, 2 and the factor 2, so the
// point 4, 6 moves to 8, 8. One factor for both axes keeps the proportions. The points themselves
// are changed, not the transform.
void Group2D::fitToSize(float size) {
  bool first = true;
  Vector2 min, max;
  for (int i = 0; i < shapeCount(); ++i) {
    if (shapeAt(i)->pointCount() == 0) continue;
    Vector2 lo, hi;
    shapeAt(i)->bounds(lo, hi);
    if (first) {
      min = lo;
      max = hi;
      first = false;
    } else {
      min.set(std::min(min.x, lo.x), std::min(min.y, lo.y));
      max.set(std::max(max.x, hi.x), std::max(max.y, hi.y));
    }
  }
  if (first) return;
  const float halfX = (max.x - min.x) * 0.5f, halfY = (max.y - min.y) * 0.5f;
  const float centreX = (max.x + min.x) * 0.5f, centreY = (max.y + min.y) * 0.5f;
  const float half = std::max(halfX, halfY);
  // A group without extent has nothing to scale.
  if (!(half > 0.0f)) return;
  const float f = size / half;
  for (int i = 0; i < shapeCount(); ++i) {
    Shape2D* shape = shapeAt(i);
    for (int k = 0; k < shape->pointCount(); ++k) {
      Vector2& p = shape->pointAt(k)->local;
      p.set((p.x - centreX) * f, (p.y - centreY) * f);
    }
  }
}

// --- Rect2D -------------------------------------------------------------------------------------

Rect2D::Rect2D(float scale, Texture* texture, Texture* mask) {
  // Both early returns leave a group without shapes or materials.
  if (texture && mask && (texture->sourceWidth != mask->sourceWidth || texture->sourceHeight != mask->sourceHeight)) {
    MessageBox(nullptr, u"The texture should have same dimension as mask.", u"Error", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  if (!texture && !mask) {
    MessageBox(nullptr, u"The Rect2D should have either texture or mask.", u"Error", MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  auto* material = new Material();
  material->texture = texture;
  material->opacityMap = mask;
  const Texture* sizing = texture ? texture : mask;
  const auto w = static_cast<float>(sizing->sourceWidth);
  const auto h = static_cast<float>(sizing->sourceHeight);
  // The source picture may fill just part of the texture: 100 pixels in a width of 128 give
  // 0.78125, so the unused rest is not shown.
  const float uMax = sizing->width > 0 ? w / static_cast<float>(sizing->width) : 0.0f;
  const float vMax = sizing->height > 0 ? h / static_cast<float>(sizing->height) : 0.0f;
  auto* shape = new Shape2D();
  shape->addPoint(-w, h, 0.0f, 0.0f);
  shape->addPoint(w, h, uMax, 0.0f);
  shape->addPoint(w, -h, uMax, vMax);
  shape->addPoint(-w, -h, 0.0f, vMax);
  shape->addQuad(0, 1, 2, 3);
  shape->material = material;
  addShape(u"rectangle", shape);
  addMaterial(u"rectMtl", material);
  // The points span twice the picture's size, so a 200 x 100 picture at scale 1 is fitted to a
  // half extent of 100 and ends up 200 x 100.
  fitToSize(std::max(w, h) * scale * 0.5f);
}

}  // namespace velodrift::engine
