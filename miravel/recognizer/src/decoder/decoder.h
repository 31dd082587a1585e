// The recognition decoder (chain element kind 3): its per-vocabulary records, settings, word
// history, the frame-synchronous search, the final result with its rejection threshold and the
// N-best list. The decoder keeps one record per record of the vocabulary manager, in the same
// order, and searches the networks the manager holds.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/engine.h"
#include "miravel/recognizer/layout.h"
#include "vocab/vocab.h"

// Engine codes of the decoder (besides -1, -10, -20, -67, -68, -91 of the engine and vocabulary).
enum : std::int32_t {
  ESE_NO_ENABLED_NODES = -18,  // first speech frame: no installed and enabled vocabulary has nodes
  ESE_ALREADY_INSTALLED = -36,
  ESE_NOT_INSTALLED = -37,
  ESE_ALREADY_ENABLED = -41,
  ESE_NOT_ENABLED = -42,
  ESE_BAD_LEVEL = -48,
  ESE_LEVEL_DECODING = -49,
  ESE_NO_RESULT_WORDS = -51,  // an utterance ended without a searched frame or without words
  ESE_VOCAB_DECODING = -54,
  ESE_LIST_RECORD = -90,  // an extension list's record is installed only with its base
  ESE_AUTO_END_DECODING = -99,
  ESE_BAD_AUTO_END = -100,
  ESE_BEAM_DECODING = -102,
  ESE_BAD_BEAM = -103,
  ESE_NO_INSTALLED_NODES = -105,
  ESE_NBEST_OFF = -109,
  ESE_NBEST_DECODING = -110,
  ESE_NO_RESULT = -123,  // no result held (attributes 26, 27; the N-best list outside a delivery)
};

constexpr std::uint32_t kEseInfinity = 0x7FFFFFFF;  // cost of what cannot be reached

// Node flag bits of the search (one byte per node).
enum : std::uint8_t {
  kNodeActive = 0x01,
  kNodeEntered = 0x02,
  kNodePruned = 0x04,
  kNodeEnd = 0x08,
  kNodeLeavable = 0x20,  // has states and arcs that are followed
  kNodeOnePhone = 0x40,
  kNodeWord = 0x80,  // leaving it is recorded in the word history
};

// Sum of costs, saturating at infinity instead of wrapping.
inline std::uint32_t eseCostAdd(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t s = a + b;
  return s >= kEseInfinity ? kEseInfinity : static_cast<std::uint32_t>(s);
}

// The word history of one image vocabulary (shared with its extension list): buckets of
// {back pointer, node, best exit score}; an index is (bucket << 16) | position.
class EseWordHistory {
 public:
  struct Entry {
    std::int32_t back;
    std::int32_t node;   // the node number (+ 20000 in an extension list)
    std::uint32_t best;  // best exit score (N-best mode)
  };
  // Finds the entry {back, node} in the bucket, or appends it; answers its index, or -10 when
  // it cannot be stored (memory, a bucket past 65536 entries or an index past 31 bits).
  std::int32_t findOrMake(std::int32_t bucket, std::int32_t back, std::int32_t node);
  const Entry* at(std::int32_t index) const;
  Entry* at(std::int32_t index);
  const std::vector<Entry>* bucket(std::int32_t b) const;
  void clear();  // keeps the storage
  std::int32_t size() const;

 private:
  // Mixes the bits of a key so that keys that differ in a few bits fall apart in the index.
  struct KeyMix {
    std::size_t operator()(std::uint64_t k) const {
      k ^= k >> 33;
      k *= 0xff51afd7ed558ccdull;
      k ^= k >> 33;
      return static_cast<std::size_t>(k);
    }
  };
  std::vector<std::vector<Entry>> buckets_;
  std::int32_t used_ = 0;  // buckets in use
  // Every entry's index by its bucket, back and node: a word that leaves is found among the many that left
  // before it (an extension list's thousands of words) in one look-up.
  std::unordered_map<std::uint64_t, std::int32_t, KeyMix> index_;
};

// One per record of the vocabulary manager.
struct EseDecoderVocab {
  std::int32_t set = 0, vocabId = 0, imageFlag = 0;
  std::uint8_t installed = 0, enabled = 0;
  std::int32_t slotBase = 0, slotCount = 0, flagBase = 0;
  std::int32_t nodesWithStates = 0;  // index of the first null node
  std::int32_t parity = 0;           // which pair of each slot is the old one
  std::shared_ptr<EseWordHistory> history;
  // N-best predecessor tables: per node {count, start} and the predecessor node numbers.
  std::vector<std::int32_t> predCount, predStart, preds;
};

