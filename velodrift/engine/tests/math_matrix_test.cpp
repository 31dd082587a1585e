// 4x4 and 3x3 transforms.
#include <gtest/gtest.h>

#include <cmath>

#include "velodrift/engine/math_matrix.h"
#include "velodrift/engine/math_scalar.h"

using namespace velodrift::engine;

namespace {

// Checks Matrix4 and Matrix3 on elements they expose as row-major arrays, with points as column
// vectors and the translation of a Matrix4 at 3, 7 and 11. The product, inverse and copy cases
// share one scaled, rotated and moved sample matrix, so that a mixed-up row, column or order
// shows. Where two routes must do the same arithmetic the comparison is exact; where rounding or
// the sine tables come between them it has a tolerance.
constexpr float kPi = 3.14159265358979f;

void expectNear(const Vector3& v, const Vector3& e, float tol) {
  EXPECT_NEAR(v.x, e.x, tol);
  EXPECT_NEAR(v.y, e.y, tol);
  EXPECT_NEAR(v.z, e.z, tol);
}

// Compares the float elements only, not the fixed shadow. EXPECT_EQ takes 0 and -0 as equal, so
// the sign of a zero does not matter.
void expectSame(const Matrix4& a, const Matrix4& b) {
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m[i], b.m[i]) << "element " << i;
}

void expectNear(const Matrix4& a, const Matrix4& b, float tol) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// A rotation, a non-uniform scale and a translation.
Matrix4 sampleTransform() {
  Matrix4 rot;
  AxisAngle aa;
  aa.set(Vector3(0.2f, 0.9f, -0.4f), 2.3f);
  rot.fromAxisAngle(aa);
  Matrix4 scale;
  // The three scales differ, so the 3x3 block is no pure rotation and its transpose is not its
  // inverse.
  scale.m[0] = 2.0f;
  scale.m[5] = 0.5f;
  scale.m[10] = 3.0f;
  Matrix4 m;
  m.translation(10.0f, -4.0f, 7.5f);
  // multiply puts its argument on the right, so m becomes translation * rotation * scale: a point
  // is scaled first, then turned, then moved.
  m.multiply(rot);
  m.multiply(scale);
  return m;
}

TEST(Matrix4, NewMatrixIsTheIdentityAndTranslationSetsTheLastColumn) {
  const Matrix4 m;
  const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.m[i], id[i]);
  // The shadow starts at zero, not as a converted identity; toFixed has to run before it is read.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(m.fixed[i], 0);

  Matrix4 t;
  // The rotation is there to be wiped: elements 0 and 2 must return to 1 and 0 when translationV
  // rebuilds the matrix.
  t.rotationY(1.0f);
  t.translationV(Vector3(1.0f, 2.0f, 3.0f));
  EXPECT_EQ(t.m[0], 1.0f);
  EXPECT_EQ(t.m[2], 0.0f);
  EXPECT_EQ(t.m[3], 1.0f);
  EXPECT_EQ(t.m[7], 2.0f);
  EXPECT_EQ(t.m[11], 3.0f);
  Vector3 out;
  t.getTranslation(out);
  expectNear(out, Vector3(1.0f, 2.0f, 3.0f), 0.0f);
}

