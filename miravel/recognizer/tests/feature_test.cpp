#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_api.h"
#include "engine_data.h"
#include "frontend/feature.h"
#include "frontend/frontend.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/writer/feature_blocks.h"
#include "miravel/recognizer/writer/writer.h"
#include "module_maker_fake.h"
#include "passthrough.h"

namespace writer = miravel::recognizer::writer;

namespace {

using writer::Bytes;
using writer::NormalizerConfig;
using V = std::vector<std::int32_t>;
constexpr std::int32_t kFrozen = EseFeatureNormalizer::kFrozen;

// Two cepstra and an energy; thresholds 100..500; every weight frozen unless a test says so.
NormalizerConfig config() {
  NormalizerConfig c;
  c.dim = 3;
  c.floor = 0;
  for (int i = 0; i < 5; ++i) c.thresholds[i] = 100 * (i + 1);
  for (auto& w : c.weights) w = kFrozen;
  c.quietLimit = 100;
  c.means = {256, -128, 500};  // 2.0 and -1.0 in Q7, energy 500
  return c;
}

struct Norm {
  Bytes block;
  EseFeatureNormalizer n;
  explicit Norm(const NormalizerConfig& c) : block(writer::normalizerBlock(c)) {
    EXPECT_EQ(n.init({block.data(), static_cast<std::uint32_t>(block.size())}), 0);
  }
  V normalize(V x, std::int32_t update) {
    const std::int32_t* out = nullptr;
    EXPECT_EQ(n.normalize(x.data(), update, &out), 1);
    return {out, out + n.dim()};
  }
};

TEST(FeatureNormalizer, OneFrameScalesSubtractsMeansAndReference) {
  Norm t(config());
  EXPECT_EQ(t.n.utteranceMax(), 500);
  EXPECT_EQ(t.n.reference(), 0);
  // The pending reset takes the initial energy as overall maximum (reference 450); 600 is then
  // louder (reference 550). Energy (600 x 655 + 8191) >> 14 = 24, less (550 x 655 + 8191) >> 14
  // = 22 and 1. Cepstra ((10 << 7) - 256 + 63) >> 7 = 8 and ((3 << 7) + 128 + 63) >> 7 = 4.
  EXPECT_EQ(t.normalize({10, 3, 600}, 0), (V{8, 4, 1}));
  EXPECT_EQ(t.n.reference(), 550);
  EXPECT_EQ(t.n.utteranceMax(), 600);
  EXPECT_EQ(t.n.means(), (V{256, -128, 500}));  // frozen
  // A frame as loud as the utterance maximum changes nothing; a louder one moves the reference.
  t.normalize({0, 0, 600}, 1);
  EXPECT_EQ(t.n.reference(), 550);
  t.normalize({0, 0, 601}, 1);
  EXPECT_EQ(t.n.reference(), 551);
  EXPECT_EQ(t.n.overallMax(), 601);
}

TEST(FeatureNormalizer, ResetMeasuresAgainstTheLastUtterance) {
  NormalizerConfig c = config();
  c.floor = 700;
  Norm t(c);
  t.normalize({0, 0, 400}, 1);
  EXPECT_EQ(t.n.reference(), 650);  // the initial 500 is not above the floor: 700 - 50
  t.n.reset();
  t.normalize({0, 0, 300}, 1);  // the last utterance's 400 is the overall maximum now
  EXPECT_EQ(t.n.overallMax(), 400);
  EXPECT_EQ(t.n.reference(), 650);
  t.normalize({0, 0, 420}, 1);
  EXPECT_EQ(t.n.reference(), 370);
  t.n.setReference(10);
  t.normalize({0, 0, 0}, 1);  // a set clears the pending reset
  EXPECT_EQ(t.n.reference(), 10);
}

TEST(FeatureNormalizer, MeanAdaptation) {
  NormalizerConfig c = config();
  c.energyNorm = 0;
  c.weights[0] = 0;  // Ra 0: the means become the frame
  {
    Norm t(c);
    EXPECT_EQ(t.normalize({10, 3, 600}, 0), (V{0, 0, 24}));
    EXPECT_EQ(t.n.means(), (V{1280, 384, 500}));  // the energy mean is never adapted
  }
  c.weights[0] = 1 << 29;  // one half
  {
    // 256 and 1280 meet at 768, -128 and 384 at 128 (halves of the Q30 weight, rounded).
    Norm t(c);
    EXPECT_EQ(t.normalize({10, 3, 600}, 0), (V{4, 2, 24}));
    EXPECT_EQ(t.n.means(), (V{768, 128, 500}));
  }
  c.meanSub = 0;
  {
    Norm t(c);
    EXPECT_EQ(t.normalize({10, 3, 600}, 0), (V{10, 3, 24}));
  }
}

TEST(FeatureNormalizer, WeightFollowsTheEnergyBand) {
  struct Case {
    std::int32_t energy, update, weight;  // weight: index of Ra..Rf
  };
  const Case cases[] = {{450, 0, 0}, {50, 1, 0},  {150, 1, 1}, {250, 1, 2}, {350, 1, 3},
                        {450, 1, 4}, {550, 1, 5}, {100, 1, 1}, {300, 1, 3}, {500, 1, 5}};
  for (const auto& k : cases) {
    // Only the expected weight moves the means.
    for (int w = 0; w < 6; ++w) {
      NormalizerConfig c = config();
      c.weights[w] = 0;
      Norm t(c);
      t.normalize({10, 3, k.energy}, k.update);
      const bool moved = t.n.means()[0] == 1280;
      EXPECT_EQ(moved, w == k.weight) << "energy " << k.energy << " update " << k.update << " weight " << w;
    }
  }
}

TEST(FeatureNormalizer, LongQuietSwitchesToTheQuietWeight) {
  NormalizerConfig c = config();
  c.quietLimit = 2;
  c.weights[1] = 0;  // Rb replaces, Ra freezes
  Norm t(c);
  t.normalize({1, 0, 150}, 1);
  EXPECT_EQ(t.n.means()[0], 128);
  t.normalize({2, 0, 150}, 1);
  EXPECT_EQ(t.n.means()[0], 256);
  t.normalize({3, 0, 150}, 1);  // the third quiet frame in a row exceeds the limit
  EXPECT_EQ(t.n.means()[0], 256);
  t.normalize({4, 0, 250}, 1);  // louder frames restart the count
  t.normalize({5, 0, 150}, 1);
  EXPECT_EQ(t.n.means()[0], 640);
}

TEST(FeatureNormalizer, HistoryAddsDifferencesAndFlushes) {
  NormalizerConfig c = config();
  c.dim = 2;
  c.means = {0, 0};
  Norm t(c);
  // Cepstrum t^2 for frames t = 1..8, energy 0. Each output is (value, delta, second delta) of
  // the frame four back; the energies stay 0.
  const V expected[] = {{1, 0, 8, 0, 22, 0},  {4, 0, 12, 0, 28, 0},   {9, 0, 30, 0, 56, 0},   {16, 0, 40, 0, 58, 0},
                        {25, 0, 50, 0, 4, 0}, {36, 0, 60, 0, -25, 0}, {49, 0, 24, 0, -26, 0}, {64, 0, 28, 0, -32, 0}};
  std::vector<V> got;
  for (std::int32_t f = 1; f <= 8; ++f) {
    V x = {f * f, 0};
    const std::int32_t* out = nullptr;
    std::int32_t n = t.n.normalizeWithHistory(x.data(), 0, &out);
    EXPECT_EQ(n, f >= 5 ? 1 : 0) << "frame " << f;
    if (n) got.emplace_back(out, out + 6);
  }
  const std::int32_t* out = nullptr;
  for (std::int32_t k = 0; k < 4; ++k) {
    ASSERT_EQ(t.n.flush(&out), 1) << k;
    got.emplace_back(out, out + 6);
  }
  EXPECT_EQ(t.n.flush(&out), 0);
  ASSERT_EQ(got.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], expected[i]) << "output " << i;
  // The history starts over: four frames again before the next output.
  V x = {1, 0};
  for (int f = 0; f < 4; ++f) EXPECT_EQ(t.n.normalizeWithHistory(x.data(), 0, &out), 0);
  EXPECT_EQ(t.n.normalizeWithHistory(x.data(), 0, &out), 1);
}

