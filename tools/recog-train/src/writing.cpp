// recog-train's writing: the labeler, the rank costs, the detector, the decoder and the command
// vocabulary made from the trained states, written as the player's three data collections.
#include "tools/recog-train/writing.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "compat/base/hosttext.h"
#include "compat/base/savefile.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/toneset/engine_features.h"
#include "miravel/recognizer/toneset/grammar.h"
#include "miravel/recognizer/toneset/tone_set.h"
#include "miravel/recognizer/writer/feature_blocks.h"
#include "miravel/recognizer/writer/model_blocks.h"
#include "tools/recog-train/labeler_tree.h"

namespace recogtrain {

namespace {

using namespace miravel::recognizer::toneset;
using namespace miravel::recognizer::writer;
using namespace miravel::recognizer::layout;

constexpr std::uint32_t kProtos = 128;          // prototypes a stream may have
constexpr double kCostScale = 1000;             // cost units per natural log unit
constexpr std::int32_t kStreamBound = 1 << 24;  // largest term one stream may add to a score

// The centre nearest `v` (the first of equally near ones), both values in the same units.
std::size_t nearestPair(const std::vector<std::pair<double, double>>& centres, const std::pair<double, double>& v) {
  std::size_t best = 0;
  double bd = 1e300;
  for (std::size_t j = 0; j < centres.size(); ++j) {
    const double d = (v.first - centres[j].first) * (v.first - centres[j].first) +
                     (v.second - centres[j].second) * (v.second - centres[j].second);
    if (d < bd) bd = d, best = j;
  }
  return best;
}

// Two-dimensional k-means of (mean, log variance) pairs, each scaled to comparable units, into at
// most k centres.
std::vector<std::pair<double, double>> pairClusters(const std::vector<std::pair<double, double>>& values,
                                                    std::size_t k) {
  std::vector<std::pair<double, double>> c;
  if (values.size() <= k) return values;
  std::vector<std::pair<double, double>> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 0; i < k; ++i) c.push_back(sorted[(2 * i + 1) * sorted.size() / (2 * k)]);
  for (int it = 0; it < 20; ++it) {
    std::vector<std::pair<double, double>> sum(k, {0, 0});
    std::vector<double> n(k, 0);
    for (const auto& v : values) {
      const std::size_t best = nearestPair(c, v);
      sum[best].first += v.first;
      sum[best].second += v.second;
      n[best] += 1;
    }
    for (std::size_t j = 0; j < k; ++j)
      if (n[j] > 0) c[j] = {sum[j].first / n[j], sum[j].second / n[j]};
  }
  return c;
}

// The frame labeler: per stream up to 128 prototypes, each a (mean, weight) pair that stands for
// the Gaussians' (mean, variance) pairs clustered; each Gaussian is a leaf with its state's label
// and the constant of its variances. With `pooled`, every prototype of a stream has the stream's
// pooled variance and only the means are clustered. The tree's first level groups the Gaussians
// by their means (`shape`), so that a frame scores the clusters, then only the Gaussians of the
// best ones; labels none of them reaches stay unranked.
LabelerModel labeler(const Model& m, const std::vector<Gaussian>& gauss, const std::vector<std::int32_t>& largest,
                     const std::vector<double>& streamWeight, bool pooledOnly, const LabelerShape& shape,
                     bool weighted = false) {
  const auto states = static_cast<std::uint32_t>(m.mean.size());
  const auto count = static_cast<std::uint32_t>(gauss.size());
  LabelerModel l;
  l.dim = kDim;
  l.streams = kWide;
  l.labelCount = states;
  l.labelsPerFrame = states;
  l.beam1 = l.beam2 = 1000000000;
  std::vector<double> pooled(kWide, 0);
  for (std::uint32_t d = 0; d < kWide; ++d)
    for (std::uint32_t s = 0; s < states; ++s) pooled[d] += m.var[s][d] / states;
  // Per stream: the prototypes as (mean, variance), the same in units of the pooled deviation and
  // log variance ratio, and each Gaussian's prototype.
  std::vector<std::vector<std::pair<double, double>>> protos(kWide), units(kWide);
  std::vector<std::vector<std::size_t>> code(kWide, std::vector<std::size_t>(count));
  for (std::uint32_t d = 0; d < kWide; ++d) {
    const double sd = std::sqrt(pooled[d]);
    std::vector<std::pair<double, double>> pairs;
    for (const auto& g : gauss)
      pairs.emplace_back(g.mean[d] / sd, pooledOnly ? 0.0 : 2 * std::log(g.var[d] / pooled[d]));
    units[d] = pairClusters(pairs, kProtos);
    for (std::uint32_t g = 0; g < count; ++g) code[d][g] = nearestPair(units[d], pairs[g]);
    for (const auto& p : units[d]) protos[d].emplace_back(p.first * sd, pooled[d] * std::exp(p.second / 2));
  }
  l.protos = 0;
  for (const auto& p : protos) l.protos = std::max<std::uint32_t>(l.protos, static_cast<std::uint32_t>(p.size()));
  // Scale: as large as the 32-bit sums allow (score = -scale x (v - mean)^2 / variance).
  double k = 1e30;
  for (std::uint32_t d = 0; d < kWide; ++d)
    for (const auto& p : protos[d]) {
      const double reach = std::fabs(largest[d]) + std::fabs(p.first);
      k = std::min(k, kStreamBound * p.second / (reach * reach));
    }
  for (std::uint32_t d = 0; d < kWide; ++d) {
    for (std::uint32_t j = 0; j < l.protos; ++j) {
      const auto& p = protos[d][std::min<std::size_t>(j, protos[d].size() - 1)];
      const auto w = static_cast<std::int32_t>(std::floor(streamWeight[d] * k / p.second));
      const auto mean = static_cast<std::int32_t>(std::lround(p.first));
      l.cs.push_back(-w * mean * mean);
      l.a.push_back(-w);
      l.b.push_back(-2 * mean);
    }
  }
  // Each Gaussian's leaf constant: -scale x sum of log variances, its normalising term in the
  // same units.
  std::vector<std::int32_t> leafConst(count);
  for (std::uint32_t g = 0; g < count; ++g) {
    double c = 0;
    for (std::uint32_t d = 0; d < kWide; ++d)
      if (streamWeight[d] > 0) c -= k * std::log(protos[d][code[d][g]].second / pooled[d]) * streamWeight[d];
    // With `weighted`, a Gaussian's own weight among its state's counts too (in the same units: the
    // scores are twice the log likelihoods).
    if (weighted) c += 2 * k * std::log(std::max(1e-30, gauss[g].weight));
    leafConst[g] = static_cast<std::int32_t>(std::lround(c));
  }
  // Level 1: clusters of the Gaussians' means; level 2: groups of a few Gaussians in each cluster
  // (or each Gaussian alone); level 3: the Gaussians, each a leaf with its label. A node is
  // scored at the prototypes nearest its centre with its best member's constant, so a frame
  // scores every cluster, the groups of the best clusters, and the Gaussians of the best groups.
  std::vector<std::vector<double>> means;
  for (const auto& g : gauss) means.push_back(g.mean);
  auto addNode = [&](const std::vector<double>& centre, const std::vector<std::size_t>& members,
                     std::vector<std::int8_t>& codes, std::vector<std::int32_t>& consts) {
    // A node has the pooled variance: log variance ratio 0.
    for (std::uint32_t d = 0; d < kWide; ++d)
      codes.push_back(static_cast<std::int8_t>(nearestPair(units[d], {centre[d] / std::sqrt(pooled[d]), 0.0})));
    std::int32_t c = leafConst[members[0]];
    for (std::size_t g : members) c = std::max(c, leafConst[g]);
    consts.push_back(c);
  };
  auto addLeaf = [&](std::size_t g, std::vector<std::int8_t>& codes, std::vector<std::int32_t>& consts) {
    for (std::uint32_t d = 0; d < kWide; ++d) codes.push_back(static_cast<std::int8_t>(code[d][g]));
    consts.push_back(leafConst[g]);
  };
  const LabelerTree tree = clusterGaussians(means, pooled, streamWeight, shape.clusters);
  for (std::size_t c = 0; c < tree.centres.size(); ++c) {
    addNode(tree.centres[c], tree.members[c], l.code1, l.const1);
    const std::vector<std::size_t>& in = tree.members[c];
    if (shape.group <= 1) {
      l.kids1.push_back(static_cast<std::uint32_t>(in.size()));
      for (std::size_t g : in) {
        addLeaf(g, l.code2, l.const2);
        addLeaf(g, l.code3, l.const3);
        l.kids2.push_back(1);
        l.labels.push_back(static_cast<std::uint32_t>(gauss[g].label));
      }
      continue;
    }
    std::vector<std::vector<double>> inMeans;
    for (std::size_t g : in) inMeans.push_back(means[g]);
    const LabelerTree groups =
        clusterGaussians(inMeans, pooled, streamWeight, (in.size() + shape.group - 1) / shape.group);
    l.kids1.push_back(static_cast<std::uint32_t>(groups.centres.size()));
    for (std::size_t s = 0; s < groups.centres.size(); ++s) {
      std::vector<std::size_t> members;
      for (std::size_t i : groups.members[s]) members.push_back(in[i]);
      addNode(groups.centres[s], members, l.code2, l.const2);
      l.kids2.push_back(static_cast<std::uint32_t>(members.size()));
      for (std::size_t g : members) {
        addLeaf(g, l.code3, l.const3);
        l.labels.push_back(static_cast<std::uint32_t>(gauss[g].label));
      }
    }
  }
  const bool flat = tree.centres.size() < 2;
  const auto nodes = static_cast<std::uint32_t>(l.kids2.size());
  l.budget1 = flat || shape.nodes == 0 ? nodes : std::min(nodes, shape.nodes);
  l.budget2 = flat || shape.leaves == 0 ? count : std::min(count, shape.leaves);
  return l;
}

std::int32_t costOf(double p) { return static_cast<std::int32_t>(std::lround(-kCostScale * std::log(p))); }

// The speech detector's models: a few centres of silence frames and of speech frames, compared
// on every static value but the first cepstrum (it follows the loudness).
DetectorConfig detector(const std::vector<Utterance>& data, const std::vector<bool>& silent, bool scaled,
                        std::size_t centres) {
  DetectorConfig d;
  d.dim = kDim;
  // A wide window: speech starts at 5 speech decisions of 12 and ends when fewer than 2 are left.
  // In loud noise a tighter detector cuts into the words, a looser one lets the noise after them
  // through, and the decoder matches words to it (both measured on held-out 10 dB files).
  d.window = 12;
  d.low = 2;
  d.high = 5;
  d.leadIn = 24;
  d.ringSize = 36;
  // Each value weighs by the inverse of its variance (as integers, so that the distances of the
  // farthest frames still fit in 32 bits), or the first one not at all and the others alike.
  std::array<double, kDim> w{};
  {
    std::array<double, kDim> sum{}, sq{};
    double n = 0;
    for (std::size_t i = 0; i < data.size(); i += 3)
      for (std::size_t f = 0; f < data[i].x.size(); f += 2) {
        for (std::uint32_t j = 0; j < kDim; ++j) {
          sum[j] += data[i].x[f][j];
          sq[j] += double(data[i].x[f][j]) * data[i].x[f][j];
        }
        n += 1;
      }
    for (std::uint32_t j = 0; j < kDim; ++j) {
      const double var = std::max(1.0, sq[j] / n - (sum[j] / n) * (sum[j] / n));
      w[j] = scaled ? (j + 1 < kDim ? std::floor(double(1 << 21) / var) : 0) : (j >= 1 ? 1 : 0);
    }
  }
  for (int kind = 0; kind < 2; ++kind) {
    std::vector<std::array<double, kDim>> frames;
    for (std::size_t i = 0; i < data.size(); i += 3)
      for (std::size_t f = 0; f < data[i].x.size(); f += 2) {
        const auto s = static_cast<std::size_t>(data[i].states[static_cast<std::size_t>(data[i].align[f])]);
        if (silent[s] != (kind == 0)) continue;
        std::array<double, kDim> v{};
        for (std::uint32_t j = 0; j < kDim; ++j) v[j] = data[i].x[f][j];
        frames.push_back(v);
      }
    // k-means with 6 centres, seeded along the frames.
    const std::size_t k = std::min<std::size_t>(centres, frames.size());
    std::vector<std::array<double, kDim>> c(k);
    for (std::size_t j = 0; j < k; ++j) c[j] = frames[j * frames.size() / k];
    auto dist = [&w](const std::array<double, kDim>& a, const std::array<double, kDim>& b) {
      double s = 0;
      for (std::uint32_t j = 0; j < kDim; ++j) s += w[j] * (a[j] - b[j]) * (a[j] - b[j]);
      return s;
    };
    for (int it = 0; it < 15; ++it) {
      std::vector<std::array<double, kDim>> sum(k, std::array<double, kDim>{});
      std::vector<double> n(k, 0);
      for (const auto& v : frames) {
        std::size_t best = 0;
        for (std::size_t j = 1; j < k; ++j)
          if (dist(v, c[j]) < dist(v, c[best])) best = j;
        for (std::uint32_t q = 0; q < kDim; ++q) sum[best][q] += v[q];
        n[best] += 1;
      }
      for (std::size_t j = 0; j < k; ++j)
        if (n[j] > 0)
          for (std::uint32_t q = 0; q < kDim; ++q) c[j][q] = sum[j][q] / n[j];
    }
    for (const auto& centre : c) {
      DetectorModelRow row;
      for (std::uint32_t j = 0; j < kDim; ++j) {
        row.means.push_back(static_cast<std::int32_t>(std::lround(centre[j])));
        row.weights.push_back(static_cast<std::int32_t>(w[j]));
      }
      (kind == 0 ? d.silence : d.speech).push_back(row);
    }
  }
  return d;
}

bool writeFile(const std::string& path, const Bytes& bytes, std::string* error) {
  std::string why;
  if (orv::base::saveHostFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why))
    return true;
  *error = "cannot write " + path + ": " + why;
  return false;
}

