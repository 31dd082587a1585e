// Acoustic scoring: the frame labeler, the recognizer's acoustic model (a three-level tree of
// quantized Gaussians whose leaves carry acoustic labels). Everything is 32-bit integer
// arithmetic that wraps at 32 bits. (The speech detector's flat prototype table,
// EseScoringTable, lives with the front end.)
//
// Tables are read from little-endian words as they lie in resource blocks. A block that is
// truncated or inconsistent (an array outside the block, a prototype code outside its stream's
// table, child counts that do not add up, a label beyond the label count) is refused with
// ESE_NO_RESOURCE and the object keeps what it had.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.h"

// Label written for places that no label reached.
constexpr std::int16_t kEseNoLabel = 555;

// Children of the Gaussians of one level in the next level.
class EseExpansionMap : public EseObject {
 public:
  // Counts of n parents; fails when their sum is not `children`.
  std::int32_t init(const std::vector<std::uint32_t>& counts, std::uint32_t children);
  // Appends the children of each selected parent to `out`; answers how many were appended.
  std::int32_t expand(const std::int32_t* selected, std::int32_t n, std::int32_t* out) const;
  std::uint32_t count(std::int32_t parent) const { return counts_[parent]; }
  const std::uint32_t* counts() const { return counts_.data(); }
  std::uint32_t total() const { return total_; }
  std::uint32_t largest() const { return largest_; }

 private:
  std::vector<std::uint32_t> counts_, offsets_;
  std::uint32_t total_ = 0, largest_ = 0;
};

// Labels of the last level and the slots that gather the best score of each label in a frame.
class EseLabelMap : public EseObject {
 public:
  std::int32_t init(const std::vector<std::uint32_t>& labels);
  // Distinct labels of the candidates with their best scores, in order of first appearance.
  std::int32_t gather(const std::int32_t* gaussians, const std::int32_t* scores, std::int32_t n, std::int32_t* labels,
                      std::int32_t* best);

 private:
  std::vector<std::uint32_t> labels_;
  std::vector<std::int32_t> slots_;  // -1 when free
};

// Chooses the candidates worth expanding: those within the beam while their weight fits the
// budget, else the fewest best candidates whose weight reaches the budget (with all ties).
class EseCandidateSelector : public EseObject {
 public:
  void reserve(std::int32_t n) { order_.assign(static_cast<std::size_t>(n > 0 ? n : 1), 0); }
  // Candidate i has score scores[i] and weight weights[ids[i]] (ids null: i). Writes the chosen
  // positions in candidate order to out and answers their count.
  std::int32_t select(const std::int32_t* scores, std::int32_t n, std::int32_t threshold, std::uint32_t budget,
                      const std::int32_t* ids, const std::uint32_t* weights, std::int32_t* out);

 private:
  std::vector<std::int32_t> order_;
};

class EseFrameLabeler : public EseObject {
 public:
  // Loads the acoustic model of a feature-stage block. 0, ESE_NO_RESOURCE for a bad block.
  std::int32_t load(const EseBlock& block);
  bool loaded() const { return k1_ > 0; }
  std::int32_t dim() const { return dim_; }              // D; the input has 3 x D values
  std::int32_t labelsPerFrame() const { return outN_; }  // places in the output
  std::int32_t labelCount() const { return labelCount_; }
  // Ranks the labels of one vector of 3 x D values; answers the labelsPerFrame() labels.
  const std::int16_t* rankLabels(const std::int32_t* x);
  // The n-th best score of the last ranking.
  std::int32_t cutoff() const { return cutoff_; }

 private:
  std::int32_t scoreLevel(const std::int32_t* consts, const std::int8_t* codes, const std::int32_t* cand,
                          std::int32_t n, std::int32_t* scores, std::int32_t best) const;

  std::int32_t dim_ = 0, streams_ = 0, protos_ = 0, k1_ = 0, k2_ = 0, k3_ = 0, labelCount_ = 0, n_ = 0, outN_ = 0;
  std::int32_t beam1_ = 0, beam2_ = 0;
  std::uint32_t budget1_ = 0, budget2_ = 0;
  bool oneValueStreams_ = false;
  std::vector<std::int32_t> cs_, a_, b_, const1_, const2_, const3_;
  std::vector<std::int8_t> code1_, code2_, code3_;
  EseExpansionMap map12_, map23_;
  EseLabelMap labelMap_;
  EseCandidateSelector selector_;
  // Per-frame work, sized at load.
  std::vector<std::int32_t> table_, scores_, cand_, sel_, labels_, labelScores_, rank_;
  std::vector<std::int16_t> out_;
  std::int32_t cutoff_ = 0;
};
