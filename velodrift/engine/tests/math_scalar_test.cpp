// Sine tables and their lookup, clamp, power-of-two exponents and random numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "compat/base/ticks.h"
#include "velodrift/engine/math_scalar.h"

using namespace velodrift::engine;

namespace {

// Checks the sine and cosine tables, the step from an angle to a table entry, the integer helpers
// and the random numbers. Angles are worked out in double as multiples of one table step and
// narrowed to float last, so the expected entry is not blurred by the test's own rounding. The
// random cases count many draws and compare them with the expected share, within a band wide
// enough for chance.
constexpr double kTwoPi = 6.283185307179586;
constexpr double kStep = kTwoPi / kSinCosTableSize;

TEST(SinCosTables, HoldTheNearestFloatToEachSineAndCosine) {
  buildSinCosTables();
  for (int i = 0; i < kSinCosTableSize; ++i) {
    const float s = static_cast<float>(std::sin(i * kStep));
    const float c = static_cast<float>(std::cos(i * kStep));
    // One float step of the library's value, which may round the other way; where the exact value is 0 the
    // library's sine of a rounded multiple of pi is a few 1e-16 off.
    EXPECT_LE(std::fabs(sinTable[i] - s), std::fmax(std::fabs(std::nextafter(s, 2.0f) - s), 1e-15f)) << i;
    // At entry 1024 the library's cosine is about 6e-17 instead of 0, and a float step there is
    // far smaller still, so the 1e-15 floor is needed.
    EXPECT_LE(std::fabs(cosTable[i] - c), std::fmax(std::fabs(std::nextafter(c, 2.0f) - c), 1e-15f)) << i;
  }
}

TEST(SinCosTables, QuadrantsMirrorExactly) {
  EXPECT_EQ(sinTable[0], 0.0f);
  EXPECT_EQ(sinTable[1024], 1.0f);
  EXPECT_EQ(sinTable[2048], 0.0f);
  EXPECT_EQ(sinTable[3072], -1.0f);
  EXPECT_EQ(cosTable[0], 1.0f);
  EXPECT_EQ(cosTable[2048], -1.0f);
  // For i = 1, entries 2047 and 4095 must be exactly plus and minus entry 1, and cosine 1 must
  // equal sines 1025 and 1023.
  for (int i = 1; i < 1024; ++i) {
    EXPECT_EQ(sinTable[2048 - i], sinTable[i]) << i;
    EXPECT_EQ(sinTable[4096 - i], -sinTable[i]) << i;
    EXPECT_EQ(cosTable[i], sinTable[1024 + i]) << i;
    EXPECT_EQ(cosTable[i], sinTable[1024 - i]) << i;
  }
}

TEST(SinCosTables, BuildingAgainChangesNothing) {
  const float before = sinTable[100];
  buildSinCosTables();
  buildSinCosTables();
  EXPECT_EQ(sinTable[100], before);
  // The lookup returns the entry itself: 1.0 is about 651.9 steps and reads entry 651, with no
  // blending towards 652.
  EXPECT_EQ(tableSin(1.0f), sinTable[sinCosIndex(1.0f)]);
}

TEST(SinCosIndex, FixedAnglesGiveTheseEntries) {
  struct Case {
    float angle;
    int index;
  };
  const Case cases[] = {
      {-0.0001f, 4095},
      {0.0001f, 0},
      // The stored constants sit just below 256pi and 4096/2pi, so angles exactly on an entry read the one before.
      {0.0f, 4095},
      {3.14159265f, 2047},
      {-3.14159265f, 2047},
      {1.57079633f, 1023},
      {6.28318531f, 4095},
      {static_cast<float>(10.5 * kStep), 10},
      {static_cast<float>(-10.5 * kStep), 4085},
  };
  // The index rounds down after wrapping: -10.5 steps is 4085.5 steps from the start of the turn,
  // so it reads 4085.
  for (const Case& c : cases) EXPECT_EQ(sinCosIndex(c.angle), c.index) << "angle " << c.angle;
}

TEST(SinCosIndex, WholeTurnsDoNotMoveTheEntry) {
  for (int i = 0; i < kSinCosTableSize; ++i) {
    // The half step keeps each angle about 0.0008 from the nearest edge, well above the float
    // rounding that adding a turn brings in.
    const double a = (i + 0.5) * kStep;
    EXPECT_EQ(sinCosIndex(static_cast<float>(a)), i) << i;
    EXPECT_EQ(sinCosIndex(static_cast<float>(a + kTwoPi)), i) << i;
    EXPECT_EQ(sinCosIndex(static_cast<float>(a - kTwoPi)), i) << i;
  }
}

TEST(SinCosIndex, StaysInTheTableForAnyAngle) {
  // -805 lies just beyond -256pi, about -804.2. Converting a NaN, an infinity or a huge float
  // straight to int is undefined in C++, so these inputs need care before the table is indexed.
  const float odd[] = {-805.0f, -1e6f, 1e6f, 1e30f, -1e30f, std::nanf(""), INFINITY, -INFINITY};
  for (float a : odd) {
    const int i = sinCosIndex(a);
    EXPECT_GE(i, 0);
    EXPECT_LT(i, kSinCosTableSize);
  }
}

TEST(TableSin, FollowsTheSineWithinOneStepFarFromZero) {
  for (float a = -800.0f; a < 800.0f; a += 0.37f) {
    // Rounding down costs up to one step, about 0.0015. The second term allows for float error
    // that grows with the angle, 0.0008 at 800.
    EXPECT_NEAR(tableSin(a), std::sin(a), 1.1 * kStep + std::fabs(a) * 1e-6) << a;
    EXPECT_NEAR(tableCos(a), std::cos(a), 1.1 * kStep + std::fabs(a) * 1e-6) << a;
  }
}

TEST(Clamp, KeepsValuesInRange) {
  struct Case {
    int v, low, high, out;
  };
  // Both bounds belong to the range, and the extreme integers must not overflow on the way.
  const Case cases[] = {{5, 0, 10, 5},   {-1, 0, 10, 0},         {11, 0, 10, 10},      {0, 0, 10, 0},
                        {10, 0, 10, 10}, {INT32_MIN, -3, 3, -3}, {INT32_MAX, -3, 3, 3}};
  for (const Case& c : cases) EXPECT_EQ(clamp(c.v, c.low, c.high), c.out) << c.v;
}

TEST(PowerOfTwoExponent, CeilingAndNearestWithTiesDown) {
  struct Case {
    int n, ceil, nearest;
  };
  // 48 is halfway between 32 and 64 and goes down to 5, while 49 goes up to 6. Counts of zero or
  // less give 0 and -1. A result of 31 is possible, and 2 to the 31st does not fit in a signed
  // int.
  const Case cases[] = {
      {-5, 0, -1},
      {0, 0, -1},
      {1, 0, 0},
      {2, 1, 1},
      {3, 2, 1},
      {4, 2, 2},
      {5, 3, 2},
      {6, 3, 2},
      {7, 3, 3},
      {48, 6, 5},
      {49, 6, 6},
      {64, 6, 6},
      {65, 7, 6},
      {96, 7, 6},
      {97, 7, 7},
      {1 << 30, 30, 30},
      {(1 << 30) + 1, 31, 30},
      {INT32_MAX, 31, 31},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ceilPowerOfTwoExponent(c.n), c.ceil) << c.n;
    EXPECT_EQ(nearestPowerOfTwoExponent(c.n), c.nearest) << c.n;
  }
}

