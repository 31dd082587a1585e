// recog-train's training: Viterbi realignment of the corpus's states, then their Gaussian mixtures.
#include "tools/recog-train/training.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

#include "compat/base/hosttext.h"
#include "compat/base/tool.h"
#include "tools/recog-train/sphinx_states.h"

namespace recogtrain {

namespace {

constexpr double kVarianceFloor = 0.05;  // of the global variance

}  // namespace

Model::Model(std::size_t states) : mean(states), var(states), stay(states, 0.8), constant(states, 0) {
  for (std::size_t s = 0; s < states; ++s) {
    mean[s].assign(kWide, 0);
    var[s].assign(kWide, 1);
  }
}

double Model::logLikelihood(int s, const std::vector<std::int32_t>& x) const {
  if (!mix.empty() && !mix[static_cast<std::size_t>(s)].empty()) return mixtureLikelihood(s, x);
  double sum = constant[static_cast<std::size_t>(s)];
  const auto& m = mean[static_cast<std::size_t>(s)];
  const auto& v = var[static_cast<std::size_t>(s)];
  for (std::uint32_t d = 0; d < kWide; ++d) sum -= 0.5 * (x[d] - m[d]) * (x[d] - m[d]) / v[d];
  return sum;
}

bool Model::align(Utterance& u) const {
  const std::size_t from = u.to > u.from ? u.from : 0, to = u.to > u.from ? u.to : u.x.size();
  const std::size_t n = u.states.size(), t = to - from;
  auto skippable = [&u](std::size_t i) { return i < u.optional.size() && u.optional[i] != 0; };
  std::size_t needed = n;
  for (std::size_t i = 0; i < n; ++i) needed -= skippable(i);
  if (t < needed) return false;
  const double kNone = -1e300;
  std::vector<double> prev(n, kNone), cur(n);
  // How each state was entered at each frame: 0 stayed, 1 from the state before, 2 over a skipped one.
  std::vector<std::vector<std::uint8_t>> moved(t, std::vector<std::uint8_t>(n, 0));
  prev[0] = logLikelihood(u.states[0], u.x[from]);
  for (std::size_t f = 1; f < t; ++f) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto s = static_cast<std::size_t>(u.states[i]);
      double best = prev[i] == kNone ? kNone : prev[i] + std::log(stay[s]);
      if (i > 0 && prev[i - 1] != kNone) {
        const double fwd = prev[i - 1] + std::log(1 - stay[static_cast<std::size_t>(u.states[i - 1])]);
        if (fwd > best) {
          best = fwd;
          moved[f][i] = 1;
        }
      }
      if (i > 1 && skippable(i - 1) && prev[i - 2] != kNone) {
        const double over = prev[i - 2] + std::log(1 - stay[static_cast<std::size_t>(u.states[i - 2])]);
        if (over > best) {
          best = over;
          moved[f][i] = 2;
        }
      }
      cur[i] = best == kNone ? kNone : best + logLikelihood(u.states[i], u.x[from + f]);
    }
    std::swap(prev, cur);
  }
  if (prev[n - 1] == kNone) return false;
  u.align.assign(u.x.size(), 0);
  for (std::size_t f = to; f < u.x.size(); ++f) u.align[f] = static_cast<int>(n - 1);
  std::size_t i = n - 1;
  for (std::size_t f = t; f-- > 0;) {
    u.align[from + f] = static_cast<int>(i);
    if (f > 0) i -= moved[f][i];
  }
  return true;
}

void Model::estimate(const std::vector<Utterance>& data) {
  const std::size_t states = mean.size();
  std::vector<std::vector<double>> sum(states, std::vector<double>(kWide, 0)), sq = sum;
  std::vector<double> count(states, 0), visits(states, 0), all(kWide, 0), allSq(kWide, 0);
  double frames = 0;
  for (const auto& u : data) {
    if (u.align.empty()) continue;
    for (std::size_t f = 0; f < u.x.size(); ++f) {
      const auto s = static_cast<std::size_t>(u.states[static_cast<std::size_t>(u.align[f])]);
      count[s] += 1;
      if (f == 0 || u.align[f] != u.align[f - 1]) visits[s] += 1;
      for (std::uint32_t d = 0; d < kWide; ++d) {
        sum[s][d] += u.x[f][d];
        sq[s][d] += double(u.x[f][d]) * u.x[f][d];
        all[d] += u.x[f][d];
        allSq[d] += double(u.x[f][d]) * u.x[f][d];
      }
      frames += 1;
    }
  }
  for (std::uint32_t d = 0; d < kWide; ++d) {
    globalMean[d] = all[d] / frames;
    globalVar[d] = std::max(1.0, allSq[d] / frames - globalMean[d] * globalMean[d]);
  }
  for (std::size_t s = 0; s < states; ++s) {
    if (count[s] < 2) {
      mean[s] = std::vector<double>(globalMean.begin(), globalMean.end());
      var[s] = std::vector<double>(globalVar.begin(), globalVar.end());
      stay[s] = 0.7;
    } else {
      for (std::uint32_t d = 0; d < kWide; ++d) {
        mean[s][d] = sum[s][d] / count[s];
        var[s][d] = std::max(kVarianceFloor * globalVar[d], sq[s][d] / count[s] - mean[s][d] * mean[s][d]);
      }
      stay[s] = std::clamp((count[s] - visits[s]) / count[s], 0.05, 0.95);
    }
    constant[s] = 0;
    for (std::uint32_t d = 0; d < kWide; ++d) constant[s] -= 0.5 * std::log(var[s][d]);
  }
}

