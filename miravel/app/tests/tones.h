// What a WAV file of the player's sound holds: the songs' tones in the order they were heard.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "compat/soundlib/fixtures.h"

// The tones (of `candidates`) heard in 100 ms windows: a tone counts once two windows in a row hold it
// (a window across a change mixes two tones; silence holds none).
inline std::vector<int> heardTones(const std::vector<std::int16_t>& samples, int rate, int channels,
                                   const std::vector<int>& candidates) {
  std::vector<int> heard;
  const std::size_t window = static_cast<std::size_t>(rate / 10);
  const std::size_t ch = static_cast<std::size_t>(channels);
  int previous = 0;
  for (std::size_t at = 0; at + window <= samples.size() / ch; at += window) {
    std::vector<std::int16_t> part(samples.begin() + static_cast<std::ptrdiff_t>(ch * at),
                                   samples.begin() + static_cast<std::ptrdiff_t>(ch * (at + window)));
    double energy = 0;
    for (std::int16_t v : part) energy += double(v) * v;
    int found = 0;
    if (energy / double(part.size()) >= 1000.0 * 1000.0) {
      double f = orv::soundlib::fixtures::estimateFrequency(part, channels, rate);
      for (int tone : candidates)
        if (std::abs(f - tone) < tone * 0.03) found = tone;
    }
    if (found && found == previous && (heard.empty() || heard.back() != found)) heard.push_back(found);
    previous = found;
  }
  return heard;
}