TEST(Matrix4, RotationsTakeTheirElementsFromTheTables) {
  const float angle = 0.8f;
  // The expected values come from the same lookup as the matrix, which is what allows an exact
  // comparison.
  const float s = tableSin(angle);
  const float c = tableCos(angle);
  Matrix4 y;
  // An old translation of 5 must be gone afterwards, since rotationY writes the whole matrix.
  y.translation(5.0f, 5.0f, 5.0f);
  y.rotationY(angle);
  const float ey[16] = {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(y.m[i], ey[i]) << i;
  Matrix4 z;
  z.rotationZ(angle);
  const float ez[16] = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(z.m[i], ez[i]) << i;

  // Left-handed with y up: a quarter turn about y takes +z to +x.
  Matrix4 q;
  // The extra 0.001 moves the angle off the edge between two entries and into entry 1024, where
  // the sine is exactly 1. Entry 1023 has a cosine of about 0.0015, far over the tolerance of
  // 1e-5.
  q.rotationY(kPi / 2.0f + 0.001f);
  Vector3 v;
  q.transformVector(Vector3(0.0f, 0.0f, 1.0f), v);
  expectNear(v, Vector3(1.0f, 0.0f, 0.0f), 1e-5f);
}

TEST(Matrix4, AxisAngleAgreesWithTheAxisRotationsAndItsQuaternion) {
  AxisAngle aa;
  // The axis has length 3, which must not scale the result. 0.8 lies about halfway between entries
  // 521 and 522, so agreement to 1e-6 needs both routes to read the same entry.
  aa.set(Vector3(0.0f, 3.0f, 0.0f), 0.8f);
  Matrix4 a;
  a.fromAxisAngle(aa);
  Matrix4 y;
  y.rotationY(0.8f);
  expectNear(a, y, 1e-6f);

  aa.set(Vector3(1.0f, -2.0f, 0.5f), -2.1f);
  a.fromAxisAngle(aa);
  Quaternion q;
  q.fromAxisAngle(aa);
  Matrix4 b;
  b.fromQuaternion(q);
  // The quaternion reads the half angle from the tables: one entry of error each way.
  expectNear(a, b, 4.0f * 2.0f * kPi / kSinCosTableSize);

  // An axis of length zero has no direction and gives the identity. The translation set first
  // shows that the old contents are replaced even then.
  aa.set(Vector3(0.0f, 0.0f, 0.0f), 1.0f);
  a.translation(1.0f, 2.0f, 3.0f);
  a.fromAxisAngle(aa);
  expectSame(a, Matrix4());
}

TEST(Matrix4, MultiplyIntoMayWriteEitherInput) {
  const Matrix4 a = sampleTransform();
  Matrix4 b;
  b.rotationZ(0.4f);
  b.setTranslationXYZ(-1.0f, 2.0f, 0.25f);

  Matrix4 separate;
  separate.multiplyInto(a, b);
  // Each aliased product must equal the one written to a separate matrix. Storing an element
  // before the last read of the old value would break this.
  Matrix4 intoA = a;
  intoA.multiplyInto(intoA, b);
  expectSame(intoA, separate);
  Matrix4 intoB = b;
  intoB.multiplyInto(a, intoB);
  expectSame(intoB, separate);
  Matrix4 inPlace = a;
  inPlace.multiply(b);
  expectSame(inPlace, separate);
  Matrix4 square = a;
  // Both inputs and the output are one matrix here.
  square.multiplyInto(square, square);
  Matrix4 squareSeparate;
  squareSeparate.multiplyInto(a, a);
  expectSame(square, squareSeparate);

  // Composition: (a * b) p = a (b p).
  const Vector3 p(1.5f, -2.0f, 4.0f);
  Vector3 bp;
  b.transformPoint(p, bp);
  Vector3 abp;
  a.transformPoint(bp, abp);
  Vector3 direct;
  separate.transformPoint(p, direct);
  expectNear(direct, abp, 1e-4f);
}

TEST(Matrix4, ProductsReadInputsAsAffine) {
  const Matrix4 a = sampleTransform();
  Matrix4 b;
  b.rotationY(1.1f);
  b.setTranslationXYZ(3.0f, 0.0f, -2.0f);
  Matrix4 clean;
  clean.multiplyInto(a, b);
  Matrix4 dirtyA = a;
  Matrix4 dirtyB = b;
  // The bottom rows are filled with junk that must not reach the product: inputs count as having
  // 0, 0, 0, 1 there, whatever they hold.
  for (int i = 12; i < 16; ++i) {
    dirtyA.m[i] = 7.0f;
    dirtyB.m[i] = -3.0f;
  }
  Matrix4 p;
  p.multiplyInto(dirtyA, dirtyB);
  expectSame(p, clean);
}

TEST(Matrix4, InverseGivesBackThePoint) {
  const Matrix4 m = sampleTransform();
  Matrix4 inv;
  inv.setInverseOf(m);
  const Vector3 points[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {-40.0f, 15.0f, 0.5f}, {100.0f, -80.0f, 33.0f}};
  for (const Vector3& p : points) {
    Vector3 there;
    m.transformPoint(p, there);
    Vector3 back;
    inv.transformPoint(there, back);
    // The tolerance grows with the distance from the origin: (100, -80, 33) is about 132 long,
    // which allows about 0.0013.
    expectNear(back, p, 1e-5f * (1.0f + p.length()));
  }
  Matrix4 product;
  product.multiplyInto(m, inv);
  expectNear(product, Matrix4(), 1e-5f);

  Matrix4 again = inv;
  again.invert();
  // Two inversions add up their rounding on elements as large as 10, hence a looser limit than for
  // the product.
  expectNear(again, m, 1e-4f);
}

TEST(Matrix4, SingularBlocksInvertWithoutFailing) {
  Matrix4 zero;
  for (float& e : zero.m) e = 0.0f;
  zero.setTranslationXYZ(3.0f, -4.0f, 5.0f);
  zero.m[15] = 1.0f;
  // All cofactors are 0, so a finite reciprocal determinant gives exact zeros, and the translation
  // vanishes too. Dividing by the determinant itself would give NaN.
  zero.invert();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(zero.m[i], 0.0f) << i;
  EXPECT_EQ(zero.m[15], 1.0f);

  // A flat block (rank 2, determinant 0) gets a reciprocal determinant of -1e30; the shadow saturates instead
  // of wrapping.
  setFixedPointFormat(12, 4);
  Matrix4 flat;
  // With a diagonal of 1, 1, 0 the cofactor for element 10 is 1 * 1, giving -1e30, while that for
  // element 0 is 1 * 0, giving 0.
  flat.m[10] = 0.0f;
  flat.invert();
  EXPECT_EQ(flat.m[0], 0.0f);
  EXPECT_EQ(flat.m[10], -1e30f);
  flat.toFixed();
  EXPECT_EQ(flat.fixed[10], INT32_MIN);
  EXPECT_EQ(flat.fixed[0], 0);
}

TEST(Matrix4, CopiesAndRotationParts) {
  const Matrix4 src = sampleTransform();
  Matrix4 r;
  r.copyRotation(src);
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) EXPECT_EQ(r.m[4 * row + col], src.m[4 * row + col]);
  EXPECT_EQ(r.m[3], 0.0f);
  EXPECT_EQ(r.m[7], 0.0f);
  EXPECT_EQ(r.m[11], 0.0f);
  EXPECT_EQ(r.m[15], 1.0f);

  Matrix4 t = src;
  // Scale and rotation share the 3x3 block, so resetting it drops both and leaves a pure
  // translation.
  t.resetRotation();
  expectSame(t, [&] {
    Matrix4 e;
    e.translation(src.m[3], src.m[7], src.m[11]);
    return e;
  }());
  t.setTranslation(Vector3(1.0f, 1.0f, 1.0f));
  EXPECT_EQ(t.m[0], 1.0f);
  EXPECT_EQ(t.m[7], 1.0f);
}

