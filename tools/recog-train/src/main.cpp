// recog-train: trains the player's recognizer data on a spoken corpus (tools/recog-corpus).
//
//   recog-train CORPUS OUTDIR [--iterations N] [--mixture-iterations N] [--mixtures M] [--threads T]
//               [--mean-rate R] [--own-variances] [--factor F] [--frame-cost C] [--garbage-penalty P]
//               [--silence-cost S] [--speech-ranks] [--scaled-detector] [--detector-centres K] [--limit N]
//               [--clusters K] [--groups N] [--nodes G] [--leaves L] [--beam B] [--leave-out SYNTH]
//               [--sphinx-model DIR] [--gain G] [--draws N] [--sphinx-top K] [--with-corpus]
//               [--real DIR] [--real-copies N] [--class-durations S]
//
// Reads CORPUS/manifest.tsv and CORPUS/lexicon.txt and trains on the utterances of the "train"
// split but its outside words (kind "oov", on which the rejection factor is judged), and with
// --leave-out none of a synthesizer's (the manifest's "synth" column; several: comma-separated),
// so that its voices can judge how the model hears a synthesizer it never trained on. Their feature vectors come from
// the engine's own front end and normaliser; each phone of the US-English phone mapper (and silence) is three states.
// An utterance's phones are the manifest's "phones" column where it has one (the voice's own pronunciation), else its
// words' from the lexicon. Flat start (the states of an utterance spread evenly over its speech region, silence around
// it), then Viterbi realignment with a diagonal Gaussian a state until the alignment settles, then a few realignments
// with each state's Gaussian mixture. Where the manifest gives the speech's first and last sample (measured before the
// corpus added its noise), the speech region is that, and alignment moves only frames within a few frames of it: the
// rest stay silence, however loud the noise. From the aligned frames come the frame labeler's
// prototypes and tree (up to M Gaussians a state, each with its state's label), the rank-cost table
// (how often a frame's own state ranks at each place, through the engine's own labeler), the
// states' duration costs, the speech detector's models and the normaliser's initial means. The
// command grammar goes into the vocabulary set with the trained states and their own duration
// costs. Writes OUTDIR/engdata.bin, OUTDIR/vocabs.bin and OUTDIR/audprmts.bin.
//
// --iterations caps the realignments with one Gaussian a state (default 12); --mixture-iterations
// sets the realignments with the mixtures (default 2); --mixtures sets the Gaussians a state may
// have (default 48); --threads the threads that realign (default 2); --mean-rate the weight with
// which the normaliser's running cepstral means keep their value each frame (default 0.99, about
// a second: the means follow the voice and the channel within an utterance; 1 turns mean
// subtraction off); --own-variances gives each Gaussian its own variances in the
// labeler (default: the pooled variance of each value). --factor sets the decoder's rejection
// factor at level 5 (percent of the garbage loop's cost a result may reach; default 118);
// --frame-cost adds a cost to every rank (default 3000: every path pays it once a frame, so the
// search is unchanged and the rejection compares the costs per frame more than their ratio);
// --garbage-penalty adds a cost to every state change of the garbage loop (and of song names,
// whose states take the same class costs); --silence-cost adds a cost to every frame the command
// network spends in silence; --speech-ranks measures the rank costs on speech frames alone;
// --scaled-detector weighs the detector's values by their inverse variances (default: all but the
// first alike); --detector-centres sets its speech and silence rows (default 6 each); --limit
// trains on the first N training utterances. The labeler's tree: --clusters sets its first-level
// clusters of Gaussians (default 128; 1 is the flat labeler, every Gaussian scored every frame),
// --groups the Gaussians a second-level node groups (default 8; 1: each Gaussian is one), --nodes
// how many second-level nodes of the best clusters a frame scores (default 250) and --leaves how
// many Gaussians of the best nodes give labels (default 350); --beam sets the decoder's beam
// (default 50000).
//
// --sphinx-model takes the states from a pocketsphinx model (DIR: Debian's
// /usr/share/pocketsphinx/model/en-us/en-us) instead of training them: the front end's numbers give
// that model's features (its sample rate, window, band, filter bank and lifted cepstra, our cepstra
// --gain times its own, default 16), so the corpus must be spoken at its rate (recog-corpus --rate
// 16000); each of our phones takes the states of the model's phone that stands for it, each state's
// labeler Gaussians are the combinations of the --sphinx-top (default 6) densities of highest
// weight of each of its streams, with their weights, and its duration costs come from the model's
// transitions. The corpus is aligned to Gaussians drawn from those states (--draws vectors a state,
// default 3000) for the rank costs, the detector and the normaliser's means; our differences'
// factors against the model's are measured on it. --with-corpus trains the corpus's own states
// from that alignment and puts them beside the model's.
//
// --real adds people's recordings (DIR from recog-corpus --real) to the training utterances: the
// words of its training split, with the phones its manifest gives them; the held-out speakers and
// the recordings in other languages are never heard. --real-copies N hears each of them N times,
// so that a few hundred recordings weigh against thousands of synthetic ones.
//
// --class-durations S keeps S times the states' duration costs in the acoustic model's class costs
// (default 1), which the garbage loop and the song names' networks take; the command network keeps
// them whole. At 0 a name and the garbage loop are matched on the frames' ranks alone, while an
// outside word still pays for bending a command's timing: people, whose timing the training voices
// do not teach, have their names heard at the factor the commands choose.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compat/base/savefile.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/toneset/engine_features.h"
#include "miravel/recognizer/toneset/grammar.h"
#include "miravel/recognizer/toneset/tone_set.h"
#include "miravel/recognizer/writer/feature_blocks.h"
#include "miravel/recognizer/writer/model_blocks.h"
#include "miravel/recognizer/writer/writer.h"
#include "tools/recog-train/labeler_tree.h"
#include "tools/recog-train/manifest.h"
#include "tools/recog-train/options.h"
#include "tools/recog-train/sphinx_states.h"

