// A pocketsphinx model's states in our front end's units.
#include "tools/recog-train/sphinx_states.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace recogtrain {

namespace {

// Bridges a loaded pocketsphinx model and our feature vectors. One part builds a front-end
// configuration from the model's parameters, and another finds the model's phone for one of ours.
// The rest carries the model's densities into our scale, as random vectors or as explicit
// Gaussians, using factors that measureDifferenceFactors must have filled in beforehand. A vector
// is three blocks of dim values (cepstra, differences, second differences), and the last place of
// each block is energy, which the model does not supply.
constexpr double kPi = 3.14159265358979323846;
// Log-table units of one natural-log unit of power: 3 units a half octave of magnitude.
const double kUnitsPerLnPower = 3.0 / std::log(2.0);

double number(const SphinxModel& m, const std::string& name, double fallback) {
  const std::string v = m.param(name);
  return v.empty() ? fallback : std::atof(v.c_str());
}

}  // namespace

miravel::recognizer::writer::FrontEndConfig sphinxFrontEnd(const SphinxModel& m, double gain) {
  miravel::recognizer::writer::FrontEndConfig c;
  c.rate = static_cast<std::uint32_t>(number(m, "samprate", 16000));
  // With the defaults the shift is 16000 / 100 = 160 samples and the frame 16000 * 0.025625 = 410.
  // Rounding keeps a product just below a whole number from losing a sample.
  c.shift = static_cast<std::uint32_t>(std::lround(c.rate / number(m, "frate", 100)));
  c.frameLength = static_cast<std::uint32_t>(std::lround(c.rate * number(m, "wlen", 0.025625)));
  c.fftSize = static_cast<std::uint32_t>(number(m, "nfft", 512));
  c.channels = static_cast<std::uint32_t>(number(m, "nfilt", 40));
  c.cepstra = static_cast<std::uint32_t>(number(m, "ceplen", 13));
  c.lowHz = number(m, "lowerf", 133.33334);
  c.highHz = number(m, "upperf", 6855.4976);
  c.bandEdges = true;
  const double lifter = number(m, "lifter", 0);
  // The orthogonal cosine transform of the log filter-bank powers, each cepstrum lifted.
  for (std::uint32_t j = 0; j < c.cepstra; ++j) {
    // With a lifter of 22, cepstrum 0 keeps a factor of 1 and cepstrum 11 gets 1 + 11 * sin(pi /
    // 2) = 12. A lifter of 0 means no lifting and must not reach the division.
    const double lift = lifter > 0 ? 1 + lifter / 2 * std::sin(kPi * j / lifter) : 1;
    const double norm = std::sqrt((j == 0 ? 1.0 : 2.0) / c.channels);
    // Coefficients go in row by row, all channels of one cepstrum together. Dividing by
    // kUnitsPerLnPower turns log-table units back into natural logs, and gain then sets the output
    // scale.
    for (std::uint32_t k = 0; k < c.channels; ++k)
      c.matrix.push_back(gain * lift * norm * std::cos(kPi * j * (k + 0.5) / c.channels) / kUnitsPerLnPower);
  }
  return c;
}

// Answers an index into m.phones, or -1 when the model lacks the phone, so the caller must check
// before making a state number of it.
int sphinxPhone(const SphinxModel& m, const std::string& ours, bool silence) {
  if (silence) return static_cast<int>(m.silence);
  // Our phones the model writes otherwise: reduced vowels, a flap, unreleased stops, "TS".
  static const std::map<std::string, std::string> other = {{"AX", "AH"}, {"IX", "IH"}, {"DX", "T"},  {"BD", "B"},
                                                           {"DD", "D"},  {"GD", "G"},  {"KD", "K"},  {"PD", "P"},
                                                           {"TD", "T"},  {"TS", "S"},  {"AXR", "ER"}};
  const auto it = other.find(ours);
  const std::string name = it == other.end() ? ours : it->second;
  const auto at = std::find(m.phones.begin(), m.phones.end(), name);
  return at == m.phones.end() ? -1 : static_cast<int>(at - m.phones.begin());
}

