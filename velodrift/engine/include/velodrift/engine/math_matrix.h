// 4x4 and 3x3 transforms.
//
// Matrices act on column vectors (a point p becomes M * p) and are affine throughout: every operation that builds
// or combines matrices writes the bottom row as 0, 0, 0, 1 and reads its inputs as if theirs were so. Rotations
// take their sines and cosines from the engine's tables (math_scalar.h).
#pragma once

#include <cstdint>

#include "velodrift/engine/vector.h"

namespace velodrift::engine {

struct Matrix4 {
  // Row-major: row r, column c at index 4r + c. Rotation and scale in the upper 3x3, translation in m[3], m[7],
  // m[11].
  float m[16];
  // Fixed-point shadow of m for the rasteriser, written only by toFixed.
  std::int32_t fixed[16];

  // The identity.
  Matrix4();

  void setIdentity();
  // Identity with translation x, y, z.
  void translation(float x, float y, float z);
  void translationV(const Vector3& t);
  // Rotation of a unit quaternion (not normalised here), translation 0.
  void fromQuaternion(const Quaternion& q);
  // Rotation about the axis by the angle, translation 0; an axis shorter than 1e-10 gives the identity.
  void fromAxisAngle(const AxisAngle& a);
  // The whole matrix becomes a rotation about y / z (left-handed).
  void rotationY(float angle);
  void rotationZ(float angle);

  // Copies the 16 floats of m (not the fixed-point shadow).
  void copy(const Matrix4& src);
  // Upper 3x3 from src, translation 0, bottom row 0, 0, 0, 1.
  void copyRotation(const Matrix4& src);
  // Upper 3x3 set to the identity; translation and bottom row untouched.
  void resetRotation();

  void getTranslation(Vector3& out) const;
  // Write m[3], m[7], m[11] only.
  void setTranslationXYZ(float x, float y, float z);
  void setTranslation(const Vector3& t);

  // this = this * b.
  void multiply(const Matrix4& b);
  // this = a * b; this may be a or b.
  void multiplyInto(const Matrix4& a, const Matrix4& b);

  // Affine inverse in place. A block whose determinant is below 1e-10 in size is inverted with a reciprocal
  // determinant of +-1e30 instead of failing.
  void invert();
  void setInverseOf(const Matrix4& src);

  // out = upper 3x3 * p + translation; out may be p.
  void transformPoint(const Vector3& p, Vector3& out) const;
  // out = upper 3x3 * v; out may be v.
  void transformVector(const Vector3& v, Vector3& out) const;

  // Frame of a viewer at eye looking at target: columns right, up, forward and translation eye. It maps the
  // viewer's space (x right, y up, z forward) into the world.
  void lookAtFrame(const Vector3& eye, const Vector3& target, const Vector3& up);

  // fixed[i] = m[i] * scale of the fixed-point format, truncated toward zero (saturated at the integer range).
  void toFixed();

  // The vertex transform in integers through the fixed-point shadow: each coordinate of p times the vertex scale,
  // truncated, gives X, Y, Z; row r of the result is
  //   (fixed[4r + 3] + ((fixed[4r]*X + fixed[4r+1]*Y + fixed[4r+2]*Z) >> (fraction bits - vertex shift)))
  //   * inverse scale.
  // The sums are formed in 64 bits, so far-away points keep their place instead of wrapping around; out may be p.
  void transformPointFixed(const Vector3& p, Vector3& out) const;
};

// Affine transform of the plane for 2-D scenes: x' = m0*x + m1*y + m2, y' = m3*x + m4*y + m5.
struct Matrix3 {
  float m[9];

  // The identity.
  Matrix3();

  void setIdentity();
  void copy(const Matrix3& src);
  // Nine floats in order.
  void setFrom(const float* values);
  // s into m[0] and m[4], nothing else changed.
  void setScale(float s);
  // x into m[2], y into m[5], nothing else changed.
  void setTranslation(float x, float y);
};

}  // namespace velodrift::engine