template <class Text>
bool readFile(const std::string& path, Text* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    *error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  errno = 0;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "cannot read " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string());
    return false;
  }
  return true;
}

std::string grammarName(const Options& o) { return o.grammar.empty() ? "the command grammar" : o.grammar; }

// o's command grammar; false with a message.
bool grammarOf(const Options& o, Grammar* out, std::string* error) {
  std::string text(ToneSet::defaultGrammar());
  if (!o.grammar.empty() && !readFile(o.grammar, &text, error)) return false;
  if (parseGrammar(text, out, error)) return true;
  *error = grammarName(o) + ": " + *error;
  return false;
}

// The "vocabs.bin" collection of o's command grammar over the model's states; false with a message.
bool vocabularyCollection(const Options& o, const NetworkModel& net, const std::string& model, Bytes* out,
                          std::string* error) {
  Grammar grammar;
  Bytes set;
  if (!grammarOf(o, &grammar, error)) return false;
  if (!commandVocabularySet(grammar, net, model, &set, error)) {
    *error = grammarName(o) + ": " + *error;
    return false;
  }
  *out = collection(2, {{kVocabSetBlock, set}});
  return true;
}

// How often a frame's own state ranks at each place of the labeler's list (on every fourth
// utterance; with `speechOnly`, on speech frames alone), how often the labeler leaves it out, and
// how many labels it leaves out a frame.
struct RankCounts {
  std::vector<double> at = std::vector<double>(kRankScoreEntries, 0);
  double counted = 0, unranked = 0, unrankedLabels = 0;
};

