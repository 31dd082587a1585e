// The tone set's acoustic side: its phones, their tones, the tones measured through the front end
// and normaliser, and the engine's resource images placed at what was measured.
#include "miravel/recognizer/toneset/tone_set.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>

#include "engine/engine.h"
#include "frontend/feature.h"
#include "frontend/frontend.h"
#include "miravel/baseform/phone_mapper.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/toneset/engine_features.h"
#include "miravel/recognizer/toneset/grammar.h"
#include "miravel/recognizer/writer/feature_blocks.h"
#include "miravel/recognizer/writer/model_blocks.h"
#include "speech.h"

namespace miravel::recognizer::toneset {

namespace {

using namespace recog_layout;

constexpr std::uint32_t kCepstra = 13;
constexpr std::uint32_t kDim = kCepstra + 1;  // the cepstra and the log energy
// The first cepstrum follows the loudness and how many channels a sound fills (a frame where two
// tones meet fills more than either): it weighs nothing, in the labeler, the detector and the
// measured distances alike.
constexpr std::uint32_t kFirstCepstrum = 1;
constexpr std::int32_t kSegmentFrames = 24;              // frames of each class in the measuring signal
constexpr std::int32_t kSteadyFrom = 6, kSteadyTo = 22;  // its frames past the change of tone
constexpr double kMinDistance = 30;                      // closest two tone centroids may lie
constexpr std::int32_t kSelfCost = 1000;                 // self-loop cost of every state
constexpr std::int32_t kForwardCost = 10000;             // and its forward cost
constexpr std::uint32_t kRankStep = 4000;                // cost of each tone ranked above a state's tone
constexpr std::uint32_t kBaseformPenalty = 2000;         // the baseform loop's first extra pass: per move
constexpr const char kCommandGrammar[] = {
#include "commands_grammar.inc"
    0};

// The feature normaliser of block 10 without mean subtraction: a tone held for a while must not
// drift towards the others.
writer::Bytes normalizer() {
  writer::Bytes b = writer::normalizerPayload(kDim);
  wrU32(b.data() + 0x08, 0);
  return b;
}

// The phones the US-English mapper can write: its rows' phones and what its rules make of them.
std::vector<std::string> mapperPhones(std::string* error) {
  miravel::baseform::PhoneTable table;
  std::string err;
  if (!miravel::baseform::loadPhoneTable("en_us.map", miravel::baseform::builtInPhoneTable("en_us.map"), table, err)) {
    if (error) *error = err;
    return {};
  }
  std::set<std::string> phones;
  for (const auto& row : table.rows) {
    std::istringstream ts(row.target);
    for (std::string p; ts >> p;) phones.insert(p);
  }
  using Action = miravel::baseform::ContextRule::Action;
  for (const auto& rule : table.rules) {
    if (rule.action == Action::Replace || rule.action == Action::Merge) phones.insert(rule.text);
    if (rule.action == Action::Suffix)
      for (const auto& p : rule.phones) phones.insert(p + rule.text);
  }
  return {phones.begin(), phones.end()};
}

// Tone triples for `count` phones from tones 1..t: the third tone follows from the first two,
// (a + b) mod t, so that any two phones differ in at least two of their states; no state has the
// tone of the state before it.
std::vector<std::array<int, 3>> toneTriples(std::size_t count, int t) {
  std::vector<std::array<int, 3>> out;
  for (int a = 2; a <= t && out.size() < count; ++a)
    for (int b = 1; b <= t && out.size() < count; ++b)
      if (b != a) out.push_back({a, b, (a - 1 + b - 1) % t + 1});
  return out;
}

// What the front end and the feature normaliser make of each class: its centroid over the
// cepstra of its steady frames, and those frames.
struct Measured {
  std::vector<std::array<double, kCepstra>> centroid;             // per prototype row
  std::vector<std::vector<std::array<double, kCepstra>>> frames;  // per prototype row
};

// Rows of the measurement: silence as noise, silence as zeros, then each tone.
constexpr int kSilenceRows = 2;

bool measure(const ToneSetConfig& c, Measured* out, std::string* error) {
  // The resource images the measurement needs: front end, a speech detector, the normaliser.
  std::vector<writer::Block> images = writer::engineImages(c.model, kDim, 8192);
  writer::replaceImage(images, kResDSP, c.model, kBlkFrontEnd, writer::frontEndPayload());
  writer::replaceImage(images, kResSD, c.model, kBlkSpeechDetector, writer::speechDetectorPayload());
  writer::replaceImage(images, kResMN, c.model, kBlkNormalizer, normalizer());
  EngineFeatures engine;
  if (!engine.open(images, error)) return false;

  const std::size_t rows = kSilenceRows + c.tones.size();
  out->centroid.assign(rows, {});
  out->frames.assign(rows, {});
  std::vector<std::int16_t> signal;
  Voice voice(c);
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t n = static_cast<std::size_t>(kSegmentFrames) * kShift;
    if (r == 0) voice.noise(n, &signal);
    else if (r == 1) signal.insert(signal.end(), n, 0);
    else voice.tone(c.tones[r - kSilenceRows], n, &signal);
  }
  const auto vectors = engine.run(signal);
  for (std::size_t frame = 0; frame < vectors.size(); ++frame) {
    const std::size_t row = frame / kSegmentFrames, at = frame % kSegmentFrames;
    if (row >= rows || at < static_cast<std::size_t>(kSteadyFrom) || at >= static_cast<std::size_t>(kSteadyTo))
      continue;
    std::array<double, kCepstra> x{};
    for (std::uint32_t d = 0; d < kCepstra; ++d) x[d] = vectors[frame][d];
    out->frames[row].push_back(x);
  }
  for (std::size_t r = 0; r < rows; ++r) {
    for (const auto& x : out->frames[r])
      for (std::uint32_t d = 0; d < kCepstra; ++d)
        out->centroid[r][d] += x[d] / static_cast<double>(out->frames[r].size());
  }
  return true;
}

double distance2(const std::array<double, kCepstra>& a, const std::array<double, kCepstra>& b) {
  double s = 0;
  for (std::uint32_t d = kFirstCepstrum; d < kCepstra; ++d) s += (a[d] - b[d]) * (a[d] - b[d]);
  return s;
}

int classOfRow(std::size_t row) { return row < kSilenceRows ? 0 : static_cast<int>(row - kSilenceRows + 1); }

std::string className(const ToneSetConfig& c, int cls) {
  if (cls == 0) return "silence";
  std::ostringstream s;
  s << c.tones[static_cast<std::size_t>(cls - 1)] << " Hz";
  return s.str();
}

// Refuses tones the front end does not tell apart: two centroids too close, or a steady frame
// nearer another class than its own.
bool separable(const ToneSetConfig& c, const Measured& m, std::string* error) {
  const std::size_t rows = m.centroid.size();
  for (std::size_t a = 0; a < rows; ++a)
    for (std::size_t b = a + 1; b < rows; ++b) {
      if (classOfRow(a) == classOfRow(b)) continue;
      const double d = std::sqrt(distance2(m.centroid[a], m.centroid[b]));
      if (d < kMinDistance) {
        if (error) {
          std::ostringstream s;
          s << "states fall too close: " << className(c, classOfRow(a)) << " and " << className(c, classOfRow(b))
            << " lie " << std::lround(d) << " apart (at least " << kMinDistance << " needed)";
          *error = s.str();
        }
        return false;
      }
    }
  for (std::size_t r = 0; r < rows; ++r)
    for (const auto& x : m.frames[r]) {
      std::size_t best = r;
      for (std::size_t o = 0; o < rows; ++o)
        if (distance2(x, m.centroid[o]) < distance2(x, m.centroid[best])) best = o;
      if (classOfRow(best) != classOfRow(r)) {
        if (error)
          *error = "states fall too close: a frame of " + className(c, classOfRow(r)) + " is nearer " +
                   className(c, classOfRow(best));
        return false;
      }
    }
  return true;
}

// The frame labeler: one prototype per measured row on each cepstrum stream (the energy and the
// differences weigh nothing); one level-2 Gaussian per row, and below it one leaf for each label
// of the row's tone class, all alike, so that a tone's labels tie and rank side by side.
writer::LabelerModel labeler(const Measured& m, std::uint32_t classLabels, std::uint32_t labels) {
  writer::LabelerModel l;
  const auto rows = static_cast<std::uint32_t>(m.centroid.size());
  l.dim = kDim;
  l.streams = 3 * kDim;
  l.protos = rows;
  l.labelCount = labels;
  l.labelsPerFrame = labels;
  l.beam1 = l.beam2 = 1000000000;
  for (std::uint32_t s = 0; s < l.streams; ++s)
    for (std::uint32_t r = 0; r < rows; ++r) {
      // Stream s, prototype r scores -(v - mean)^2 on a cepstrum, nothing elsewhere.
      const bool cepstrum = s >= kFirstCepstrum && s < kCepstra;
      const std::int32_t mean = cepstrum ? static_cast<std::int32_t>(std::lround(m.centroid[r][s])) : 0;
      l.cs.push_back(cepstrum ? -mean * mean : 0);
      l.a.push_back(cepstrum ? -1 : 0);
      l.b.push_back(cepstrum ? -2 * mean : 0);
    }
  auto codes = [&](std::vector<std::int8_t>& out, std::uint32_t row) {
    for (std::uint32_t s = 0; s < l.streams; ++s) out.push_back(static_cast<std::int8_t>(s < kCepstra ? row : 0));
  };
  codes(l.code1, 0);
  l.const1 = {0};
  l.kids1 = {rows};
  for (std::uint32_t r = 0; r < rows; ++r) {
    codes(l.code2, r);
    l.const2.push_back(0);
    l.kids2.push_back(classLabels);
    for (std::uint32_t k = 0; k < classLabels; ++k) {
      codes(l.code3, r);
      l.const3.push_back(0);
      l.labels.push_back(classLabels * static_cast<std::uint32_t>(classOfRow(r)) + k);
    }
  }
  l.budget1 = rows;
  l.budget2 = classLabels * rows;
  return l;
}

// The labels of a set: every phone state has one of its own, so that a free phone loop over the
// states tells the phones apart. A tone class owns a block of labels of one size, so that its
// labels, tied in the labeler, fill whole groups of ranks; the recognition decoder's garbage loop
// sees the block as the tone's three classes (3 x class + state position), and a position no
// state of the tone has still gets a label, without a state.
struct Labelling {
  std::uint32_t perClass = 0, labels = 0;
  std::vector<std::array<int, 3>> stateLabels;  // per phone ("#": none)
  std::vector<std::int16_t> labelStates, labelClasses;
};

Labelling labelling(const std::vector<std::array<int, 3>>& phoneTones, std::uint32_t classes) {
  Labelling out;
  std::vector<std::vector<std::uint32_t>> statesOf(classes);  // per tone class, in state order
  for (std::size_t p = 0; p < phoneTones.size(); ++p)
    for (std::uint32_t k = 0; k < 3; ++k)
      if (phoneTones[p][k] >= 0) statesOf[static_cast<std::size_t>(phoneTones[p][k])].push_back(3 * p + k);
  auto missing = [&](std::uint32_t c) {
    std::vector<std::uint32_t> lacking;
    for (std::uint32_t k = 0; k < 3; ++k)
      if (std::none_of(statesOf[c].begin(), statesOf[c].end(), [&](std::uint32_t s) { return s % 3 == k; }))
        lacking.push_back(k);
    return lacking;
  };
  for (std::uint32_t c = 0; c < classes; ++c)
    out.perClass = std::max(out.perClass, static_cast<std::uint32_t>(statesOf[c].size() + missing(c).size()));
  out.labels = out.perClass * classes;
  out.stateLabels.assign(phoneTones.size(), {-1, -1, -1});
  out.labelStates.assign(out.labels, -1);
  out.labelClasses.assign(out.labels, 0);
  for (std::uint32_t c = 0; c < classes; ++c) {
    std::uint32_t l = c * out.perClass;
    for (std::uint32_t s : statesOf[c]) {
      out.stateLabels[s / 3][s % 3] = static_cast<int>(l);
      out.labelStates[l] = static_cast<std::int16_t>(s);
      out.labelClasses[l++] = static_cast<std::int16_t>(3 * c + s % 3);
    }
    std::vector<std::uint32_t> positions = missing(c);
    for (std::uint32_t k = 0; l < (c + 1) * out.perClass; ++k)
      out.labelClasses[l++] = static_cast<std::int16_t>(3 * c + (k < positions.size() ? positions[k] : k % 3));
  }
  return out;
}

// The speech detector tells silence from tones by the nearest measured centroid.
writer::DetectorConfig detector(const Measured& m) {
  writer::DetectorConfig d;
  d.dim = kDim;
  d.window = 8;
  d.low = 2;
  d.high = 6;
  d.leadIn = 14;  // the start node's six silence states need silence before the first tone
  d.ringSize = 24;
  for (std::size_t r = 0; r < m.centroid.size(); ++r) {
    writer::DetectorModelRow row;
    for (std::uint32_t i = 0; i < kDim; ++i) {
      row.means.push_back(i < kCepstra ? static_cast<std::int32_t>(std::lround(m.centroid[r][i])) : 0);
      row.weights.push_back(i >= kFirstCepstrum && i < kCepstra ? 1 : 0);
    }
    (r < kSilenceRows ? d.silence : d.speech).push_back(row);
  }
  return d;
}

}  // namespace

