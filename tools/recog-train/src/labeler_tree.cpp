// The frame labeler's first-level clusters of the trained Gaussians.
#include "tools/recog-train/labeler_tree.h"

#include <algorithm>
#include <cmath>

namespace recogtrain {

// K-means over the scaled means with no random step, so equal input gives an equal tree. Each
// Gaussian lands in exactly one cluster, as an index into means; the tree may have fewer clusters
// than asked for.
LabelerTree clusterGaussians(const std::vector<std::vector<double>>& means, const std::vector<double>& pooledVar,
                             const std::vector<double>& weight, std::size_t clusters) {
  const std::size_t n = means.size(), dims = pooledVar.size();
  LabelerTree tree;
  if (n == 0) return tree;
  // Each value scaled so that plain squared distances compare likelihoods under the pooled
  // variances.
  std::vector<double> scale(dims);
  // The root is taken because dist squares the difference, which then counts weight / variance
  // times. A value without a positive variance gets 0 and has no say in the clustering.
  for (std::size_t d = 0; d < dims; ++d) scale[d] = pooledVar[d] > 0 ? std::sqrt(weight[d] / pooledVar[d]) : 0;
  std::vector<std::vector<double>> x(n, std::vector<double>(dims));
  for (std::size_t g = 0; g < n; ++g)
    for (std::size_t d = 0; d < dims; ++d) x[g][d] = means[g][d] * scale[d];
  const std::size_t k = std::max<std::size_t>(1, std::min(clusters, n));
  std::vector<std::vector<double>> c;
  // Starts from the middle Gaussian of k equal runs: n = 10 and k = 3 give indices 1, 5 and 8.
  for (std::size_t j = 0; j < k; ++j) c.push_back(x[(2 * j + 1) * n / (2 * k)]);
  std::vector<std::size_t> of(n, 0);
  auto dist = [&](const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0;
    for (std::size_t d = 0; d < dims; ++d) s += (a[d] - b[d]) * (a[d] - b[d]);
    return s;
  };
  for (int it = 0; it < 30 && k > 1; ++it) {
    bool moved = false;
    for (std::size_t g = 0; g < n; ++g) {
      std::size_t best = 0;
      double bd = dist(x[g], c[0]);
      for (std::size_t j = 1; j < k; ++j) {
        const double e = dist(x[g], c[j]);
        if (e < bd) bd = e, best = j;
      }
      // The first pass counts as a move even if all stay at the initial 0, so the centres are
      // updated at least once.
      moved = moved || (best != of[g]) || it == 0;
      of[g] = best;
    }
    if (!moved) break;
    std::vector<std::vector<double>> sum(k, std::vector<double>(dims, 0));
    std::vector<std::size_t> count(k, 0);
    for (std::size_t g = 0; g < n; ++g) {
      for (std::size_t d = 0; d < dims; ++d) sum[of[g]][d] += x[g][d];
      ++count[of[g]];
    }
    // A cluster left empty keeps its old centre, which avoids dividing by zero and lets it win
    // Gaussians back in a later pass.
    for (std::size_t j = 0; j < k; ++j)
      if (count[j] > 0)
        for (std::size_t d = 0; d < dims; ++d) c[j][d] = sum[j][d] / double(count[j]);
  }
  // Clusters that kept Gaussians, with their centres back in the Gaussians' units (the mean of
  // their members; values of weight 0 too).
  std::vector<std::vector<std::size_t>> members(k);
  for (std::size_t g = 0; g < n; ++g) members[of[g]].push_back(g);
  for (auto& m : members) {
    if (m.empty()) continue;
    std::vector<double> centre(dims, 0);
    for (std::size_t g : m)
      for (std::size_t d = 0; d < dims; ++d) centre[d] += means[g][d] / double(m.size());
    tree.centres.push_back(std::move(centre));
    tree.members.push_back(std::move(m));
  }
  return tree;
}

}  // namespace recogtrain