RankCounts countRanks(const Bytes& stage, const std::vector<Utterance>& data, std::size_t states, bool speechOnly) {
  RankCounts r;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    const auto ranked = rankedLabels(stage, data[i].x);
    if (ranked.size() != data[i].x.size()) fail("the engine refused the trained labeler");
    for (std::size_t f = 0; f < ranked.size(); ++f) {
      const int s = data[i].states[static_cast<std::size_t>(data[i].align[f])];
      if (speechOnly && s < 3) continue;
      const auto at = std::find(ranked[f].begin(), ranked[f].end(), s) - ranked[f].begin();
      // A label the labeler did not reach is unranked, however long the list it pads.
      if (at == static_cast<std::ptrdiff_t>(ranked[f].size())) {
        r.unranked += 1;
      } else {
        r.at[std::min<std::size_t>(static_cast<std::size_t>(at), kUnrankedEntry)] += 1;
      }
      std::vector<std::int16_t> seen(ranked[f].begin(), ranked[f].end());
      std::sort(seen.begin(), seen.end());
      r.unrankedLabels += double(states) - double(std::unique(seen.begin(), seen.end()) - seen.begin());
      r.counted += 1;
    }
  }
  return r;
}

// The counts on standard error: the share of frames whose own state ranks first, in the best 5,
// or nowhere.
void reportRanks(const RankCounts& r) {
  std::fprintf(stderr, "recog-train: own state ranked first in %.3f of the frames, in the best 5 in %.3f\n",
               r.at[0] / r.counted, (r.at[0] + r.at[1] + r.at[2] + r.at[3] + r.at[4]) / r.counted);
  std::fprintf(stderr, "recog-train: own state unranked in %.3f of the frames, %.1f labels unranked a frame\n",
               r.unranked / r.counted, r.unrankedLabels / r.counted);
}