namespace {

using namespace miravel::recognizer::toneset;
using namespace miravel::recognizer::writer;
using namespace miravel::recognizer::layout;
using recogtrain::clusterGaussians;
using recogtrain::LabelerShape;
using recogtrain::LabelerTree;
using recogtrain::phonesSaid;
using recogtrain::SphinxModel;
using recogtrain::trainedOn;

constexpr std::uint32_t kDim = 14;              // 13 cepstra and the log energy
constexpr std::uint32_t kWide = 3 * kDim;       // with the differences
constexpr std::uint32_t kProtos = 128;          // prototypes a stream may have
constexpr double kCostScale = 1000;             // cost units per natural log unit
constexpr double kVarianceFloor = 0.05;         // of the global variance
constexpr std::int32_t kStreamBound = 1 << 24;  // largest term one stream may add to a score
const std::string kModel = "english";

struct Utterance {
  std::vector<std::vector<std::int32_t>> x;  // feature vectors
  std::vector<int> states;                   // the utterance's state sequence
  std::vector<int> align;                    // state position of each frame
  // The speech's first and last vector when the corpus measured them (before its noise was
  // added), else -1. Alignment then moves only frames near the speech: those before `from` stay
  // leading silence, those from `to` on trailing silence.
  int first = -1, last = -1;
  std::size_t from = 0, to = 0;
};

// Frames of silence around the measured speech that alignment may still give to the words.
constexpr int kRegionMargin = 10;

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "recog-train: %s\n", why.c_str());
  std::exit(1);
}

std::vector<std::string> split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(line);
  while (std::getline(in, item, sep)) out.push_back(item);
  return out;
}

// The normaliser. Without `means` it subtracts nothing: the cepstra stay as measured. With them
// (the cepstra's average over training frames) every utterance starts from those means and the
// running means follow each frame with the weight `rate` (the same for every loudness, so that
// speech and non-speech frames adapt alike, as training sees them).
Bytes normalizer(const std::vector<double>& means = {}, double rate = 1) {
  Bytes b = normalizerPayload(kDim);
  if (means.empty()) {
    wrU32(b.data() + 0x08, 0);
    return b;
  }
  wrU32(b.data() + 0x08, 1);
  wrU32(b.data() + 0x20, 1);
  const auto weight = static_cast<std::uint32_t>(std::min(1073741823.0, std::floor(rate * 1073741824.0)));
  for (int i = 0; i < 6; ++i) wrU32(b.data() + 0x98 + 4 * i, weight);
  const std::uint32_t at = rdU32(b.data() + 0xb4);
  for (std::uint32_t i = 0; i + 1 < kDim; ++i)
    wrU32(b.data() + at + 4 * i, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(means[i] * 128))));
  return b;
}

struct Gaussian {
  std::vector<double> mean, var;
  int label = 0;
  double weight = 1;  // the share of its state's frames
};

