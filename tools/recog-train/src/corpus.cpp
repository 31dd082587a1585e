// recog-train's corpus: the training utterances through the engine's own front end and normaliser.
#include "tools/recog-train/corpus.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "compat/base/hosttext.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/toneset/engine_features.h"
#include "miravel/recognizer/toneset/tone_set.h"
#include "miravel/recognizer/writer/feature_blocks.h"
#include "miravel/recognizer/writer/model_blocks.h"
#include "tools/recog-train/manifest.h"
#include "tools/recog-train/sphinx_states.h"

namespace recogtrain {

using namespace miravel::recognizer::toneset;
using namespace miravel::recognizer::writer;
using namespace miravel::recognizer::layout;

const char* const kModel = "english";

[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "recog-train: %s\n", orv::base::shownText(why).c_str());
  std::exit(1);
}

namespace {

// Frames of silence around the measured speech that alignment may still give to the words.
constexpr int kRegionMargin = 10;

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

}  // namespace

LevelDraw levelDraw(const std::string& file, std::size_t hearing, std::uint32_t rate) {
  // Seeded by the file and the hearing, so that every training draws the same conditions.
  std::uint64_t seed = 1469598103934665603ull;
  for (const char c : file + "#" + std::to_string(hearing))
    seed = (seed ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::mt19937_64 draw(seed);
  auto uniform = [&draw](double lo, double hi) { return lo + (hi - lo) * double(draw() >> 11) / double(1ull << 53); };
  LevelDraw d;
  d.gainDb = uniform(kLowestLevel, kHighestLevel);
  d.beforeDb = uniform(kLowestLevel, kHighestLevel);
  d.leadIn = static_cast<std::size_t>(uniform(kShortestLeadIn, kLongestLeadIn) * rate);
  return d;
}

Corpus readCorpus(const Options& o) {
  // Phones: silence, the mapper's phones, the boundary.
  const std::vector<std::string>& phones = ToneSet::standard().phones();
  std::map<std::string, int> phoneIndex;
  for (std::size_t p = 0; p + 1 < phones.size(); ++p) phoneIndex[phones[p]] = static_cast<int>(p);
  const std::size_t states = 3 * (phones.size() - 1);

  std::map<std::string, std::vector<std::string>> lexicon;
  {
    std::ifstream in(o.corpus + "/lexicon.txt");
    if (!in) fail(o.corpus + "/lexicon.txt cannot be read: " + std::strerror(errno));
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
    if (!readSphinxModel(o.sphinxDir, &sphinx, &error)) fail(error);
    frontEnd = sphinxFrontEnd(sphinx, o.gain);
  } else {
    if (o.lowHz > 0) frontEnd.lowHz = o.lowHz;
    if (o.highHz > 0) frontEnd.highHz = o.highHz;
  }
  replaceImage(images, kResDSP, kModel, kBlkFrontEnd, frontEndPayload(frontEnd));
  replaceImage(images, kResSD, kModel, kBlkSpeechDetector, speechDetectorPayload());
  replaceImage(images, kResMN, kModel, kBlkNormalizer, normalizer());
  EngineFeatures engine;
  if (!engine.open(images, &error)) fail(error);
  if (o.meanRate < 1) {
    // The cepstra's average over some training utterances, measured without subtraction.
    std::ifstream in(o.corpus + "/manifest.tsv");
    if (!in) fail(o.corpus + "/manifest.tsv cannot be read: " + std::strerror(errno));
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
  // The training lines of one corpus, each heard `copies` times and o.levels times more; every
  // hearing after the first at another level and after another pause (LevelDraw).
  auto readLines = [&](const std::string& dir, std::size_t copies, bool pauses = false) {
    std::ifstream in(dir + "/manifest.tsv");
    if (!in) fail(dir + "/manifest.tsv cannot be read: " + std::strerror(errno));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line) && data.size() < o.limit) {
      const auto cols = split(line, '\t');
      if (cols.size() < 9) fail("manifest: a line with fewer than nine columns: " + line);
      if (!trainedOn(cols, o.leaveOut)) continue;
      Utterance u;
      u.source = cols.size() > kSynthColumn ? cols[kSynthColumn] : std::string();
      auto silence = [&] {
        for (int k = 0; k < 3; ++k) u.states.push_back(k);
      };
      silence();
      std::vector<std::string> said;
      std::vector<std::size_t> ends;
      std::string missing;
      if (!phonesSaid(cols, lexicon, &said, &missing, &ends)) fail("no pronunciation of '" + missing + "'");
      for (std::size_t p = 0; p < said.size(); ++p) {
        const auto it = phoneIndex.find(said[p]);
        if (it == phoneIndex.end()) fail("'" + cols[1] + "' has a phone the model lacks: " + said[p]);
        for (int k = 0; k < 3; ++k) u.states.push_back(3 * it->second + k);
        // Between two words a short pause (silence's middle state) that alignment may skip.
        if (pauses && p + 1 < said.size() && std::find(ends.begin(), ends.end(), p + 1) != ends.end()) {
          u.optional.resize(u.states.size() + 1, 0);
          u.optional.back() = 1;
          u.states.push_back(1);
        }
      }
      silence();
      std::vector<std::int16_t> samples;
      if (!readWave(dir + "/" + cols[0], &samples, &error, frontEnd.rate)) fail(error);
      const long first = cols.size() >= 11 ? std::atol(cols[9].c_str()) : -1;
      const long last = cols.size() >= 11 ? std::atol(cols[10].c_str()) : -1;
      const std::size_t hearings = copies + o.levels;
      std::vector<std::vector<std::int32_t>> plain;
      for (std::size_t k = 0; k < hearings && data.size() < o.limit; ++k) {
        Utterance v = u;
        long from = first, to = last;
        if (k == 0 || o.levels == 0) {
          if (plain.empty()) plain = engine.run(samples);
          v.x = plain;
        } else {
          const LevelDraw d = levelDraw(cols[0], k, frontEnd.rate);
          const std::size_t start = first > 0 ? static_cast<std::size_t>(first) : 0;
          const auto before = atLevel(samples, start, d.beforeDb, d.leadIn);
          const auto heard = atLevel(samples, start, d.gainDb, d.leadIn);
          v.x = engine.run(heard, &before);
          if (first >= 0) from = long(d.leadIn), to = last - first + long(d.leadIn);
        }
        if (first >= 0) {
          // Vector k comes from the front end's frame k + 4, centred half a window into its step.
          auto vectorAt = [&frontEnd](long sample) {
            return static_cast<int>(std::max(0L, (sample - long(frontEnd.frameLength / 2)) / long(frontEnd.shift) - 4));
          };
          v.first = vectorAt(from);
          v.last = vectorAt(to);
        }
        for (const auto& x : v.x)
          for (std::uint32_t d = 0; d < kWide; ++d) largest[d] = std::max(largest[d], std::abs(x[d]));
        if (v.x.size() < v.states.size() + 8) continue;
        flatStart(v);
        data.push_back(std::move(v));
      }
    }
  };
  readLines(o.corpus, 1);
  if (!o.narrowCorpus.empty()) readLines(o.narrowCorpus, 1);
  // Acted dialogue: sentences of many speakers in the manifest's form (word ends marked in the phones).
  if (!o.dialogue.empty()) readLines(o.dialogue, o.dialogueCopies, o.pauses);
  const std::size_t spoken = data.size();
  // People's recordings (recog-corpus --real) of the training speakers, each with its phones.
  if (!o.real.empty()) readLines(o.real, o.realCopies);
  if (!o.narrowReal.empty()) readLines(o.narrowReal, o.realCopies);
  if (data.size() > spoken)
    std::fprintf(stderr, "recog-train: %zu of them people's recordings\n", data.size() - spoken);
  if (data.empty()) fail("no training utterance in " + o.corpus);
  std::fprintf(stderr, "recog-train: %zu utterances\n", data.size());
  return Corpus{phones, states, std::move(images), frontEnd, std::move(sphinx), std::move(data), std::move(largest)};
}

}  // namespace recogtrain
