// Text spoken through the whole program (the English rules, the track writers and the formant synthesizer)
// for the tests of what is heard: the samples, and the stretch of them each phone's request covered.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace miravel::tts::test {

constexpr int kRate = 11025;
constexpr std::size_t kSamplesPerMs = 11;  // a 5 ms frame is 55 samples

// One phone as the rules asked for it: its name and the stretch of the time line its request covered (the
// gap before the phone, then the phone).
struct Stretch {
  std::string phone;
  std::size_t from, to;  // samples
};

struct Spoken {
  std::vector<double> samples;
  std::vector<Stretch> stretches;

  // The first stretch of `phone` after the first one of `after` (or from the start).
  const Stretch& find(const std::string& phone, const std::string& after = "") const;
};

// A text as the speech output speaks a client's text: set-up, add, flush, close.
Spoken speak(const std::string& text);

// The pitch heard, in Hz, every 10 ms over the voiced stretches of the samples (the autocorrelation's period
// between 60 and 300 Hz); 0 where no period stands out (silence, noise).
std::vector<double> pitchTrack(const std::vector<double>& samples);

}  // namespace miravel::tts::test
