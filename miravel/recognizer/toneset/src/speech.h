// The tone set's voice: the samples of its silence and its tones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "miravel/recognizer/toneset/tone_set.h"

namespace miravel::recognizer::toneset {

constexpr std::uint32_t kRate = 11025;
constexpr std::size_t kShift = 110;  // samples of one front-end frame

// Appends samples; a tone continues the phase of the tone before it, and silence is faint noise
// from a fixed seed, so the same text always gives the same samples.
class Voice {
 public:
  explicit Voice(const ToneSetConfig& c) : amplitude_(c.amplitude) {}
  void noise(std::size_t n, std::vector<std::int16_t>* out);
  void tone(double hz, std::size_t n, std::vector<std::int16_t>* out);

 private:
  double amplitude_;
  double phase_ = 0;
  std::uint32_t seed_ = 12345;
};

}  // namespace miravel::recognizer::toneset
