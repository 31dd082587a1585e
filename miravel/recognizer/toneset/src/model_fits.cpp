// Fits of the normaliser's initial means and thresholds and of the speech detector's models.
#include "miravel/recognizer/toneset/model_fits.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace miravel::recognizer::toneset {

namespace {

constexpr double kScale = 16384;               // detector scores are this many times a log-likelihood
constexpr std::size_t kClusterPoints = 50000;  // points the clusters are found on

// The value under which a share p of the sorted values lies.
std::int32_t quantile(const std::vector<std::int32_t>& sorted, double p) {
  // The position is rounded down: of 10 values, p = 0.25 gives 2.25 and so the value at index 2.
  // The values must be sorted and not empty.
  return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

bool refuse(std::string* error, const std::string& why) {
  if (error) *error = why;
  return false;
}

using Points = std::vector<std::vector<double>>;

// k-means clusters of the points, split one at a time from a single one (the cluster with the
// largest spread goes first), distances measured in units of the points' overall spread.
std::vector<std::size_t> clusterPoints(const Points& x, std::uint32_t rows, std::size_t* count) {
  // Needs at least one point, and all points of the same length; fitDetector ensures both.
  const std::size_t n = x.size(), d = x[0].size();
  std::vector<double> scale(d, 0), mean(d, 0);
  for (const auto& p : x)
    for (std::size_t i = 0; i < d; ++i) mean[i] += p[i] / static_cast<double>(n);
  for (const auto& p : x)
    for (std::size_t i = 0; i < d; ++i) scale[i] += (p[i] - mean[i]) * (p[i] - mean[i]) / static_cast<double>(n);
  // Turns each variance into its inverse. The floor of 1 avoids a division by zero for a value
  // that is the same in all points.
  for (double& s : scale) s = 1 / std::max(s, 1.0);
  auto distance = [&](const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (std::size_t i = 0; i < d; ++i) sum += (a[i] - b[i]) * (a[i] - b[i]) * scale[i];
    return sum;
  };
  Points centres{mean};
  std::vector<std::size_t> of(n, 0);
  // Large sets are clustered on every step-th point; all points are assigned at the end.
  const std::size_t stride = std::max<std::size_t>(1, n / kClusterPoints);
  // Gives every by-th point to its nearest centre; on a tie the earlier centre keeps it.
  auto assign = [&](std::size_t by) {
    for (std::size_t k = 0; k < n; k += by) {
      std::size_t best = 0;
      double near = distance(x[k], centres[0]);
      for (std::size_t c = 1; c < centres.size(); ++c)
        if (const double dc = distance(x[k], centres[c]); dc < near) {
          near = dc;
          best = c;
        }
      of[k] = best;
    }
  };
  // Moves the centres to the means of the sampled points, whose assignments must be fresh. A
  // centre without points stays where it is, which also avoids dividing by zero.
  auto update = [&] {
    Points sum(centres.size(), std::vector<double>(d, 0));
    std::vector<std::size_t> members(centres.size(), 0);
    for (std::size_t k = 0; k < n; k += stride) {
      ++members[of[k]];
      for (std::size_t i = 0; i < d; ++i) sum[of[k]][i] += x[k][i];
    }
    for (std::size_t c = 0; c < centres.size(); ++c)
      if (members[c] > 0)
        for (std::size_t i = 0; i < d; ++i) centres[c][i] = sum[c][i] / static_cast<double>(members[c]);
  };
  // On entry the sampled points are assigned to the present centres, at first all to the overall
  // mean. Each round adds one centre.
  while (centres.size() < rows) {
    // The cluster with the largest spread, split along its spread.
    std::vector<double> spread(centres.size(), 0);
    std::vector<std::size_t> members(centres.size(), 0);
    Points sd(centres.size(), std::vector<double>(d, 0));
    for (std::size_t k = 0; k < n; k += stride) {
      spread[of[k]] += distance(x[k], centres[of[k]]);
      ++members[of[k]];
      for (std::size_t i = 0; i < d; ++i) sd[of[k]][i] += (x[k][i] - centres[of[k]][i]) * (x[k][i] - centres[of[k]][i]);
    }
    std::size_t widest = 0;
    for (std::size_t c = 1; c < centres.size(); ++c)
      if (spread[c] > spread[widest]) widest = c;
    // A cluster of one sampled point, or of identical ones, cannot be split, and no other has a
    // larger spread. The result then has fewer clusters than asked for.
    if (members[widest] < 2 || spread[widest] <= 0) break;
    std::vector<double> step(d);
    // Half a standard deviation in each value: with a deviation of 4, a centre at 10 becomes two
    // at 8 and 12.
    for (std::size_t i = 0; i < d; ++i) step[i] = 0.5 * std::sqrt(sd[widest][i] / static_cast<double>(members[widest]));
    centres.push_back(centres[widest]);
    for (std::size_t i = 0; i < d; ++i) {
      centres[widest][i] -= step[i];
      centres.back()[i] += step[i];
    }
    // At most 20 passes. Unchanged assignments end the loop, but not in the first pass: its update
    // has just moved the shifted centres, so the points must be compared with them once more.
    for (int it = 0; it < 20; ++it) {
      const std::vector<std::size_t> before = of;
      assign(stride);
      update();
      if (of == before && it > 0) break;
    }
  }
  // Points between the sampled ones still have cluster 0 until this pass. The centres no longer
  // move.
  assign(1);
  *count = centres.size();
  return of;
}

// Rows of diagonal Gaussians for the clusters of the points.
std::vector<writer::DetectorModelRow> gaussianRows(const Points& x, std::uint32_t rows) {
  // Asks for at least one cluster even when rows is 0. Means and variances are taken afresh from
  // all points of a cluster, not from the sampled centres.
  std::size_t clusters = 0;
  const std::vector<std::size_t> of = clusterPoints(x, std::max<std::uint32_t>(rows, 1), &clusters);
  const std::size_t d = x[0].size();
  std::vector<writer::DetectorModelRow> out;
  for (std::size_t c = 0; c < clusters; ++c) {
    std::vector<double> mean(d, 0), var(d, 0);
    std::size_t members = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
      if (of[k] != c) continue;
      ++members;
      for (std::size_t i = 0; i < d; ++i) mean[i] += x[k][i];
    }
    // An empty cluster gives no row; its mean would divide by zero and its share have no
    // logarithm.
    if (members == 0) continue;
    for (double& m : mean) m /= static_cast<double>(members);
    for (std::size_t k = 0; k < x.size(); ++k)
      if (of[k] == c)
        for (std::size_t i = 0; i < d; ++i) var[i] += (x[k][i] - mean[i]) * (x[k][i] - mean[i]);
    writer::DetectorModelRow r;
    double logVariances = 0;
    for (std::size_t i = 0; i < d; ++i) {
      // The floor of 1 on the variance limits a weight to 16384. A variance of 3 gives 5461; one
      // of 40000 would round to 0 and drop the value from the score, so it gets 1.
      const double v = std::max(var[i] / static_cast<double>(members), 1.0);
      const auto w = static_cast<std::int32_t>(std::max(1.0, std::round(kScale / v)));
      r.means.push_back(static_cast<std::int32_t>(std::lround(mean[i])));
      r.weights.push_back(w);
      logVariances += std::log(kScale / w);  // the variance the weight stands for
    }
    const double share = static_cast<double>(members) / static_cast<double>(x.size());
    // The rounded weights were used for the sum, so the constant matches what the row really
    // scores with. For half of the points and a single value of variance 4, it is 16384 x (ln 0.5
    // - 0.5 x ln 4), or -22713. The share is within this set alone, so the sizes of the silence
    // and speech sets do not weigh against each other.
    r.constant = static_cast<std::int32_t>(std::lround(kScale * (std::log(share) - 0.5 * logVariances)));
    out.push_back(r);
  }
  return out;
}

}  // namespace

