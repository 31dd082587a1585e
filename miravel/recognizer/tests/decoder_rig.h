// A recognition service whose front end and feature stage pass frames through and whose decoder
// is the real one, with frames written straight into the decoder's input queue. The decoder
// ranks kRanks of kLabels labels a frame; networks are drawn by hand from their state labels.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "decoder/decoder.h"
#include "engine/engine_api.h"
#include "engine_data.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/writer/model_blocks.h"
#include "miravel/recognizer/writer/writer.h"
#include "passthrough.h"

namespace miravel::recognizer::decoderrig {

constexpr std::int32_t kRanks = 3;
constexpr std::int32_t kLabels = 64;
constexpr std::uint32_t kUnranked = 1000;
constexpr std::int32_t kSelf = 10, kForward = 10;

// A frame: ranked labels (best first) and the speech flag.
struct Frame {
  std::vector<std::int32_t> labels;
  std::int32_t speech = 1;
};

struct Delivered {
  std::int32_t status, set, vocab;
  std::vector<std::uint32_t> words;
};

// What the service's listeners heard.
struct Heard {
  std::vector<Delivered> results;
  std::vector<std::int32_t> errors;
  std::int32_t ends = 0;
  // Run inside each result delivery (the N-best list is fetched there).
  std::function<void(std::int32_t service)> inside;
};
extern Heard gHeard;

// Rank costs: rank 0 costs 0, rank 1 50, rank 2 100; a label not ranked kUnranked. Level 0
// (no rejection); the rejection factor is 200 less 20 a level, so level 10 has factor 0.
miravel::recognizer::writer::DecoderConfig config();

// A network drawn from its nodes: each node lists its states' labels (empty: a null node),
// its join offset (the first state after its start chain and alternatives; equal to the label
// count for a one-phone node) and its arcs {target, offset, cost}. Node 0 is the start, node 1
// the end. Every state costs kSelf to stay and kForward to move on.
struct DrawnNode {
  std::vector<std::int32_t> labels;
  std::int32_t join = 0;
  std::vector<miravel::recognizer::writer::Network::Arc> arcs;
  bool word = false;
  std::int32_t annotation = -1;
};
miravel::recognizer::writer::Network drawNetwork(const std::vector<DrawnNode>& nodes);

// The start node (six lead-in states of label 0) and three words of nine states: word w has
// the labels 0 0 0 then 1 + 6w ... 6 + 6w, and leads to the end node.
miravel::recognizer::writer::Network threeWords();

// A set image of one vocabulary (id 1) holding the network, with `words` texts.
miravel::recognizer::writer::Bytes setImage(const miravel::recognizer::writer::Network& n,
                                            const std::vector<std::string>& words, std::int32_t id = 1);

// The labels a word path passes: each state's label for `repeat` frames, after one seed frame.
std::vector<Frame> idealFrames(const std::vector<std::int32_t>& stateLabels, int repeat = 2);
// Frames with the given labels at rank 0 (ranks 1 and 2 hold labels nothing uses).
std::vector<Frame> framesOf(const std::vector<std::int32_t>& tops);

// Its members are open to the tables of cases that drive it.
class DecoderRig : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Registers a set image; answers its handle.
  std::int32_t reg(const miravel::recognizer::writer::Bytes& image);
  std::int32_t unreg(std::int32_t set) { return vocabMngrUnregisterSet(set); }
  // Installs and enables vocabulary `id` of the set.
  void use(std::int32_t set, std::int32_t id = 1);

  // One utterance: the service switched on, the frames, the service switched off.
  void utterance(const std::vector<Frame>& frames);
  // Parts of an utterance.
  void on();
  void feed(const Frame& f);
  void off();
  void drain();

  std::int32_t task_ = 0, service_ = 0, audio_ = 0;
  EseRecoDecoder* decoder_ = nullptr;
  EseFrameQueue* input_ = nullptr;
  EngineData data_{"m1", kRanks, 4096};
  const EseResourceTable* table_ = nullptr;
  std::vector<miravel::recognizer::writer::Bytes> sets_;  // registered images stay alive here
};

}  // namespace miravel::recognizer::decoderrig