struct ToneSetBuilder {
  static bool build(const ToneSetConfig& c, std::string_view grammarText, ToneSet* out, std::string* error) {
    ToneSet s;
    s.config_ = c;
    if (c.tones.empty() || c.tones.size() > 100 || c.stateFrames < 1 || c.model.empty()) {
      if (error) *error = "a tone set needs tones, a state length and a model name";
      return false;
    }
    Grammar grammar;
    if (!parseGrammar(grammarText.empty() ? ToneSet::defaultGrammar() : grammarText, &grammar, error)) return false;
    std::vector<std::string> mapped = mapperPhones(error);
    if (mapped.empty()) return false;
    const auto triples = toneTriples(mapped.size(), static_cast<int>(c.tones.size()));
    if (triples.size() < mapped.size()) {
      if (error)
        *error = std::to_string(c.tones.size()) + " tones give " + std::to_string(triples.size()) +
                 " phones, not the " + std::to_string(mapped.size()) + " the phone mapper writes";
      return false;
    }
    s.phones_.push_back("sil");
    s.phoneTones_.push_back({0, 0, 0});
    for (std::size_t i = 0; i < mapped.size(); ++i) {
      s.phones_.push_back(mapped[i]);
      s.phoneTones_.push_back(triples[i]);
    }
    s.phones_.push_back("#");
    s.phoneTones_.push_back({-1, -1, -1});

    Measured m;
    if (!measure(c, &m, error) || !separable(c, m, error)) return false;

    const auto classes = static_cast<std::uint32_t>(c.tones.size() + 1);
    const Labelling lab = labelling(s.phoneTones_, classes);
    if (lab.labels >= kUnrankedEntry) {
      if (error)
        *error = std::to_string(lab.labels) + " labels, more than the " + std::to_string(kUnrankedEntry - 1) +
                 " a frame can rank";
      return false;
    }
    const auto states = static_cast<std::uint32_t>(3 * (s.phones_.size() - 1));  // "#" has none

    writer::AcousticModel model;
    model.names = s.phones_;
    model.leadIn = 0;
    model.boundary = static_cast<std::uint16_t>(s.phones_.size() - 1);
    model.nodes.push_back({-1, 1, 0, 0});  // context extents: one phone each side, never asked
    for (std::size_t p = 0; p + 1 < s.phones_.size(); ++p) {
      model.ranges.push_back(static_cast<std::uint16_t>(model.units.size()));
      for (int k = 0; k < 3; ++k) {
        model.units.push_back(static_cast<std::int16_t>(model.units.size()));
        model.roots.push_back(static_cast<std::uint32_t>(model.nodes.size()));
        model.nodes.push_back({0, 0, -1, lab.stateLabels[p][static_cast<std::size_t>(k)]});
      }
    }
    model.ranges.push_back(static_cast<std::uint16_t>(model.units.size()));  // "#" has no units
    model.ranges.push_back(static_cast<std::uint16_t>(model.units.size()));
    model.classes = lab.labelClasses;
    model.labelStates = lab.labelStates;
    // The states are the garbage loop's classes too: the first 3 x classes are the tones at their
    // positions; the others have no label, never score and so never lead the loop.
    for (std::uint32_t st = 0; st < states; ++st) {
      model.statePhones.push_back(static_cast<std::int16_t>(st / 3));
      model.costs.push_back({static_cast<std::uint32_t>(kSelfCost), static_cast<std::uint32_t>(kForwardCost)});
    }
    model.answers.assign(pad4(s.phones_.size() + 1), 0);

    writer::DecoderConfig dec;
    dec.beam = 200000;
    dec.level = 5;
    // At level 5 a result may cost 0.8 times what the garbage loop costs: phrases of the grammar
    // cost about 0.6 times as much, tone sequences outside it more than the garbage loop.
    dec.factor = 100;
    dec.factorStep = 4;
    dec.frameLimit = 15;
    dec.ranks = lab.labels;
    dec.labels = lab.labels;
    // A rank costs by the place of its tone: a tone's labels tie and fill one group of ranks.
    dec.rankScores.assign(kRankScoreEntries, 0);
    for (std::uint32_t r = 0; r + 1 < kRankScoreEntries; ++r) dec.rankScores[r + 1] = kRankStep * (r / lab.perClass);
    dec.rankScores[kUnrankedEntry] = kRankStep * classes;

    // The acoustic-baseform decoder reads the same ranks; its phone loop runs over the states.
    model.frameLabels = lab.labels;
    model.rankCosts = dec.rankScores;
    writer::BaseformLoop loop;
    loop.states = states;
    loop.self = kSelfCost;
    loop.entry = kForwardCost;
    loop.arc = kForwardCost;
    loop.penalties = {kBaseformPenalty, 4 * kBaseformPenalty};
    loop.offsets = {kSelfCost, 2 * kSelfCost};

    std::vector<writer::Block> images = writer::engineImages(c.model, kDim, 8192);
    // The front end runs before the stages behind it whenever it has samples: their queues hold
    // about 40 seconds, so that audio queued faster than it is spoken loses no frame.
    writer::replaceImage(images, kResCQ, c.model, kBlkFrameQueue, writer::u32s({65536, 2, 0}));
    writer::replaceImage(images, kResRQ, c.model, kBlkFeatureQueue, writer::u32s({131072, 2, 0}));
    writer::replaceImage(images, kResDSP, c.model, kBlkFrontEnd, writer::frontEndPayload());
    writer::replaceImage(images, kResSD, c.model, kBlkSpeechDetector, writer::speechDetectorPayload(detector(m)));
    writer::replaceImage(images, kResLBL, c.model, kBlkAcousticModel, writer::modelPayload(model));
    writer::replaceImage(images, kResDCD, c.model, kBlkRecoDecoder, writer::decoderPayload(dec));
    writer::replaceImage(images, kResABS, c.model, kBlkBaseformDecoder, writer::baseformPayload(loop));
    writer::replaceImage(images, kResMN, c.model, kBlkNormalizer, normalizer());
    writer::replaceImage(images, kResTR, c.model, kBlkFeatureStage,
                         writer::featureStageBlock(labeler(m, lab.perClass, lab.labels)));
    s.engdata_ = writer::collection(1, images);

    writer::Bytes set;
    const NetworkModel net{&s.phones_, &lab.stateLabels, kSelfCost, kForwardCost};
    if (!commandVocabularySet(grammar, net, c.model, &set, error)) return false;
    s.vocabs_ = writer::collection(2, {{kVocabSetBlock, set}});
    s.lexicon_ = grammar.lexicon;

    // The ready prompt: a fifth of a second of 880 Hz.
    std::vector<std::int16_t> prompt;
    Voice(c).tone(880, 2205, &prompt);
    s.prompts_ = writer::collection(3, {{kPromptBlock, writer::i16s(prompt)}});
    *out = std::move(s);
    return true;
  }
};

bool ToneSet::build(const ToneSetConfig& config, std::string_view grammar, ToneSet* out, std::string* error) {
  return ToneSetBuilder::build(config, grammar, out, error);
}

const ToneSet& ToneSet::standard() {
  static ToneSet set;
  static std::once_flag once;
  std::call_once(once, [] {
    std::string error;
    if (!build(ToneSetConfig{}, {}, &set, &error)) {
      // The compiled-in set is measured at every build of the project's tests; it does not fail.
      std::fprintf(stderr, "tone set: %s\n", error.c_str());
      std::abort();
    }
  });
  return set;
}

std::string_view ToneSet::defaultGrammar() { return {kCommandGrammar, sizeof kCommandGrammar - 1}; }

std::vector<int> ToneSet::tonesOf(std::uint32_t phone) const {
  if (phone >= phoneTones_.size()) return {};
  const auto& t = phoneTones_[phone];
  return {t[0], t[1], t[2]};
}

std::string ToneSet::pronunciation(const std::string& word) const {
  for (const auto& [w, phones] : lexicon_)
    if (w == word) return phones;
  return {};
}

}  // namespace miravel::recognizer::toneset
