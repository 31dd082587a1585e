// The feature normaliser's initial means and energy thresholds and the speech detector's speech
// and silence models, fitted to training utterances in the form their blocks hold them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "miravel/recognizer/writer/feature_blocks.h"
#include "miravel/recognizer/writer/writer.h"

namespace miravel::recognizer::toneset {

// One utterance's front-end frames (dim values, the energy last; EngineRun::sent) and which of
// them are speech.
struct MarkedFrames {
  std::vector<std::vector<std::int32_t>> frames;
  std::vector<bool> speech;
};

// `base` with its initial means and energy thresholds fitted. Means: each cepstral value's
// average over the speech frames (Q7), so an utterance starts where the running means settle;
// the energy entry, which seeds the loudest frame the reference is measured from, the median of
// the utterances' loudest energies. Thresholds on the raw energy: T1 under 90 % of the silence
// frames, T2 to T5 over 10, 25, 50 and 75 % of the speech frames (never descending). False with
// a message when the frames have other sizes or there is no speech or no silence frame.
bool fitNormalizer(const writer::NormalizerConfig& base, const std::vector<MarkedFrames>& utterances,
                   writer::NormalizerConfig* out, std::string* error);

// `base` with up to `rows` rows for each model, fitted to the vectors the detector compares
// (EngineRun::detected; the first base.dim values count) of silence and of speech frames. Each
// row is a diagonal Gaussian of a cluster (k-means, clusters split from one): means, weights
// 16384 / variance (at least 1), and a constant of 16384 x (ln of the cluster's share - half the
// sum of ln variance), so the detector's score is 16384 x the row's log-likelihood plus a constant
// common to all rows. False with a message when a set is empty or a vector is too short.
bool fitDetector(const writer::DetectorConfig& base, const std::vector<std::vector<std::int32_t>>& silence,
                 const std::vector<std::vector<std::int32_t>>& speech, std::uint32_t rows, writer::DetectorConfig* out,
                 std::string* error);

}  // namespace miravel::recognizer::toneset