// Gathers sums and energies over all utterances first and fits afterwards; the output is written
// only when every check has passed.
bool fitNormalizer(const writer::NormalizerConfig& base, const std::vector<MarkedFrames>& utterances,
                   writer::NormalizerConfig* out, std::string* error) {
  const std::size_t dim = base.dim;
  if (dim < 1) return refuse(error, "the normaliser has no values");
  std::vector<double> sums(dim, 0);
  std::vector<std::int32_t> silence, speech, loudest;
  for (const MarkedFrames& u : utterances) {
    if (u.speech.size() != u.frames.size()) return refuse(error, "an utterance has a mark per frame missing");
    std::int32_t top = std::numeric_limits<std::int32_t>::min();
    for (std::size_t k = 0; k < u.frames.size(); ++k) {
      const auto& f = u.frames[k];
      if (f.size() != dim)
        return refuse(error, "a frame of " + std::to_string(f.size()) + " values, not " + std::to_string(dim));
      // The loudest energy is taken over all frames of the utterance, whether marked as speech or
      // not.
      top = std::max(top, f[dim - 1]);
      (u.speech[k] ? speech : silence).push_back(f[dim - 1]);
      // The energy is left out of the sums, as its entry is set from the loudest energies instead.
      if (u.speech[k])
        for (std::size_t i = 0; i + 1 < dim; ++i) sums[i] += f[i];
    }
    // An utterance without frames would bring the lowest possible integer into the median.
    if (!u.frames.empty()) loudest.push_back(top);
  }
  // Speech frames are the divisor of the means, and both sets must hold a value for the quantiles.
  // A speech frame also implies a loudest energy, so the median exists.
  if (speech.empty()) return refuse(error, "no speech frame to fit the normaliser to");
  if (silence.empty()) return refuse(error, "no silence frame to fit the normaliser to");
  writer::NormalizerConfig c = base;
  c.means.assign(dim, 0);
  // The factor 128 makes the Q7 form: an average of 3.5 is stored as 448.
  for (std::size_t i = 0; i + 1 < dim; ++i)
    c.means[i] = static_cast<std::int32_t>(std::lround(128 * sums[i] / static_cast<double>(speech.size())));
  std::sort(loudest.begin(), loudest.end());
  // Stored without the factor 128, unlike the other means. For an even number of utterances this
  // is the upper of the two middle values.
  c.means[dim - 1] = loudest[loudest.size() / 2];
  std::sort(silence.begin(), silence.end());
  std::sort(speech.begin(), speech.end());
  const double speechShares[4] = {0.10, 0.25, 0.50, 0.75};
  c.thresholds[0] = quantile(silence, 0.90);
  // Where loud silence overlaps quiet speech, the threshold before it wins: with T1 at 1000 and a
  // tenth of the speech under 900, T2 is 1000 as well.
  for (int i = 1; i < 5; ++i) c.thresholds[i] = std::max(quantile(speech, speechShares[i - 1]), c.thresholds[i - 1]);
  *out = c;
  return true;
}

