// The frame labeler's first level: the trained Gaussians grouped into clusters of nearby means,
// so that a frame scores every cluster and then only the Gaussians of the best ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace recogtrain {

// How the labeler's tree is shaped: its first-level clusters (1: one node holding every
// Gaussian, the flat labeler), the Gaussians a second-level node groups (1: each Gaussian is
// one), and how many second-level nodes and how many Gaussians a frame scores (0: all).
struct LabelerShape {
  std::size_t clusters = 1, group = 1;
  std::uint32_t nodes = 0, leaves = 0;
};

struct LabelerTree {
  std::vector<std::vector<double>> centres;       // each cluster's mean vector
  std::vector<std::vector<std::size_t>> members;  // each cluster's Gaussians, in their order
};

// k-means of the Gaussians' means (each value in units of its pooled standard deviation, times
// its weight; values of weight 0 do not count) into at most `clusters` non-empty clusters, from
// seeds spread evenly over the Gaussians. Repeatable: the same input gives the same tree. Every
// Gaussian is in exactly one cluster; with one cluster (or fewer Gaussians than two) all are.
LabelerTree clusterGaussians(const std::vector<std::vector<double>>& means, const std::vector<double>& pooledVar,
                             const std::vector<double>& weight, std::size_t clusters);

}  // namespace recogtrain