// The same question asked of the Gaussians themselves, before the labeler's quantization: the
// share of frames (of every eighth utterance) whose own state scores best, on standard error.
void reportGaussianRanks(const Model& model, const std::vector<Utterance>& data, std::size_t states) {
  double first = 0, frames = 0;
  for (std::size_t i = 0; i < data.size(); i += 8)
    for (std::size_t f = 0; f < data[i].x.size(); ++f) {
      int best = 0;
      for (int s = 1; s < static_cast<int>(states); ++s)
        if (model.logLikelihood(s, data[i].x[f]) > model.logLikelihood(best, data[i].x[f])) best = s;
      first += best == data[i].states[static_cast<std::size_t>(data[i].align[f])];
      frames += 1;
    }
  std::fprintf(stderr, "recog-train: the Gaussians rank the own state first in %.3f of the frames\n", first / frames);
}

// The recognition decoder: o's beam and rejection factor, and the rank costs.
DecoderConfig decoder(const Options& o, std::size_t states, const RankCounts& ranks) {
  DecoderConfig dec;
  dec.beam = o.beam;
  dec.level = 5;
  dec.factorStep = 4;
  dec.factor = o.factor + 5 * dec.factorStep;
  dec.frameLimit = 15;
  dec.ranks = static_cast<std::uint32_t>(states);
  dec.labels = static_cast<std::uint32_t>(states);
  dec.rankScores.assign(kRankScoreEntries, 0);
  // Rank r costs -ln of how often a frame's own state ranks there, against the best rank, plus
  // a cost that every frame pays on any path: it leaves the search as it is and gives the
  // rejection threshold (a share of the garbage loop's cost) a part that grows with the
  // utterance's length.
  const std::vector<double>& hist = ranks.at;
  const double top = hist[0] + 1;
  std::uint32_t last = 0, reached = 0;
  for (std::uint32_t r = 0; r + 1 < kUnrankedEntry; ++r) {
    last = std::max(last, static_cast<std::uint32_t>(std::max(0, costOf(std::min(1.0, (hist[r] + 0.5) / top)))));
    if (hist[r] > 0) reached = last;
    dec.rankScores[r + 1] = o.frameCost + last;
  }
  // When the labeler ranks every label, the unranked entry is only a bound. When it scores the
  // best clusters only, a frame's own state is left out in `unranked` of the frames, as one of
  // about `unrankedLabels` labels: the entry costs one such label's share, never less than the
  // deepest rank a frame's own state reached.
  if (ranks.unranked == 0) {
    dec.rankScores[kUnrankedEntry] = o.frameCost + last + static_cast<std::uint32_t>(kCostScale);
  } else {
    const double perLabel = (ranks.unranked + 0.5) / std::max(1.0, ranks.unrankedLabels) * ranks.counted;
    const auto absent = static_cast<std::uint32_t>(std::max(0, costOf(std::min(1.0, perLabel / top))));
    dec.rankScores[kUnrankedEntry] = o.frameCost + std::max(reached, absent);
  }
  return dec;
}

