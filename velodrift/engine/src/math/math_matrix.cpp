/*
 * Builds, combines, inverts and applies affine transforms stored row by row, with points as
 * columns and the translation in m[3], m[7] and m[11]. The bottom row is taken to be 0, 0, 0, 1
 * throughout. Matrix4 also carries an integer copy of itself, which toFixed alone refreshes, so
 * toFixed must run after the last change to m and before transformPointFixed. Matrix3 is the
 * smaller counterpart for the plane.
 */
#include "velodrift/engine/math_matrix.h"

#include <cmath>
#include <cstring>

#include "velodrift/engine/fixed.h"
#include "velodrift/engine/math_scalar.h"

namespace velodrift::engine {

namespace {

constexpr float kZeroLength = 1e-10f;

// Writes the upper 3x3 of m from nine values in row order, translation 0 and bottom row 0, 0, 0, 1.
void setRotation(float* m, float a00, float a01, float a02, float a10, float a11, float a12, float a20, float a21,
                 float a22) {
  const float r[16] = {a00, a01, a02, 0.0f, a10, a11, a12, 0.0f, a20, a21, a22, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  // The values were gathered in a local array first, so they may come from the very matrix being
  // written.
  std::memcpy(m, r, sizeof r);
}

}  // namespace

Matrix4::Matrix4() : fixed{} { setIdentity(); }

void Matrix4::setIdentity() { setRotation(m, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f); }

void Matrix4::translation(float x, float y, float z) {
  setIdentity();
  setTranslationXYZ(x, y, z);
}

void Matrix4::translationV(const Vector3& t) { translation(t.x, t.y, t.z); }

// Expects a unit quaternion, as nothing is normalized here. An all-zero one, which
// Quaternion::fromAxisAngle gives for an axis without length, yields the identity.
void Matrix4::fromQuaternion(const Quaternion& q) {
  const float x = q.x;
  const float y = q.y;
  const float z = q.z;
  const float w = q.w;
  setRotation(m, 1.0f - 2.0f * y * y - 2.0f * z * z, 2.0f * (x * y - z * w), 2.0f * (x * z + y * w),
              2.0f * (x * y + z * w), 1.0f - 2.0f * x * x - 2.0f * z * z, 2.0f * (y * z - x * w),
              2.0f * (x * z - y * w), 2.0f * (y * z + x * w), 1.0f - 2.0f * x * x - 2.0f * y * y);
}

void Matrix4::fromAxisAngle(const AxisAngle& a) {
  // The axis may have any length and is normalized here; one of nearly no length names no
  // direction and gives no rotation.
  const float len = Vector3(a.x, a.y, a.z).length();
  if (len < kZeroLength) {
    setIdentity();
    return;
  }
  const float nx = a.x / len;
  const float ny = a.y / len;
  const float nz = a.z / len;
  const float s = tableSin(a.angle);
  const float c = tableCos(a.angle);
  const float t = 1.0f - c;
  setRotation(m, t * nx * nx + c, t * nx * ny - s * nz, t * nx * nz + s * ny, t * nx * ny + s * nz, t * ny * ny + c,
              t * ny * nz - s * nx, t * nx * nz - s * ny, t * ny * nz + s * nx, t * nz * nz + c);
}

// A positive angle turns +z towards +x: a quarter turn takes (0, 0, 1) to (1, 0, 0).
void Matrix4::rotationY(float angle) {
  const float s = tableSin(angle);
  const float c = tableCos(angle);
  setRotation(m, c, 0.0f, s, 0.0f, 1.0f, 0.0f, -s, 0.0f, c);
}

// A positive angle turns +x towards +y.
void Matrix4::rotationZ(float angle) {
  const float s = tableSin(angle);
  const float c = tableCos(angle);
  setRotation(m, c, -s, 0.0f, s, c, 0.0f, 0.0f, 0.0f, 1.0f);
}

// The integer copy is not taken over, so toFixed is needed again before fixed-point use.
void Matrix4::copy(const Matrix4& src) { std::memcpy(m, src.m, sizeof m); }

void Matrix4::copyRotation(const Matrix4& src) {
  const float* s = src.m;
  setRotation(m, s[0], s[1], s[2], s[4], s[5], s[6], s[8], s[9], s[10]);
}

// Keeps the translation, which setIdentity would clear.
void Matrix4::resetRotation() {
  m[0] = 1.0f;
  m[1] = 0.0f;
  m[2] = 0.0f;
  m[4] = 0.0f;
  m[5] = 1.0f;
  m[6] = 0.0f;
  m[8] = 0.0f;
  m[9] = 0.0f;
  m[10] = 1.0f;
}

void Matrix4::getTranslation(Vector3& out) const { out.set(m[3], m[7], m[11]); }

void Matrix4::setTranslationXYZ(float x, float y, float z) {
  m[3] = x;
  m[7] = y;
  m[11] = z;
}

void Matrix4::setTranslation(const Vector3& t) { setTranslationXYZ(t.x, t.y, t.z); }

void Matrix4::multiply(const Matrix4& b) { multiplyInto(*this, b); }

// The product applies b first and a second. It is built in p, so either operand may be this
// matrix, as multiply relies on.
void Matrix4::multiplyInto(const Matrix4& a, const Matrix4& b) {
  const float* A = a.m;
  const float* B = b.m;
  float p[16];
  for (int r = 0; r < 3; ++r) {
    const float* row = A + 4 * r;
    for (int k = 0; k < 3; ++k) p[4 * r + k] = row[0] * B[k] + row[1] * B[4 + k] + row[2] * B[8 + k];
    // The bottom row of b counts as 0, 0, 0, 1, so the translation of a is added unscaled.
    p[4 * r + 3] = row[0] * B[3] + row[1] * B[7] + row[2] * B[11] + row[3];
  }
  p[12] = 0.0f;
  p[13] = 0.0f;
  p[14] = 0.0f;
  p[15] = 1.0f;
  std::memcpy(m, p, sizeof p);
}

// Inverts the full 3x3 part, so scaled and skewed matrices work as well as pure rotations.
void Matrix4::invert() {
  const float a00 = m[0], a01 = m[1], a02 = m[2];
  const float a10 = m[4], a11 = m[5], a12 = m[6];
  const float a20 = m[8], a21 = m[9], a22 = m[10];
  const float c00 = a11 * a22 - a12 * a21;
  const float c01 = a12 * a20 - a10 * a22;
  const float c02 = a10 * a21 - a11 * a20;
  const float det = a00 * c00 + a01 * c01 + a02 * c02;
  float r;
  // A determinant near zero gets a huge reciprocal in place of a division by zero; the result is
  // then not a usable inverse.
  if (std::fabs(det) < kZeroLength) r = det > 0.0f ? 1e30f : -1e30f;
  else r = 1.0f / det;
  // Adjugate (transposed cofactors) times the reciprocal determinant.
  const float i00 = c00 * r, i01 = (a02 * a21 - a01 * a22) * r, i02 = (a01 * a12 - a02 * a11) * r;
  const float i10 = c01 * r, i11 = (a00 * a22 - a02 * a20) * r, i12 = (a02 * a10 - a00 * a12) * r;
  const float i20 = c02 * r, i21 = (a01 * a20 - a00 * a21) * r, i22 = (a00 * a11 - a01 * a10) * r;
  // The inverse has to undo the translation in the turned space, so it becomes minus the inverted
  // 3x3 part times the old one. A pure shift by 5 becomes a shift by -5.
  const float tx = m[3], ty = m[7], tz = m[11];
  const float inv[16] = {
      i00, i01, i02, -(i00 * tx + i01 * ty + i02 * tz), i10,  i11,  i12,  -(i10 * tx + i11 * ty + i12 * tz),
      i20, i21, i22, -(i20 * tx + i21 * ty + i22 * tz), 0.0f, 0.0f, 0.0f, 1.0f};
  std::memcpy(m, inv, sizeof inv);
}

void Matrix4::setInverseOf(const Matrix4& src) {
  copy(src);
  invert();
}

void Matrix4::transformPoint(const Vector3& p, Vector3& out) const {
  out.set(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]);
}

// Leaves the translation out, for directions and offsets rather than places.
void Matrix4::transformVector(const Vector3& v, Vector3& out) const {
  out.set(m[0] * v.x + m[1] * v.y + m[2] * v.z, m[4] * v.x + m[5] * v.y + m[6] * v.z,
          m[8] * v.x + m[9] * v.y + m[10] * v.z);
}

// The columns become right, up and forward: up (0, 1, 0) and forward (0, 0, 1) give right (1, 0,
// 0). If up is parallel to the view direction, or eye equals target, the cross products are zero
// and the matrix has no inverse.
void Matrix4::lookAtFrame(const Vector3& eye, const Vector3& target, const Vector3& up) {
  Vector3 f;
  f.subtract(target, eye);
  f.normalize();
  Vector3 r;
  r.crossNormalized(up, f);
  Vector3 u;
  u.crossNormalized(f, r);
  setRotation(m, r.x, u.x, f.x, r.y, u.y, f.y, r.z, u.z, f.z);
  // Must come after setRotation, which clears the translation.
  setTranslation(eye);
}

void Matrix4::toFixed() {
  const float scale = static_cast<float>(fixedPointFormat().scale);
  for (int i = 0; i < 16; ++i) fixed[i] = truncateToInt(m[i] * scale);
}

void Matrix4::transformPointFixed(const Vector3& p, Vector3& out) const {
  const FixedPointFormat& f = fixedPointFormat();
  const float vertexScale = static_cast<float>(f.vertexScale);
  const std::int64_t X = truncateToInt(p.x * vertexScale);
  const std::int64_t Y = truncateToInt(p.y * vertexScale);
  const std::int64_t Z = truncateToInt(p.z * vertexScale);
  // The product of a matrix entry and a coordinate carries the fraction bits of both; this shift
  // leaves those of the matrix. With 16 and 8 bits, 2.0 times 1.5 is 131072 * 384 = 50331648,
  // shifted by 8 is 196608, and divided by 65536 is 3.
  const int shift = f.fractionBits - f.vertexShift;
  float v[3];
  for (int r = 0; r < 3; ++r) {
    const std::int32_t* F = fixed + 4 * r;
    // Each product fits 63 bits; their sum needs one more at the very ends of the range.
    const __int128 sum = (static_cast<__int128>(F[0] * X) + F[1] * Y + F[2] * Z) >> shift;
    v[r] = static_cast<float>(F[3] + sum) * f.inverseScale;
  }
  out.set(v[0], v[1], v[2]);
}

Matrix3::Matrix3() { setIdentity(); }

void Matrix3::setIdentity() {
  const float id[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  setFrom(id);
}

void Matrix3::copy(const Matrix3& src) { setFrom(src.m); }

void Matrix3::setFrom(const float* values) { std::memcpy(m, values, sizeof m); }

// Sets both diagonal entries of the plane and leaves the translation and the other entries alone.
void Matrix3::setScale(float s) {
  m[0] = s;
  m[4] = s;
}

void Matrix3::setTranslation(float x, float y) {
  m[2] = x;
  m[5] = y;
}

}  // namespace velodrift::engine