class Model {
 public:
  explicit Model(std::size_t states) : mean(states), var(states), stay(states, 0.8), constant(states, 0) {
    for (std::size_t s = 0; s < states; ++s) {
      mean[s].assign(kWide, 0);
      var[s].assign(kWide, 1);
    }
  }
  double logLikelihood(int s, const std::vector<std::int32_t>& x) const {
    if (!mix.empty() && !mix[static_cast<std::size_t>(s)].empty()) return mixtureLikelihood(s, x);
    double sum = constant[static_cast<std::size_t>(s)];
    const auto& m = mean[static_cast<std::size_t>(s)];
    const auto& v = var[static_cast<std::size_t>(s)];
    for (std::uint32_t d = 0; d < kWide; ++d) sum -= 0.5 * (x[d] - m[d]) * (x[d] - m[d]) / v[d];
    return sum;
  }

  // Viterbi alignment of the utterance's states to its frames (left to right, every state at
  // least one frame). False when the utterance is shorter than its states.
  bool align(Utterance& u) const {
    const std::size_t from = u.to > u.from ? u.from : 0, to = u.to > u.from ? u.to : u.x.size();
    const std::size_t n = u.states.size(), t = to - from;
    if (t < n) return false;
    const double kNone = -1e300;
    std::vector<double> prev(n, kNone), cur(n);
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
      if (f > 0 && moved[f][i]) --i;
    }
    return true;
  }

  // Means, variances and stay probabilities from the aligned frames.
  void estimate(const std::vector<Utterance>& data) {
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

  // The best of the state's Gaussians, each with its weight.
  double mixtureLikelihood(int s, const std::vector<std::int32_t>& x) const {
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
  void setMixtures(std::vector<std::vector<Gaussian>> m) {
    mix = std::move(m);
    mixConstant.assign(mix.size(), {});
    for (std::size_t s = 0; s < mix.size(); ++s)
      for (const auto& g : mix[s]) {
        double c = std::log(g.weight);
        for (std::uint32_t d = 0; d < kWide; ++d) c -= 0.5 * std::log(g.var[d]);
        mixConstant[s].push_back(c);
      }
  }

  std::vector<std::vector<double>> mean, var;
  std::vector<double> stay, constant;
  std::vector<std::vector<Gaussian>> mix;
  std::vector<std::vector<double>> mixConstant;
  std::array<double, kWide> globalMean{}, globalVar{};
};

// Flat start: silence states on the frames outside the speech region (the measured one, else by
// the first value, which follows the loudness; the normalised energy lies near its reference
// throughout), the other states spread evenly over it.
void flatStart(Utterance& u) {
  const std::size_t t = u.x.size(), n = u.states.size();
  std::size_t first = 0, last = t - 1;
  if (u.first >= 0 && u.last >= u.first && static_cast<std::size_t>(u.last) < t) {
    first = static_cast<std::size_t>(u.first);
    last = static_cast<std::size_t>(u.last);
    u.from = static_cast<std::size_t>(std::max(0, u.first - kRegionMargin));
    u.to = std::min(t, static_cast<std::size_t>(u.last + kRegionMargin + 1));
  } else {
    std::int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (const auto& v : u.x) {
      lo = std::min(lo, v[0]);
      hi = std::max(hi, v[0]);
    }
    const std::int32_t threshold = lo + (hi - lo) / 2;
    while (first < t && u.x[first][0] < threshold) ++first;
    while (last > first && u.x[last][0] < threshold) --last;
  }
  // States 0..2 are the leading silence, the last three the trailing silence.
  const std::size_t inner = n - 6;
  if (first < 3 || t - last < 4 || last + 1 - first < inner) {
    first = 3;
    last = t - 4;
  }
  u.align.assign(t, 0);
  for (std::size_t f = 0; f < t; ++f) {
    if (f < first) u.align[f] = static_cast<int>(std::min<std::size_t>(2, f * 3 / first));
    else if (f > last)
      u.align[f] = static_cast<int>(n - 3 + std::min<std::size_t>(2, (f - last - 1) * 3 / (t - last - 1)));
    else u.align[f] = static_cast<int>(3 + (f - first) * inner / (last + 1 - first));
  }
}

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

bool writeFile(const std::string& path, const Bytes& bytes) {
  std::string why;
  if (orv::base::saveHostFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why))
    return true;
  std::fprintf(stderr, "recog-train: cannot write %s: %s\n", path.c_str(), why.c_str());
  return false;
}

// What the corpus gives: the phones and their states, the engine's images with the front end
// and normaliser, the pocketsphinx model when one is used, and every training utterance's vectors.
struct Corpus {
  std::vector<std::string> phones;  // silence, the mapper's phones, the boundary
  std::size_t states = 0;
  std::vector<Block> images;
  FrontEndConfig frontEnd;
  SphinxModel sphinx;
  std::vector<Utterance> data;
  std::vector<std::int32_t> largest;  // the largest magnitude of each value
};

