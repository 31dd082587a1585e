// Vectors, quaternions and the squared distance to a line.
#include <gtest/gtest.h>

#include <cmath>

#include "velodrift/engine/math_matrix.h"
#include "velodrift/engine/math_scalar.h"
#include "velodrift/engine/vector.h"

using namespace velodrift::engine;

namespace {

// Float value of pi, used to work out the table step and as the expected angle between opposite
// vectors.
constexpr float kPi = 3.14159265358979f;
// Angle of one entry of the sine tables.
constexpr float kTableStep = 2.0f * kPi / kSinCosTableSize;

// A tolerance of 0 demands equal components, which the callers use where the sums come out exact
// in binary. A NaN component fails whatever the tolerance.
void expectNear(const Vector3& v, float x, float y, float z, float tol) {
  EXPECT_NEAR(v.x, x, tol);
  EXPECT_NEAR(v.y, y, tol);
  EXPECT_NEAR(v.z, z, tol);
}

// Compares component by component, so q and -q count as different although they are the same
// rotation. The caller has to expect the sign that the code under test produces.
void expectNear(const Quaternion& q, const Quaternion& e, float tol) {
  EXPECT_NEAR(q.x, e.x, tol);
  EXPECT_NEAR(q.y, e.y, tol);
  EXPECT_NEAR(q.z, e.z, tol);
  EXPECT_NEAR(q.w, e.w, tol);
}

// A new quaternion is the identity and a new axis-angle is a zero turn about z. The slerp tests
// below rely on the former as their starting rotation.
TEST(Vector3, NewValuesAndDefaults) {
  const Vector3 v;
  expectNear(v, 0.0f, 0.0f, 0.0f, 0.0f);
  const Vector2 t;
  EXPECT_EQ(t.x, 0.0f);
  EXPECT_EQ(t.y, 0.0f);
  const Quaternion q;
  EXPECT_EQ(q.w, 1.0f);
  EXPECT_EQ(q.x + q.y + q.z, 0.0f);
  const AxisAngle a;
  EXPECT_EQ(a.z, 1.0f);
  EXPECT_EQ(a.x + a.y + a.angle, 0.0f);
}

// Dividing by a length of 0 would give NaN, so a zero vector has to come through unchanged. The
// second vector has length 5, hence 3 / 5 = 0.6 and -4 / 5 = -0.8.
TEST(Vector3, NormaliseKeepsAZeroVectorZero) {
  Vector3 v;
  v.normalize();
  expectNear(v, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_FALSE(std::isnan(v.x));

  Vector3 w(3.0f, 0.0f, -4.0f);
  w.normalize();
  expectNear(w, 0.6f, 0.0f, -0.8f, 1e-7f);

  Vector3 n;
  n.crossNormalized(Vector3(1.0f, 2.0f, 3.0f), Vector3(2.0f, 4.0f, 6.0f));  // parallel: zero cross product
  expectNear(n, 0.0f, 0.0f, 0.0f, 0.0f);
}

TEST(Vector3, CrossIsLeftHandedAndMayOverwriteAnInput) {
  Vector3 x(1.0f, 0.0f, 0.0f);
  const Vector3 y(0.0f, 1.0f, 0.0f);
  Vector3 z;
  z.cross(x, y);
  expectNear(z, 0.0f, 0.0f, 1.0f, 0.0f);
  // The result goes into the first operand. Were x.x stored before z is worked out, z would be 0 *
  // 1 - 0 * 0 = 0 instead of 1 * 1 - 0 * 0 = 1.
  x.cross(x, y);
  expectNear(x, 0.0f, 0.0f, 1.0f, 0.0f);

  Vector3 n;
  // The edges (2, 0, 0) and (2, 3, 0) from the first corner have the cross product (0, 0, 6),
  // scaled to length 1. Swapping two corners would turn the normal round.
  n.triangleNormal(Vector3(0.0f, 0.0f, 0.0f), Vector3(2.0f, 0.0f, 0.0f), Vector3(2.0f, 3.0f, 0.0f));
  expectNear(n, 0.0f, 0.0f, 1.0f, 1e-7f);
}

// Rounding can put the cosine of parallel vectors just above 1 or below -1, where acos gives NaN,
// so these ends need care in angleTo. A zero vector does give NaN, and Quaternion::fromTo has to
// cope with that.
TEST(Vector3, AngleToEqualOppositeAndDegenerate) {
  const Vector3 a(0.3f, -1.7f, 2.9f);
  Vector3 twice = a;
  twice.scale(2.0f);
  EXPECT_EQ(a.angleTo(twice), 0.0f);
  Vector3 opposite = a;
  opposite.scale(-3.0f);
  EXPECT_FLOAT_EQ(a.angleTo(opposite), kPi);
  EXPECT_NEAR(Vector3(1.0f, 0.0f, 0.0f).angleTo(Vector3(1.0f, 1.0f, 0.0f)), kPi / 4.0f, 1e-6f);
  EXPECT_TRUE(std::isnan(a.angleTo(Vector3())));
}

// cosAngle has a side effect: it leaves both the object and its argument at length 1. A caller
// that still needs the old lengths must keep copies.
TEST(Vector3, CosAngleNormalisesBothVectors) {
  Vector3 a(0.0f, 5.0f, 0.0f);
  Vector3 b(3.0f, 3.0f, 0.0f);
  EXPECT_NEAR(a.cosAngle(b), std::sqrt(0.5f), 1e-6f);
  expectNear(a, 0.0f, 1.0f, 0.0f, 0.0f);
  EXPECT_NEAR(b.length(), 1.0f, 1e-6f);
}

TEST(Vector3, ArithmeticAndEasing) {
  Vector3 v(1.0f, 2.0f, 3.0f);
  v.add(Vector3(1.0f, 1.0f, 1.0f));
  v.subtractInPlace(Vector3(0.5f, 0.5f, 0.5f));
  expectNear(v, 1.5f, 2.5f, 3.5f, 0.0f);
  EXPECT_EQ(v.lengthSquared(), 1.5f * 1.5f + 2.5f * 2.5f + 3.5f * 3.5f);
  EXPECT_EQ(v.dot(Vector3(2.0f, 0.0f, -1.0f)), -0.5f);
  // Each component goes a quarter of the way to the target: x is 1.5 + 0.25 * (3.5 - 1.5) = 2 and
  // z is 3.5 + 0.25 * (-0.5 - 3.5) = 2.5.
  v.moveTowards(Vector3(3.5f, 2.5f, -0.5f), 0.25f);
  expectNear(v, 2.0f, 2.5f, 2.5f, 0.0f);
  v.sum(v, v);
  expectNear(v, 4.0f, 5.0f, 5.0f, 0.0f);

  Vector2 t;
  t.setXY(1.0f, 2.0f);
  Vector2 u;
  u.sum(t, Vector2(0.5f, 0.5f));
  u.subtract(u, Vector2(1.0f, 0.0f));
  u.scale(2.0f);
  EXPECT_EQ(u.x, 1.0f);
  EXPECT_EQ(u.y, 5.0f);
}

TEST(Quaternion, FromAxisAngleUsesTheHalfAngleTables) {
  AxisAngle aa;
  aa.set(Vector3(0.0f, 4.0f, 0.0f), 1.0f);
  Quaternion q;
  q.fromAxisAngle(aa);
  // Compared exactly, because both sides read the same table entry. std::cos would differ by the
  // coarseness of the table.
  EXPECT_EQ(q.w, tableCos(0.5f));
  EXPECT_EQ(q.y, 4.0f / 4.0f * tableSin(0.5f));
  EXPECT_EQ(q.x, 0.0f);

  // An axis this short counts as no axis, and the result is the zero quaternion rather than the
  // identity.
  aa.set(Vector3(0.0f, 0.0f, 1e-11f), 1.0f);
  q.fromAxisAngle(aa);
  EXPECT_EQ(q.w, 0.0f);
  EXPECT_EQ(q.x + q.y + q.z, 0.0f);
  Matrix4 m;
  // The matrix starts as a real rotation, so the loop shows that fromQuaternion writes the
  // identity over it and does not just leave it alone.
  m.rotationY(0.7f);
  m.fromQuaternion(q);  // the zero quaternion makes the identity
  const Matrix4 identity;
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], identity.m[i]) << i;
}

