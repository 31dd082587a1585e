// Feature normalization and the feature stage.
//
// Front-end frames are D words: cepstra, an optional pitch value and, last, a log energy. The
// normalizer takes a running mean off the cepstra, measures the energy against a reference 50
// units below the loudest frame and extends each vector with time differences of a short
// history. The feature stage (chain element kind 2) reads the front end's flagged frames,
// normalizes them and replaces each speech frame by the ranked labels of the frame labeler.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.h"
#include "frontend/score.h"

// Where a tool that trains on the engine's own numbers sees them as they pass (process-wide; set
// only while no engine task runs). Points: 1 the front end's speech detector classifies a vector
// (the values it compares; flag: its decision), 2 the feature stage reads a front-end frame (D
// values, the energy last; flag: speech), 3 the feature stage sends a vector on (3 x D values;
// flag: speech; the labels written for it, the last ranked ones again when the flag is 0).
struct EseFrameTap {
  void (*see)(void* user, std::int32_t point, const std::int32_t* values, std::int32_t size, std::int32_t flag,
              const std::int16_t* labels, std::int32_t labelCount) = nullptr;
  void* user = nullptr;
};
extern EseFrameTap gEseFrameTap;

class EseFeatureNormalizer : public EseObject {
 public:
  // Weight that leaves the means as they are (Q30 one).
  static constexpr std::int32_t kFrozen = 1073741823;

  // Reads the normalizer block (block 10). 0, ESE_NO_RESOURCE for a truncated or inconsistent
  // block (the normalizer keeps what it had), ESE_NO_MEMORY.
  std::int32_t init(const EseBlock& block);
  void release();
  bool enabled() const { return enabled_ != 0; }
  // Switching on restarts from the initial means with an empty history and a pending reset;
  // switched off, vectors pass unchanged.
  void setEnabled(std::int32_t on);
  std::int32_t dim() const { return dim_; }

  // Answers the reset-means flag.
  std::int32_t reset();
  // One frame without history, normalized in place (D values). Answers 1; *out, when given,
  // points to x.
  std::int32_t normalize(std::int32_t* x, std::int32_t update, const std::int32_t** out = nullptr);
  // Adds a frame to the history. Answers 1 with *out pointing to 3 x D values (the frame 2w
  // frames back with its differences), or 0 while the history warms up.
  std::int32_t normalizeWithHistory(const std::int32_t* x, std::int32_t update, const std::int32_t** out);
  // At an utterance end: 1 and a vector while frames remain in the history, then 0.
  std::int32_t flush(const std::int32_t** out);
  // Empties the history (the means and energy maxima stay).
  void restartHistory() {
    count_ = 0;
    warm_ = 1;
  }

  // Mean estimation over a whole utterance (the running means hold the sums meanwhile).
  void clearSums();
  void accumulate(const std::int32_t* x, std::int32_t speech);
  std::int32_t divideSums();  // -1 when no frame was counted
  void applyMeans(std::int32_t* x) const;
  void trackEnergy(const std::int32_t* x);

  std::int32_t utteranceMax() const { return uttMax_; }
  void setUtteranceMax(std::int32_t v) { uttMax_ = v; }
  std::int32_t reference() const { return reference_; }
  void setReference(std::int32_t v) {
    reference_ = v;
    resetPending_ = 0;
  }
  std::int32_t overallMax() const { return overallMax_; }
  std::int32_t historyCount() const { return count_; }
  std::int32_t sumCount() const { return sumCount_; }
  const std::vector<std::int32_t>& means() const { return means_; }
  void setMeans(const std::vector<std::int32_t>& m) {
    if (m.size() == means_.size()) means_ = m;
  }

 private:
  std::int32_t scaleEnergy(std::int32_t e) const;
  std::int32_t referenceTerm() const;
  void scale(const std::int32_t* x, std::int32_t* to) const;
  void takePendingReset();
  void trackMax(std::int32_t e);
  std::int32_t weightFor(std::int32_t e, std::int32_t update);
  void updateMeans(std::int32_t r, const std::int32_t* xq);
  void shiftHistory();
  std::int32_t* x(std::int32_t t) { return hist_.data() + static_cast<std::size_t>(t) * 3 * dim_; }
  std::int32_t* d(std::int32_t t) { return x(t) + dim_; }
  std::int32_t* dd(std::int32_t t) { return x(t) + 2 * dim_; }
  // Forms the output of slot t into out_; `adjust` applies energy normalization and the means.
  const std::int32_t* output(std::int32_t t, bool adjust);

