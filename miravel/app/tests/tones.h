// What a WAV file of the player's sound holds: the songs' tones in the order they were heard.
#pragma once

#include <algorithm>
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

// The level of the tone `tone` where it is heard: the median, over the 100 ms windows whose sound is that
// tone (however faint), of their root mean square, as a share of `full` (the file's own). 0 when it is never
// heard. A window across a change of song mixes two tones and counts for neither.
inline double toneLevel(const std::vector<std::int16_t>& samples, int rate, int channels, int tone, double full) {
  const std::size_t window = static_cast<std::size_t>(rate / 10);
  const std::size_t ch = static_cast<std::size_t>(channels);
  std::vector<double> levels;
  for (std::size_t at = 0; at + window <= samples.size() / ch; at += window) {
    std::vector<std::int16_t> part(samples.begin() + static_cast<std::ptrdiff_t>(ch * at),
                                   samples.begin() + static_cast<std::ptrdiff_t>(ch * (at + window)));
    double energy = 0;
    for (std::int16_t v : part) energy += double(v) * v;
    const double rms = std::sqrt(energy / double(part.size()));
    if (rms < 8) continue;  // silence (the lowest step of 255 keeps some 25 of a tone of 12,000)
    const double f = orv::soundlib::fixtures::estimateFrequency(part, channels, rate);
    if (std::abs(f - tone) < tone * 0.03) levels.push_back(rms / full);
  }
  if (levels.empty()) return 0;
  std::nth_element(levels.begin(), levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2), levels.end());
  return levels[levels.size() / 2];
}
