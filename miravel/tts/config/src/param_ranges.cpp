// The parameter ranges and the voice parameters' conversions to physical units.
#include "miravel/tts/config/param_ranges.h"

#include <algorithm>
#include <utility>

namespace miravel::tts {

// Holds the limits of both parameter sets and converts voice parameters between scale and physical
// values. The forward conversion clamps its input, then uses a table or a formula. The reverse has
// no table of its own: it bisects over the forward conversion, so it works only while converted
// values never fall as the scale value rises. A change to a table or the formula must keep that
// order.
const ParamRange kPublicParamRanges[kPublicParamCount] = {
    {0, 1},           {0, 1},          {0, 3}, {0, 1}, {0, 100}, {0, 1},          {0, 100},          {0, 1},
    {0, 1},           {0, 2147483647}, {0, 1}, {0, 1}, {0, 1},   {2, 2147483647}, {220, 2147483647}, {0, 2147483647},
    {220, 2147483647}};

// Indexed by parameter number. Entries 2 and 7 must stay within 0..100, since the clamped value
// indexes tables of 101 numbers.
const ParamRange kVoiceParamRanges[kVoiceParamCount] = {{0, 1},   {0, 100}, {0, 100}, {0, 100},
                                                        {0, 100}, {0, 100}, {0, 250}, {0, 100}};

namespace {

// Voice parameter 2 (vb) in physical units, for 0..100.
const std::int32_t kBaseTable[101] = {
    40,  40,  40,  40,  40,  41,  41,  41,  42,  42,  42,  43,  43,  43,  44,  44,  44,  45,  45,  46,  46,
    47,  47,  48,  49,  49,  50,  51,  51,  52,  53,  54,  54,  55,  56,  57,  58,  59,  60,  62,  63,  64,
    65,  67,  68,  70,  71,  73,  74,  76,  78,  80,  82,  84,  86,  89,  91,  94,  96,  99,  102, 105, 108,
    111, 115, 118, 122, 126, 130, 134, 139, 144, 148, 154, 159, 164, 170, 176, 183, 189, 196, 203, 211, 219,
    227, 236, 244, 254, 264, 274, 285, 296, 307, 320, 332, 346, 360, 374, 389, 405, 422};

// Voice parameter 7 (vv) in physical units, for 0..100.
const std::int32_t kVolumeTable[101] = {
    1,     1,     1,     1,     1,     1,     1,     2,     2,     2,     3,     3,     3,     4,     4,
    5,     5,     6,     7,     8,     9,     10,    11,    12,    14,    15,    17,    19,    22,    24,
    27,    31,    34,    38,    43,    48,    54,    60,    67,    75,    84,    94,    105,   117,   131,
    147,   164,   183,   205,   229,   255,   286,   319,   357,   398,   445,   497,   556,   621,   694,
    776,   867,   968,   1082,  1209,  1351,  1509,  1686,  1884,  2105,  2352,  2628,  2936,  3281,  3665,
    4095,  4576,  5113,  5712,  6382,  7131,  7967,  8902,  9946,  11113, 12416, 13872, 15500, 17317, 19349,
    21618, 24154, 26987, 30152, 33688, 37640, 42054, 46987, 52498, 58655, 65535};

std::int32_t clampTo(const ParamRange& range, std::int32_t x) { return std::clamp(x, range.min, range.max); }

}  // namespace

std::int32_t convertParamValue(int mode, int parameter, std::int32_t x) {
  // Returned as it came, without clamping.
  if (mode != 1 || parameter < 0 || parameter >= kVoiceParamCount) return x;
  x = clampTo(kVoiceParamRanges[parameter], x);
  switch (parameter) {
    case 2: return kBaseTable[x];
    // A quadratic in thousandths, cut to a whole number: 0 gives 70, 50 gives 176, 100 gives 351
    // and the maximum 250 gives 1297. The largest intermediate value fits easily in 32 bits.
    case 6: return ((14 * x + 1406) * x + 70750) / 1000;
    case 7: return kVolumeTable[x];
    default: return x;
  }
}

// For parameter 2, target 100 and bounds 0 to 100, the midpoints are 50, 75, 62, 56, 59 and 60.
// That leaves 59 (converted 99) and 60 (converted 102), and 59 is nearer. A target beyond the
// converted bounds ends at the nearer bound.
std::int32_t findParamValue(int mode, int parameter, std::int32_t target, std::int32_t low, std::int32_t high) {
  if (parameter >= 0 && parameter < kVoiceParamCount) {
    low = clampTo(kVoiceParamRanges[parameter], low);
    high = clampTo(kVoiceParamRanges[parameter], high);
  }
  // Without a conversion the target is its own scale value; it is not clamped to the bounds.
  if (mode != 1 || (parameter != 2 && parameter != 6 && parameter != 7)) return target;
  // Bounds given the wrong way round would never close in.
  if (low > high) std::swap(low, high);
  for (;;) {
    if (low == high) return low;
    // Two neighbours are decided here, as their midpoint is the lower one and the loop would not
    // advance. A tie goes to the lower.
    if (high - low == 1)
      return convertParamValue(1, parameter, high) - target < target - convertParamValue(1, parameter, low) ? high
                                                                                                            : low;
    const std::int32_t mid = (low + high) / 2;
    // An equal value moves low up, so a run of equal entries is followed to its end: target 40 of
    // parameter 2 within 0 to 100 gives 4, the last of five.
    if (target < convertParamValue(1, parameter, mid)) high = mid;
    else low = mid;
  }
}

}  // namespace miravel::tts