// One entry of the N-best list as it is copied out: six 32-bit words. The copy is
// self-contained: in place of a pointer, `words` is the byte offset of the entry's phrase words
// from the start of the copied list (the words of all entries follow the entries, in order).
struct EseNBestEntry {
  std::int32_t accepted;  // 1 when the score is at or below the utterance's rejection threshold
  std::int32_t set;
  std::int32_t vocab;
  std::int32_t words;
  std::int32_t count;
  std::int32_t score;  // the path's total cost
};
static_assert(sizeof(EseNBestEntry) == 24);

class EseRecoDecoder : public EseRecoDecoderBase {
 public:
  EseRecoDecoder(std::int32_t kind, std::int32_t ownerHandle);
  ~EseRecoDecoder() override;

  // The acoustic model (block 11 of the recognition section): label classes and their costs.
  std::int32_t attachModel(const EseBlock& model);
  // The decoder block (block 3). 0, -78 for a short or inconsistent block, -10.
  std::int32_t init(const EseBlock& b) override;
  std::int32_t releaseResources() override;
  // Forgets the utterance, its result and N-best list (a cancelled service's decoder).
  std::int32_t clear(std::int32_t) override;
  std::int32_t process() override;
  std::int32_t frameSize() const override { return ranks_; }
  std::int32_t setAttr(std::int32_t id, const std::int32_t* value) override;
  std::int32_t queryAttr(std::int32_t id, std::int32_t* out) override;

  std::int32_t installVocab(std::int32_t set, std::int32_t vocab) override;
  std::int32_t uninstallVocab(std::int32_t set, std::int32_t vocab) override;
  std::int32_t enableVocab(std::int32_t set, std::int32_t vocab) override;
  std::int32_t disableVocab(std::int32_t set, std::int32_t vocab) override;
  std::int32_t isVocabEnabled(std::int32_t set, std::int32_t vocab) override;
  std::int32_t isVocabSlotEnabled(std::int32_t slot) override;
  std::int32_t insertVocabSlots(std::int32_t first, std::int32_t last) override;
  std::int32_t removeVocabSlots(std::int32_t first, std::int32_t last) override;
  std::int32_t reinstallVocab(std::int32_t slot) override;
  std::int32_t getNBest(std::int32_t size, void* buffer, std::int32_t* count) override;

  // One frame as the decoder reads it from its input: R label numbers in rank order and the
  // speech flag. Answers 1 (go on), 0 (the utterance ended by trailing non-speech) or a
  // negative code (also reported to the error listeners).
  std::int32_t searchFrame(const std::int32_t* labels, std::int32_t speech);
  // The final result of the utterance: the word count of an accepted result, 0 for a rejected
  // one or none (words() then tells), -10.
  std::int32_t finalResult();
  // Rejection threshold from the garbage loop (64-bit, clamped).
  std::uint32_t rejectionThreshold() const;

  const std::vector<EseDecoderVocab>& vocabs() const { return vocabs_; }
  const std::vector<std::uint32_t>& words() const { return words_; }
  std::int32_t resultSet() const { return resultSet_; }
  std::int32_t resultVocab() const { return resultVocab_; }
  std::int32_t framesSearched() const { return frames_; }
  std::uint32_t prevBest() const { return prevBest_; }
  bool decoding() const { return frames_ > 0; }
  std::int32_t beam() const { return beam_; }
  std::int32_t level() const { return level_; }
  std::uint32_t rejectionFactor() const { return factor_; }
  std::int32_t nbest() const { return nbest_; }
  std::int32_t historySize(std::int32_t record) const;
  const EseWordHistory* history(std::int32_t record) const;
  // This frame's cost of a label.
  std::uint32_t labelScore(std::int32_t label) const;
  // A slot of a record (a state, or a null node's slot number) as the last searched frame left
  // it, and a node's search flags.
  std::uint32_t slotScore(std::int32_t record, std::int32_t slot) const;
  std::int32_t slotBack(std::int32_t record, std::int32_t slot) const;
  std::uint8_t nodeFlags(std::int32_t record, std::int32_t node) const;

 protected:
  void onServiceOn(std::int32_t service) override;
  void endUtterance(std::int32_t service, bool serviceOff) override;
  std::int32_t inputUnit() const override { return ranks_; }
  std::int32_t transform(const std::int32_t*, std::int32_t, std::int32_t, std::int32_t*) override { return 0; }

