// The acoustic-baseform decoder (chain element kind 4): a free phone loop searched in K + 1
// passes with their own arc penalties and frame offsets; at an utterance's end the best phone
// string of each pass, duplicates dropped, goes to the service's baseform-result listener.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/buffers.h"
#include "engine/engine.h"
#include "vocab/vocab.h"

// Engine code of an utterance that left no phone string to report.
constexpr std::int32_t ESE_NO_BASEFORM = -94;

// What the baseform-result listener receives (valid only during the call): `count` strings of
// 16-bit phone numbers, each ended by kEseBaseformEnd.
struct EseBaseformResult {
  std::int32_t count;
  const std::uint16_t* const* strings;
  std::int32_t lastLength;  // 16-bit units of the last string built, end marker included
  std::int32_t zero;
};
constexpr std::uint16_t kEseBaseformEnd = 0xFFFF;

class EseBaseformDecoder final : public EseModule {
 public:
  EseBaseformDecoder(std::int32_t kind, std::int32_t ownerHandle);
  ~EseBaseformDecoder() override;

  // The model block (block 11): states, their phones, the label-to-state table, N and the
  // rank-cost table. 0, or -78 for a table outside the block.
  std::int32_t attachModel(const EseBlock& model);
  // The decoder block (block 4). 0, -78 for a bad block (K above 9, a table or arc outside it,
  // no silence phone), -10.
  std::int32_t init(const EseBlock& b) override;
  std::int32_t releaseResources() override;
  // Frees the results and forgets the utterance.
  std::int32_t clear(std::int32_t) override;
  std::int32_t process() override;
  std::int32_t frameSize() const override { return frameLabels_; }

  // One speech frame of N ranked labels (best first).
  void viterbiStep(const std::int32_t* labels);
  // The best string of every pass, duplicates dropped: 0, -1 when a pass reached no end in the
  // silence phone, -10.
  std::int32_t buildResults();
  // Delivers the results (or -94) and the end notification; a service-off tells the service.
  void endUtterance(std::int32_t service, bool serviceOff) override;

  // A cap on the trace's records: an append past it fails as running out of memory would.
  void setTraceLimit(std::int32_t records) { traceLimit_ = records; }

  std::int32_t passes() const { return static_cast<std::int32_t>(passes_.size()); }
  std::int32_t states() const { return states_; }
  std::int32_t silenceStart() const { return s0_; }
  std::int32_t framesSearched() const { return frames_; }
  std::uint32_t frameCost(std::int32_t state) const { return frameCost_[static_cast<std::size_t>(state)]; }
  std::uint32_t stateCost(std::int32_t pass, std::int32_t state) const;
  std::int32_t stateBack(std::int32_t pass, std::int32_t state) const;
  std::int32_t traceRecords() const { return trace_.length() / 8; }
  const std::vector<std::vector<std::uint16_t>>& results() const { return results_; }

 private:
  struct Pass {
    std::vector<std::uint32_t> cur, next;
    std::vector<std::int32_t> back;
    std::uint32_t penalty = 0, offset = 0;
  };
  struct StateRow {
    std::uint32_t self, entry;
    std::int32_t arcCount, firstArc;
  };
  void setFrameCosts(const std::int32_t* labels);
  void firstFrame();
  // The index of the record (prev, state), found from the last record back or appended; -1
  // when the append fails.
  std::int32_t traceRecord(std::int32_t prev, std::int32_t state);
  void reset();

  // Model.
  std::int32_t states_ = 0, labels_ = 0, frameLabels_ = 0, silence_ = 0, s0_ = -1;
  std::vector<std::uint32_t> rankCost_;  // 501 entries
  std::vector<std::int32_t> labelState_;
  std::vector<std::uint16_t> statePhone_;
  // Block.
  std::vector<StateRow> rows_;
  std::vector<std::int32_t> arcSource_;
  std::vector<std::uint32_t> arcCost_;
  std::vector<Pass> passes_;
  // Frame and utterance.
  std::vector<std::int32_t> frame_;
  std::vector<std::uint32_t> frameCost_;
  EseByteBuffer trace_;
  std::int32_t traceLimit_ = -1;
  std::int32_t frames_ = 0;
  bool failed_ = false;  // the trace could not grow: the utterance has no result
  std::vector<std::vector<std::uint16_t>> results_;
};

// Makes the acoustic-baseform decoder (kind 4) from its block and the model (block 11 of the
// section). 0, -78 for a missing or bad block, -10.
std::int32_t eseMakeBaseformDecoder(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                                    const EseBlockFinder& finder, EseModule** out);
