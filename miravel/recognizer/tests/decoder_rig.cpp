/*
 * Runs the real decoder inside an engine task so that tests can feed it ranked labels frame by
 * frame. SetUp builds task, service and audio from replaced model images and finds the decoder and
 * its input queue; after that a test registers a vocabulary set, enables a vocabulary and plays an
 * utterance. The listeners write to one global record, which SetUp clears. The free functions
 * build the networks, set images and frames that go in.
 */
#include "decoder_rig.h"

#include <new>

#include "module_maker_fake.h"
#include "vocab/vocab.h"

namespace writer = miravel::recognizer::writer;

namespace miravel::recognizer::decoderrig {

Heard gHeard;

namespace {

// The words are copied out during the call, and the result is recorded before the hook runs, so a
// hook that calls back into the service already finds it in gHeard.
void onResult(std::int32_t service, std::int32_t status, std::int32_t set, std::int32_t vocab, const void* words,
              std::int32_t count) {
  const auto* w = static_cast<const std::uint32_t*>(words);
  gHeard.results.push_back({status, set, vocab, std::vector<std::uint32_t>(w, w + count)});
  if (gHeard.inside) gHeard.inside(service);
}
std::int32_t onError(std::int32_t, std::int32_t code) {
  gHeard.errors.push_back(code);
  return 0;
}
void onEnd(std::int32_t) { ++gHeard.ends; }

// Pass-through front end and feature stage; the real decoder.
std::int32_t maker(std::int32_t kind, std::int32_t owner, const EseBlock& block, const EseBlockFinder&,
                   EseModule** out) {
  if (kind == ESE_RECO_DECODER) return kEseBuiltInModule;
  auto* m = new (std::nothrow) PassThroughModule(kind, owner);
  return initMadeModule(m, block, out);
}

}  // namespace

writer::DecoderConfig config() {
  writer::DecoderConfig c;
  c.ranks = kRanks;
  c.labels = kLabels;
  c.beam = 100000;
  c.level = 0;
  c.factor = 200;
  c.factorStep = 20;
  c.frameLimit = 5;
  // The fill comes first: entries 1 to 3 then get their own costs, while entry 0 and those from 4
  // up keep kUnranked.
  c.rankScores.assign(miravel::recognizer::layout::kRankScoreEntries, kUnranked);
  c.rankScores[1] = 0;
  c.rankScores[2] = 50;
  c.rankScores[3] = 100;
  return c;
}

// States are numbered node by node from 0, and nodes without labels take the numbers after the
// last state. In threeWords the label counts 6, 0, 9, 9, 9 give 33 states: the words start at 6,
// 15 and 24, and the empty node gets 33.
writer::Network drawNetwork(const std::vector<DrawnNode>& nodes) {
  writer::Network n;
  std::int32_t states = 0, nulls = 0;
  for (const DrawnNode& d : nodes) states += static_cast<std::int32_t>(d.labels.size());
  std::int32_t at = 0;
  bool annotated = false;
  // Annotations are all or nothing: one annotated node makes every node push an entry, -1
  // included, so the array stays indexed by node.
  for (const DrawnNode& d : nodes) annotated = annotated || d.annotation >= 0;
  for (const DrawnNode& d : nodes) {
    const auto count = static_cast<std::int32_t>(d.labels.size());
    const std::int32_t list = d.arcs.empty() ? -1 : static_cast<std::int32_t>(n.arcLists.size());
    if (count == 0) {
      n.nodes.push_back({states + nulls, states + nulls, states + nulls, list});
      ++nulls;
    } else {
      n.nodes.push_back({at, at + d.join, at + count, list});
      for (std::int32_t l : d.labels) n.states.push_back({l, kSelf, kForward});
      at += count;
    }
    if (!d.arcs.empty()) {
      // The row holds the arc count and the index of the first arc, so it must be pushed before
      // the arcs are added.
      n.arcLists.push_back({static_cast<std::int32_t>(d.arcs.size()), static_cast<std::int32_t>(n.arcs.size())});
      n.arcs.insert(n.arcs.end(), d.arcs.begin(), d.arcs.end());
    }
    n.flags.push_back(d.word ? kNetWordNode : 0);
    if (annotated) n.annotations.push_back(d.annotation);
  }
  return n;
}

// Node 0 branches to three words that all lead to node 1, which has no arcs. Word w has three
// states of label 0, then labels 6w + 1 to 6w + 6, so word 1 uses 7 to 12 and no two words share a
// label except 0.
writer::Network threeWords() {
  std::vector<DrawnNode> nodes(5);
  nodes[0] = {{0, 0, 0, 0, 0, 0}, 6, {{2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, false, -1};
  nodes[1] = {{}, 0, {}, false, -1};
  for (std::int32_t w = 0; w < 3; ++w) {
    std::vector<std::int32_t> labels = {0, 0, 0};
    for (std::int32_t k = 1; k <= 6; ++k) labels.push_back(k + 6 * w);
    nodes[static_cast<std::size_t>(2 + w)] = {labels, 6, {{1, 0, 0}}, true, 10 + w};
  }
  return drawNetwork(nodes);
}

writer::Bytes setImage(const writer::Network& n, const std::vector<std::string>& words, std::int32_t id) {
  writer::Vocab v;
  v.id = id;
  v.words = words;
  return writer::vocabSetImage("m1", 'M', {v}, writer::networkSetBytes(0, {writer::networkSection(n)}));
}

// The lower ranks hold the last two labels as filler, so a network that avoids those two is
// matched by the top label alone.
std::vector<Frame> framesOf(const std::vector<std::int32_t>& tops) {
  std::vector<Frame> out;
  for (std::int32_t t : tops) out.push_back({{t, kLabels - 1, kLabels - 2}, 1});
  return out;
}

// The first label gets one extra frame: {0, 4} with repeat 2 gives 0, 0, 0, 4, 4. The list must
// not be empty.
std::vector<Frame> idealFrames(const std::vector<std::int32_t>& stateLabels, int repeat) {
  std::vector<std::int32_t> tops = {stateLabels.front()};
  for (std::int32_t l : stateLabels)
    for (int k = 0; k < repeat; ++k) tops.push_back(l);
  return framesOf(tops);
}

void DecoderRig::SetUp() {
  gHeard = Heard{};
  task_ = eseOpen(nullptr);
  ASSERT_GT(task_, 0);
  writer::replaceImage(data_.images, miravel::recognizer::layout::kResDCD, "m1",
                       miravel::recognizer::layout::kBlkRecoDecoder, writer::decoderPayload(config()));
  writer::replaceImage(data_.images, miravel::recognizer::layout::kResLBL, "m1",
                       miravel::recognizer::layout::kBlkAcousticModel, writer::modelPayload(writer::phoneModel(22)));
  table_ = data_.table();
  // Set before the service is installed, so that the modules of its chain come from this maker.
  setModuleMaker(maker);
  service_ = eseInstallRecognitionService(task_, table_);
  ASSERT_GT(service_, 0);
  audio_ = eseRequestInputAudio(task_, table_);
  ASSERT_GT(audio_, 0);
  ASSERT_EQ(serviceConnectAudio(audio_, service_), 0);
  ASSERT_EQ(recognitionRegisterResultListener(service_, onResult), 0);
  ASSERT_EQ(serviceRegisterErrorListener(service_, onError), 0);
  ASSERT_EQ(serviceRegisterEndListener(service_, onEnd), 0);
  EseRegistryObject* user = EseEngine::get().registry()->lookup(service_);
  // The cast gives null for a module of another type, so the assert also catches a pass-through in
  // the decoder's place.
  decoder_ = dynamic_cast<EseRecoDecoder*>(EseEngine::get().chainManager()->findModule(user, ESE_RECO_DECODER));
  ASSERT_NE(decoder_, nullptr);
  input_ = static_cast<EseFrameQueue*>(EseEngine::get().chainManager()->findModule(user, ESE_FEATURE_QUEUE));
  ASSERT_NE(input_, nullptr);
}

void DecoderRig::TearDown() {
  EXPECT_EQ(eseClose(task_), 0);
  installPassThroughModules();
}

// Registers the rig's own copy, since the call takes only a pointer and a length. The image's
// first four characters give the header length in decimal, counted from the image's start: "0064"
// skips 64 bytes.
std::int32_t DecoderRig::reg(const writer::Bytes& image) {
  sets_.push_back(image);
  const writer::Bytes& i = sets_.back();
  const auto header = static_cast<std::size_t>(std::stoul(std::string(i.begin(), i.begin() + 4)));
  return vocabMngrRegisterSet(i.data() + header, static_cast<std::uint32_t>(i.size() - header));
}

void DecoderRig::use(std::int32_t set, std::int32_t id) {
  ASSERT_EQ(recognitionInstallVocab(service_, set, id), 0);
  ASSERT_EQ(recognitionEnableVocab(service_, set, id), 0);
}

// Steps the task until the scheduler answers nonzero; the cap keeps a task that never does from
// hanging the test.
void DecoderRig::drain() {
  for (int i = 0; i < 100000 && EseEngine::get().scheduler()->step(task_) == 0; ++i) {
  }
}

void DecoderRig::on() {
  ASSERT_EQ(serviceOn(service_), 0);
  drain();
}

void DecoderRig::feed(const Frame& f) {
  // Ranks the frame leaves out get the last label, and labels beyond kRanks are dropped.
  std::vector<std::int16_t> w(kRanks, static_cast<std::int16_t>(kLabels - 1));
  for (std::size_t i = 0; i < w.size() && i < f.labels.size(); ++i) w[i] = static_cast<std::int16_t>(f.labels[i]);
  ASSERT_EQ(input_->writeFrame(w.data(), kRanks, f.speech), kRanks);
  input_->wakeReaders();
  drain();
}

void DecoderRig::off() {
  ASSERT_EQ(serviceOff(service_), 0);
  drain();
}

void DecoderRig::utterance(const std::vector<Frame>& frames) {
  on();
  for (const Frame& f : frames) feed(f);
  off();
}

}  // namespace miravel::recognizer::decoderrig
