#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "frontend/feature.h"
#include "frontend/frontend.h"
#include "frontend/score.h"
#include "image.h"
#include "miravel/recognizer/edu.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/writer/feature_blocks.h"
#include "miravel/recognizer/writer/writer.h"

namespace writer = miravel::recognizer::writer;

namespace {

using writer::Bytes;
using writer::LabelerModel;

// ---------------------------------------------------------------------------------------------
// Prototype table

// The speech detector's prototype table.
constexpr std::int32_t kNoScore = -200000000;
using W = std::vector<std::int32_t>;

TEST(ScoringTable, AFrameOnAPrototypeScoresItsConstant) {
  // Three prototypes of dimension 2; the frame lies on the second one.
  W means = {0, 0, 40, -20, 100, 100}, weights = {1, 1, 2, 3, 1, 1}, consts = {-500, -10, 0};
  esefe::EseScoringTable s;
  ASSERT_EQ(s.load(means.data(), weights.data(), 3, 2, "Sp", consts.data()), 0);
  EXPECT_STREQ(s.name(), "Sp");
  // The source arrays may go away after loading.
  std::fill(means.begin(), means.end(), 0);
  const std::int32_t onSecond[2] = {40, -20};
  EXPECT_EQ(s.bestScore(onSecond, 2), -10);
  // Near the third: 0 - ((1 * 4 + 1 * 9) >> 1) = -6 beats the second row by far.
  const std::int32_t nearThird[2] = {102, 97};
  EXPECT_EQ(s.bestScore(nearThird, 2), -6);
  // Odd distances shift arithmetically: row 1 at x = (41, -20): 2 * 1 = 2 -> 1; row 0 far away.
  const std::int32_t x[2] = {41, -20};
  EXPECT_EQ(s.bestScore(x, 2), -11);
}

TEST(ScoringTable, EdgeCases) {
  esefe::EseScoringTable empty;
  ASSERT_EQ(empty.load(nullptr, nullptr, 0, 4, "Sl", nullptr), 0);
  const std::int32_t x[2] = {7, 7};
  EXPECT_EQ(empty.bestScore(x, 2), kNoScore);

  // With d = 0 every score is its row constant; without constants they are 0.
  W means = {5, 9}, weights = {1, 1}, consts = {-3, -8};
  esefe::EseScoringTable s;
  ASSERT_EQ(s.load(means.data(), weights.data(), 2, 1, "c", consts.data()), 0);
  EXPECT_EQ(s.bestScore(x, 0), -3);
  esefe::EseScoringTable bare;
  ASSERT_EQ(bare.load(means.data(), weights.data(), 2, 1, "c", nullptr), 0);
  EXPECT_EQ(bare.bestScore(x, 0), 0);

  // A distance that overflows wraps in 32 bits: 3 x 40000^2 = 4800000000 wraps to 505032704.
  // A score at or below -200000000 never becomes the answer.
  W zero = {0}, three = {3}, two = {2}, none = {0}, big = {100000000};
  const std::int32_t far[1] = {40000};
  esefe::EseScoringTable a, b, c;
  ASSERT_EQ(a.load(zero.data(), three.data(), 1, 1, "a", none.data()), 0);
  EXPECT_EQ(a.bestScore(far, 1), kNoScore);
  ASSERT_EQ(b.load(zero.data(), three.data(), 1, 1, "b", big.data()), 0);
  EXPECT_EQ(b.bestScore(far, 1), 100000000 - (505032704 >> 1));
  // 2 x 40000^2 = 3200000000 wraps negative: -1094967296 >> 1 = -547483648, so the score is
  // positive although the frame is far away.
  ASSERT_EQ(c.load(zero.data(), two.data(), 1, 1, "c", none.data()), 0);
  EXPECT_EQ(c.bestScore(far, 1), 547483648);
}

// ---------------------------------------------------------------------------------------------
// Companions

TEST(ExpansionMap, ChildrenOfTheSelectedInSelectionOrder) {
  EseExpansionMap m;
  ASSERT_EQ(m.init({2, 0, 3}, 5), 0);
  EXPECT_EQ(m.total(), 5u);
  EXPECT_EQ(m.largest(), 3u);
  const std::int32_t sel[3] = {2, 1, 0};
  std::int32_t out[5] = {};
  ASSERT_EQ(m.expand(sel, 3, out), 5);
  EXPECT_EQ(std::vector<std::int32_t>(out, out + 5), (std::vector<std::int32_t>{2, 3, 4, 0, 1}));
  EXPECT_EQ(m.init({2, 2}, 5), ESE_NO_RESOURCE);  // counts must account for every child
  EXPECT_EQ(m.total(), 5u);
}

TEST(CandidateSelector, BeamBudgetAndTies) {
  struct Case {
    const char* name;
    std::vector<std::int32_t> scores;
    std::vector<std::uint32_t> weights;
    std::int32_t threshold;
    std::uint32_t budget;
    std::vector<std::int32_t> chosen;
  };
  const Case cases[] = {
      {"no candidate", {}, {}, -5, 10, {}},
      {"one candidate below the beam", {-100}, {4}, -5, 1, {0}},
      {"within beam and budget", {-1, -9, -3, -4}, {1, 1, 1, 1}, -5, 10, {0, 2, 3}},
      {"budget passed: best first, ties all taken", {-5, -2, -2, -9}, {1, 3, 3, 1}, -10, 2, {1, 2}},
      {"threshold not negative: budget only", {-1, -5, -3}, {2, 2, 2}, 0, 3, {0, 2}},
      {"budget never reached takes everything", {3, 1, 2}, {1, 1, 1}, 5, 100, {0, 1, 2}},
      {"zero budget still takes the best", {-7, -4, -6}, {1, 1, 1}, 0, 0, {1}},
      {"budget reached exactly", {-1, -2, -3, -4}, {1, 2, 1, 1}, 0, 3, {0, 1}},
  };
  for (const auto& c : cases) {
    EseCandidateSelector s;
    s.reserve(static_cast<std::int32_t>(c.scores.size()));
    std::vector<std::int32_t> out(c.scores.size() + 1, -1);
    std::int32_t n = s.select(c.scores.data(), static_cast<std::int32_t>(c.scores.size()), c.threshold, c.budget,
                              nullptr, c.weights.data(), out.data());
    out.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(out, c.chosen) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Frame labeler

// A model on 3 one-value streams (D = 1) with prototypes at 0 and 10: T[s][j] = -(v - mean_j)^2
// from A = -1, B = -2 mean, Cs = -mean^2.
LabelerModel baseModel() {
  LabelerModel m;
  m.dim = 1;
  m.streams = 3;
  m.protos = 2;
  m.cs = {0, -100, 0, -100, 0, -100};
  m.a = {-1, -1, -1, -1, -1, -1};
  m.b = {0, -20, 0, -20, 0, -20};
  m.beam1 = m.beam2 = 1000000;
  m.budget1 = m.budget2 = 1000;
  return m;
}

// One cluster with one child whose children are the given level-3 Gaussians.
LabelerModel flatModel(const std::vector<std::vector<std::int8_t>>& codes, const std::vector<std::int32_t>& consts,
                       const std::vector<std::uint32_t>& labels, std::uint32_t n) {
  LabelerModel m = baseModel();
  m.code1 = {0, 0, 0};
  m.const1 = {0};
  m.kids1 = {1};
  m.code2 = {0, 0, 0};
  m.const2 = {0};
  m.kids2 = {static_cast<std::uint32_t>(labels.size())};
  for (const auto& c : codes) m.code3.insert(m.code3.end(), c.begin(), c.end());
  m.const3 = consts;
  m.labels = labels;
  std::uint32_t top = 0;
  for (auto l : labels) top = std::max(top, l);
  m.labelCount = top + 1;
  m.labelsPerFrame = n;
  return m;
}

struct Labeler {
  Bytes block;
  EseFrameLabeler l;
  explicit Labeler(const LabelerModel& m) : block(writer::featureStageBlock(m)) {
    EXPECT_EQ(l.load({block.data(), static_cast<std::uint32_t>(block.size())}), 0);
  }
  std::vector<std::int16_t> rank(std::vector<std::int32_t> x) {
    const std::int16_t* out = l.rankLabels(x.data());
    return {out, out + l.labelsPerFrame()};
  }
};

using L = std::vector<std::int16_t>;

TEST(FrameLabeler, RanksLabelsByTheirBestGaussian) {
  // At x = (10, 10, 10): g0 scores -300 >> 1, g1 0, g2 -200 >> 1, g3 -100 >> 1. Label 7 takes
  // the better of g0 and g2.
  Labeler t(flatModel({{0, 0, 0}, {1, 1, 1}, {1, 0, 0}, {0, 1, 1}}, {0, 0, 0, 0}, {7, 3, 7, 5}, 4));
  EXPECT_EQ(t.rank({10, 10, 10}), (L{3, 5, 7, 7}));
  EXPECT_EQ(t.l.cutoff(), -100);  // the third label's score: the fourth place repeats it
  // At the origin g0 is exact.
  EXPECT_EQ(t.rank({0, 0, 0}), (L{7, 5, 3, 3}));
}

TEST(FrameLabeler, FewerLabelsThanPlacesRepeatTheLast) {
  Labeler t(flatModel({{1, 1, 1}, {0, 0, 0}}, {0, 0}, {4, 9}, 4));
  EXPECT_EQ(t.rank({10, 10, 10}), (L{4, 9, 9, 9}));
}

TEST(FrameLabeler, EqualScoresKeepTheirFirstOrder) {
  // Equal Gaussians under labels 9, 4, 6: the ranking is the order in which they were reached.
  Labeler t(flatModel({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}, {-2, -2, -2}, {9, 4, 6}, 0));
  // N = 0 means every label: the output has the label count's places, the rest repeat.
  EXPECT_EQ(t.rank({3, 3, 3}), (L{9, 4, 6, 6, 6, 6, 6, 6, 6, 6}));
}

TEST(FrameLabeler, ManyLabelsGiveTheExactBestInOrder) {
  // 30 Gaussians with labels 0..29 whose constants put them in a scrambled order.
  std::vector<std::vector<std::int8_t>> codes(30, {0, 0, 0});
  std::vector<std::int32_t> consts;
  std::vector<std::uint32_t> labels;
  for (int i = 0; i < 30; ++i) {
    consts.push_back(-2 * ((i * 7) % 30));  // label i scores -((7 i) mod 30)
    labels.push_back(static_cast<std::uint32_t>(i));
  }
  Labeler t(flatModel(codes, consts, labels, 5));
  // Scores 0, -1, -2, -3, -4 belong to the labels i with 7 i = 0, 1, 2, 3, 4 (mod 30).
  EXPECT_EQ(t.rank({0, 0, 0}), (L{0, 13, 26, 9, 22}));
  EXPECT_EQ(t.l.cutoff(), -4);
}

// Two clusters: near (codes 1, matching x = 10) with children labelled 1 and 2, far (codes 0)
// with a child labelled 3.
LabelerModel twoClusters() {
  LabelerModel m = baseModel();
  m.code1 = {1, 1, 1, 0, 0, 0};
  m.const1 = {0, 0};
  m.kids1 = {1, 1};
  m.code2 = {1, 1, 1, 0, 0, 0};
  m.const2 = {0, 0};
  m.kids2 = {2, 1};
  m.code3 = {1, 1, 1, 1, 1, 0, 0, 0, 0};
  m.const3 = {0, 0, 0};
  m.labels = {1, 2, 3};
  m.labelCount = 4;
  m.labelsPerFrame = 3;
  return m;
}

TEST(FrameLabeler, BeamAndBudgetPrune) {
  // x = (10, 10, 10): near cluster scores 0, far -150; level 3: label 1 0, label 2 -50, label 3 -150.
  EXPECT_EQ(Labeler(twoClusters()).rank({10, 10, 10}), (L{1, 2, 3}));
  LabelerModel narrow = twoClusters();
  narrow.beam1 = 100;  // the far cluster falls outside the first beam
  EXPECT_EQ(Labeler(narrow).rank({10, 10, 10}), (L{1, 2, 2}));
  LabelerModel budget = twoClusters();
  budget.budget1 = 0;  // smaller than the best cluster's children: it alone goes on
  EXPECT_EQ(Labeler(budget).rank({10, 10, 10}), (L{1, 2, 2}));
  LabelerModel beam2 = twoClusters();
  beam2.beam1 = 10000;
  beam2.beam2 = 10;  // both level-2 Gaussians pass only the first beam
  EXPECT_EQ(Labeler(beam2).rank({10, 10, 10}), (L{1, 2, 2}));
}

TEST(FrameLabeler, NoLabelReachedGives555) {
  LabelerModel m = twoClusters();
  m.kids2 = {0, 3};  // the near Gaussian has no children
  m.beam1 = m.beam2 = 10;
  m.budget1 = m.budget2 = 1;
  m.code2 = {1, 1, 1, 0, 0, 0};
  // Only the near cluster passes, its only child is the near level-2 Gaussian, which has none.
  EXPECT_EQ(Labeler(m).rank({10, 10, 10}), (L{555, 555, 555}));
}

TEST(FrameLabeler, TwoValueStreams) {
  // D = 1, 2 streams: stream 0 on value 0, stream 1 on values 1 and 2 (rows 1 and 2).
  LabelerModel m;
  m.dim = 1;
  m.streams = 2;
  m.protos = 2;
  m.cs = {0, 0, 5, -7};
  m.a = {1, 2, 1, 1, 3, -1};
  m.b = {0, 1, 2, 0, 1, 4};
  m.beam1 = m.beam2 = 1000000;
  m.budget1 = m.budget2 = 100;
  m.code1 = {0, 0};
  m.const1 = {0};
  m.kids1 = {1};
  m.code2 = {0, 0};
  m.const2 = {0};
  m.kids2 = {2};
  m.code3 = {0, 0, 1, 1};
  m.const3 = {0, 0};
  m.labels = {0, 1};
  m.labelCount = 2;
  m.labelsPerFrame = 2;
  // x = (2, 3, -1): T[0][0] = (0 + 2) 1 2 = 4, T[0][1] = (1 + 2) 2 2 = 12;
  // T[1][0] = 5 + (2 + 3) 1 3 + (1 - 1) 3 (-1) = 20; T[1][1] = -7 + (0 + 3) 1 3 + (4 - 1)(-1)(-1) = 5.
  // g0 = (4 + 20) >> 1 = 12, g1 = (12 + 5) >> 1 = 8.
  EXPECT_EQ(Labeler(m).rank({2, 3, -1}), (L{0, 1}));
  m.const3 = {0, 9};  // g1 = (9 + 17) >> 1 = 13
  EXPECT_EQ(Labeler(m).rank({2, 3, -1}), (L{1, 0}));
}

TEST(FrameLabeler, BadBlocksAreRefusedAndChangeNothing) {
  const LabelerModel good = twoClusters();
  Labeler t(good);
  ASSERT_EQ(t.rank({10, 10, 10}), (L{1, 2, 3}));
  auto refused = [&](const Bytes& b, const char* name) {
    EXPECT_EQ(t.l.load({b.data(), static_cast<std::uint32_t>(b.size())}), ESE_NO_RESOURCE) << name;
    EXPECT_EQ(t.rank({10, 10, 10}), (L{1, 2, 3})) << name;
  };
  struct ModelCase {
    const char* name;
    void (*spoil)(LabelerModel&);
  };
  const ModelCase models[] = {
      {"code beyond the prototypes", [](LabelerModel& m) { m.code3[4] = 2; }},
      {"negative code", [](LabelerModel& m) { m.code1[0] = -1; }},
      {"children do not add up",
       [](LabelerModel& m) {
         m.kids1 = {1, 2};
       }},
      {"label beyond the label count", [](LabelerModel& m) { m.labels[2] = 4; }},
      {"no prototypes", [](LabelerModel& m) { m.protos = 0; }},
      {"too many streams", [](LabelerModel& m) { m.streams = 4; }},
  };
  for (const auto& c : models) {
    LabelerModel m = good;
    c.spoil(m);
    refused(writer::featureStageBlock(m), c.name);
  }
  struct ByteCase {
    const char* name;
    void (*spoil)(Bytes&);
  };
  const ByteCase bytes[] = {
      {"truncated head", [](Bytes& b) { b.resize(0x80); }},
      {"truncated labels", [](Bytes& b) { b.resize(b.size() - 1); }},
      {"array offset outside", [](Bytes& b) { recog_layout::wrU32(b.data() + 0x84, 0xFFFFFFF0u); }},
      {"first count table size differs", [](Bytes& b) { recog_layout::wrU32(b.data() + 0x28, 1); }},
  };
  for (const auto& c : bytes) {
    Bytes b = writer::featureStageBlock(good);
    c.spoil(b);
    refused(b, c.name);
  }
  EXPECT_EQ(t.l.load({}), ESE_NO_RESOURCE);
}

// The example description of tools/recog-gen generates blocks that the labeler and the
// normalizer take.
TEST(FrameLabeler, LoadsTheGeneratorsExample) {
  std::ifstream f(RECOG_GEN_EXAMPLES "/feature.desc");
  ASSERT_TRUE(f);
  std::string text((std::istreambuf_iterator<char>(f)), {});
  Bytes coll;
  std::string error;
  ASSERT_TRUE(writer::fromDescription(text, coll, error)) << error;
  auto block = [&](std::uint32_t id, const char* type) {
    void* image = nullptr;
    std::uint32_t size = 0;
    EXPECT_EQ(eduGetBlockByIDInBuffer(coll.data(), static_cast<std::uint32_t>(coll.size()), id, &size, &image), 0u);
    char* kept = nullptr;
    const std::uint8_t* data = nullptr;
    EXPECT_EQ(imp_check_image_header(image, size, type, &kept, &data), 0);
    std::free(kept);
    const auto* start = static_cast<const std::uint8_t*>(image);
    const std::uint32_t blockSize = recog_layout::rdU32(data + 4);
    EXPECT_LE(data - start + blockSize, size);
    return EseBlock{data + recog_layout::kBlockHeadSize,
                    blockSize - static_cast<std::uint32_t>(recog_layout::kBlockHeadSize)};
  };
  EseFrameLabeler l;
  ASSERT_EQ(l.load(block(209, "RESTR_")), 0);
  EXPECT_EQ(l.dim(), 2);
  const std::int32_t x[6] = {10, 10, 10, 10, 10, 10};
  const std::int16_t* out = l.rankLabels(x);
  EXPECT_EQ(std::vector<std::int16_t>(out, out + 3), (std::vector<std::int16_t>{1, 2, 3}));
  EseFeatureNormalizer n;
  ASSERT_EQ(n.init(block(205, "RESMN_")), 0);
  EXPECT_EQ(n.dim(), 2);
  EXPECT_EQ(n.utteranceMax(), 300);
}

}  // namespace
