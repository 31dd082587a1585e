// Pass-through processing modules for tests: each copies its input units to its output queue;
// the decoder counts the frames of an utterance and reports the count as its result.
#pragma once

#include <atomic>

#include "miravel/recognizer/engine.h"

class PassThroughModule : public EseStreamModule {
 public:
  PassThroughModule(std::int32_t kind, std::int32_t owner) : EseStreamModule(kind, owner) {}
  std::int32_t init(const EseBlock& b) override;
  std::int32_t frameSize() const override { return unit_; }
  std::int32_t frames() const { return frames_; }
  std::int32_t clear(std::int32_t) override {
    frames_ = 0;
    return 0;
  }

 protected:
  std::int32_t inputUnit() const override { return unit_; }
  std::int32_t transform(const std::int32_t* in, std::int32_t n, std::int32_t flag, std::int32_t* out) override;
  void finish(std::int32_t service, bool micOff) override;

 private:
  std::int32_t unit_ = 0;
  std::int32_t frames_ = 0;
};

// Installs the pass-through modules as the chain manager's module maker.
void installPassThroughModules();

// Results reported by pass-through decoders: the number of results and the frames of the last.
extern std::atomic<int> gPassResults;
extern std::atomic<int> gPassLastFrames;
