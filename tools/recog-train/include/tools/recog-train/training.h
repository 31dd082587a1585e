// recog-train's second stage: the states trained on the corpus's utterances (or taken from a
// pocketsphinx model), as Gaussians for the frame labeler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/recog-train/corpus.h"
#include "tools/recog-train/options.h"

namespace recogtrain {

struct Gaussian {
  std::vector<double> mean, var;
  int label = 0;
  double weight = 1;  // the share of its state's frames
};

// One diagonal Gaussian a state (or, while mixtures are set, the best of the state's mixture),
// with the probability that the state stays a frame.
class Model {
 public:
  explicit Model(std::size_t states);
  double logLikelihood(int s, const std::vector<std::int32_t>& x) const;
  // Viterbi alignment of the utterance's states to its frames (left to right, every state at
  // least one frame). False when the utterance is shorter than its states.
  bool align(Utterance& u) const;
  // Means, variances and stay probabilities from the aligned frames.
  void estimate(const std::vector<Utterance>& data);
  // The best of the state's Gaussians, each with its weight.
  double mixtureLikelihood(int s, const std::vector<std::int32_t>& x) const;
  void setMixtures(std::vector<std::vector<Gaussian>> m);

  std::vector<std::vector<double>> mean, var;
  std::vector<double> stay, constant;
  std::vector<std::vector<Gaussian>> mix;
  std::vector<std::vector<double>> mixConstant;
  std::array<double, kWide> globalMean{}, globalVar{};
};

// The trained states: the model (its alignment is in the corpus's utterances), the labeler's
// Gaussians and the weight of each value in the labeler.
struct Trained {
  Model model;
  std::vector<Gaussian> gauss;
  std::vector<double> streamWeight;
};

// The mean log-likelihood a frame of the utterance's speech region has along its alignment.
double alignedScore(const Model& m, const Utterance& u);
// Drops the hearings of people's and dialogue lines (sources "real-..." and "dialogue-...") whose
// text and audio do not match: those whose aligned score lies more than `spread` times the median
// distance below their source's median. Answers how many each source lost (also on standard error).
std::map<std::string, std::size_t> dropMismatched(const Model& m, double spread, std::vector<Utterance>* data);

// Trains the states on the corpus (realigning its utterances) or takes them from o.sphinxDir's model.
Trained train(const Options& o, Corpus& c);

}  // namespace recogtrain