Corpus readCorpus(const recogtrain::Options& o) {
  // Phones: silence, the mapper's phones, the boundary.
  const std::vector<std::string>& phones = ToneSet::standard().phones();
  std::map<std::string, int> phoneIndex;
  for (std::size_t p = 0; p + 1 < phones.size(); ++p) phoneIndex[phones[p]] = static_cast<int>(p);
  const std::size_t states = 3 * (phones.size() - 1);

  std::map<std::string, std::vector<std::string>> lexicon;
  {
    std::ifstream in(o.corpus + "/lexicon.txt");
    if (!in) fail(o.corpus + "/lexicon.txt cannot be read");
    for (std::string line; std::getline(in, line);) {
      const auto w = lineWords(line);
      if (w.size() < 2) continue;
      lexicon[w[0]].assign(w.begin() + 1, w.end());
    }
  }

  std::string error;
  std::vector<Block> images = engineImages(kModel, kDim, 8192);
  // The front end: our own, or one whose numbers give a pocketsphinx model's features.
  SphinxModel sphinx;
  FrontEndConfig frontEnd;
  if (!o.sphinxDir.empty()) {
    if (!recogtrain::readSphinxModel(o.sphinxDir, &sphinx, &error)) fail(error);
    frontEnd = recogtrain::sphinxFrontEnd(sphinx, o.gain);
  }
  replaceImage(images, kResDSP, kModel, kBlkFrontEnd, frontEndPayload(frontEnd));
  replaceImage(images, kResSD, kModel, kBlkSpeechDetector, speechDetectorPayload());
  replaceImage(images, kResMN, kModel, kBlkNormalizer, normalizer());
  EngineFeatures engine;
  if (!engine.open(images, &error)) fail(error);
  if (o.meanRate < 1) {
    // The cepstra's average over some training utterances, measured without subtraction.
    std::ifstream in(o.corpus + "/manifest.tsv");
    std::string line;
    std::getline(in, line);
    std::vector<double> sum(kDim, 0);
    double frames = 0;
    for (int n = 0; n < 400 && std::getline(in, line);) {
      const auto cols = split(line, '\t');
      if (!trainedOn(cols, o.leaveOut)) continue;
      ++n;
      std::vector<std::int16_t> samples;
      if (!readWave(o.corpus + "/" + cols[0], &samples, &error, frontEnd.rate)) fail(error);
      for (const auto& v : engine.run(samples)) {
        for (std::uint32_t d = 0; d < kDim; ++d) sum[d] += v[d];
        frames += 1;
      }
    }
    for (auto& v : sum) v /= std::max(1.0, frames);
    replaceImage(images, kResMN, kModel, kBlkNormalizer, normalizer(sum, o.meanRate));
    if (!engine.open(images, &error)) fail(error);
  }

  std::vector<Utterance> data;
  std::vector<std::int32_t> largest(kWide, 1);
  // The training lines of one corpus, each heard `copies` times.
  auto readLines = [&](const std::string& dir, std::size_t copies) {
    std::ifstream in(dir + "/manifest.tsv");
    if (!in) fail(dir + "/manifest.tsv cannot be read");
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && data.size() < o.limit) {
      const auto cols = split(line, '\t');
      if (cols.size() < 9) fail("manifest: a line with fewer than nine columns: " + line);
      if (!trainedOn(cols, o.leaveOut)) continue;
      Utterance u;
      auto silence = [&] {
        for (int k = 0; k < 3; ++k) u.states.push_back(k);
      };
      silence();
      std::vector<std::string> said;
      std::string missing;
      if (!phonesSaid(cols, lexicon, &said, &missing)) fail("no pronunciation of '" + missing + "'");
      for (const auto& name : said) {
        const auto it = phoneIndex.find(name);
        if (it == phoneIndex.end()) fail("'" + cols[1] + "' has a phone the model lacks: " + name);
        for (int k = 0; k < 3; ++k) u.states.push_back(3 * it->second + k);
      }
      silence();
      std::vector<std::int16_t> samples;
      if (!readWave(dir + "/" + cols[0], &samples, &error, frontEnd.rate)) fail(error);
      u.x = engine.run(samples);
      if (cols.size() >= 11) {
        // Vector k comes from the front end's frame k + 4, centred half a window into its step.
        auto vectorAt = [&frontEnd](long sample) {
          return static_cast<int>(std::max(0L, (sample - long(frontEnd.frameLength / 2)) / long(frontEnd.shift) - 4));
        };
        u.first = vectorAt(std::atol(cols[9].c_str()));
        u.last = vectorAt(std::atol(cols[10].c_str()));
      }
      for (const auto& v : u.x)
        for (std::uint32_t d = 0; d < kWide; ++d) largest[d] = std::max(largest[d], std::abs(v[d]));
      if (u.x.size() < u.states.size() + 8) continue;
      flatStart(u);
      for (std::size_t k = 1; k < copies; ++k) data.push_back(u);
      data.push_back(std::move(u));
    }
  };
  readLines(o.corpus, 1);
  const std::size_t spoken = data.size();
  // People's recordings (recog-corpus --real) of the training speakers, each with its phones.
  if (!o.real.empty()) readLines(o.real, o.realCopies);
  if (data.size() > spoken)
    std::fprintf(stderr, "recog-train: %zu of them people's recordings\n", data.size() - spoken);
  if (data.empty()) fail("no training utterance in " + o.corpus);
  std::fprintf(stderr, "recog-train: %zu utterances\n", data.size());
  return Corpus{phones, states, std::move(images), frontEnd, std::move(sphinx), std::move(data), std::move(largest)};
}

