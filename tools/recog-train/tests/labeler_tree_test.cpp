// The labeler's first-level clusters: every Gaussian in one cluster, near means together, values
// of weight 0 ignored, the same tree every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tools/recog-train/labeler_tree.h"

using recogtrain::clusterGaussians;
using recogtrain::LabelerTree;

namespace {

// Three groups of means far apart on value 0, in an interleaved order; value 1 is noise of weight 0.
std::vector<std::vector<double>> threeGroups() {
  std::vector<std::vector<double>> means;
  for (int i = 0; i < 30; ++i) means.push_back({100.0 * (i % 3) + (i % 5), double((i * 37) % 101) * 50});
  return means;
}

std::vector<std::size_t> clusterOf(const LabelerTree& t, std::size_t n) {
  std::vector<std::size_t> of(n, n);
  for (std::size_t c = 0; c < t.members.size(); ++c)
    for (std::size_t g : t.members[c]) {
      EXPECT_EQ(of[g], n) << "Gaussian " << g << " in two clusters";
      of[g] = c;
    }
  for (std::size_t g = 0; g < n; ++g) EXPECT_LT(of[g], n) << "Gaussian " << g << " in no cluster";
  return of;
}

}  // namespace

TEST(LabelerTree, NearMeansShareAClusterAndZeroWeightValuesDoNotCount) {
  const auto means = threeGroups();
  const LabelerTree t = clusterGaussians(means, {4, 4}, {1, 0}, 3);
  ASSERT_EQ(t.members.size(), 3u);
  ASSERT_EQ(t.centres.size(), 3u);
  const auto of = clusterOf(t, means.size());
  for (std::size_t g = 0; g < means.size(); ++g)
    for (std::size_t h = 0; h < means.size(); ++h) EXPECT_EQ(of[g] == of[h], g % 3 == h % 3) << g << " " << h;
  // A centre is its members' mean, in the Gaussians' own units.
  for (std::size_t c = 0; c < 3; ++c) {
    double sum = 0;
    for (std::size_t g : t.members[c]) sum += means[g][0];
    EXPECT_DOUBLE_EQ(t.centres[c][0], sum / double(t.members[c].size()));
  }
  EXPECT_EQ(clusterGaussians(means, {4, 4}, {1, 0}, 3).members, t.members);
}

TEST(LabelerTree, OneClusterHoldsEveryGaussianInOrderAndNoClusterIsEmpty) {
  const auto means = threeGroups();
  const LabelerTree flat = clusterGaussians(means, {4, 4}, {1, 0}, 1);
  ASSERT_EQ(flat.members.size(), 1u);
  std::vector<std::size_t> all(means.size());
  for (std::size_t g = 0; g < all.size(); ++g) all[g] = g;
  EXPECT_EQ(flat.members[0], all);
  // More clusters asked than there are distinct means: only the clusters that kept Gaussians.
  for (std::size_t k : {5u, 30u, 100u}) {
    const LabelerTree t = clusterGaussians(means, {4, 4}, {1, 0}, k);
    clusterOf(t, means.size());
    EXPECT_LE(t.members.size(), std::min<std::size_t>(k, means.size()));
    for (const auto& m : t.members) EXPECT_FALSE(m.empty());
  }
  EXPECT_TRUE(clusterGaussians({}, {4, 4}, {1, 0}, 8).members.empty());
}