TEST(Quaternion, FromToEdgeCases) {
  Quaternion q;
  // Starts from values that are no valid result, so a fromTo that returned early without writing
  // would be noticed.
  q.set(1.0f, 2.0f, 3.0f, 4.0f);
  q.fromTo(Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 5.0f, 0.0f));
  EXPECT_EQ(q.x + q.y + q.z, 0.0f);
  EXPECT_EQ(q.w, 1.0f);

  // Opposite directions share no single axis of rotation. The result is the zero quaternion, which
  // becomes the identity matrix, so a caller gets no half turn here.
  q.fromTo(Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, -2.0f, 0.0f));
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 0.0f);

  q.fromTo(Vector3(), Vector3(1.0f, 0.0f, 0.0f));  // the angle is NaN: identity
  EXPECT_EQ(q.x + q.y + q.z, 0.0f);
  EXPECT_EQ(q.w, 1.0f);
}

TEST(Quaternion, FromToTurnsTheFirstDirectionOntoTheSecond) {
  const Vector3 pairs[][2] = {
      {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}},
      {{0.0f, 0.0f, 1.0f}, {1.0f, 0.0f, -1.0f}},
      {{0.3f, -0.2f, 0.9f}, {-0.8f, 0.5f, 0.1f}},
  };
  for (const auto& pair : pairs) {
    Quaternion q;
    q.fromTo(pair[0], pair[1]);
    Matrix4 m;
    m.fromQuaternion(q);
    Vector3 turned;
    m.transformVector(pair[0], turned);
    Vector3 expected = pair[1];
    // A rotation keeps the length, so the target is rescaled to the length of the source: (1, 0,
    // -1) becomes about (0.707, 0, -0.707) for the second pair.
    expected.scale(pair[0].length() / pair[1].length());
    // The half angle comes from the tables: within one entry, so the whole angle within two.
    expectNear(turned, expected.x, expected.y, expected.z, 2.5f * kTableStep * pair[0].length());
  }
}