double Model::mixtureLikelihood(int s, const std::vector<std::int32_t>& x) const {
  const auto& gs = mix[static_cast<std::size_t>(s)];
  const auto& cs = mixConstant[static_cast<std::size_t>(s)];
  double best = -1e300;
  for (std::size_t j = 0; j < gs.size(); ++j) {
    double sum = cs[j];
    const auto& m = gs[j].mean;
    const auto& v = gs[j].var;
    for (std::uint32_t d = 0; d < kWide && sum > best; ++d) sum -= 0.5 * (x[d] - m[d]) * (x[d] - m[d]) / v[d];
    best = std::max(best, sum);
  }
  return best;
}

void Model::setMixtures(std::vector<std::vector<Gaussian>> m) {
  mix = std::move(m);
  mixConstant.assign(mix.size(), {});
  for (std::size_t s = 0; s < mix.size(); ++s)
    for (const auto& g : mix[s]) {
      double c = std::log(g.weight);
      for (std::uint32_t d = 0; d < kWide; ++d) c -= 0.5 * std::log(g.var[d]);
      mixConstant[s].push_back(c);
    }
}

namespace {

// A state's frames split into up to `count` groups (k-means under the state's variances); each
// group is one of the state's Gaussians in the labeler (its mean and variance), all with the
// state's label.
std::vector<Gaussian> stateMixture(const Model& m, std::size_t s,
                                   const std::vector<const std::vector<std::int32_t>*>& frames, std::size_t count) {
  const int label = static_cast<int>(s);
  if (frames.size() < 8 * count || count < 2) return {{m.mean[s], m.var[s], label, 1.0}};
  std::vector<std::vector<double>> c;
  for (std::size_t j = 0; j < count; ++j) {
    const auto& f = *frames[(2 * j + 1) * frames.size() / (2 * count)];
    c.emplace_back(f.begin(), f.end());
  }
  auto dist = [&](const std::vector<std::int32_t>& x, const std::vector<double>& mu) {
    double d = 0;
    for (std::uint32_t i = 0; i < kWide; ++i) d += (x[i] - mu[i]) * (x[i] - mu[i]) / m.var[s][i];
    return d;
  };
  std::vector<std::vector<double>> sum, sq;
  std::vector<double> n;
  for (int it = 0; it < 8; ++it) {
    sum.assign(count, std::vector<double>(kWide, 0));
    sq = sum;
    n.assign(count, 0);
    for (const auto* f : frames) {
      std::size_t best = 0;
      double bd = dist(*f, c[0]);
      for (std::size_t j = 1; j < count; ++j) {
        const double d = dist(*f, c[j]);
        if (d < bd) bd = d, best = j;
      }
      for (std::uint32_t i = 0; i < kWide; ++i) {
        sum[best][i] += (*f)[i];
        sq[best][i] += double((*f)[i]) * (*f)[i];
      }
      n[best] += 1;
    }
    for (std::size_t j = 0; j < count; ++j)
      if (n[j] > 0)
        for (std::uint32_t i = 0; i < kWide; ++i) c[j][i] = sum[j][i] / n[j];
  }
  std::vector<Gaussian> out;
  for (std::size_t j = 0; j < count; ++j) {
    if (n[j] < 4) continue;
    Gaussian g{c[j], std::vector<double>(kWide), label, n[j] / double(frames.size())};
    for (std::uint32_t i = 0; i < kWide; ++i)
      g.var[i] = std::max(kVarianceFloor * m.globalVar[i], sq[j][i] / n[j] - c[j][i] * c[j][i]);
    out.push_back(std::move(g));
  }
  return out;
}

// One realignment of every utterance (on `threads` threads); the share of frames that moved. An
// utterance shorter than its states keeps its alignment.
double realign(const Model& model, std::vector<Utterance>& data, unsigned threads) {
  std::vector<std::size_t> changed(threads, 0), frames(threads, 0);
  auto share = [&](unsigned t) {
    for (std::size_t i = t; i < data.size(); i += threads) {
      Utterance& u = data[i];
      const std::vector<int> before = u.align;
      if (!model.align(u)) {
        u.align = before;
        continue;
      }
      for (std::size_t f = 0; f < u.align.size(); ++f) changed[t] += u.align[f] != before[f];
      frames[t] += u.align.size();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) {
    std::string refused;
    std::thread started = orv::base::startThread([&share, t] { share(t); }, &refused);
    if (started.joinable()) {
      pool.push_back(std::move(started));
    } else {
      // A thread the system refuses (the user may run no more): this one does its share, said once a run.
      static bool told = false;
      if (!told)
        std::fprintf(stderr, "recog-train: cannot start a training thread (%s): the shares go on fewer threads\n",
                     refused.c_str());
      told = true;
      share(t);
    }
  }
  for (auto& th : pool) th.join();
  std::size_t c = 0, n = 0;
  for (unsigned t = 0; t < threads; ++t) c += changed[t], n += frames[t];
  return double(c) / double(std::max<std::size_t>(1, n));
}

// Each state's frames under the current alignment.
std::vector<std::vector<const std::vector<std::int32_t>*>> stateFrames(const std::vector<Utterance>& data,
                                                                       std::size_t states) {
  std::vector<std::vector<const std::vector<std::int32_t>*>> frames(states);
  for (const auto& u : data)
    for (std::size_t f = 0; f < u.x.size(); ++f)
      frames[static_cast<std::size_t>(u.states[static_cast<std::size_t>(u.align[f])])].push_back(&u.x[f]);
  return frames;
}

// Realignments with one Gaussian a state, until fewer than 0.2 % of the frames move (at most
// o.iterations).
void realignSingle(const Options& o, Model& model, std::vector<Utterance>& data) {
  for (int it = 0; it < o.iterations; ++it) {
    const double share = realign(model, data, o.threads);
    model.estimate(data);
    std::fprintf(stderr, "recog-train: realignment %d: %.4f of the frames moved\n", it + 1, share);
    if (share < 0.002) break;
  }
}

// o.mixtureIterations realignments with each state's Gaussian mixture, made from its frames anew
// each time; the model has its single Gaussians again after them.
void realignWithMixtures(const Options& o, Model& model, std::vector<Utterance>& data) {
  const std::size_t states = model.mean.size();
  for (int it = 0; it < o.mixtureIterations; ++it) {
    const auto frames = stateFrames(data, states);
    std::vector<std::vector<Gaussian>> mix(states);
    for (std::size_t s = 0; s < states; ++s) mix[s] = stateMixture(model, s, frames[s], o.mixtures);
    model.setMixtures(std::move(mix));
    const double share = realign(model, data, o.threads);
    model.estimate(data);
    std::fprintf(stderr, "recog-train: realignment with mixtures %d: %.4f of the frames moved\n", it + 1, share);
  }
  model.setMixtures({});
}

// The states trained on the corpus from its current alignment: realignments with one Gaussian a
// state, lines whose text and audio do not match dropped (o.mismatch), then realignments with
// mixtures; each state's mixture under the last alignment joins the labeler's Gaussians.
void trainOnCorpus(const Options& o, Model& model, std::vector<Utterance>& data, std::vector<Gaussian>* gauss) {
  realignSingle(o, model, data);
  if (o.mismatch > 0) {
    dropMismatched(model, o.mismatch, &data);
    model.estimate(data);
  }
  realignWithMixtures(o, model, data);
  const std::size_t states = model.mean.size();
  const auto frames = stateFrames(data, states);
  for (std::size_t s = 0; s < states; ++s)
    for (auto& g : stateMixture(model, s, frames[s], o.mixtures)) gauss->push_back(std::move(g));
}

// Our differences' factors against the pocketsphinx model's, measured on every fourth utterance
// (and shown on standard error).
FeatureScales differenceScales(const Options& o, const std::vector<Utterance>& data) {
  FeatureScales scales;
  scales.gain = o.gain;
  std::vector<std::vector<std::vector<std::int32_t>>> xs;
  for (std::size_t i = 0; i < data.size(); i += 4) xs.push_back(data[i].x);
  measureDifferenceFactors(xs, kDim, &scales);
  for (std::size_t j = 0; j + 1 < kDim; ++j)
    std::fprintf(stderr, "recog-train: cepstrum %zu: differences x %.3f, second differences x %.3f\n", j,
                 scales.delta[j], scales.accel[j]);
  return scales;
}

// The energy values, which a pocketsphinx model lacks.
constexpr std::size_t kEnergy[3] = {kDim - 1, 2 * kDim - 1, 3 * kDim - 1};

// The pocketsphinx model's state that stands for our state s (its phone's state of the same
// place); ends the program when the model has no phone for ours.
std::size_t sphinxState(const Corpus& c, std::size_t s) {
  const int p = sphinxPhone(c.sphinx, c.phones[s / 3], s < 3);
  if (p < 0) fail("the pocketsphinx model has no phone for " + c.phones[s / 3]);
  return 3 * std::size_t(p) + s % 3;
}

// Each of our states from its pocketsphinx state: the single Gaussian and the mixture of o.draws
// vectors drawn from it (the energy values with no weight), and its stay probability from the
// model's transitions. Answers the mixtures.
std::vector<std::vector<Gaussian>> drawSphinxStates(const Options& o, const Corpus& c, const FeatureScales& scales,
                                                    Model& model) {
  std::mt19937 rng(20261215);
  std::vector<std::vector<Gaussian>> mix(c.states);
  for (std::size_t s = 0; s < c.states; ++s) {
    const std::size_t senone = sphinxState(c, s);
    const auto drawn = drawVectors(c.sphinx, senone, o.draws, kDim, scales, rng);
    std::vector<const std::vector<std::int32_t>*> ptrs;
    for (const auto& v : drawn) ptrs.push_back(&v);
    // The state's single Gaussian from its draws, then its mixture.
    for (std::uint32_t d = 0; d < kWide; ++d) {
      double sum = 0, sq = 0;
      for (const auto& v : drawn) sum += v[d], sq += double(v[d]) * v[d];
      model.mean[s][d] = sum / double(drawn.size());
      model.var[s][d] = std::max(1.0, sq / double(drawn.size()) - model.mean[s][d] * model.mean[s][d]);
    }
    for (std::size_t d : kEnergy) model.mean[s][d] = 0, model.var[s][d] = 1e12;
    model.constant[s] = 0;
    for (std::uint32_t d = 0; d < kWide; ++d) model.constant[s] -= 0.5 * std::log(model.var[s][d]);
    model.stay[s] = std::clamp(double(c.sphinx.stay[senone / 3][senone % 3]), 0.05, 0.95);
    mix[s] = stateMixture(model, s, ptrs, o.mixtures);
    for (auto& g : mix[s])
      for (std::size_t d : kEnergy) g.mean[d] = 0, g.var[d] = 1e12;
  }
  return mix;
}

// How the spread of our vectors (every fourth utterance's) compares with the model's (its states'
// draws pooled), on standard error: 1 where our front end gives the model's features.
void reportSpread(const Model& model, const std::vector<Utterance>& data) {
  const std::size_t states = model.mean.size();
  std::vector<double> ours(kWide, 0), oursSq(kWide, 0), theirs(kWide, 0), theirsSq(kWide, 0);
  double n = 0, m = 0;
  for (std::size_t i = 0; i < data.size(); i += 4)
    for (const auto& v : data[i].x) {
      for (std::uint32_t d = 0; d < kWide; ++d) ours[d] += v[d], oursSq[d] += double(v[d]) * v[d];
      n += 1;
    }
  for (std::size_t s = 0; s < states; ++s) {
    for (std::uint32_t d = 0; d < kWide; ++d) {
      theirs[d] += model.mean[s][d];
      theirsSq[d] += model.var[s][d] + model.mean[s][d] * model.mean[s][d];
    }
    m += 1;
  }
  for (std::uint32_t d = 0; d < kWide; ++d) {
    if (d % kDim == kDim - 1) continue;
    const double a = std::sqrt(std::max(0.0, oursSq[d] / n - (ours[d] / n) * (ours[d] / n)));
    const double b = std::sqrt(std::max(0.0, theirsSq[d] / m - (theirs[d] / m) * (theirs[d] / m)));
    std::fprintf(stderr, "recog-train: value %u: deviation %.1f, the model's %.1f (mean %.1f, the model's %.1f)\n", d,
                 a, b, ours[d] / n, theirs[d] / m);
  }
}

// The states are the pocketsphinx model's: vectors drawn from each of its states' mixtures, in our
// units, give each of our states its Gaussians; its transitions give the durations. The corpus
// only aligns its frames to them, for the rank costs and the speech detector. The labeler's
// Gaussians are each state's best densities of each stream, in every combination; the energy
// values weigh nothing anywhere.
void takeSphinxStates(const Options& o, Corpus& c, Model& model, std::vector<double>* streamWeight,
                      std::vector<Gaussian>* gauss) {
  const FeatureScales scales = differenceScales(o, c.data);
  for (std::size_t d : kEnergy) (*streamWeight)[d] = 0;
  const std::vector<std::vector<Gaussian>> mix = drawSphinxStates(o, c, scales, model);
  reportSpread(model, c.data);
  model.setMixtures(mix);
  for (int it = 0; it < o.mixtureIterations; ++it)
    std::fprintf(stderr, "recog-train: alignment to the model's states %d: %.4f of the frames moved\n", it + 1,
                 realign(model, c.data, o.threads));
  model.setMixtures({});
  for (std::size_t s = 0; s < c.states; ++s)
    for (auto& g : stateGaussians(c.sphinx, sphinxState(c, s), o.top, kDim, scales))
      gauss->push_back({std::move(g.mean), std::move(g.var), static_cast<int>(s), std::exp(g.logWeight)});
}

}  // namespace

double alignedScore(const Model& m, const Utterance& u) {
  const std::size_t from = u.to > u.from ? u.from : 0, to = u.to > u.from ? u.to : u.x.size();
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t f = from; f < to && f < u.align.size(); ++f) {
    sum += m.logLikelihood(u.states[static_cast<std::size_t>(u.align[f])], u.x[f]);
    ++n;
  }
  return n ? sum / double(n) : 0;
}

