// The context-independent phone states of a pocketsphinx acoustic model (Debian's
// pocketsphinx-en-us, a phonetically tied mixture model estimated from many speakers): each base
// phone's codebook of diagonal Gaussians per feature stream, each of its states' mixture weights
// over that codebook and its transition probabilities. The trainer turns them into the labeler's
// prototypes, states and duration costs.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace recogtrain {

struct SphinxModel {
  std::vector<std::string> phones;  // base phones in the model's order; phone p has states 3p..3p+2
  std::size_t silence = 0;          // the silence phone
  std::size_t streams = 0, densities = 0;
  std::vector<std::size_t> width;  // values of each stream
  // mean(phone, stream, density) and var(...): `width[stream]` values each.
  std::vector<std::vector<std::vector<std::vector<float>>>> means, vars;
  // weight(state, stream, density): the mixture weight of each density of its phone's codebook.
  std::vector<std::vector<std::vector<float>>> weights;
  // Per phone: the probability that each of its three states stays a frame more.
  std::vector<std::array<float, 3>> stay;
  // Feature parameters (feat.params): option name without its dash -> value text.
  std::vector<std::pair<std::string, std::string>> params;
  std::string param(const std::string& name) const;
};

// What a model may hold for the trainer to read it: pocketsphinx-en-us's largest file (mdef) is under 3 MiB,
// its 42 base phones have 3 streams of 128 densities each (16,128 codebook vectors). The recognizer keeps a
// phone in one byte.
inline constexpr std::size_t kSphinxFileBytes = 64u << 20;
inline constexpr std::size_t kSphinxPhones = 256;
inline constexpr std::size_t kSphinxVectors = 1u << 20;  // phones x streams x densities

// Reads DIR's mdef (binary), means, variances, sendump, transition_matrices and feat.params; false
// with a message naming the file that cannot be read (or that holds more than the limits above). Only the
// context-independent states are read.
bool readSphinxModel(const std::string& dir, SphinxModel* out, std::string* error);

}  // namespace recogtrain
