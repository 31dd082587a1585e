// Payloads of the acoustic-model block (block 11: phone names, decision trees, label classes and
// their costs) and of the recognition-decoder block (block 3), and generated models for the
// example data: a phone model, a frame labeler and a decoder configuration that fit together.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "miravel/recognizer/writer/feature_blocks.h"
#include "miravel/recognizer/writer/writer.h"

namespace miravel::recognizer::writer {

// Block 11 (layout: recog_layout, "Acoustic-model block").
struct AcousticModel {
  std::vector<std::string> names;                  // phone names
  std::vector<std::int16_t> units;                 // unit list
  std::vector<std::uint16_t> ranges;               // per phone + 1: start of its unit-list entries
  std::vector<std::uint32_t> roots;                // tree root of each unit-list entry (0: none)
  Bytes answers;                                   // question answers
  std::vector<std::array<std::int32_t, 4>> nodes;  // tree nodes; node 0: {-left, right, 0, 0}
  std::vector<std::int16_t> labelStates, statePhones;
  std::vector<std::int16_t> classes;                // the class of each label
  std::vector<std::array<std::uint32_t, 2>> costs;  // per class: self-loop, forward cost
  std::uint32_t classCount = 0;                     // field 0x08 (0: the number of cost pairs)
  std::uint16_t absent = 0xFF, leadIn = 0, boundary = 0;
  std::uint32_t contextFlag = 0, wide = 0;
  // What the acoustic-baseform decoder reads: labels a frame and its 501 rank costs (empty: no
  // table, offset 0).
  std::uint32_t frameLabels = 0;
  std::vector<std::uint32_t> rankCosts;
};
Bytes modelPayload(const AcousticModel& m);

// A model of `phones` phones named "sil" (the lead-in, phone 0), "p1", "p2", ..., and "#" (the
// boundary, with no units), without context questions: state k of phone p is label 3p + k, and
// every label is its own class with self-loop cost 10 and forward cost 20.
AcousticModel phoneModel(std::uint32_t phones);

// Block 3 (layout: recog_layout, "Recognition-decoder block").
struct DecoderConfig {
  std::uint32_t autoEnd = 0, beam = 200000, level = 5, factor = 150, factorStep = 10, frameLimit = 30;
  std::uint32_t ranks = 8, labels = 96;
  std::vector<std::uint32_t> rankScores;  // 501 entries; empty: 2000 per rank, 40000 unranked
};
Bytes decoderPayload(const DecoderConfig& c);

// Block 4: the acoustic-baseform decoder's phone loop over a model's states, three a phone: every
// phone's last state leads to every phone's first; pass 0 and K extra passes with their arc
// penalties and frame offsets.
struct BaseformLoop {
  std::uint32_t states = 0;  // a multiple of three
  std::uint32_t self = 10, entry = 20, arc = 0;
  std::vector<std::uint32_t> penalties, offsets;  // K each
};
Bytes baseformPayload(const BaseformLoop& c);

// A frame labeler over `dim`-value vectors (3 x dim inputs) whose 96-leaf tree gives `labels`
// labels, `perFrame` of them a frame; its prototypes are spread by a fixed seed.
LabelerModel exampleLabeler(std::uint32_t dim, std::uint32_t labels, std::uint32_t perFrame, std::uint32_t seed = 1);

}  // namespace miravel::recognizer::writer
