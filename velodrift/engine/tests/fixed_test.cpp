// The fixed-point format, float-to-integer truncation and the integer vertex transform.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "velodrift/engine/fixed.h"
#include "velodrift/engine/math_matrix.h"

using namespace velodrift::engine;

namespace {

// A format made on its own starts from the defaults, whatever the shared one holds.
TEST(FixedPointFormat, DefaultsBeforeSetUpAndValuesAfter) {
  const FixedPointFormat before;
  EXPECT_EQ(before.fractionBits, 10);
  EXPECT_EQ(before.vertexShift, 3);

  // Each scale is a power of two from the pair: 1 << 12 is 4096, and the vertex scale is 1 << (12
  // - 4), which is 256.
  setFixedPointFormat(12, 4);
  const FixedPointFormat& f = fixedPointFormat();
  EXPECT_EQ(f.fractionBits, 12);
  EXPECT_EQ(f.vertexShift, 4);
  EXPECT_EQ(f.scale, 4096);
  EXPECT_EQ(f.vertexScale, 256);
  EXPECT_EQ(f.inverseScale, 1.0f / 4096.0f);

  // f was taken before this call and still shows the new values, so the format is one shared
  // object and setting it reaches later readers.
  setFixedPointFormat(10, 3);
  EXPECT_EQ(f.scale, 1024);
  EXPECT_EQ(f.vertexScale, 128);
}

TEST(TruncateToInt, TowardZeroAndSaturatedAtTheLimits) {
  struct Case {
    float in;
    std::int32_t out;
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Floats just below 2^31 lie 128 apart and those just below -2^31 lie 256 apart, which gives the
  // two neighbours listed. A plain cast is undefined for NaN and for values outside the int range,
  // so these need settled answers.
  const Case cases[] = {
      {1.9f, 1},
      {-1.9f, -1},
      {-0.5f, 0},
      {-0.0f, 0},
      {2147483520.0f, 2147483520},  // the largest float below 2^31
      {2147483648.0f, INT32_MAX},
      {-2147483648.0f, INT32_MIN},
      {-2147483904.0f, INT32_MIN},  // the next float below -2^31
      {3e9f, INT32_MAX},
      {-3e9f, INT32_MIN},
      {1e30f, INT32_MAX},
      {inf, INT32_MAX},
      {-inf, INT32_MIN},
      {std::nanf(""), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(truncateToInt(c.in), c.out) << "input " << c.in;
}

TEST(MatrixToFixed, TruncatesEveryElementAndSaturatesHugeOnes) {
  setFixedPointFormat(12, 4);
  Matrix4 a;
  // Each element is multiplied by 4096: 1.3 gives 5324.8, cut to 5324. 524288 is 2^19, so it lands
  // on 2^31 and saturates, while -524288 fits exactly. 524287.9 is stored as 524287.90625, hence
  // 2147483264.
  const float values[16] = {0.5f,      -0.0002f,   -1.00001f, 1.3f, 1e30f, -1e30f, 0.3f, -0.3f,
                            524288.0f, -524288.0f, 524287.9f, 2.0f, 0.0f,  0.0f,   0.0f, 1.0f};
  for (int i = 0; i < 16; ++i) a.m[i] = values[i];
  a.toFixed();
  const std::int32_t expected[16] = {2048,      0,         -4096,      5324, INT32_MAX, INT32_MIN, 1228, -1228,
                                     INT32_MAX, INT32_MIN, 2147483264, 8192, 0,         0,         0,    4096};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.fixed[i], expected[i]) << "element " << i;
}

TEST(MatrixToFixed, CopyLeavesTheShadowButAssignmentTakesIt) {
  setFixedPointFormat(12, 4);
  Matrix4 a;
  a.translation(1.0f, 2.0f, 3.0f);
  a.toFixed();
  Matrix4 b;
  // copy() takes the float elements and leaves fixed as it was, so a matrix filled this way needs
  // its own toFixed() before a fixed-point transform.
  b.copy(a);
  EXPECT_EQ(b.m[3], 1.0f);
  EXPECT_EQ(b.fixed[3], 0);
  const Matrix4 c = a;
  EXPECT_EQ(c.fixed[3], 4096);
}

class FixedTransform : public ::testing::Test {
 protected:
  void SetUp() override { setFixedPointFormat(12, 4); }

  // The matrix comes by value, so toFixed() works on a copy and the caller's fixed elements stay
  // as they were.
  Vector3 apply(Matrix4 m, const Vector3& p) {
    m.toFixed();
    Vector3 out;
    m.transformPointFixed(p, out);
    return out;
  }
};

TEST_F(FixedTransform, QuantisesLikeTheRasteriserBitForBit) {
  Matrix4 m;
  m.translation(1.5f, -2.25f, 3.0f);
  const Vector3 v = apply(m, Vector3(1.3f, -0.7f, 2.0f));
  // X = trunc(1.3 * 256) = 332, Y = trunc(-179.2) = -179, Z = 512; each times 4096 >> 8, plus the translation.
  EXPECT_EQ(v.x, (332 * 16 + 6144) / 4096.0f);
  EXPECT_EQ(v.y, (-179 * 16 - 9216) / 4096.0f);
  EXPECT_EQ(v.z, (512 * 16 + 12288) / 4096.0f);
}

TEST_F(FixedTransform, ShiftFloorsNegativeSums) {
  Matrix4 m;
  m.m[0] = 0.3f;  // 1228 in fixed point
  // The input is exactly -1 in vertex units, so the product is -1228, and -1228 / 256 is about
  // -4.8.
  const Vector3 v = apply(m, Vector3(-1.0f / 256.0f, 0.0f, 0.0f));
  // -1228 >> 8 is -5 (floored), not -4 (truncated).
  EXPECT_EQ(v.x, -5.0f / 4096.0f);
}

TEST_F(FixedTransform, FarPointsDoNotWrapAround) {
  // 10000 * 256 * 4096 is about 2^33: a 32-bit product would wrap.
  Matrix4 m;
  m.translation(0.0f, 0.0f, 500.0f);
  // The wide product is needed before the shift alone: z gives 7680000 * 4096 = 31457280000, which
  // >> 8 brings down to 122880000. Adding 500 * 4096 makes 124928000, which is 30500 * 4096.
  const Vector3 v = apply(m, Vector3(10000.0f, -20000.0f, 30000.0f));
  EXPECT_EQ(v.x, 10000.0f);
  EXPECT_EQ(v.y, -20000.0f);
  EXPECT_EQ(v.z, 30500.0f);
}

TEST_F(FixedTransform, AgreesWithTheFloatTransformWithinTheFormatsPrecision) {
  Matrix4 m;
  AxisAngle axis;
  axis.set(Vector3(0.3f, 1.0f, -0.2f), 0.9f);
  m.fromAxisAngle(axis);
  m.setTranslationXYZ(12.5f, -3.0f, 40.0f);
  const Vector3 points[] = {{0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 3.0f}, {-50.0f, 7.25f, 0.5f}, {100.0f, -100.0f, 60.0f}};
  for (const Vector3& p : points) {
    Vector3 exact;
    m.transformPoint(p, exact);
    const Vector3 v = apply(m, p);
    // One vertex step (1/256) per coordinate and one matrix step (1/4096) per element, summed over a row.
    const float tol = 3.0f / 256.0f + (std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z) + 1.0f) / 4096.0f;
    // For the point (100, -100, 60) the tolerance is 3 / 256 + 261 / 4096, about 0.075.
    EXPECT_NEAR(v.x, exact.x, tol);
    EXPECT_NEAR(v.y, exact.y, tol);
    EXPECT_NEAR(v.z, exact.z, tol);
  }
}

TEST_F(FixedTransform, OutputMayBeTheInput) {
  Matrix4 m;
  m.translation(1.0f, 2.0f, 3.0f);
  m.toFixed();
  Vector3 p(4.0f, 5.0f, 6.0f);
  m.transformPointFixed(p, p);
  EXPECT_EQ(p.x, 5.0f);
  EXPECT_EQ(p.y, 7.0f);
  EXPECT_EQ(p.z, 9.0f);
}

}  // namespace
