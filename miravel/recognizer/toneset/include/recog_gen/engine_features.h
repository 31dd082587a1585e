// The numbers the frame labeler sees: samples run through the engine's own front end and feature
// normaliser as the feature stage runs them, so that data measured or trained on them fits what
// the engine computes when it decodes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recog_gen/recog_gen.h"

namespace recog_gen {

class EngineFeatures {
 public:
  // The ten resource images of "engdata.bin" (engineImages); the front end, speech detector and
  // normaliser blocks are used. False with a message when the engine refuses them.
  bool open(const std::vector<Block>& images, std::string* error);
  // Vectors of 3 x dim values (the frame, its differences and second differences), one per
  // front-end frame from the fifth on (the normaliser's history lags four frames), of samples at
  // 11025 Hz. Each call starts a fresh front end and normaliser, as an utterance of its own. The
  // frames start at the first sample; the engine's front end starts its grid after a priming read,
  // so its frames lie some samples later, with the same statistics.
  std::vector<std::vector<std::int32_t>> run(const std::vector<std::int16_t>& samples) const;
  std::uint32_t dim() const { return dim_; }

 private:
  std::vector<Block> images_;
  std::uint32_t dim_ = 0;
};

// The labels the engine's frame labeler ranks for each vector (3 x dim values), best first, with
// the labeler of a feature-stage block (payload as featureStageBlock writes it). Empty when the
// engine refuses the block.
std::vector<std::vector<std::int16_t>> rankedLabels(const Bytes& featureStage,
                                                    const std::vector<std::vector<std::int32_t>>& vectors);

// Samples of a WAV file (RIFF, 16-bit PCM, mono, 11025 Hz); false with a message otherwise.
bool readWave(const std::string& path, std::vector<std::int16_t>* out, std::string* error);

}  // namespace recog_gen
