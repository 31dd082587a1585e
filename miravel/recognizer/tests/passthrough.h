// Pass-through processing modules for tests: each copies its input units to its output queue;
// the decoder counts the frames of an utterance and reports the count as its result, and keeps
// a plain list of installed and enabled vocabularies.
#pragma once

#include <atomic>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "miravel/recognizer/layout.h"

// Results reported by pass-through decoders: the number of results and the frames of the last.
extern std::atomic<int> gPassResults;
extern std::atomic<int> gPassLastFrames;

template <class Base>
class PassThrough : public Base {
 public:
  PassThrough(std::int32_t kind, std::int32_t owner) : Base(kind, owner) {}
  std::int32_t init(const EseBlock& b) override {
    EseModule::init(b);
    if (b.size < 4) return ESE_NO_RESOURCE;
    unit_ = static_cast<std::int32_t>(recog_layout::rdU32(b.payload));
    return unit_ > 0 && unit_ <= 4096 ? 0 : ESE_NO_RESOURCE;
  }
  std::int32_t frameSize() const override { return unit_; }
  std::int32_t clear(std::int32_t) override {
    frames_ = 0;
    return 0;
  }

 protected:
  std::int32_t inputUnit() const override { return unit_; }
  std::int32_t transform(const std::int32_t* in, std::int32_t n, std::int32_t, std::int32_t* out) override {
    ++frames_;
    for (std::int32_t i = 0; i < n; ++i) out[i] = in[i];
    return n;
  }
  void finish(std::int32_t, bool micOff) override {
    if (micOff) return;
    gPassLastFrames = frames_;
    ++gPassResults;
    this->broadcastResult(0, 0, 0, nullptr, frames_);
    frames_ = 0;
  }

 private:
  std::int32_t unit_ = 0;
  std::int32_t frames_ = 0;
};

using PassThroughModule = PassThrough<EseStreamModule>;

class PassThroughDecoder : public PassThrough<EseRecoDecoderBase> {
 public:
  using PassThrough::PassThrough;
  std::int32_t installVocab(std::int32_t set, std::int32_t vocab) override;
  std::int32_t uninstallVocab(std::int32_t set, std::int32_t vocab) override;
  std::int32_t enableVocab(std::int32_t set, std::int32_t vocab) override;
  std::int32_t disableVocab(std::int32_t set, std::int32_t vocab) override;
  std::int32_t isVocabEnabled(std::int32_t set, std::int32_t vocab) override;
  std::int32_t isVocabSlotEnabled(std::int32_t slot) override;
  std::int32_t insertVocabSlots(std::int32_t, std::int32_t) override { return 0; }
  std::int32_t removeVocabSlots(std::int32_t, std::int32_t) override { return 0; }
  std::int32_t reinstallVocab(std::int32_t) override { return 0; }
  std::int32_t getNBest(std::int32_t, void*, std::int32_t* count) override {
    if (count) *count = 0;
    return 0;
  }

 private:
  struct Slot {
    std::int32_t set, vocab;
    bool enabled;
  };
  Slot* find(std::int32_t set, std::int32_t vocab);
  std::vector<Slot> slots_;
};

// Sets the pass-through modules as the module maker of the test program (module_maker_fake.h).
void installPassThroughModules();
