// The parameter ranges, the voice parameters' conversions and their inverse, and the flag test.
#include "miravel/tts/config/param_ranges.h"

#include <gtest/gtest.h>

#include "miravel/tts/config/config.h"

namespace miravel::tts {
namespace {

TEST(Parameters, ConversionsAndTheirInverse) {
  struct Convert {
    int mode, parameter;
    std::int32_t x, expected;
  };
  const Convert converts[] = {
      {1, 2, 150, 422}, {0, 2, 150, 150}, {1, 6, 250, 1297}, {1, 6, 0, 70},  {1, 6, 50, 176},
      {1, 6, 100, 351}, {1, 2, 0, 40},    {1, 2, -5, 40},    {1, 7, 0, 1},   {1, 7, 100, 65535},
      {1, 7, 50, 255},  {1, 0, 7, 1},     {1, 1, -3, 0},     {2, 7, 50, 50}, {1, 8, 999, 999},
  };
  for (const Convert& c : converts)
    EXPECT_EQ(convertParamValue(c.mode, c.parameter, c.x), c.expected) << c.mode << " " << c.parameter << " " << c.x;

  struct Find {
    int mode, parameter;
    std::int32_t target, low, high, expected;
  };
  const Find finds[] = {
      {1, 7, 9, 0, 250, 20},     {1, 2, 100, 0, 250, 59}, {1, 2, 120, 0, 250, 65},
      {1, 6, 176, 0, 250, 50},   {1, 2, 100, 250, 0, 59},  // bounds given the wrong way round
      {1, 2, 1000, 0, 100, 100}, {1, 2, 0, 0, 100, 0},    {1, 7, 5, 30, 30, 30},
      {0, 7, 9, 0, 250, 9},      {1, 3, 9, 0, 250, 9},
  };
  for (const Find& f : finds)
    EXPECT_EQ(findParamValue(f.mode, f.parameter, f.target, f.low, f.high), f.expected)
        << f.mode << " " << f.parameter << " " << f.target << " [" << f.low << ", " << f.high << "]";

  // Every scale value of the two tables is found again from its own converted value.
  for (int x = 0; x <= 100; ++x) {
    EXPECT_EQ(convertParamValue(1, 2, findParamValue(1, 2, convertParamValue(1, 2, x), 0, 100)),
              convertParamValue(1, 2, x));
    EXPECT_EQ(convertParamValue(1, 7, findParamValue(1, 7, convertParamValue(1, 7, x), 0, 100)),
              convertParamValue(1, 7, x));
  }

  EXPECT_EQ(kPublicParamRanges[2].max, 3);
  EXPECT_EQ(kPublicParamRanges[13].min, 2);
  EXPECT_EQ(kPublicParamRanges[16].min, 220);
  EXPECT_EQ(kVoiceParamRanges[6].max, 250);
  EXPECT_EQ(bitTest(1, 3), 1);
  EXPECT_EQ(bitTest(4, 3), 0);
  EXPECT_EQ(bitTest(0x80000000u, 0x80000000u), 0);  // a negative AND counts as clear
}

}  // namespace
}  // namespace miravel::tts