TEST(Quaternion, SlerpEndsAndMiddle) {
  Quaternion from;
  AxisAngle aa;
  aa.set(Vector3(0.0f, 1.0f, 0.0f), 1.2f);
  Quaternion to;
  to.fromAxisAngle(aa);

  Quaternion q = from;
  // An angle of 0 reads the table entry just below, whose sine is one step below zero: the far end keeps a
  // weight of about -0.0027 here.
  q.slerp(to, 1.0f);
  expectNear(q, to, 4e-3f);
  q = from;
  q.slerp(to, 0.0f);
  expectNear(q, from, 4e-3f);

  q = from;
  q.slerp(to, 0.5f);
  // Half of the 1.2 turn about the same axis is a turn of 0.6, so it can be built directly for
  // comparison.
  aa.set(Vector3(0.0f, 1.0f, 0.0f), 0.6f);
  Quaternion half;
  half.fromAxisAngle(aa);
  expectNear(q, half, 4e-3f);
}

TEST(Quaternion, SlerpTakesTheShortWayRound) {
  Quaternion from;
  Quaternion to;
  to.set(0.0f, -0.6f, 0.0f, -0.8f);  // same rotation as (0, 0.6, 0, 0.8)
  Quaternion q = from;
  // The dot product with the identity is -0.8. Being negative, it makes slerp work with the
  // negated target, and the end is (0, 0.6, 0, 0.8) rather than the values passed in.
  q.slerp(to, 1.0f);
  EXPECT_NEAR(q.y, 0.6f, 4e-3f);
  EXPECT_NEAR(q.w, 0.8f, 4e-3f);
}

TEST(Quaternion, SlerpBetweenNearlyEqualRotationsStaysFinite) {
  // The angle between these lies below one table step, where the table's sine is 0.
  Quaternion from;
  from.set(0.0f, 0.0f, 0.0f, 1.0f);
  Quaternion to;
  to.set(0.0f, std::sin(0.0005f), 0.0f, std::cos(0.0005f));
  for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
    Quaternion q = from;
    q.slerp(to, t);
    ASSERT_FALSE(std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z) || std::isnan(q.w)) << t;
    // So close together the result is the plain linear mix: at t = 0.5, y is half of about 0.0005.
    // Dividing by the table's sine of 0 would give NaN instead.
    EXPECT_NEAR(q.y, t * to.y, 1e-7f);
    EXPECT_NEAR(q.w, (1.0f - t) * from.w + t * to.w, 1e-6f);
  }
}

TEST(PointLineDistance, SquaredDistanceToTheLine) {
  const Vector3 a(1.0f, 0.0f, 0.0f);
  const Vector3 b(5.0f, 0.0f, 0.0f);
  // The line runs on past a and b. The point lies 8 before a, yet only 3 * 3 + 4 * 4 = 25 counts;
  // a distance to the segment would give 64 + 25 = 89.
  EXPECT_FLOAT_EQ(pointLineDistanceSquared(Vector3(-7.0f, 3.0f, 4.0f), a, b), 25.0f);
  EXPECT_FLOAT_EQ(pointLineDistanceSquared(Vector3(3.0f, 0.0f, 0.0f), a, b), 0.0f);
  EXPECT_NEAR(pointLineDistanceSquared(Vector3(0.0f, 0.0f, 2.0f), Vector3(0.0f, 0.0f, 0.0f), Vector3(1.0f, 1.0f, 0.0f)),
              4.0f, 1e-5f);
  // A line of one point: the squared distance to that point rather than 0 / 0.
  EXPECT_FLOAT_EQ(pointLineDistanceSquared(Vector3(1.0f, 2.0f, 2.0f), a, a), 8.0f);
}

}  // namespace
