// Vectors, quaternions and the axis-and-angle record of the engine.
//
// Scalars are 32-bit floats; square roots and arc cosines are taken in double precision and rounded back to float.
// Space is left-handed with y up; angles are radians. A vector counts as having zero length when its length is
// below 1e-10. Operations that write "this" from other vectors may be given this vector as an input.
#pragma once

namespace velodrift::engine {

// A 2-D point or texture coordinates (u, v).
struct Vector2 {
  float x = 0.0f;
  float y = 0.0f;

  Vector2() = default;
  Vector2(float x_, float y_) : x(x_), y(y_) {}

  void set(float x_, float y_) {
    x = x_;
    y = y_;
  }
  void setXY(float x_, float y_) { set(x_, y_); }
  void copy(const Vector2& v) { *this = v; }
  void sum(const Vector2& a, const Vector2& b);       // this = a + b
  void subtract(const Vector2& a, const Vector2& b);  // this = a - b
  void scale(float s);
};

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;

  Vector3() = default;
  Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  void set(float x_, float y_, float z_) {
    x = x_;
    y = y_;
    z = z_;
  }
  void copy(const Vector3& v) { *this = v; }
  void clear() { set(0.0f, 0.0f, 0.0f); }

  float length() const;
  float lengthSquared() const;
  float dot(const Vector3& b) const;

  void cross(const Vector3& a, const Vector3& b);            // this = a x b
  void crossNormalized(const Vector3& a, const Vector3& b);  // this = a x b, normalised
  // Normal of the triangle p0, p1, p2: (p1 - p0) x (p2 - p1), normalised.
  void triangleNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2);
  // Divides by the length when it is greater than 0; a zero vector stays zero.
  void normalize();

  // Angle to b in radians, 0 to pi; the cosine is clamped to [-1, 1] first. NaN when either vector has zero length.
  float angleTo(const Vector3& b) const;
  // Normalises this vector and b in place, then returns their dot product.
  float cosAngle(Vector3& b);

  void sum(const Vector3& a, const Vector3& b);       // this = a + b
  void add(const Vector3& v);                         // this += v
  void subtractInPlace(const Vector3& v);             // this -= v
  void subtract(const Vector3& a, const Vector3& b);  // this = a - b
  void scale(float s);
  // this = this + (t - this) * f
  void moveTowards(const Vector3& t, float f);
};

// A rotation axis (not necessarily of unit length) and an angle in radians.
struct AxisAngle {
  float x = 0.0f;
  float y = 0.0f;
  float z = 1.0f;
  float angle = 0.0f;

  AxisAngle() = default;
  void set(const Vector3& axis, float angle_);
};

struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;

  Quaternion() = default;
  void setIdentity() { set(0.0f, 0.0f, 0.0f, 1.0f); }
  void set(float x_, float y_, float z_, float w_) {
    x = x_;
    y = y_;
    z = z_;
    w = w_;
  }

  // The rotation by the angle about the axis, from the sine tables; 0, 0, 0, 0 when the axis is shorter than
  // 1e-10 (a matrix made from it is the identity).
  void fromAxisAngle(const AxisAngle& a);
  // Spherical interpolation towards target by t (0 keeps this one, 1 gives the target, negated when the two lie
  // in opposite hemispheres); the result is not normalised.
  void slerp(const Quaternion& target, float t);
  // The rotation that turns direction `from` onto `to`: identity for equal directions or a zero-length input,
  // 0, 0, 0, 0 for exactly opposite ones.
  void fromTo(const Vector3& from, const Vector3& to);
};

// Squared distance from p to the infinite line through a and b; when a equals b, the squared distance to that point.
float pointLineDistanceSquared(const Vector3& p, const Vector3& a, const Vector3& b);

}  // namespace velodrift::engine