TEST(Matrix4, TransformsMayOverwriteTheirInput) {
  const Matrix4 m = sampleTransform();
  Vector3 p(1.0f, -2.0f, 3.0f);
  Vector3 expectedPoint;
  m.transformPoint(p, expectedPoint);
  Vector3 expectedVector;
  m.transformVector(p, expectedVector);
  Vector3 q = p;
  // With one vector as input and output, all three components must be read before the first is
  // written.
  m.transformPoint(q, q);
  expectNear(q, expectedPoint, 0.0f);
  q = p;
  m.transformVector(q, q);
  expectNear(q, expectedVector, 0.0f);
  // Taking the translation off the moved point leaves the transformed vector, so transformVector
  // ignores the last column.
  expectNear(Vector3(expectedPoint.x - m.m[3], expectedPoint.y - m.m[7], expectedPoint.z - m.m[11]), expectedVector,
             1e-5f);
}

TEST(Matrix4, LookAtFrameMapsTheViewersSpaceIntoTheWorld) {
  Matrix4 f;
  // Looking along +z with y up, the viewer's axes are the world's, so only the translation
  // remains.
  f.lookAtFrame(Vector3(0.0f, 0.0f, -10.0f), Vector3(), Vector3(0.0f, 1.0f, 0.0f));
  Matrix4 expected;
  expected.translation(0.0f, 0.0f, -10.0f);
  expectSame(f, expected);

  // From +x towards the origin: forward is -x, right is +z, up stays +y.
  f.lookAtFrame(Vector3(10.0f, 0.0f, 0.0f), Vector3(), Vector3(0.0f, 2.0f, 0.0f));
  // The columns are right (0, 0, 1), up (0, 1, 0), forward (-1, 0, 0) and the eye. The up vector
  // passed in has length 2 and comes out with length 1.
  const float e[16] = {0, 0, -1, 10, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(f.m[i], e[i], 1e-7f) << i;

  // An up that is not perpendicular to the line of sight is straightened.
  const Vector3 eye(3.0f, 4.0f, -2.0f);
  const Vector3 target(-1.0f, 0.5f, 6.0f);
  f.lookAtFrame(eye, target, Vector3(0.3f, 1.0f, 0.1f));
  Vector3 ahead;
  // A point straight ahead at the eye's distance from the target, about 9.6, lands on the target
  // only if the forward column has unit length.
  f.transformPoint(Vector3(0.0f, 0.0f, Vector3(target.x - eye.x, target.y - eye.y, target.z - eye.z).length()), ahead);
  expectNear(ahead, target, 1e-5f);
  Vector3 c0(f.m[0], f.m[4], f.m[8]);
  Vector3 c1(f.m[1], f.m[5], f.m[9]);
  Vector3 c2(f.m[2], f.m[6], f.m[10]);
  EXPECT_NEAR(c0.dot(c1), 0.0f, 1e-6f);
  EXPECT_NEAR(c1.dot(c2), 0.0f, 1e-6f);
  EXPECT_NEAR(c0.dot(c2), 0.0f, 1e-6f);
  // The dot products would also be zero for an upside-down frame; this rules that out.
  EXPECT_GT(c1.y, 0.0f);
}

TEST(Matrix3, IdentityScaleAndTranslationTouchOnlyTheirElements) {
  Matrix3 m;
  const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], id[i]);
  const float values[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  m.setFrom(values);
  // Only elements 0 and 4 take the scale and only 2 and 5 the translation; the 9 in the corner
  // stays as it is.
  m.setScale(0.5f);
  m.setTranslation(-1.0f, -2.0f);
  const float expected[9] = {0.5f, 2, -1, 4, 0.5f, -2, 7, 8, 9};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[i], expected[i]) << i;
  Matrix3 c;
  c.copy(m);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(c.m[i], expected[i]) << i;
  c.setIdentity();
  for (int i = 0; i < 9; ++i) EXPECT_EQ(c.m[i], id[i]) << i;
}

}  // namespace