 private:
  // Records and slots.
  const VocabRecord* record(std::int32_t i) const;
  std::int32_t findRecord(std::int32_t set, std::int32_t vocab, std::int32_t* index) const;
  std::int32_t installRecord(std::int32_t index, const std::shared_ptr<EseWordHistory>& history);
  std::int32_t setEnabled(std::int32_t set, std::int32_t vocab, std::uint8_t on);
  std::int32_t rebuildSlots();
  void setUpFlags();
  std::int32_t buildPredecessors(std::int32_t index);
  void freePredecessors(std::int32_t index);
  void reset(bool full);
  void deliver();

  // Search.
  void fillLabelScores(const std::int32_t* labels);
  void updateGarbage(bool first);
  std::int32_t firstFrame();
  std::int32_t laterFrame();
  void passStates(std::int32_t index);
  std::int32_t passExits(std::int32_t index);
  std::int32_t passNullNodes(std::int32_t index);
  // Passes what leaves a node (cost `leave`, back pointer `back`, history entry `entry` or -1)
  // along its arcs; 0, or -20 for an arc that names no connection or no node.
  std::int32_t followArcs(std::int32_t index, const NetNode& node, std::uint32_t leave, std::int32_t back,
                          std::int32_t entry);
  std::int32_t historyEntry(std::int32_t index, std::int32_t back, std::int32_t node);

  // Results.
  std::int32_t bestFinal(std::int32_t from, std::int32_t to, std::int32_t* record, std::uint32_t* cost) const;
  std::int32_t computeNBest(std::int32_t n);
  void freeNBest();

  // Configuration.
  std::int32_t autoEnd_ = 0, beam_ = 0, word3_ = 0, level_ = 0, factorBase_ = 0, factorStep_ = 0;
  std::int32_t frameLimit_ = 0, ranks_ = 0, labels_ = 0;
  std::vector<std::uint32_t> rankScores_;  // 501 entries
  // The model's label classes (garbage loop).
  std::int32_t classes_ = 0, classLabels_ = 0;
  std::vector<std::uint16_t> classOf_;
  std::vector<std::uint32_t> classSelf_, classFwd_;

  // Settings and state.
  std::uint32_t factor_ = 0, penalty_ = 0;
  std::int32_t nbest_ = 0;
  std::int32_t frames_ = 0, framesAtResult_ = 0, resultMade_ = 0, nonSpeech_ = 0, speechAfterStart_ = 0;
  std::int32_t autoEnded_ = 0, delivering_ = 0;
  std::uint32_t prevBest_ = kEseInfinity, curBest_ = kEseInfinity;
  std::uint32_t lastThreshold_ = 0, lastBest_ = 0;

  // Per frame.
  std::vector<std::int32_t> frame_;
  std::vector<std::uint32_t> scores_;  // per label
  std::vector<std::uint32_t> classScore_, garbageOld_, garbageNew_;

  // Vocabularies and their shared arrays.
  struct Slot {
    std::uint32_t score[2];
    std::int32_t back[2];
  };
  std::vector<EseDecoderVocab> vocabs_;
  std::vector<Slot> slots_;
  std::vector<std::uint8_t> flags_;

  // Result and N-best list.
  std::vector<std::uint32_t> words_;
  std::int32_t resultSet_ = 0, resultVocab_ = 0, resultAccepted_ = 0;
  std::vector<EseNBestEntry> nbestEntries_;
  std::vector<std::vector<std::uint32_t>> nbestWords_;
  std::int32_t nbestComputed_ = 0, nbestAsked_ = 0;
};

// Makes the recognition decoder (kind 3) from its block and the acoustic model (block 11 of
// the section, found through the finder). 0, -78 for a missing or bad block, -10.
std::int32_t eseMakeRecoDecoder(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                                const EseBlockFinder& finder, EseModule** out);

// What both decoders' makers do: a module of `wanted` kind over the acoustic model (block 11, found
// through the finder) and its own block. 0, -78 for a missing or bad block, -10.
template <typename Decoder>
std::int32_t eseMakeModelledDecoder(std::int32_t wanted, std::int32_t kind, std::int32_t ownerHandle,
                                    const EseBlock& block, const EseBlockFinder& finder, EseModule** out) {
  if (kind != wanted || !out) return ESE_NO_RESOURCE;
  const EseBlock model = finder.find(miravel::recognizer::layout::kBlkAcousticModel);
  if (!model) return ESE_NO_RESOURCE;
  auto* d = new (std::nothrow) Decoder(kind, ownerHandle);
  if (!d) return ESE_NO_MEMORY;
  std::int32_t rc = d->attachModel(model);
  if (rc == 0) rc = d->init(block);
  if (rc != 0) {
    delete d;
    return rc;
  }
  *out = d;
  return 0;
}
