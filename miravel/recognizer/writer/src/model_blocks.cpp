// Acoustic-model and recognition-decoder blocks, and the generated models of the example data.
#include "miravel/recognizer/writer/model_blocks.h"

#include "miravel/recognizer/layout.h"

using namespace recog_layout;

namespace miravel::recognizer::writer {

// The fixed header is filled with counts and flags first, then the tables are appended in turn.
// Table offsets count from the start of the payload, so the bytes can be placed anywhere as one
// piece.
Bytes modelPayload(const AcousticModel& m) {
  Bytes b(kModelHeaderSize, 0);
  // The padding may move the buffer, so b.data() is taken after the resize, and the offset is
  // recorded before the table's bytes are added.
  auto table = [&](std::uint32_t field, const Bytes& t) {
    b.resize(pad4(b.size()), 0);
    wrU32(b.data() + field, static_cast<std::uint32_t>(b.size()));
    append(b, t);
  };
  Bytes text, offsets;
  for (const std::string& n : m.names) {
    // Offsets are little-endian halves into the NUL-terminated names: "sil", "p1", "p2" start at
    // 0, 4 and 7. The text must therefore stay within 65536 bytes.
    offsets.push_back(static_cast<std::uint8_t>(text.size()));
    offsets.push_back(static_cast<std::uint8_t>(text.size() >> 8));
    text.insert(text.end(), n.begin(), n.end());
    text.push_back(0);
  }
  wrU32(b.data() + kMbNames, static_cast<std::uint32_t>(m.names.size()));
  wrU32(b.data() + kMbClasses, m.classCount ? m.classCount : static_cast<std::uint32_t>(m.costs.size()));
  wrU32(b.data() + kMbClassLabels, static_cast<std::uint32_t>(m.classes.size()));
  wrU16(b.data() + kMbAbsent, m.absent);
  wrU16(b.data() + kMbLeadIn, m.leadIn);
  wrU16(b.data() + kMbBoundary, m.boundary);
  wrU32(b.data() + kMbContextFlag, m.contextFlag);
  wrU32(b.data() + kMbWide, m.wide);
  table(kMbNameText, text);
  table(kMbNameOffsets, offsets);
  table(kMbUnits, i16s(m.units));
  // Copied to signed halves only to reuse i16s; the stored bits are those of the unsigned values.
  std::vector<std::int16_t> ranges(m.ranges.begin(), m.ranges.end());
  table(kMbRanges, i16s(ranges));
  table(kMbRoots, u32s(m.roots));
  table(kMbAnswers, m.answers);
  Bytes nodes;
  for (const auto& n : m.nodes)
    append(nodes, u32s({static_cast<std::uint32_t>(n[0]), static_cast<std::uint32_t>(n[1]),
                        static_cast<std::uint32_t>(n[2]), static_cast<std::uint32_t>(n[3])}));
  table(kMbNodes, nodes);
  table(kMbLabelState, i16s(m.labelStates));
  table(kMbStatePhone, i16s(m.statePhones));
  table(kMbClassTable, i16s(m.classes));
  std::vector<std::uint32_t> costs;
  for (const auto& c : m.costs) costs.insert(costs.end(), c.begin(), c.end());
  table(kMbClassCosts, u32s(costs));
  wrU32(b.data() + kMbFrameLabels, m.frameLabels);
  if (!m.rankCosts.empty()) {
    std::vector<std::uint32_t> ranks = m.rankCosts;
    // A short table is extended with its last cost and a long one is cut, so the table has its
    // full number of entries.
    ranks.resize(kRankScoreEntries, ranks.back());
    table(kMbRankCosts, u32s(ranks));
  }
  return b;
}

Bytes baseformPayload(const BaseformLoop& c) {
  const auto k = static_cast<std::uint32_t>(c.penalties.size());
  const std::uint32_t phones = c.states / 3;
  std::vector<std::uint32_t> w(kBaseformHeaderSize / 4, 0);
  w[kBfExtraPasses / 4] = k;
  auto table = [&](std::uint32_t field, const std::vector<std::uint32_t>& t) {
    // Fields are byte offsets while w is counted in words. The size is read before the insert, so
    // it is where this table begins.
    w[field / 4] = static_cast<std::uint32_t>(4 * w.size());
    w.insert(w.end(), t.begin(), t.end());
  };
  std::vector<std::uint32_t> offsets = c.offsets;
  // There must be one offset for each penalty: missing ones become 0 and surplus ones are dropped.
  offsets.resize(k, 0);
  table(kBfPenalties, c.penalties);
  table(kBfOffsets, offsets);
  std::vector<std::uint32_t> rows, arcs;
  for (std::uint32_t s = 0; s < c.states; ++s) {
    const bool first = s % 3 == 0;
    // Only a phone's first state has an arc list, given as count and first index. With 6 states (2
    // phones), state 3 gets count 2 and index 2, and its arcs name states 2 and 5, the last states
    // of both phones.
    rows.insert(rows.end(), {c.self, c.entry, first ? phones : 0, first ? (s / 3) * phones : 0});
    if (first)
      for (std::uint32_t p = 0; p < phones; ++p) arcs.insert(arcs.end(), {3 * p + 2, c.arc});
  }
  table(kBfStates, rows);
  table(kBfArcs, arcs);
  return u32s(w);
}

AcousticModel phoneModel(std::uint32_t phones) {
  AcousticModel m;
  m.names.push_back("sil");
  for (std::uint32_t p = 1; p < phones; ++p) m.names.push_back("p" + std::to_string(p));
  m.names.push_back("#");
  m.boundary = static_cast<std::uint16_t>(phones);
  m.leadIn = 0;
  // Node 0 holds the context extents (one phone each side, never asked); leaves follow.
  m.nodes.push_back({-1, 1, 0, 0});
  for (std::uint32_t p = 0; p < phones; ++p) {
    m.ranges.push_back(static_cast<std::uint16_t>(m.units.size()));
    for (std::uint32_t k = 0; k < 3; ++k) {
      const std::uint32_t label = 3 * p + k;
      m.units.push_back(static_cast<std::int16_t>(m.units.size()));
      // Node 0 is already taken, so the root is label + 1 and never 0, which would mean no tree.
      // State 2 of phone 1 has label 5 and root 6.
      m.roots.push_back(static_cast<std::uint32_t>(m.nodes.size()));
      m.nodes.push_back({0, 0, -1, static_cast<std::int32_t>(label)});
      m.classes.push_back(static_cast<std::int16_t>(label));
      m.labelStates.push_back(static_cast<std::int16_t>(label));
      m.statePhones.push_back(static_cast<std::int16_t>(p));
      m.costs.push_back({10, 20});
    }
  }
  m.ranges.push_back(static_cast<std::uint16_t>(m.units.size()));  // "#" has no units
  // This second entry closes the range of "#", which makes the list one longer than the names.
  m.ranges.push_back(static_cast<std::uint16_t>(m.units.size()));
  m.answers.assign(pad4(phones + 1), 0);
  return m;
}

Bytes decoderPayload(const DecoderConfig& c) {
  std::vector<std::uint32_t> w(kDecoderWords, 0);
  w[kDcAutoEnd] = c.autoEnd;
  w[kDcBeam] = c.beam;
  w[kDcLevel] = c.level;
  w[kDcFactor] = c.factor;
  w[kDcFactorStep] = c.factorStep;
  w[kDcFrameLimit] = c.frameLimit;
  w[kDcRanks] = c.ranks;
  w[kDcLabels] = c.labels;
  w[kDcRankTable] = static_cast<std::uint32_t>(4 * kDecoderWords);
  std::vector<std::uint32_t> table = c.rankScores;
  if (table.empty()) {
    table.assign(kRankScoreEntries, 0);
    for (std::uint32_t r = 0; r + 1 < kRankScoreEntries; ++r) table[r + 1] = 2000 * r;
    // Set after the loop so that it replaces the loop's value for this entry. In the loop rank 3
    // gives entry 4 the score 6000.
    table[kUnrankedEntry] = 40000;
  }
  // A caller's short table is filled up with zeros here, whereas modelPayload repeats the last
  // cost.
  table.resize(kRankScoreEntries, 0);
  w.insert(w.end(), table.begin(), table.end());
  return u32s(w);
}

LabelerModel exampleLabeler(std::uint32_t dim, std::uint32_t labels, std::uint32_t perFrame, std::uint32_t seed) {
  LabelerModel m;
  m.dim = dim;
  m.streams = 3 * dim;
  m.protos = 4;
  m.labelCount = labels;
  m.labelsPerFrame = perFrame;
  m.beam1 = m.beam2 = 1000000;
  m.budget1 = 8;
  m.budget2 = 9;
  // Prototype j of every stream scores -(v - mean_j)^2 with means -150, -50, 50, 150.
  for (std::uint32_t s = 0; s < m.streams; ++s)
    for (std::int32_t j = 0; j < 4; ++j) {
      const std::int32_t mean = 100 * j - 150;
      m.cs.push_back(-mean * mean);
      m.a.push_back(-1);
      m.b.push_back(-2 * mean);
    }
  std::uint32_t x = seed;
  auto next = [&] {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same sequence on every platform.
    // The upper half is used because the low bits of such a generator repeat quickly.
    x = x * 1103515245u + 12345u;
    return (x >> 16) & 0x7FFF;
  };
  // 8 clusters of 4 Gaussians of 3 leaves each: 96 leaves, label i % labels for leaf i.
  const std::uint32_t k1 = 8, k2 = 32, k3 = 96;
  auto codes = [&](std::vector<std::int8_t>& out, std::uint32_t n) {
    // Codes must stay below the 4 prototypes of a stream. The three calls draw from one sequence,
    // so reordering them changes the model that a seed gives.
    for (std::uint32_t i = 0; i < n * m.streams; ++i) out.push_back(static_cast<std::int8_t>(next() % 4));
  };
  codes(m.code1, k1);
  codes(m.code2, k2);
  codes(m.code3, k3);
  m.const1.assign(k1, 0);
  m.const2.assign(k2, 0);
  m.const3.assign(k3, 0);
  m.kids1.assign(k1, 4);
  m.kids2.assign(k2, 3);
  // The test avoids a remainder by zero. With more than 96 labels, those from 96 on get no leaf.
  for (std::uint32_t i = 0; i < k3; ++i) m.labels.push_back(labels ? i % labels : 0);
  return m;
}

}  // namespace miravel::recognizer::writer