// The trained states: the model (its alignment is in the corpus's utterances), the labeler's
// Gaussians and the weight of each value in the labeler.
struct Trained {
  Model model;
  std::vector<Gaussian> gauss;
  std::vector<double> streamWeight;
};

Trained train(const recogtrain::Options& o, Corpus& c) {
  const std::vector<std::string>& phones = c.phones;
  const std::size_t states = c.states;
  std::vector<Utterance>& data = c.data;
  const SphinxModel& sphinx = c.sphinx;
  Model model(states);
  model.estimate(data);
  // One realignment of every utterance (on `threads` threads); the share of frames that moved.
  auto realign = [&] {
    std::vector<std::size_t> changed(o.threads, 0), frames(o.threads, 0);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < o.threads; ++t)
      pool.emplace_back([&, t] {
        for (std::size_t i = t; i < data.size(); i += o.threads) {
          Utterance& u = data[i];
          const std::vector<int> before = u.align;
          if (!model.align(u)) {
            u.align = before;
            continue;
          }
          for (std::size_t f = 0; f < u.align.size(); ++f) changed[t] += u.align[f] != before[f];
          frames[t] += u.align.size();
        }
      });
    for (auto& th : pool) th.join();
    std::size_t c = 0, n = 0;
    for (unsigned t = 0; t < o.threads; ++t) c += changed[t], n += frames[t];
    return double(c) / double(std::max<std::size_t>(1, n));
  };
  // Each state's frames under the current alignment.
  auto stateFrames = [&] {
    std::vector<std::vector<const std::vector<std::int32_t>*>> frames(states);
    for (const auto& u : data)
      for (std::size_t f = 0; f < u.x.size(); ++f)
        frames[static_cast<std::size_t>(u.states[static_cast<std::size_t>(u.align[f])])].push_back(&u.x[f]);
    return frames;
  };
  std::vector<Gaussian> gauss;
  std::vector<double> streamWeight(kWide, 1.0);
  // The log energy counts for nothing: its reference follows the loudest frame heard so far,
  // across utterances in the engine, so the same sound gets other values there than here.
  streamWeight[kDim - 1] = 0;
  // States trained on the corpus from its current alignment: realignments with one Gaussian a
  // state, then with mixtures; their Gaussians join the labeler's.
  auto trainOnCorpus = [&] {
    for (int it = 0; it < o.iterations; ++it) {
      const double share = realign();
      model.estimate(data);
      std::fprintf(stderr, "recog-train: realignment %d: %.4f of the frames moved\n", it + 1, share);
      if (share < 0.002) break;
    }
    // Then realignment with the states' Gaussian mixtures.
    for (int it = 0; it < o.mixtureIterations; ++it) {
      const auto frames = stateFrames();
      std::vector<std::vector<Gaussian>> mix(states);
      for (std::size_t s = 0; s < states; ++s) mix[s] = stateMixture(model, s, frames[s], o.mixtures);
      model.setMixtures(std::move(mix));
      const double share = realign();
      model.estimate(data);
      std::fprintf(stderr, "recog-train: realignment with mixtures %d: %.4f of the frames moved\n", it + 1, share);
    }
    model.setMixtures({});
    // The labeler, then how often a frame's own state ranks at each place.
    const auto frames = stateFrames();
    for (std::size_t s = 0; s < states; ++s)
      for (auto& g : stateMixture(model, s, frames[s], o.mixtures)) gauss.push_back(std::move(g));
  };
  if (o.sphinxDir.empty()) {
    trainOnCorpus();
  } else {
    // The states are the pocketsphinx model's: vectors drawn from each of its states' mixtures,
    // in our units, give each of our states its Gaussians; its transitions give the durations.
    // The corpus only aligns its frames to them, for the rank costs and the speech detector.
    recogtrain::FeatureScales scales;
    scales.gain = o.gain;
    {
      std::vector<std::vector<std::vector<std::int32_t>>> xs;
      for (std::size_t i = 0; i < data.size(); i += 4) xs.push_back(data[i].x);
      recogtrain::measureDifferenceFactors(xs, kDim, &scales);
    }
    for (std::size_t j = 0; j + 1 < kDim; ++j)
      std::fprintf(stderr, "recog-train: cepstrum %zu: differences x %.3f, second differences x %.3f\n", j,
                   scales.delta[j], scales.accel[j]);
    std::mt19937 rng(20261215);
    std::vector<std::vector<Gaussian>> mix(states);
    // The energy values, which the model lacks, weigh nothing anywhere.
    const std::size_t energy[3] = {kDim - 1, 2 * kDim - 1, 3 * kDim - 1};
    for (std::size_t d : energy) streamWeight[d] = 0;
    for (std::size_t s = 0; s < states; ++s) {
      const int p = recogtrain::sphinxPhone(sphinx, phones[s / 3], s < 3);
      if (p < 0) fail("the pocketsphinx model has no phone for " + phones[s / 3]);
      const auto drawn = recogtrain::drawVectors(sphinx, 3 * std::size_t(p) + s % 3, o.draws, kDim, scales, rng);
      std::vector<const std::vector<std::int32_t>*> ptrs;
      for (const auto& v : drawn) ptrs.push_back(&v);
      // The state's single Gaussian from its draws, then its mixture.
      for (std::uint32_t d = 0; d < kWide; ++d) {
        double sum = 0, sq = 0;
        for (const auto& v : drawn) sum += v[d], sq += double(v[d]) * v[d];
        model.mean[s][d] = sum / double(drawn.size());
        model.var[s][d] = std::max(1.0, sq / double(drawn.size()) - model.mean[s][d] * model.mean[s][d]);
      }
      for (std::size_t d : energy) model.mean[s][d] = 0, model.var[s][d] = 1e12;
      model.constant[s] = 0;
      for (std::uint32_t d = 0; d < kWide; ++d) model.constant[s] -= 0.5 * std::log(model.var[s][d]);
      model.stay[s] = std::clamp(double(sphinx.stay[std::size_t(p)][s % 3]), 0.05, 0.95);
      mix[s] = stateMixture(model, s, ptrs, o.mixtures);
      for (auto& g : mix[s])
        for (std::size_t d : energy) g.mean[d] = 0, g.var[d] = 1e12;
    }
    {
      // How the spread of our vectors compares with the model's (its states' draws pooled): 1
      // where our front end gives the model's features.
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
        std::fprintf(stderr, "recog-train: value %u: deviation %.1f, the model's %.1f (mean %.1f, the model's %.1f)\n",
                     d, a, b, ours[d] / n, theirs[d] / m);
      }
    }
    model.setMixtures(mix);
    for (int it = 0; it < o.mixtureIterations; ++it)
      std::fprintf(stderr, "recog-train: alignment to the model's states %d: %.4f of the frames moved\n", it + 1,
                   realign());
    model.setMixtures({});
    // The labeler's Gaussians: each state's best densities of each stream, in every combination.
    for (std::size_t s = 0; s < states; ++s) {
      const int p = recogtrain::sphinxPhone(sphinx, phones[s / 3], s < 3);
      for (auto& g : recogtrain::stateGaussians(sphinx, 3 * std::size_t(p) + s % 3, o.top, kDim, scales))
        gauss.push_back({std::move(g.mean), std::move(g.var), static_cast<int>(s), std::exp(g.logWeight)});
    }
    if (o.withCorpus) {
      // Beside the model's states, the corpus's own, trained from the alignment to the model's.
      model.estimate(data);
      trainOnCorpus();
    }
  }
  return Trained{std::move(model), std::move(gauss), std::move(streamWeight)};
}