bool fitDetector(const writer::DetectorConfig& base, const std::vector<std::vector<std::int32_t>>& silence,
                 const std::vector<std::vector<std::int32_t>>& speech, std::uint32_t rows, writer::DetectorConfig* out,
                 std::string* error) {
  const std::size_t dim = base.dim;
  if (dim < 1) return refuse(error, "the detector compares no values");
  // Keeps the first dim values of each vector and stops at one that is too short.
  auto points = [&](const std::vector<std::vector<std::int32_t>>& vectors, Points* to) {
    for (const auto& v : vectors) {
      if (v.size() < dim) return false;
      to->emplace_back(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(dim));
    }
    return true;
  };
  Points quiet, said;
  if (!points(silence, &quiet) || !points(speech, &said))
    return refuse(error, "a vector of fewer than " + std::to_string(dim) + " values");
  if (quiet.empty()) return refuse(error, "no silence frame to fit the detector to");
  if (said.empty()) return refuse(error, "no speech frame to fit the detector to");
  // Starting from the base keeps its other settings; only the two sets of rows are replaced. Each
  // may come out with fewer rows than asked for, and they need not be equally many.
  writer::DetectorConfig c = base;
  c.silence = gaussianRows(quiet, rows);
  c.speech = gaussianRows(said, rows);
  *out = c;
  return true;
}

}  // namespace miravel::recognizer::toneset