TEST(FeatureNormalizer, HistoryWithUpdateNormalizesTheFrameGoingOut) {
  NormalizerConfig c = config();
  c.dim = 2;
  c.means = {0, 500};
  c.weights[5] = 0;  // loud frames replace the means
  Norm t(c);
  const std::int32_t* out = nullptr;
  for (std::int32_t f = 1; f <= 4; ++f) {
    V x = {10 * f, 600};
    EXPECT_EQ(t.n.normalizeWithHistory(x.data(), 1, &out), 0);
  }
  // Warm-up frames start the reference from the initial 500 but do not count towards the maxima.
  EXPECT_EQ(t.n.reference(), 450);
  EXPECT_EQ(t.n.utteranceMax(), 0);
  V x = {50, 600};
  ASSERT_EQ(t.n.normalizeWithHistory(x.data(), 1, &out), 1);
  EXPECT_EQ(t.n.reference(), 550);  // the fifth frame, louder than 500, does
  // The first frame goes out: its cepstrum 10 becomes the mean and is taken off; its energy
  // 24 loses 23 for the reference. Differences: 30 - 10 = 20, then ((40 - 20) >> 1) - 10 + 50 - 20.
  EXPECT_EQ(V(out, out + 6), (V{0, 1, 20, 0, 30, 0}));
  EXPECT_EQ(t.n.means(), (V{1280, 500}));
}