// Fits, for each cepstrum, the factor that best maps the model's kind of difference onto ours by
// least squares through the origin: sum(model * ours) / sum(model * model). If ours is always
// twice the model's, the result is 2.
void measureDifferenceFactors(const std::vector<std::vector<std::vector<std::int32_t>>>& utterances, std::size_t dim,
                              FeatureScales* scales) {
  const std::size_t cepstra = dim - 1;
  std::vector<double> dxy(cepstra, 0), dxx(cepstra, 0), axy(cepstra, 0), axx(cepstra, 0);
  for (const auto& x : utterances) {
    // The second difference reaches from t - 3 to t + 3, so an utterance needs at least seven
    // frames to count.
    for (std::size_t t = 3; t + 3 < x.size(); ++t)
      for (std::size_t j = 0; j < cepstra; ++j) {
        auto d = [&](std::size_t at) { return double(x[at + 2][j]) - x[at - 2][j]; };
        const double model = d(t), accel = d(t + 1) - d(t - 1);
        dxy[j] += model * x[t][dim + j];
        dxx[j] += model * model;
        axy[j] += accel * x[t][2 * dim + j];
        axx[j] += accel * accel;
      }
  }
  // A cepstrum whose differences are all zero, or that had no usable frames, keeps the neutral
  // factor 1 rather than dividing by zero.
  scales->delta.assign(cepstra, 1);
  scales->accel.assign(cepstra, 1);
  for (std::size_t j = 0; j < cepstra; ++j) {
    if (dxx[j] > 0) scales->delta[j] = dxy[j] / dxx[j];
    if (axx[j] > 0) scales->accel[j] = axy[j] / axx[j];
  }
}

std::vector<std::vector<std::int32_t>> drawVectors(const SphinxModel& m, std::size_t senone, std::size_t count,
                                                   std::size_t dim, const FeatureScales& scales, std::mt19937& rng) {
  // Senone 7 is state 1 of phone 2. Means and variances are shared by a phone's three states, and
  // only the weights are the senone's own.
  const std::size_t phone = senone / 3;
  std::vector<std::discrete_distribution<std::size_t>> pick;
  for (std::size_t s = 0; s < m.streams; ++s)
    pick.emplace_back(m.weights[senone][s].begin(), m.weights[senone][s].end());
  std::normal_distribution<double> unit(0, 1);
  std::vector<std::vector<std::int32_t>> out;
  for (std::size_t n = 0; n < count; ++n) {
    std::vector<std::int32_t> v(3 * dim, 0);
    // Each stream picks its density independently, by the senone's weights. The energy places stay
    // 0.
    for (std::size_t s = 0; s < m.streams && s < 3; ++s) {
      const std::size_t d = pick[s](rng);
      const auto& mean = m.means[phone][s][d];
      const auto& var = m.vars[phone][s][d];
      for (std::size_t j = 0; j < mean.size() && j + 1 < dim; ++j) {
        const double x = mean[j] + std::sqrt(var[j]) * unit(rng);
        const double factor = s == 0 ? 1 : s == 1 ? scales.delta[j] : scales.accel[j];
        v[s * dim + j] = static_cast<std::int32_t>(std::lround(scales.gain * factor * x));
      }
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::vector<SphinxGaussian> stateGaussians(const SphinxModel& m, std::size_t senone, std::size_t top, std::size_t dim,
                                           const FeatureScales& scales) {
  const std::size_t phone = senone / 3, streams = std::min<std::size_t>(m.streams, 3);
  std::vector<std::vector<std::size_t>> best(streams);
  for (std::size_t s = 0; s < streams; ++s) {
    const auto& w = m.weights[senone][s];
    std::vector<std::size_t> order(w.size());
    for (std::size_t d = 0; d < w.size(); ++d) order[d] = d;
    const std::size_t n = std::min(top, order.size());
    // Only the heaviest n densities need ordering, and n is capped at the number there are.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n), order.end(),
                      [&](std::size_t a, std::size_t b) { return w[a] > w[b]; });
    best[s].assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n));
  }
  std::vector<SphinxGaussian> out;
  std::vector<std::size_t> pick(streams, 0);
  for (bool more = streams > 0; more;) {
    SphinxGaussian g;
    g.mean.assign(3 * dim, 0);
    g.var.assign(3 * dim, 1e12);  // the energy values
    for (std::size_t s = 0; s < streams; ++s) {
      const std::size_t d = best[s][pick[s]];
      // Adding logs multiplies the streams' weights, and the floor keeps a zero weight from giving
      // minus infinity.
      g.logWeight += std::log(std::max(1e-30, double(m.weights[senone][s][d])));
      for (std::size_t j = 0; j < m.means[phone][s][d].size() && j + 1 < dim; ++j) {
        const double factor = scales.gain * (s == 0 ? 1 : s == 1 ? scales.delta[j] : scales.accel[j]);
        g.mean[s * dim + j] = factor * m.means[phone][s][d][j];
        // A value scaled by factor has its variance scaled by factor squared.
        g.var[s * dim + j] = factor * factor * m.vars[phone][s][d][j];
      }
    }
    out.push_back(std::move(g));
    more = false;
    // Counts through the combinations like an odometer, stream 0 fastest: with two densities in
    // each of two streams, (0,0), (1,0), (0,1), (1,1). When every stream wraps to 0, more stays
    // false and the loop ends. Three streams with top 4 give up to 64 Gaussians.
    for (std::size_t s = 0; s < streams && !more; ++s) {
      if (++pick[s] < best[s].size()) more = true;
      else pick[s] = 0;
    }
  }
  return out;
}

}  // namespace recogtrain