  std::int32_t enabled_ = 0, dim_ = 0;
  std::int32_t keptCount_ = 0, energyNorm_ = 0, meanSub_ = 0, group1_ = 0, group2_ = 0, w_ = 2, resetMeans_ = 0;
  std::int32_t floor_ = 0, t_[5] = {}, r_[6] = {}, quietLimit_ = 0;
  std::vector<std::int32_t> hist_, energy_, means_, initialMeans_, out_, work_;
  std::int32_t count_ = 0, warm_ = 1;
  std::int32_t uttMax_ = 0, overallMax_ = 0, reference_ = 0, resetPending_ = 1, quiet_ = 0, sumCount_ = 0;
};

// For an acoustic-baseform service the stage reads each utterance twice: a counting pass that
// learns the utterance's cepstral means from its first speech frame on, and a labeling pass over
// the same frames (with up to eight frames before the first speech frame) with those means. The
// stage keeps the utterance's frames itself for the second pass, at most as many as its input
// queue holds.
class EseFeatureStage : public EseModule {
 public:
  EseFeatureStage(std::int32_t kind, std::int32_t ownerHandle) : EseModule(kind, ownerHandle) {}
  // The feature-stage block: vector size and the acoustic model.
  std::int32_t init(const EseBlock& b) override;
  // The normalizer block; without it frames are ranked as they come, three to a vector.
  std::int32_t initNormalizer(const EseBlock& b);
  std::int32_t releaseResources() override;
  std::int32_t clear(std::int32_t) override;
  std::int32_t process() override;
  std::int32_t frameSize() const override { return labeler_.labelsPerFrame(); }

  const EseFeatureNormalizer& normalizer() const { return norm_; }
  const EseFrameLabeler& labeler() const { return labeler_; }
  std::int32_t baseformMode() const { return baseform_; }
  std::int32_t passCounter() const { return passCounter_; }
  std::int32_t speechSeen() const { return speechSeen_; }

 private:
  void onServiceOn(std::int32_t service) override;
  void onServiceOff(std::int32_t service) override;
  void onMicOn() override;
  void onMicOff() override;
  void putMarker(std::int32_t code, std::int32_t value);
  void frame(const std::int32_t* in, std::int32_t flag);
  void emit(const std::int32_t* vec, std::int32_t flag);
  void flushHistory();
  void baseformFrame(const std::int32_t* in, std::int32_t flag);
  void labelingPass();

 protected:
  void endBaseformUtterance();
  EseFeatureNormalizer& normalizerToSet() { return norm_; }

 private:
  std::int32_t dim_ = 0;
  std::vector<std::int32_t> frame_, in_, triple_;
  std::vector<std::uint8_t> raw_;
  std::vector<std::int32_t> wide_;  // labels widened for the output queue
  std::vector<std::int16_t> labels_;
  std::int32_t tripleFill_ = 0;
  EseFrameLabeler labeler_;
  EseFeatureNormalizer norm_;
  std::int32_t baseform_ = 0, lastSpeech_ = 0;
  // Baseform passes: pass counter (1 while counting), statistics started, speech seen, and the
  // saved frames (D values and the speech flag each).
  std::int32_t passCounter_ = 0, statsStarted_ = 0, speechSeen_ = 0;
  std::vector<std::int32_t> saved_;
  std::int32_t savedFrames_ = 0, savedLimit_ = 0, overflowed_ = 0;
};

// Module maker for the feature stage (kind 2): reads its block and the normalizer block (id 10)
// of the user's section. Other kinds answer ESE_NO_RESOURCE.
std::int32_t eseMakeFeatureStage(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                                 const EseBlockFinder& finder, EseModule** out);
