// Payloads of the feature stage's blocks: the feature-stage block with its acoustic model (the
// frame labeler's tree of quantized Gaussians) and the normalizer block. Tests and the tool
// build models from these descriptions.
#pragma once

#include <cstdint>
#include <vector>

#include "miravel/recognizer/writer/writer.h"

namespace miravel::recognizer::writer {

// Acoustic model of a feature-stage block. Streams: 3 x dim one-value streams, or stream 0 on
// value 0 and stream s on values 2s - 1 and 2s (then A and B have 2 x streams - 1 rows).
struct LabelerModel {
  std::uint32_t dim = 1, streams = 3, protos = 1;
  std::uint32_t labelCount = 1, labelsPerFrame = 0;
  std::int32_t beam1 = 0, beam2 = 0;
  std::uint32_t budget1 = 0, budget2 = 0, rankingFlag = 0;
  std::vector<std::int32_t> cs, a, b;                // streams x protos; rows x protos; rows x protos
  std::vector<std::int8_t> code1, code2, code3;      // one code per stream per Gaussian
  std::vector<std::int32_t> const1, const2, const3;  // one constant per Gaussian
  std::vector<std::uint32_t> kids1, kids2;           // child counts of levels 1 and 2
  std::vector<std::uint32_t> labels;                 // label of each level-3 Gaussian
};
Bytes featureStageBlock(const LabelerModel& m);

// Normalizer block (block 10).
struct NormalizerConfig {
  std::uint32_t count = 0, energyNorm = 1, meanSub = 1, group1 = 1, group2 = 1, halfWidth = 2, dim = 1;
  std::uint32_t resetMeans = 1;
  std::int32_t floor = 0;
  std::int32_t thresholds[5] = {0, 0, 0, 0, 0};
  std::int32_t weights[6] = {0, 0, 0, 0, 0, 0};  // Ra..Rf, Q30
  std::int32_t quietLimit = 0;
  std::vector<std::int32_t> means;  // dim values (cepstra in Q7, energy last)
};
Bytes normalizerBlock(const NormalizerConfig& c);

}  // namespace miravel::recognizer::writer