// The labeler, the rank costs, the states' costs, the detector, the decoder and the command
// vocabulary into OUTDIR's three collections; false when one cannot be written.
bool writeData(const recogtrain::Options& o, Corpus& c, Trained& t) {
  const std::vector<std::string>& phones = c.phones;
  const std::size_t states = c.states;
  std::vector<Utterance>& data = c.data;
  std::vector<Block>& images = c.images;
  const std::vector<std::int32_t>& largest = c.largest;
  const Model& model = t.model;
  const std::vector<Gaussian>& gauss = t.gauss;
  const std::vector<double>& streamWeight = t.streamWeight;
  std::string error;
  const LabelerModel lab = labeler(model, gauss, largest, streamWeight, !o.ownVariances, o.shape, !o.sphinxDir.empty());
  std::fprintf(stderr, "recog-train: %zu Gaussians in the labeler, %zu clusters, %u and %u scored a frame\n",
               gauss.size(), lab.kids1.size(), lab.budget1, lab.budget2);
  const Bytes stage = featureStageBlock(lab);
  std::vector<double> hist(kRankScoreEntries, 0);
  double counted = 0, unranked = 0, unrankedLabels = 0;
  for (std::size_t i = 0; i < data.size(); i += 4) {
    const auto ranked = rankedLabels(stage, data[i].x);
    if (ranked.size() != data[i].x.size()) fail("the engine refused the trained labeler");
    for (std::size_t f = 0; f < ranked.size(); ++f) {
      const int s = data[i].states[static_cast<std::size_t>(data[i].align[f])];
      if (o.speechRanks && s < 3) continue;
      const auto at = std::find(ranked[f].begin(), ranked[f].end(), s) - ranked[f].begin();
      // A label the labeler did not reach is unranked, however long the list it pads.
      if (at == static_cast<std::ptrdiff_t>(ranked[f].size())) {
        unranked += 1;
      } else {
        hist[std::min<std::size_t>(static_cast<std::size_t>(at), kUnrankedEntry)] += 1;
      }
      std::vector<std::int16_t> seen(ranked[f].begin(), ranked[f].end());
      std::sort(seen.begin(), seen.end());
      unrankedLabels += double(states) - double(std::unique(seen.begin(), seen.end()) - seen.begin());
      counted += 1;
    }
  }
  {
    // The same question asked of the Gaussians themselves, before the labeler's quantization.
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
  std::fprintf(stderr, "recog-train: own state ranked first in %.3f of the frames, in the best 5 in %.3f\n",
               hist[0] / counted, (hist[0] + hist[1] + hist[2] + hist[3] + hist[4]) / counted);
  DecoderConfig dec;
  dec.beam = o.beam;
  dec.level = 5;
  dec.factorStep = 4;
  dec.factor = o.factor + 5 * dec.factorStep;
  dec.frameLimit = 15;
  dec.ranks = static_cast<std::uint32_t>(states);
  dec.labels = static_cast<std::uint32_t>(states);
  dec.rankScores.assign(kRankScoreEntries, 0);
  {
    // Rank r costs -ln of how often a frame's own state ranks there, against the best rank, plus
    // a cost that every frame pays on any path: it leaves the search as it is and gives the
    // rejection threshold (a share of the garbage loop's cost) a part that grows with the
    // utterance's length.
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
    if (unranked == 0) {
      dec.rankScores[kUnrankedEntry] = o.frameCost + last + static_cast<std::uint32_t>(kCostScale);
    } else {
      const double perLabel = (unranked + 0.5) / std::max(1.0, unrankedLabels) * counted;
      const auto absent = static_cast<std::uint32_t>(std::max(0, costOf(std::min(1.0, perLabel / top))));
      dec.rankScores[kUnrankedEntry] = o.frameCost + std::max(reached, absent);
    }
    std::fprintf(stderr, "recog-train: own state unranked in %.3f of the frames, %.1f labels unranked a frame\n",
                 unranked / counted, unrankedLabels / counted);
  }

  // The acoustic model: three states a phone, each its own label and class with its durations.
  std::vector<std::array<int, 3>> stateLabels(phones.size(), {-1, -1, -1});
  AcousticModel am;
  am.names = phones;
  am.leadIn = 0;
  am.boundary = static_cast<std::uint16_t>(phones.size() - 1);
  am.nodes.push_back({-1, 1, 0, 0});
  for (std::size_t p = 0; p + 1 < phones.size(); ++p) {
    am.ranges.push_back(static_cast<std::uint16_t>(am.units.size()));
    for (int k = 0; k < 3; ++k) {
      const int s = static_cast<int>(3 * p) + k;
      stateLabels[p][static_cast<std::size_t>(k)] = s;
      am.units.push_back(static_cast<std::int16_t>(am.units.size()));
      am.roots.push_back(static_cast<std::uint32_t>(am.nodes.size()));
      am.nodes.push_back({0, 0, -1, s});
    }
  }
  am.ranges.push_back(static_cast<std::uint16_t>(am.units.size()));
  am.ranges.push_back(static_cast<std::uint16_t>(am.units.size()));
  double selfSum = 0, fwdSum = 0;
  std::vector<std::array<std::uint32_t, 2>> networkCosts;
  for (std::size_t s = 0; s < states; ++s) {
    am.classes.push_back(static_cast<std::int16_t>(s));
    am.labelStates.push_back(static_cast<std::int16_t>(s));
    am.statePhones.push_back(static_cast<std::int16_t>(s / 3));
    const auto self = static_cast<std::uint32_t>(costOf(model.stay[s]));
    const auto fwd = static_cast<std::uint32_t>(costOf(1 - model.stay[s]));
    am.costs.push_back({static_cast<std::uint32_t>(std::lround(self * o.classDurations)),
                        static_cast<std::uint32_t>(std::lround(fwd * o.classDurations)) + o.garbagePenalty});
    networkCosts.push_back({self, fwd});
    selfSum += self;
    fwdSum += fwd;
  }
  am.answers.assign(pad4(phones.size() + 1), 0);
  am.frameLabels = static_cast<std::uint32_t>(states);
  am.rankCosts = dec.rankScores;
  const auto self = static_cast<std::int32_t>(selfSum / double(states));
  const auto fwd = static_cast<std::int32_t>(fwdSum / double(states));
  BaseformLoop loop;
  loop.states = static_cast<std::uint32_t>(states);
  loop.self = static_cast<std::uint32_t>(self);
  loop.entry = static_cast<std::uint32_t>(fwd);
  loop.arc = static_cast<std::uint32_t>(fwd);
  loop.penalties = {2000, 8000};
  loop.offsets = {1000, 2000};

  std::vector<bool> silent(states, false);
  for (int k = 0; k < 3; ++k) silent[static_cast<std::size_t>(k)] = true;
  replaceImage(images, kResCQ, kModel, kBlkFrameQueue, u32s({65536, 2, 0}));
  replaceImage(images, kResRQ, kModel, kBlkFeatureQueue, u32s({131072, 2, 0}));
  replaceImage(images, kResSD, kModel, kBlkSpeechDetector,
               speechDetectorPayload(detector(data, silent, o.scaledDetector, o.detectorCentres)));
  replaceImage(images, kResLBL, kModel, kBlkAcousticModel, modelPayload(am));
  replaceImage(images, kResDCD, kModel, kBlkRecoDecoder, decoderPayload(dec));
  replaceImage(images, kResABS, kModel, kBlkBaseformDecoder, baseformPayload(loop));
  replaceImage(images, kResTR, kModel, kBlkFeatureStage, stage);

  Grammar grammar;
  if (!parseGrammar(ToneSet::defaultGrammar(), &grammar, &error)) fail(error);
  Bytes set;
  std::vector<std::array<std::pair<std::int32_t, std::int32_t>, 3>> stateCosts(phones.size());
  for (std::size_t s = 0; s < states; ++s) {
    stateCosts[s / 3][s % 3] = {static_cast<std::int32_t>(networkCosts[s][0] + (silent[s] ? o.silenceCost : 0)),
                                static_cast<std::int32_t>(networkCosts[s][1])};
  }
  NetworkModel net{&phones, &stateLabels, self, fwd};
  net.stateCosts = &stateCosts;
  if (!commandVocabularySet(grammar, net, kModel, &set, &error)) fail(error);

  // The ready prompt: a fifth of a second of 880 Hz.
  std::vector<std::int16_t> prompt;
  for (int i = 0; i < 2205; ++i)
    prompt.push_back(static_cast<std::int16_t>(std::lround(6000 * std::sin(6.283185307179586 * 880 * i / 11025))));
  const bool ok = writeFile(o.outdir + "/engdata.bin", collection(1, images)) &&
                  writeFile(o.outdir + "/vocabs.bin", collection(2, {{kVocabSetBlock, set}})) &&
                  writeFile(o.outdir + "/audprmts.bin", collection(3, {{kPromptBlock, i16s(prompt)}}));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  recogtrain::Options o;
  if (!recogtrain::parseOptions(std::vector<std::string>(argv + 1, argv + argc), &o)) {
    std::fprintf(stderr, "%s\n", recogtrain::kUsage);
    return 2;
  }
  Corpus corpus = readCorpus(o);
  Trained trained = train(o, corpus);
  return writeData(o, corpus, trained) ? 0 : 1;
}
