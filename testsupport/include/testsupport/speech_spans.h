// What a test hears in recorded speech: levels of stretches of samples, voiced sound, the stretches of
// sound between silences, and where a known recording (a prompt) occurs whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv::testsupport {

using Samples = std::vector<std::int16_t>;

// The level of samples [from, to) in dB below full scale (RMS); -120 for silence or an empty stretch.
double levelDb(const Samples& s, std::size_t from, std::size_t to);
// The level of the loudest window of windowMs milliseconds within [from, to) (windows half a window apart).
double loudestDb(const Samples& s, std::size_t from, std::size_t to, int rate, int windowMs = 50);
// Whether [from, to) holds voiced sound: a 40 ms window at least minDb loud whose normalised autocorrelation
// peaks at 0.5 or more at a pitch period of 60 to 400 Hz.
bool hasVoicedSound(const Samples& s, std::size_t from, std::size_t to, int rate, double minDb = -40);

struct SoundSpan {
  std::size_t from, to;  // samples
};
// The stretches of sound: 10 ms windows louder than minDb, joined over quieter gaps shorter than joinMs.
std::vector<SoundSpan> soundSpans(const Samples& s, int rate, double minDb = -45, int joinMs = 120);

// Where `part` occurs whole in `whole`, each occurrence after the end of the one before.
std::vector<std::size_t> occurrences(const Samples& whole, const Samples& part);

// Milliseconds of n samples at a rate.
inline double msOf(std::size_t n, int rate) { return 1000.0 * static_cast<double>(n) / rate; }
// Samples of ms milliseconds at a rate.
inline std::size_t samplesOf(double ms, int rate) { return static_cast<std::size_t>(ms * rate / 1000.0); }

}  // namespace orv::testsupport