// Each state's duration costs (self-loop, forward) from the probability that it stays a frame,
// and their means over the states, which the command network's word ends and the phone loop take.
struct DurationCosts {
  std::vector<std::array<std::uint32_t, 2>> state;
  std::int32_t self = 0, forward = 0;
};

DurationCosts durationCosts(const Model& model, std::size_t states) {
  DurationCosts d;
  double selfSum = 0, fwdSum = 0;
  for (std::size_t s = 0; s < states; ++s) {
    const auto self = static_cast<std::uint32_t>(costOf(model.stay[s]));
    const auto fwd = static_cast<std::uint32_t>(costOf(1 - model.stay[s]));
    d.state.push_back({self, fwd});
    selfSum += self;
    fwdSum += fwd;
  }
  d.self = static_cast<std::int32_t>(selfSum / double(states));
  d.forward = static_cast<std::int32_t>(fwdSum / double(states));
  return d;
}

// Silence's three states come first.
std::vector<bool> silentStates(std::size_t states) {
  std::vector<bool> silent(states, false);
  for (std::size_t k = 0; k < 3; ++k) silent[k] = true;
  return silent;
}

// The labels of each phone's three states (state k of phone p is label 3p + k); the boundary, the
// last phone, has none.
std::vector<std::array<int, 3>> stateLabels(const std::vector<std::string>& phones) {
  std::vector<std::array<int, 3>> labels(phones.size(), {-1, -1, -1});
  for (std::size_t p = 0; p + 1 < phones.size(); ++p)
    for (int k = 0; k < 3; ++k) labels[p][static_cast<std::size_t>(k)] = static_cast<int>(3 * p) + k;
  return labels;
}

