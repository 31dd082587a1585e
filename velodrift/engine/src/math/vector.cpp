/*
 * Provides the vector, axis-angle and quaternion arithmetic that the matrices and the camera build
 * on. Results are written into the object called, and the new components are computed before they
 * are stored, so an operand may be the object itself. Vectors without length are let through
 * rather than reported: normalize leaves them alone, angleTo gives NaN, and fromTo turns that into
 * the identity. Angles are in radians, and the sines for quaternions come from the shared table.
 */
#include "velodrift/engine/vector.h"

#include <cmath>

#include "velodrift/engine/math_scalar.h"

namespace velodrift::engine {

namespace {

constexpr float kZeroLength = 1e-10f;

float floatSqrt(float v) { return static_cast<float>(std::sqrt(static_cast<double>(v))); }

float floatAcos(float v) { return static_cast<float>(std::acos(static_cast<double>(v))); }

}  // namespace

void Vector2::sum(const Vector2& a, const Vector2& b) { set(a.x + b.x, a.y + b.y); }

void Vector2::subtract(const Vector2& a, const Vector2& b) { set(a.x - b.x, a.y - b.y); }

void Vector2::scale(float s) {
  x *= s;
  y *= s;
}

float Vector3::lengthSquared() const { return x * x + y * y + z * z; }

float Vector3::length() const { return floatSqrt(lengthSquared()); }

float Vector3::dot(const Vector3& b) const { return x * b.x + y * b.y + z * b.z; }

void Vector3::cross(const Vector3& a, const Vector3& b) {
  set(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

void Vector3::crossNormalized(const Vector3& a, const Vector3& b) {
  cross(a, b);
  normalize();
}

// The order of the points decides the side: (0,0,0), (1,0,0), (0,1,0) gives (0, 0, 1), and the
// reverse order its opposite. Points on one line give a zero vector.
void Vector3::triangleNormal(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
  Vector3 e0;
  Vector3 e1;
  e0.subtract(p1, p0);
  e1.subtract(p2, p1);
  crossNormalized(e0, e1);
}

void Vector3::normalize() {
  const float len = length();
  if (len > 0.0f) {
    x /= len;
    y /= len;
    z /= len;
  }
}

float Vector3::angleTo(const Vector3& b) const {
  float c = dot(b) / (length() * b.length());
  // Written so that NaN (a zero-length vector) passes through unclamped.
  if (c < -1.0f) c = -1.0f;
  // Rounding can push the cosine of parallel vectors just past 1, where acos would return NaN.
  if (c > 1.0f) c = 1.0f;
  return floatAcos(c);
}

// Normalizes both vectors as a side effect, this one and b.
float Vector3::cosAngle(Vector3& b) {
  normalize();
  b.normalize();
  return dot(b);
}

void Vector3::sum(const Vector3& a, const Vector3& b) { set(a.x + b.x, a.y + b.y, a.z + b.z); }

void Vector3::add(const Vector3& v) { sum(*this, v); }

void Vector3::subtractInPlace(const Vector3& v) { subtract(*this, v); }

void Vector3::subtract(const Vector3& a, const Vector3& b) { set(a.x - b.x, a.y - b.y, a.z - b.z); }

void Vector3::scale(float s) {
  x *= s;
  y *= s;
  z *= s;
}

// A fraction of 0 stays and 1 arrives: from 0 towards 8 with 0.25 gives 2.
void Vector3::moveTowards(const Vector3& t, float f) { set(x + (t.x - x) * f, y + (t.y - y) * f, z + (t.z - z) * f); }

void AxisAngle::set(const Vector3& axis, float angle_) {
  x = axis.x;
  y = axis.y;
  z = axis.z;
  angle = angle_;
}

void Quaternion::fromAxisAngle(const AxisAngle& a) {
  const float len = Vector3(a.x, a.y, a.z).length();
  if (len < kZeroLength) {
    set(0.0f, 0.0f, 0.0f, 0.0f);
    return;
  }
  // A quaternion holds the half angle.
  const float h = a.angle * 0.5f;
  const float s = tableSin(h);
  set(a.x / len * s, a.y / len * s, a.z / len * s, tableCos(h));
}

void Quaternion::slerp(const Quaternion& target, float t) {
  Quaternion q2 = target;
  float d = x * q2.x + y * q2.y + z * q2.z + w * q2.w;
  // q and -q are the same rotation; flipping the sign makes the blend take the shorter way round.
  if (d < 0.0f) {
    q2.set(-q2.x, -q2.y, -q2.z, -q2.w);
    d = -d;
  }
  float a = 1.0f - t;
  float b = t;
  // For nearly equal rotations the sine is too small to divide by, so the plain weights 1 - t and
  // t remain.
  if (1.0f - d > kZeroLength) {
    const float theta = floatAcos(d);
    const float sinTheta = tableSin(theta);
    // Angles below one table step read a sine of 0; the straight blend serves them instead of a division by zero.
    if (sinTheta != 0.0f) {
      const float k = 1.0f / sinTheta;
      a = tableSin((1.0f - t) * theta) * k;
      b = tableSin(t * theta) * k;
    }
  }
  set(x * a + q2.x * b, y * a + q2.y * b, z * a + q2.z * b, w * a + q2.w * b);
}

void Quaternion::fromTo(const Vector3& from, const Vector3& to) {
  setIdentity();
  const float theta = from.angleTo(to);
  // Written as a negation so that the NaN from a zero-length vector also ends here with the
  // identity.
  if (!(theta >= kZeroLength)) return;
  Vector3 axis;
  axis.cross(from, to);
  AxisAngle aa;
  // The cross product need not have unit length, since fromAxisAngle divides by it.
  aa.set(axis, theta);
  fromAxisAngle(aa);
}

// Takes the squared length of w and subtracts the squared part along the line: b at the origin, a
// = (1, 0, 0) and p = (3, 4, 0) give 25 - 9 = 16. The line is endless, not the segment between a
// and b.
float pointLineDistanceSquared(const Vector3& p, const Vector3& a, const Vector3& b) {
  Vector3 d;
  Vector3 w;
  d.subtract(a, b);
  w.subtract(p, b);
  const float dd = d.lengthSquared();
  const float wd = w.dot(d);
  // Equal points make no line, so the distance to that point is returned.
  if (dd == 0.0f) return w.lengthSquared();
  return w.lengthSquared() - wd * wd / dd;
}

}  // namespace velodrift::engine