std::map<std::string, std::size_t> dropMismatched(const Model& m, double spread, std::vector<Utterance>* data) {
  // Each people's or dialogue source judged against itself: its lines' median and median distance
  // from it, so that a noisier recording setup loses no more lines than a clean one.
  auto judged = [](const std::string& source) {
    return source.rfind("real-", 0) == 0 || source.rfind("dialogue-", 0) == 0;
  };
  std::map<std::string, std::vector<double>> scores;
  std::vector<double> score(data->size());
  for (std::size_t i = 0; i < data->size(); ++i) {
    score[i] = alignedScore(m, (*data)[i]);
    if (judged((*data)[i].source)) scores[(*data)[i].source].push_back(score[i]);
  }
  std::map<std::string, double> floor;
  for (auto& [source, v] : scores) {
    std::sort(v.begin(), v.end());
    const double median = v[v.size() / 2];
    std::vector<double> dev;
    for (double x : v) dev.push_back(std::abs(x - median));
    std::sort(dev.begin(), dev.end());
    floor[source] = median - spread * dev[dev.size() / 2];
  }
  std::map<std::string, std::size_t> dropped;
  std::vector<Utterance> kept;
  kept.reserve(data->size());
  for (std::size_t i = 0; i < data->size(); ++i) {
    Utterance& u = (*data)[i];
    if (judged(u.source) && score[i] < floor[u.source]) {
      ++dropped[u.source];
      continue;
    }
    kept.push_back(std::move(u));
  }
  for (const auto& [source, n] : dropped)
    std::fprintf(stderr, "recog-train: %zu hearings of %s dropped: their text and audio do not match (of %zu)\n", n,
                 orv::base::shownText(source).c_str(), scores[source].size());
  *data = std::move(kept);
  return dropped;
}

Trained train(const Options& o, Corpus& c) {
  Model model(c.states);
  model.estimate(c.data);
  std::vector<Gaussian> gauss;
  std::vector<double> streamWeight(kWide, 1.0);
  // The log energy counts for nothing: its reference follows the loudest frame heard so far,
  // across utterances in the engine, so the same sound gets other values there than here.
  streamWeight[kDim - 1] = 0;
  if (o.sphinxDir.empty()) {
    trainOnCorpus(o, model, c.data, &gauss);
  } else {
    takeSphinxStates(o, c, model, &streamWeight, &gauss);
    if (o.withCorpus) {
      // Beside the model's states, the corpus's own, trained from the alignment to the model's.
      model.estimate(c.data);
      trainOnCorpus(o, model, c.data, &gauss);
    }
  }
  return Trained{std::move(model), std::move(gauss), std::move(streamWeight)};
}

}  // namespace recogtrain