// The acoustic model: three states a phone, each its own label and class with o.classDurations of
// its duration costs (and o.garbagePenalty on every state change), and the rank costs.
AcousticModel acousticModel(const Options& o, const std::vector<std::string>& phones, const DurationCosts& durations,
                            const std::vector<std::uint32_t>& rankCosts) {
  const std::size_t states = durations.state.size();
  AcousticModel am;
  am.names = phones;
  am.leadIn = 0;
  am.boundary = static_cast<std::uint16_t>(phones.size() - 1);
  am.nodes.push_back({-1, 1, 0, 0});
  for (std::size_t p = 0; p + 1 < phones.size(); ++p) {
    am.ranges.push_back(static_cast<std::uint16_t>(am.units.size()));
    for (int k = 0; k < 3; ++k) {
      const int s = static_cast<int>(3 * p) + k;
      am.units.push_back(static_cast<std::int16_t>(am.units.size()));
      am.roots.push_back(static_cast<std::uint32_t>(am.nodes.size()));
      am.nodes.push_back({0, 0, -1, s});
    }
  }
  am.ranges.push_back(static_cast<std::uint16_t>(am.units.size()));
  am.ranges.push_back(static_cast<std::uint16_t>(am.units.size()));
  for (std::size_t s = 0; s < states; ++s) {
    am.classes.push_back(static_cast<std::int16_t>(s));
    am.labelStates.push_back(static_cast<std::int16_t>(s));
    am.statePhones.push_back(static_cast<std::int16_t>(s / 3));
    const auto [self, fwd] = durations.state[s];
    am.costs.push_back({static_cast<std::uint32_t>(std::lround(self * o.classDurations)),
                        static_cast<std::uint32_t>(std::lround(fwd * o.classDurations)) + o.garbagePenalty});
  }
  am.answers.assign(pad4(phones.size() + 1), 0);
  am.frameLabels = static_cast<std::uint32_t>(states);
  am.rankCosts = rankCosts;
  return am;
}

// The acoustic-baseform decoder's phone loop over the states, at their mean duration costs.
BaseformLoop baseformLoop(std::size_t states, const DurationCosts& durations) {
  BaseformLoop loop;
  loop.states = static_cast<std::uint32_t>(states);
  loop.self = static_cast<std::uint32_t>(durations.self);
  loop.entry = static_cast<std::uint32_t>(durations.forward);
  loop.arc = static_cast<std::uint32_t>(durations.forward);
  loop.penalties = {2000, 8000};
  loop.offsets = {1000, 2000};
  return loop;
}

// Each phone's states' costs in the command network: their whole duration costs, and
// o.silenceCost more for every frame spent in silence.
std::vector<StateCosts> commandStateCosts(const Options& o, std::size_t phones, const DurationCosts& durations,
                                          const std::vector<bool>& silent) {
  std::vector<StateCosts> costs(phones);
  for (std::size_t s = 0; s < durations.state.size(); ++s) {
    costs[s / 3][s % 3] = {static_cast<std::int32_t>(durations.state[s][0] + (silent[s] ? o.silenceCost : 0)),
                           static_cast<std::int32_t>(durations.state[s][1])};
  }
  return costs;
}

