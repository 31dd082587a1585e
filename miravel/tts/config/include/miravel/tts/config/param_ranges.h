// The ranges of the speech output's public and voice parameters, and the conversions of voice
// parameters between their 0..100 scale and physical units.
#pragma once

#include <cstdint>

namespace miravel::tts {

struct ParamRange {
  std::int32_t min;
  std::int32_t max;
};

inline constexpr int kPublicParamCount = 17;
inline constexpr int kVoiceParamCount = 8;
extern const ParamRange kPublicParamRanges[kPublicParamCount];
extern const ParamRange kVoiceParamRanges[kVoiceParamCount];  // vg vh vb vf vr vy vs vv

// Mode 1 turns voice parameter 2 (vb), 6 (vs) or 7 (vv) into its physical value; every other
// parameter is clamped to its range; any other mode answers X unchanged.
std::int32_t convertParamValue(int mode, int parameter, std::int32_t x);
// The scale value in [LOW, HIGH] whose converted value is nearest TARGET (bisection).
std::int32_t findParamValue(int mode, int parameter, std::int32_t target, std::int32_t low, std::int32_t high);

}  // namespace miravel::tts
