// What the trainer makes of a pocketsphinx model's context-independent states: a front end whose
// numbers give the features the model was trained on (in units `gain` times the model's), the
// model's phone for each of ours, and vectors drawn from a state's mixtures in our vector layout.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "miravel/recognizer/writer/writer.h"
#include "tools/recog-train/sphinx_model.h"

namespace recogtrain {

// The front end of the model's feature parameters (sample rate, frame rate, window, FFT size, band,
// filter-bank channels, cepstra and their lifter) in our fixed-point front end: its cepstra are
// the model's times `gain` (the log table gives 3 units a half octave of magnitude, about twice as
// many of power).
miravel::recognizer::writer::FrontEndConfig sphinxFrontEnd(const SphinxModel& m, double gain);

// The model's phone that stands for one of ours (silence: its silence phone); -1 when none does.
int sphinxPhone(const SphinxModel& m, const std::string& ours, bool silence);

// How our vectors relate to the model's features: our static cepstra are the model's times
// `gain`; our first and second differences (the normaliser's, taken over more frames) are the
// model's times `gain` and the per-value factors measured on the same frames.
struct FeatureScales {
  double gain = 16;
  std::vector<double> delta, accel;  // one a cepstrum
};

// Measures the factors of `scales` on our vectors of whole utterances (3 x dim values, the energy
// last in each group): the least-squares factor between our differences and the model's (the
// static value two frames on minus two frames back; the difference of those one frame apart).
void measureDifferenceFactors(const std::vector<std::vector<std::vector<std::int32_t>>>& utterances, std::size_t dim,
                              FeatureScales* scales);

// `count` vectors of our layout (3 x dim: cepstra, energy; differences; second differences) drawn
// from the model's state `senone`: each stream's density by its weight, then its Gaussian. The
// energy values, which the model lacks, are 0.
std::vector<std::vector<std::int32_t>> drawVectors(const SphinxModel& m, std::size_t senone, std::size_t count,
                                                   std::size_t dim, const FeatureScales& scales, std::mt19937& rng);

// One of our Gaussians over 3 x dim values (the energy values with no weight of their own).
struct SphinxGaussian {
  std::vector<double> mean, var;
  double logWeight = 0;
};

// The Gaussians of the model's state `senone` in our layout: one for every choice of a density in
// each stream among the `top` of highest weight there, its weight the product of theirs. The best of
// them scores a vector as the model does when each stream takes its best density alone.
std::vector<SphinxGaussian> stateGaussians(const SphinxModel& m, std::size_t senone, std::size_t top, std::size_t dim,
                                           const FeatureScales& scales);

}  // namespace recogtrain