// The ready prompt: a fifth of a second of 880 Hz.
std::vector<std::int16_t> readyPrompt() {
  std::vector<std::int16_t> prompt;
  for (int i = 0; i < 2205; ++i)
    prompt.push_back(static_cast<std::int16_t>(std::lround(6000 * std::sin(6.283185307179586 * 880 * i / 11025))));
  return prompt;
}

}  // namespace

bool checkGrammar(const Options& o, std::string* error) {
  Grammar grammar;
  return grammarOf(o, &grammar, error);
}

// The labeler, the rank costs, the states' costs, the detector, the decoder and the command
// vocabulary into OUTDIR's three collections; false when one cannot be written.
bool writeData(const Options& o, const Corpus& c, const Trained& t) {
  const std::size_t states = c.states;
  const LabelerModel lab =
      labeler(t.model, t.gauss, c.largest, t.streamWeight, !o.ownVariances, o.shape, !o.sphinxDir.empty());
  std::fprintf(stderr, "recog-train: %zu Gaussians in the labeler, %zu clusters, %u and %u scored a frame\n",
               t.gauss.size(), lab.kids1.size(), lab.budget1, lab.budget2);
  const Bytes stage = featureStageBlock(lab);
  const RankCounts ranks = countRanks(stage, c.data, states, o.speechRanks);
  reportGaussianRanks(t.model, c.data, states);
  reportRanks(ranks);
  const DecoderConfig dec = decoder(o, states, ranks);
  const DurationCosts durations = durationCosts(t.model, states);
  const std::vector<bool> silent = silentStates(states);

  std::vector<Block> images = c.images;
  replaceImage(images, kResCQ, kModel, kBlkFrameQueue, u32s({65536, 2, 0}));
  replaceImage(images, kResRQ, kModel, kBlkFeatureQueue, u32s({131072, 2, 0}));
  replaceImage(images, kResSD, kModel, kBlkSpeechDetector,
               speechDetectorPayload(detector(c.data, silent, o.scaledDetector, o.detectorCentres)));
  replaceImage(images, kResLBL, kModel, kBlkAcousticModel,
               modelPayload(acousticModel(o, c.phones, durations, dec.rankScores)));
  replaceImage(images, kResDCD, kModel, kBlkRecoDecoder, decoderPayload(dec));
  replaceImage(images, kResABS, kModel, kBlkBaseformDecoder, baseformPayload(baseformLoop(states, durations)));
  replaceImage(images, kResTR, kModel, kBlkFeatureStage, stage);

  const std::vector<std::array<int, 3>> labels = stateLabels(c.phones);
  const std::vector<StateCosts> costs = commandStateCosts(o, c.phones.size(), durations, silent);
  NetworkModel net{&c.phones, &labels, durations.self, durations.forward};
  net.stateCosts = &costs;
  std::string error;
  Bytes vocabs;
  if (!vocabularyCollection(o, net, kModel, &vocabs, &error)) fail(error);

  const bool ok = writeFile(o.outdir + "/engdata.bin", collection(1, images), &error) &&
                  writeFile(o.outdir + "/vocabs.bin", vocabs, &error) &&
                  writeFile(o.outdir + "/audprmts.bin", collection(3, {{kPromptBlock, i16s(readyPrompt())}}), &error);
  if (!ok) std::fprintf(stderr, "recog-train: %s\n", orv::base::shownText(error).c_str());
  return ok;
}

bool rewriteVocabulary(const Options& o, std::string* error) {
  Bytes engdata, vocabs;
  if (!readFile(o.corpus + "/engdata.bin", &engdata, error) || !readFile(o.corpus + "/vocabs.bin", &vocabs, error))
    return false;
  WrittenModel written;
  if (!readWrittenModel(engdata, &vocabs, &written, error)) {
    *error = o.corpus + ": " + *error;
    return false;
  }
  Bytes set;
  return vocabularyCollection(o, written.network(), written.name, &set, error) &&
         writeFile(o.outdir + "/vocabs.bin", set, error);
}

}  // namespace recogtrain
