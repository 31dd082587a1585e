// Flat shapes of 2-D scenes: points with texture coordinates, quadrilaterals over them, shapes that
// hold both with one material, groups of shapes under one affine transform, and the textured
// rectangle that pages place as "Group2D".
#pragma once

#include "compat/base/types.h"
#include "velodrift/engine/containers.h"
#include "velodrift/engine/math_matrix.h"
#include "velodrift/engine/raster.h"
#include "velodrift/engine/scene_object.h"
#include "velodrift/engine/vector.h"

namespace velodrift::engine {

class Shape2D;
class Texture;

class Point2D {
 public:
  enum ClipCode : BYTE { kLeft = 1, kRight = 2, kAbove = 4, kBelow = 8 };

  Point2D(float x, float y) : local(x, y) {}
  void setUV(float newU, float newV) {
    u = newU;
    v = newV;
  }
  // Same local position, u and v; no owner yet.
  Point2D* clone() const;
  // Transforms the point, places it on a target of width W and height H at scale s in the given
  // orientation (0: y up; 1 and 2: the two quarter turns), finds its texel in the owner's material
  // and sets its clip code.
  void project(const Matrix3& m, int W, int H, float s, int orientation);

  float u = 0.0f;
  float v = 0.0f;
  float tx = 0.0f;  // after the group's transform
  float ty = 0.0f;
  Shape2D* owner = nullptr;
  Vector2 local;
  int screenX = 0;
  int screenY = 0;
  int texelX = 0;
  int texelY = 0;
  BYTE clipCode = 0;
};

class Quad2D {
 public:
  Quad2D(int i0, int i1, int i2, int i3) : index{i0, i1, i2, i3} {}
  Quad2D* clone() const { return new Quad2D(index[0], index[1], index[2], index[3]); }

  Shape2D* owner = nullptr;
  int index[4];  // into the owner's point list
};

class Shape2D {
 public:
  Shape2D() = default;
  ~Shape2D();
  Shape2D(const Shape2D&) = delete;
  Shape2D& operator=(const Shape2D&) = delete;

  void setName(LPCWSTR text);  // at most 64 characters are kept
  // The shape takes the point (or quad) and becomes its owner.
  void addPoint(Point2D* point);
  void addPoint(float x, float y, float u, float v);
  void addQuad(Quad2D* quad);
  void addQuad(int i0, int i1, int i2, int i3);
  // Same name, visibility and material; copies of every point and quad.
  Shape2D* clone() const;
  // The smallest and largest local x and y; nothing written for a shape without points.
  void bounds(Vector2& min, Vector2& max) const;

  int pointCount() const { return points.count(); }
  int quadCount() const { return quads.count(); }
  Point2D* pointAt(int i) const { return static_cast<Point2D*>(points.at(i)); }
  Quad2D* quadAt(int i) const { return static_cast<Quad2D*>(quads.at(i)); }

  WCHAR name[65] = {};
  BYTE visible = 1;
  Material* material = nullptr;  // owned by the group's material list
  PtrVector points;              // of Point2D, owned
  PtrVector quads;               // of Quad2D, owned
};

class Group2D : public SceneObject {
 public:
  Group2D();
  ~Group2D() override;
  Group2D(const Group2D&) = delete;
  Group2D& operator=(const Group2D&) = delete;

  // A copy with its own shapes and materials, each copied shape using the copy of its material. A
  // shape whose material is not in this group's list keeps sharing it (the copy does not own it).
  Group2D* clone() const;
  void setTransform(const Matrix3& matrix) { transform.copy(matrix); }
  // The group's own matrix, which callers may change in place.
  Matrix3& getTransform() { return transform; }

  // Names the shape (at most 64 characters) and takes it.
  void addShape(LPCWSTR shapeName, Shape2D* shape);
  // Names the material and takes it.
  void addMaterial(LPCWSTR materialName, Material* material);
  Material* findMaterial(LPCWSTR materialName) const;
  // Centres the shapes' points on the origin and scales them so that the larger half-extent becomes
  // size; nothing for a group without shapes.
  void fitToSize(float size);

  int shapeCount() const { return shapes.count(); }
  int materialCount() const { return materials.count(); }
  Shape2D* shapeAt(int i) const { return static_cast<Shape2D*>(shapes.at(i)); }
  Material* materialAt(int i) const { return static_cast<Material*>(materials.at(i)); }

  PtrVector shapes;     // of Shape2D, owned
  PtrVector materials;  // of Material, owned
  Matrix3 transform;
};

// A group of one rectangle ("rectangle", material "rectMtl") showing a picture, its mask, or the
// picture through its mask, w x scale by h x scale target pixels for a picture of w x h, centred on
// the group's origin with y up. The textures are padded power-of-two textures: the rectangle shows
// the picture and not the padding.
class Rect2D : public Group2D {
 public:
  // Without a texture and a mask, or with the two of different sizes, a box says so and the group
  // stays empty.
  Rect2D(float scale, Texture* texture, Texture* mask);
  Material* getMaterial() const { return findMaterial(u"rectMtl"); }
};

}  // namespace velodrift::engine