TEST(FeatureNormalizer, HistoryDelaysByFourFramesAndMeasuresEnergyAgainstTheReference) {
  writer::Bytes b = writer::normalizerPayload(3, 2000);
  EseFeatureNormalizer n;
  ASSERT_EQ(n.init({b.data(), static_cast<std::uint32_t>(b.size())}), 0);
  std::vector<int> counts;
  const std::int32_t* out = nullptr;
  for (std::int32_t t = 0; t < 8; ++t) {
    const std::int32_t x[3] = {t, -t, 1000};
    const std::int32_t c = n.normalizeWithHistory(x, 1, &out);
    counts.push_back(c);
    if (c == 1) {
      // Reference 2000 - 50 from the initial energy: (1000 x 655 + 8191) >> 14 = 40 and
      // (1950 x 655 + 8191) >> 14 = 78, so 40 - 78 - 1; a steady energy has no differences.
      EXPECT_EQ(out[2], -39) << t;
      EXPECT_EQ(out[5], 0) << t;
      EXPECT_EQ(out[8], 0) << t;
    }
  }
  EXPECT_EQ(counts, (std::vector<int>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_EQ(n.reference(), 1950);
  // A louder frame raises the reference to itself less 50.
  const std::int32_t loud[3] = {0, 0, 2600};
  n.normalizeWithHistory(loud, 1, &out);
  EXPECT_EQ(n.reference(), 2550);
  // Switched off, vectors pass unchanged.
  n.setEnabled(0);
  const std::int32_t x[3] = {5, 6, 7};
  EXPECT_EQ(n.normalizeWithHistory(x, 1, &out), 1);
  EXPECT_EQ(out, x);
}

TEST(FeatureNormalizer, SwitchingOnRestartsFromTheInitialMeans) {
  NormalizerConfig c = config();
  c.weights[0] = 0;
  Norm t(c);
  V x = {5, 5, 0};
  const std::int32_t* out = nullptr;
  for (int f = 0; f < 3; ++f) t.n.normalizeWithHistory(x.data(), 0, &out);
  t.normalize({10, 3, 600}, 0);
  ASSERT_EQ(t.n.means()[0], 1280);
  // Off: the vector stays as it is (in place, and the out pointer names it); nothing moves.
  t.n.setEnabled(0);
  EXPECT_FALSE(t.n.enabled());
  V y = {10, 3, 600};
  EXPECT_EQ(t.n.normalize(y.data(), 1, &out), 1);
  EXPECT_EQ(out, y.data());
  EXPECT_EQ(y, (V{10, 3, 600}));
  EXPECT_EQ(t.n.means()[0], 1280);
  // On again: initial means, an empty history and a pending reset (the maximum of 600 is the
  // overall maximum, so a quieter frame measures against 550).
  t.n.setEnabled(1);
  EXPECT_TRUE(t.n.enabled());
  EXPECT_EQ(t.n.means(), (V{256, -128, 500}));
  EXPECT_EQ(t.n.historyCount(), 0);
  EXPECT_EQ(t.normalize({0, 0, 550}, 0)[2], 22 - 22 - 1);
  EXPECT_EQ(t.n.reference(), 550);
}

TEST(FeatureNormalizer, ResetRestartsTheHistoryOnlyWithTheResetFlag) {
  for (std::uint32_t resetMeans : {0u, 1u}) {
    NormalizerConfig c = config();
    c.resetMeans = resetMeans;
    c.weights[0] = 0;
    Norm t(c);
    V x = {5, 5, 0};
    const std::int32_t* out = nullptr;
    for (int f = 0; f < 3; ++f) t.n.normalizeWithHistory(x.data(), 0, &out);
    t.normalize({10, 3, 600}, 0);
    EXPECT_EQ(t.n.reset(), static_cast<std::int32_t>(resetMeans));
    EXPECT_EQ(t.n.historyCount(), resetMeans ? 0 : 3);
    EXPECT_EQ(t.n.means()[0], resetMeans ? 256 : 1280);
  }
}

TEST(FeatureNormalizer, MeanPassCountsOnlyAdaptingFrames) {
  NormalizerConfig c = config();
  c.weights[0] = 0;  // Ra counts; the others freeze and are not counted
  Norm t(c);
  t.n.clearSums();
  EXPECT_EQ(t.n.divideSums(), -1);
  t.n.accumulate(V{10, -4, 600}.data(), 0);
  t.n.accumulate(V{20, 8, 50}.data(), 1);    // quiet speech: Ra
  t.n.accumulate(V{99, 99, 350}.data(), 1);  // Rd, frozen: not counted
  EXPECT_EQ(t.n.sumCount(), 2);
  ASSERT_EQ(t.n.divideSums(), 0);
  EXPECT_EQ(t.n.means(), (V{1920, 256, 500}));
  // Applying: ((x << 7) - mean + 63) >> 7 and the energy against the reference (still 0).
  V x = {17, 1, 600};
  t.n.applyMeans(x.data());
  EXPECT_EQ(x, (V{2, -1, 23}));
  t.n.trackEnergy(V{0, 0, 700}.data());
  EXPECT_EQ(t.n.reference(), 650);
}

TEST(FeatureNormalizer, BadBlocksAreRefused) {
  const Bytes good = writer::normalizerBlock(config());
  struct Case {
    const char* name;
    void (*spoil)(Bytes&);
  };
  const Case cases[] = {
      {"truncated head", [](Bytes& b) { b.resize(0x90); }},
      {"means outside", [](Bytes& b) { b.resize(b.size() - 4); }},
      {"no values", [](Bytes& b) { miravel::recognizer::layout::wrU32(b.data() + 0x1c, 0); }},
      {"half-width other than 2", [](Bytes& b) { miravel::recognizer::layout::wrU32(b.data() + 0x14, 3); }},
      {"group flag not 0 or 1", [](Bytes& b) { miravel::recognizer::layout::wrU32(b.data() + 0x0c, 2); }},
  };
  for (const auto& c : cases) {
    Norm t(config());
    Bytes b = good;
    c.spoil(b);
    EXPECT_EQ(t.n.init({b.data(), static_cast<std::uint32_t>(b.size())}), ESE_NO_RESOURCE) << c.name;
    EXPECT_EQ(t.n.dim(), 3) << c.name;
    EXPECT_EQ(t.normalize({10, 3, 600}, 0), (V{8, 4, 1})) << c.name;
  }
  EseFeatureNormalizer n;
  EXPECT_EQ(n.init({}), ESE_NO_RESOURCE);
  EXPECT_FALSE(n.enabled());
}

// ---------------------------------------------------------------------------------------------
// The feature stage in a chain: a pass-through front end makes frames of two samples (cepstrum,
// energy), the feature stage ranks two labels per frame, a recording decoder takes them.

constexpr std::uint32_t kDim = 2;
constexpr std::uint32_t kLabels = 2;

std::vector<std::vector<std::int32_t>> gLabelFrames;

// Records the label frames that reach the last module of the chain.
template <class Base>
class Recording : public Base {
 public:
  using Base::Base;

 protected:
  std::int32_t transform(const std::int32_t* in, std::int32_t n, std::int32_t flag, std::int32_t* out) override {
    std::vector<std::int32_t> f(in, in + n);
    f.push_back(flag);
    gLabelFrames.push_back(f);
    return Base::transform(in, n, flag, out);
  }
};

// A model whose ranking does not depend on the frame: label 22 always beats label 11.
writer::LabelerModel chainModel(std::uint32_t dim = kDim) {
  writer::LabelerModel m;
  m.dim = dim;
  m.streams = 3 * kDim;
  m.protos = 1;
  m.cs.assign(m.streams, 0);
  m.a.assign(m.streams, 0);
  m.b.assign(m.streams, 0);
  m.code1.assign(m.streams, 0);
  m.const1 = {0};
  m.kids1 = {1};
  m.code2.assign(m.streams, 0);
  m.const2 = {0};
  m.kids2 = {2};
  m.code3.assign(2 * m.streams, 0);
  m.const3 = {-10, -4};
  m.labels = {11, 22};
  m.labelCount = 23;
  m.labelsPerFrame = kLabels;
  m.beam1 = m.beam2 = 1000;
  m.budget1 = m.budget2 = 100;
  return m;
}

struct Chain : ::testing::Test {
  EngineData data{"m1", kDim, 1024};
  const EseResourceTable* table = nullptr;
  std::int32_t task = 0;

  void SetUp() override {
    using namespace miravel::recognizer::layout;
    NormalizerConfig nc;
    nc.dim = kDim;
    nc.means = {0, 0};
    for (auto& w : nc.weights) w = kFrozen;
    nc.weights[5] = 0;  // loud speech adapts (and counts in a mean pass)
    nc.resetMeans = 0;  // the means stay for a look after the utterance
    data.images[kResMN].data = writer::resourceImage("RESMN_", "m1", kBlkNormalizer, 3, writer::normalizerBlock(nc));
    data.images[kResTR].data =
        writer::resourceImage("RESTR_", "m1", kBlkFeatureStage, 3, writer::featureStageBlock(chainModel()));
    data.images[kResDCD].data = writer::resourceImage("RESDCD", "m1", kBlkRecoDecoder, 3, writer::u32s({kLabels}));
    setModuleMaker([](std::int32_t kind, std::int32_t owner, const EseBlock& block, const EseBlockFinder& finder,
                      EseModule** out) -> std::int32_t {
      if (kind == ESE_FEATURE_STAGE) return eseMakeFeatureStage(kind, owner, block, finder, out);
      EseModule* m = kind == ESE_RECO_DECODER
                         ? static_cast<EseModule*>(new (std::nothrow) Recording<PassThroughDecoder>(kind, owner))
                     : kind == ESE_ACBF_DECODER ? new (std::nothrow) Recording<PassThroughModule>(kind, owner)
                                                : new (std::nothrow) PassThroughModule(kind, owner);
      return initMadeModule(m, block, out);
    });
    rebuild();
    task = eseOpen(nullptr);
    ASSERT_EQ(task, 1);
    gLabelFrames.clear();
    gPassResults = 0;
  }
  void TearDown() override {
    if (EseEngine::get().isOpen()) {
      EXPECT_EQ(eseClose(task), 0);
    }
    installPassThroughModules();
  }
  // The resource table of the images as they are now.
  void rebuild() { table = data.table(); }

  void drain() {
    for (int steps = 0; EseEngine::get().scheduler()->step(task) == 0 && steps < 100000;) ++steps;
  }
  void utterance(std::int32_t svc, std::int32_t audio, int frames) {
    ASSERT_EQ(serviceOn(svc), 0);
    ASSERT_EQ(audioInMicOn(audio), 0);
    std::vector<std::int16_t> pcm;
    for (int f = 0; f < frames; ++f) {
      pcm.push_back(static_cast<std::int16_t>(f));
      pcm.push_back(100);
    }
    ASSERT_EQ(audioInPcmPutDi(audio, pcm.data(), static_cast<std::int32_t>(pcm.size())), frames * 2);
    ASSERT_EQ(audioInPcmReady(audio), 0);
    ASSERT_EQ(serviceOff(svc), 0);
    drain();
  }
};

TEST_F(Chain, FeatureStageSendsRankedLabelsInsideTheUtterance) {
  std::int32_t svc = eseInstallRecognitionService(task, table);
  std::int32_t audio = eseRequestInputAudio(task, table);
  ASSERT_GT(svc, 0);
  ASSERT_GT(audio, 0);
  ASSERT_EQ(serviceConnectAudio(audio, svc), 0);
  auto* fs = dynamic_cast<EseFeatureStage*>(
      EseEngine::get().chainManager()->findModule(EseEngine::get().registry()->lookup(svc), ESE_FEATURE_STAGE));
  ASSERT_NE(fs, nullptr);
  EXPECT_TRUE(fs->normalizer().enabled());
  EXPECT_EQ(fs->frameSize(), static_cast<std::int32_t>(kLabels));

  // Eight frames: four come out while the utterance runs, four when it ends; every one arrives
  // at the decoder before the utterance's end marker (its result counts them).
  utterance(svc, audio, 8);
  ASSERT_EQ(gLabelFrames.size(), 8u);
  for (const auto& f : gLabelFrames) EXPECT_EQ(f, (std::vector<std::int32_t>{22, 11, 1}));
  EXPECT_EQ(gPassResults.load(), 1);
  EXPECT_EQ(gPassLastFrames.load(), 8);

  // The history restarts with each utterance: five frames give one vector at once and three
  // at the end (history counts 4, 3, 2); three frames only the one at the end.
  for (auto [frames, out] : {std::pair{5, 4}, std::pair{3, 1}}) {
    gLabelFrames.clear();
    utterance(svc, audio, frames);
    EXPECT_EQ(gLabelFrames.size(), static_cast<std::size_t>(out)) << frames;
    EXPECT_EQ(gPassLastFrames.load(), out) << frames;
  }
  EXPECT_EQ(gPassResults.load(), 3);
}

std::vector<std::int32_t> gErrors;
std::int32_t onError(std::int32_t, std::int32_t code) {
  gErrors.push_back(code);
  return 0;
}

TEST_F(Chain, LabelsThatDoNotFitTheFeatureQueueAreReported) {
  using namespace miravel::recognizer::layout;
  // A feature queue of 60 bytes: after the service-on and microphone-on markers (16 each) and
  // one frame of two labels (8) the queue keeps 20 bytes of room for markers, and no more than
  // N elements are free.
  data.images[kResRQ].data = writer::resourceImage("RESRQ_", "m1", kBlkFeatureQueue, 3, writer::u32s({30, 2, 0}));
  rebuild();
  std::int32_t svc = eseInstallRecognitionService(task, table);
  std::int32_t audio = eseRequestInputAudio(task, table);
  ASSERT_EQ(serviceConnectAudio(audio, svc), 0);
  ASSERT_EQ(serviceRegisterErrorListener(svc, onError), 0);
  // The decoder is paused, so nothing drains the feature queue.
  EseModule* dec = static_cast<EseModule*>(
      EseEngine::get().chainManager()->findModule(EseEngine::get().registry()->lookup(svc), ESE_RECO_DECODER));
  gErrors.clear();
  ASSERT_EQ(serviceOn(svc), 0);
  dec->pause();
  ASSERT_EQ(audioInMicOn(audio), 0);
  std::vector<std::int16_t> pcm(16, 100);
  ASSERT_EQ(audioInPcmPutDi(audio, pcm.data(), 16), 16);
  ASSERT_EQ(audioInPcmReady(audio), 0);
  drain();
  // Frames 5 to 8 come out: the first fits, the others are refused with an error each.
  EXPECT_EQ(gErrors, (std::vector<std::int32_t>{ESE_PASS_FAILED, ESE_PASS_FAILED, ESE_PASS_FAILED}));
  dec->resume();
  drain();
  ASSERT_EQ(gLabelFrames.size(), 1u);
  EXPECT_EQ(gLabelFrames[0], (std::vector<std::int32_t>{22, 11, 1}));
}

TEST_F(Chain, BaseformUtteranceIsCountedThenLabeledWithItsMeans) {
  std::int32_t svc = eseInstallacousticBaseformService(task, table);
  std::int32_t audio = eseRequestInputAudio(task, table);
  ASSERT_GT(svc, 0);
  ASSERT_EQ(serviceConnectAudio(audio, svc), 0);
  EseRegistryObject* user = EseEngine::get().registry()->lookup(svc);
  auto* fs = dynamic_cast<EseFeatureStage*>(EseEngine::get().chainManager()->findModule(user, ESE_FEATURE_STAGE));
  auto* frames = static_cast<EseFrameQueue*>(EseEngine::get().chainManager()->findModule(user, ESE_FRAME_QUEUE));
  ASSERT_NE(fs, nullptr);
  ASSERT_NE(frames, nullptr);
  ASSERT_EQ(serviceOn(svc), 0);
  ASSERT_EQ(audioInMicOn(audio), 0);
  drain();
  EXPECT_EQ(fs->baseformMode(), 1);
  // Twelve frames before the speech (a cepstrum of 100 that must not reach the means), then six
  // speech frames with cepstra 1..6, written as the front end would.
  auto put = [&](std::int16_t c, std::int32_t flag) {
    const std::int16_t f[kDim] = {c, 100};
    ASSERT_EQ(frames->writeFrame(f, kDim, flag), static_cast<std::int32_t>(kDim));
    frames->wakeReaders();
  };
  for (int i = 0; i < 12; ++i) put(100, 0);
  drain();
  EXPECT_EQ(fs->speechSeen(), 0);
  for (std::int16_t c = 1; c <= 6; ++c) put(c, 1);
  drain();
  EXPECT_EQ(fs->passCounter(), 1);
  EXPECT_TRUE(gLabelFrames.empty());  // nothing goes out while counting
  ASSERT_EQ(serviceOff(svc), 0);
  drain();
  // The means of the speech frames: (1 + ... + 6) / 6 in Q7.
  EXPECT_EQ(fs->normalizer().means()[0], 448);
  // Labeled: eight frames before the speech and the six speech frames; the first outputs belong
  // to frames without speech and repeat the (still empty) label buffer.
  ASSERT_EQ(gLabelFrames.size(), 14u);
  for (std::size_t i = 0; i < 14; ++i)
    EXPECT_EQ(gLabelFrames[i],
              i < 4 ? (std::vector<std::int32_t>{555, 555, 0}) : (std::vector<std::int32_t>{22, 11, 1}))
        << i;
  EXPECT_EQ(gPassLastFrames.load(), 14);
  EXPECT_EQ(fs->passCounter(), 0);
}

TEST_F(Chain, WithoutANormalizerThreeFramesMakeOneVector) {
  using namespace miravel::recognizer::layout;
  data.images[kResMN].data = writer::resourceImage("RESMN_", "m1", 99, 3, writer::u32s({0}));
  rebuild();
  std::int32_t svc = eseInstallRecognitionService(task, table);
  std::int32_t audio = eseRequestInputAudio(task, table);
  ASSERT_EQ(serviceConnectAudio(audio, svc), 0);
  auto* fs = dynamic_cast<EseFeatureStage*>(
      EseEngine::get().chainManager()->findModule(EseEngine::get().registry()->lookup(svc), ESE_FEATURE_STAGE));
  ASSERT_NE(fs, nullptr);
  EXPECT_FALSE(fs->normalizer().enabled());
  utterance(svc, audio, 7);  // two vectors; the seventh frame is left over at the end
  EXPECT_EQ(gLabelFrames.size(), 2u);
  EXPECT_EQ(gPassLastFrames.load(), 2);
  gLabelFrames.clear();
  utterance(svc, audio, 3);  // the leftover is not carried into the next utterance
  EXPECT_EQ(gLabelFrames.size(), 1u);
}

TEST_F(Chain, AFeatureStageBlockThatDoesNotFitIsRefused) {
  using namespace miravel::recognizer::layout;
  writer::LabelerModel m = chainModel();
  m.kids2 = {3};  // children beyond the last level
  data.images[kResTR].data = writer::resourceImage("RESTR_", "m1", kBlkFeatureStage, 3, writer::featureStageBlock(m));
  rebuild();
  EXPECT_LT(eseInstallRecognitionService(task, table), 0);
}

// The real front end feeds the feature stage: a tone between two silences becomes one run of
// speech frames, whose labels arrive at the decoder inside the utterance, for a recognition and
// for an acoustic-baseform service (whose utterance the stage reads twice).
TEST(FrontEndChain, SpeechFramesBecomeLabels) {
  using namespace miravel::recognizer::layout;
  constexpr std::uint32_t kStatic = 14;  // 13 cepstra and the energy
  EngineData data("m1", kStatic, 8192);
  writer::replaceImage(data.images, kResDSP, "m1", kBlkFrontEnd, writer::frontEndPayload());
  writer::replaceImage(data.images, kResSD, "m1", kBlkSpeechDetector, writer::speechDetectorPayload());
  writer::replaceImage(data.images, kResMN, "m1", kBlkNormalizer, writer::normalizerPayload(kStatic));
  writer::replaceImage(data.images, kResTR, "m1", kBlkFeatureStage, writer::featureStageBlock(chainModel(kStatic)));
  writer::replaceImage(data.images, kResDCD, "m1", kBlkRecoDecoder, writer::u32s({kLabels}));
  writer::replaceImage(data.images, kResABS, "m1", kBlkBaseformDecoder, writer::u32s({kLabels}));
  const EseResourceTable* table = data.table();
  setModuleMaker([](std::int32_t kind, std::int32_t owner, const EseBlock& block, const EseBlockFinder& finder,
                    EseModule** out) -> std::int32_t {
    if (kind == ESE_FRONT_END) return eseMakeFrontEnd(kind, owner, block, finder, out);
    if (kind == ESE_FEATURE_STAGE) return eseMakeFeatureStage(kind, owner, block, finder, out);
    EseModule* m = kind == ESE_RECO_DECODER
                       ? static_cast<EseModule*>(new (std::nothrow) Recording<PassThroughDecoder>(kind, owner))
                       : new (std::nothrow) Recording<PassThroughModule>(kind, owner);
    return initMadeModule(m, block, out);
  });
  // Quiet noise, a second of a 440 Hz tone, quiet noise again (11025 samples a second).
  std::vector<std::int16_t> pcm;
  std::uint32_t seed = 7;
  for (int i = 0; i < 3 * 11025; ++i) {
    seed = seed * 1103515245u + 12345u;
    double v = static_cast<std::int32_t>((seed >> 16) % 41) - 20;
    if (i >= 11025 && i < 2 * 11025) v += 8000 * std::sin(2 * 3.14159265358979 * 440 * i / 11025.0);
    pcm.push_back(static_cast<std::int16_t>(v));
  }
  for (bool baseform : {false, true}) {
    SCOPED_TRACE(baseform ? "baseform" : "recognition");
    std::int32_t task = eseOpen(nullptr);
    ASSERT_GT(task, 0);
    std::int32_t svc =
        baseform ? eseInstallacousticBaseformService(task, table) : eseInstallRecognitionService(task, table);
    std::int32_t audio = eseRequestInputAudio(task, table);
    ASSERT_GT(svc, 0);
    ASSERT_EQ(serviceConnectAudio(audio, svc), 0);
    ASSERT_EQ(serviceRegisterErrorListener(svc, onError), 0);
    gErrors.clear();
    gLabelFrames.clear();
    gPassResults = 0;
    ASSERT_EQ(serviceOn(svc), 0);
    ASSERT_EQ(audioInMicOn(audio), 0);
    auto drain = [&] {
      for (int i = 0; i < 1000000 && EseEngine::get().scheduler()->step(task) == 0; ++i) {
      }
    };
    for (std::size_t i = 0; i < pcm.size(); i += 2000) {
      auto n = static_cast<std::int32_t>(std::min<std::size_t>(2000, pcm.size() - i));
      ASSERT_EQ(audioInPcmPutDi(audio, &pcm[i], n), n);
      ASSERT_EQ(audioInPcmReady(audio), 0);
      drain();
    }
    ASSERT_EQ(audioInMicOff(audio), 0);
    ASSERT_EQ(serviceOff(svc), 0);
    drain();
    EXPECT_TRUE(gErrors.empty());
    // Around a second of speech frames (100 a second), each ranked.
    std::size_t speech = 0;
    for (const auto& f : gLabelFrames)
      if (f.back() == 1) {
        ++speech;
        EXPECT_EQ(f, (std::vector<std::int32_t>{22, 11, 1}));
      }
    EXPECT_GT(speech, 50u);
    EXPECT_LT(speech, 200u);
    EXPECT_EQ(gPassResults.load(), 1);
    EXPECT_EQ(gPassLastFrames.load(), static_cast<int>(gLabelFrames.size()));
    EseRegistryObject* user = EseEngine::get().registry()->lookup(svc);
    auto* fs = dynamic_cast<EseFeatureStage*>(EseEngine::get().chainManager()->findModule(user, ESE_FEATURE_STAGE));
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(fs->baseformMode(), baseform ? 1 : 0);
    if (baseform) {
      // The stage measured the utterance's energy against the front end's reference.
      auto* fe = dynamic_cast<miravel::recognizer::frontend::EseFrontEnd*>(
          EseEngine::get().chainManager()->findModule(user, ESE_FRONT_END));
      ASSERT_NE(fe, nullptr);
      EXPECT_EQ(fs->normalizer().reference(), fe->normalizer().reference());
      EXPECT_NE(fs->normalizer().reference(), 0);
    }
    EXPECT_EQ(eseClose(task), 0);
  }
  installPassThroughModules();
}

}  // namespace