class Random : public ::testing::Test {
 protected:
  // A fixed tick count gives the generator a fixed seed on its first call.
  void SetUp() override {
    orv::base::setTickCountSource([] { return DWORD{123456}; });
  }
  void TearDown() override { orv::base::setTickCountSource({}); }
};

TEST_F(Random, IntegersCoverTheRangeWithHalfWeightEnds) {
  constexpr int kDraws = 110000;
  std::map<int, int> counts;
  for (int i = 0; i < kDraws; ++i) ++counts[randomInt(0, 10)];
  EXPECT_EQ(counts.begin()->first, 0);
  EXPECT_EQ(counts.rbegin()->first, 10);
  // The map holds only values that were drawn, so 11 entries between 0 and 10 mean that none was
  // missed.
  EXPECT_EQ(counts.size(), 11u);
  for (const auto& [value, count] : counts) {
    // Rounding a value spread over a width of 10 gives each inner integer a full unit, 110000 / 10
    // = 11000 draws, and each end half a unit, 5500.
    const int expected = (value == 0 || value == 10) ? 5500 : 11000;
    EXPECT_NEAR(count, expected, expected * 0.08) << "value " << value;
  }
}

TEST_F(Random, NegativeRangesRoundHalvesAwayFromZero) {
  std::map<int, int> counts;
  for (int i = 0; i < 60000; ++i) ++counts[randomInt(-3, 3)];
  EXPECT_EQ(counts.size(), 7u);
  EXPECT_EQ(counts.begin()->first, -3);
  EXPECT_EQ(counts.rbegin()->first, 3);
  EXPECT_NEAR(counts[-3], 5000, 600);
  // Rounding to nearest gives 0 one unit of the six, 10000 draws. Cutting off towards zero would
  // give it two units, 20000.
  EXPECT_NEAR(counts[0], 10000, 800);
  EXPECT_NEAR(counts[3], 5000, 600);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(randomInt(4, 4), 4);
}

TEST_F(Random, FloatsStayInRange) {
  double sum = 0.0;
  constexpr int kDraws = 20000;
  for (int i = 0; i < kDraws; ++i) {
    const float f = randomFloat(-2.0f, 6.0f);
    // ASSERT ends the test at the first bad value instead of reporting thousands.
    ASSERT_GE(f, -2.0f);
    ASSERT_LE(f, 6.0f);
    sum += f;
  }
  // The mean of an even spread is the midpoint, (-2 + 6) / 2 = 2.
  EXPECT_NEAR(sum / kDraws, 2.0, 0.1);
}

}  // namespace
