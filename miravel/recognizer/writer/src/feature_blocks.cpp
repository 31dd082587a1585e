/*
 * Turns the descriptions of a frame labeler and of a feature normalizer into block bytes, each a
 * zero-filled header of fixed size followed by arrays. Scalars go into the header at their byte
 * offsets; the arrays are then appended, and each leaves its offset from the block's start in a
 * header field. Array lengths are taken as given, so the caller's vectors must agree with the
 * stream, prototype and Gaussian counts.
 */
#include "miravel/recognizer/writer/feature_blocks.h"

#include "miravel/recognizer/layout.h"

namespace miravel::recognizer::writer {

namespace {

using recog_layout::wrU32;

// Appends an array on a 4-byte boundary and writes its offset into the field at `at`.
template <class T>
void place(Bytes& out, std::size_t at, const std::vector<T>& v) {
  out.resize(recog_layout::pad4(out.size()), 0);
  wrU32(out.data() + at, static_cast<std::uint32_t>(out.size()));
  for (T x : v) {
    // One-byte elements stay packed, so the next array may need padding; wider elements take a
    // whole word each.
    if constexpr (sizeof(T) == 1) {
      out.push_back(static_cast<std::uint8_t>(x));
    } else {
      std::uint8_t w[4];
      wrU32(w, static_cast<std::uint32_t>(x));
      out.insert(out.end(), w, w + 4);
    }
  }
}

}  // namespace

Bytes featureStageBlock(const LabelerModel& m) {
  Bytes out(0xf0, 0);
  auto field = [&](std::size_t at, std::uint32_t v) { wrU32(out.data() + at, v); };
  // One child count per level-1 Gaussian, so this is also their number. Four header fields repeat
  // it and must agree.
  const auto k1 = static_cast<std::uint32_t>(m.kids1.size());
  field(0x00, m.dim);
  field(0x04, k1);
  field(0x0c, m.labelCount);
  field(0x28, k1);
  field(0x2c, static_cast<std::uint32_t>(m.kids2.size()));
  field(0x30, static_cast<std::uint32_t>(m.labels.size()));
  field(0x38, k1);
  field(0x48, m.rankingFlag);
  field(0x4c, m.streams);
  field(0x54, m.protos);
  field(0x58, k1);
  field(0x60, static_cast<std::uint32_t>(m.kids2.size()));
  field(0x68, static_cast<std::uint32_t>(m.beam1));
  field(0x6c, static_cast<std::uint32_t>(m.beam2));
  field(0x70, m.budget1);
  field(0x74, m.budget2);
  field(0x78, m.labelsPerFrame);
  place(out, 0x80, m.cs);
  place(out, 0x84, m.a);
  place(out, 0x88, m.b);
  place(out, 0x8c, m.code1);
  place(out, 0x90, m.code2);
  place(out, 0x94, m.code3);
  place(out, 0x98, m.const1);
  place(out, 0x9c, m.const2);
  place(out, 0xa0, m.const3);
  place(out, 0xe4, m.kids1);
  place(out, 0xe8, m.kids2);
  place(out, 0xec, m.labels);
  return out;
}

Bytes normalizerBlock(const NormalizerConfig& c) {
  Bytes out(0xb8, 0);
  // The 64-bit parameter takes signed and unsigned settings alike; the cast stores -1 as
  // 0xFFFFFFFF.
  auto field = [&](std::size_t at, std::int64_t v) { wrU32(out.data() + at, static_cast<std::uint32_t>(v)); };
  field(0x00, c.count);
  field(0x04, c.energyNorm);
  field(0x08, c.meanSub);
  field(0x0c, c.group1);
  field(0x10, c.group2);
  field(0x14, c.halfWidth);
  field(0x1c, c.dim);
  field(0x20, c.resetMeans);
  field(0x30, c.floor);
  for (int i = 0; i < 5; ++i) field(0x84 + 4 * i, c.thresholds[i]);
  for (int i = 0; i < 6; ++i) field(0x98 + 4 * i, c.weights[i]);
  field(0xb0, c.quietLimit);
  place(out, 0xb4, c.means);
  return out;
}

}  // namespace miravel::recognizer::writer
