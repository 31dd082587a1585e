// Scalar helpers of the engine: the sine and cosine tables, integer clamp, power-of-two exponents and the random
// numbers. Single thread (the user-interface thread).
#pragma once

#include <array>
#include <cstdint>

#include "velodrift/engine/fixed.h"

namespace velodrift::engine {

// sinTable[i] = sin(i * 2pi / 4096) and cosTable[i] = cos(i * 2pi / 4096), each the float nearest to the exact
// value. The compiler computes them, so they are valid from the start of the program.
constexpr int kSinCosTableSize = 4096;
extern const std::array<float, kSinCosTableSize> sinTable;
extern const std::array<float, kSinCosTableSize> cosTable;

// Called by every canvas at construction; the tables already stand, so later code may rely on them either way.
void buildSinCosTables();

// 4096 / (2pi) and 256pi as the engine stores them.
constexpr float kAngleToIndex = 651.8986f;
constexpr float kAngleIndexOffset = 804.2477f;

// Table entry of an angle in radians: ((a + 256pi) * 4096 / 2pi) truncated, masked with 4095. The offset of 128
// whole turns makes truncation act as flooring for angles down to about -804 radians. Because both constants are
// stored slightly below their exact values, an angle that falls exactly on an entry reads the entry before it
// (0 reads entry 4095, pi entry 2047).
inline int sinCosIndex(float angle) {
  return truncateToInt((angle + kAngleIndexOffset) * kAngleToIndex) & (kSinCosTableSize - 1);
}
inline float tableSin(float angle) { return sinTable[sinCosIndex(angle)]; }
inline float tableCos(float angle) { return cosTable[sinCosIndex(angle)]; }

// low when v < low, else high when v > high, else v.
int clamp(int v, int low, int high);

// Smallest e with 2^e >= n; 0 for n <= 1.
int ceilPowerOfTwoExponent(int n);
// Exponent of the power of two nearest to n; a tie goes to the smaller power (48 gives 5), and 0 gives -1.
int nearestPowerOfTwoExponent(int n);

// Random numbers from a generator of 15-bit values (0..32767), seeded from the tick count on the first call of
// either function. randomInt returns the integer nearest to a uniform float in [low, high] (halves away from zero),
// so both ends come up about half as often as each value between them; randomFloat a float in [low, high].
int randomInt(int low, int high);
float randomFloat(float low, float high);

}  // namespace velodrift::engine
