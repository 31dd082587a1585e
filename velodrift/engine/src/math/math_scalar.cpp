#include "velodrift/engine/math_scalar.h"

#include <random>

#include "compat/base/ticks.h"

namespace velodrift::engine {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Series for |x| <= pi/4, where twenty terms are far below a double's rounding.
constexpr double seriesSin(double x) {
  double term = x;
  double sum = x;
  const double x2 = x * x;
  for (int n = 1; n < 20; ++n) {
    term *= -x2 / static_cast<double>((2 * n) * (2 * n + 1));
    sum += term;
  }
  return sum;
}

constexpr double seriesCos(double x) {
  double term = 1.0;
  double sum = 1.0;
  const double x2 = x * x;
  for (int n = 1; n < 20; ++n) {
    term *= -x2 / static_cast<double>((2 * n - 1) * (2 * n));
    sum += term;
  }
  return sum;
}

// sin(i * 2pi / 4096) for any i, reduced to the first octant so that the quarter-turn entries come out exactly
// 0 and +-1 and the four quadrants mirror each other bit for bit.
constexpr double tableAngleSin(int i) {
  constexpr int kQuarter = kSinCosTableSize / 4;
  i &= kSinCosTableSize - 1;
  const int quadrant = i / kQuarter;
  const int r = i % kQuarter;
  const double step = kPi / (2.0 * kQuarter);
  // sin and cos of r * step, 0 <= r < 1024.
  const double s = r <= kQuarter / 2 ? seriesSin(r * step) : seriesCos((kQuarter - r) * step);
  const double c = r <= kQuarter / 2 ? seriesCos(r * step) : seriesSin((kQuarter - r) * step);
  switch (quadrant) {
    case 0: return s;
    case 1: return c;
    case 2: return -s;
    default: return -c;
  }
}

constexpr std::array<float, kSinCosTableSize> makeTable(int phase) {
  std::array<float, kSinCosTableSize> t{};
  for (int i = 0; i < kSinCosTableSize; ++i) t[i] = static_cast<float>(tableAngleSin(i + phase));
  return t;
}

// Values of 15 bits (0 to 32767), drawn from a standard engine.
struct RandomSource {
  bool seeded = false;
  std::minstd_rand engine;

  int next() {
    if (!seeded) {
      engine.seed(GetTickCount());
      seeded = true;
    }
    return static_cast<int>(engine() >> 16);  // the top 15 of 31 bits
  }
};
RandomSource randomSource;

// The next value of the generator as a float in 0..1.
float randomUnit() {
  constexpr float kInverseMax = 1.0f / 32767.0f;
  return static_cast<float>(randomSource.next()) * kInverseMax;
}

}  // namespace

constexpr std::array<float, kSinCosTableSize> sinTable = makeTable(0);
constexpr std::array<float, kSinCosTableSize> cosTable = makeTable(kSinCosTableSize / 4);

void buildSinCosTables() {}

int clamp(int v, int low, int high) {
  if (v < low) return low;
  if (v > high) return high;
  return v;
}

int ceilPowerOfTwoExponent(int n) {
  int e = 0;
  while ((std::int64_t{1} << e) < n) ++e;
  return e;
}

int nearestPowerOfTwoExponent(int n) {
  const int e = ceilPowerOfTwoExponent(n);
  // 2^e - n >= n - 2^(e-1), doubled to stay in integers: 3 * 2^e >= 4n.
  if (3 * (std::int64_t{1} << e) >= 4 * std::int64_t{n}) return e - 1;
  return e;
}

int randomInt(int low, int high) {
  const float r = randomUnit();
  const float v = static_cast<float>(low) + r * (static_cast<float>(high) - static_cast<float>(low));
  return truncateToInt(v > 0.0f ? v + 0.5f : v - 0.5f);
}

float randomFloat(float low, float high) {
  const float r = randomUnit();
  return low + r * (high - low);
}

}  // namespace velodrift::engine
