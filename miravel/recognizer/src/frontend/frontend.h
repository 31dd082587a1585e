// The recognizer's front end (chain element kind 1): fixed-point spectral analysis, pitch
// tracker, the embedded feature normalizer and the speech detector. It turns captured samples
// into fixed-point feature frames and passes on only the frames that its speech detector flags,
// with utterance markers; the chain manager makes it through eseMakeFrontEnd.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "frontend/feature.h"
#include "miravel/recognizer/layout.h"

// Makes and initialises the front end from its block (kind 1 only; other kinds give -78). The
// speech detector (block 9), feature normalizer (block 10) and, when the front-end block asks
// for pitch, the pitch tracker (block 13) are found through the finder. 0, or -78 for a missing,
// truncated or inconsistent block, -10 out of memory.
std::int32_t eseMakeFrontEnd(std::int32_t kind, std::int32_t ownerHandle, const EseBlock& block,
                             const EseBlockFinder& finder, EseModule** out);

namespace miravel::recognizer::frontend {

// Engine codes of the front end.
enum : std::int32_t {
  FE_SHORT_INPUT = -31,  // fewer samples than one call needs
  FE_SPEECH_AT_START = -116,
  FE_SPEECH_AT_END = -117,
  FE_QUEUE_WRITE = -3,
};

// (v + 16383) >> 15 on a 32-bit value, wrapping like the 32-bit arithmetic it stands for.
inline std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
inline std::int32_t roundQ15(std::int32_t v) { return wrap32(std::int64_t(v) + 16383) >> 15; }
inline std::int32_t trunc16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v)); }

// The 32-bit fields of a resource block, read with bounds checks: a field past the block reads 0 and
// clears `ok`, so a reader checks once after taking all its fields.
struct EseBlockFields {
  const EseBlock& b;
  bool ok = true;
  std::int32_t at(std::uint32_t off) {
    if (std::uint64_t(off) + 4 > b.size) {
      ok = false;
      return 0;
    }
    return miravel::recognizer::layout::rdI32(b.payload + off);
  }
  // `count` 32-bit entries at the payload offset stored in field `field`.
  bool table(std::uint32_t field, std::int64_t count, std::vector<std::int32_t>& out) {
    std::int32_t off = at(field);
    if (!ok || off < 0 || count < 0 || std::uint64_t(off) + std::uint64_t(count) * 4 > b.size) return ok = false;
    out.resize(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i)
      out[static_cast<std::size_t>(i)] = miravel::recognizer::layout::rdI32(b.payload + off + 4 * i);
    return true;
  }
};

// 32-bit integer square root (bitwise method).
std::uint32_t isqrt(std::uint32_t v);

// The process-wide log table: 52 (lower bound, value) pairs with ascending bounds.
constexpr int kLogPairs = 52;
struct LogTable {
  std::int32_t bound[kLogPairs];
  std::int32_t value[kLogPairs];
};
void installLogTable(const LogTable* t);
const LogTable* installedLogTable();
std::int32_t logLookup(std::int32_t v);

// In-place N-point real FFT on 16-bit range values with a block exponent.
class EseFft {
 public:
  // Tables: N/2 entries each (sine-like first, cosine-like second), Q15. 0, or -78 when the
  // installed log table cannot give the stage count, -10 out of memory.
  std::int32_t init(std::int32_t n, const std::int32_t* first, const std::int32_t* second, const std::int32_t* third,
                    const LogTable* log);
  void free();
  // data: N values in; bins 0..N/2-1 out as interleaved (re, im). Answers the block exponent.
  std::int32_t forward(std::int32_t* data);
  std::int32_t size() const { return n_; }
  std::int32_t stages() const { return stages_; }

 private:
  std::int32_t n_ = 0, half_ = 0, stages_ = 0, exponent_ = 0;
  const std::int32_t* first_ = nullptr;
  const std::int32_t* second_ = nullptr;
  const std::int32_t* third_ = nullptr;
  std::vector<std::int32_t> work_;
};

// Pitch tracker (resource block 13).
class EsePitchTracker {
 public:
  // 0, or -78 when the block is short or inconsistent with the sample rate's window.
  std::int32_t init(const EseBlock& block);
  // x: window() filtered samples of normalization shift s. Answers 0; *out the pitch value.
  std::int32_t analyse(const std::int32_t* x, std::int32_t* out, std::int32_t s);
  static std::int32_t autocorr(std::int32_t n, const std::int32_t* a, const std::int32_t* b);
  void reset();
  std::int32_t window() const { return window_; }
  std::int32_t lastRaw() const { return lastRaw_; }
  std::int32_t mean() const { return mean_; }
  // The table entry of a frequency in Hz (for callers that compare pitch values).
  std::int32_t logPitch(std::int32_t hz) const { return table_[hz - firstFreq_]; }

 private:
  std::int32_t rate_ = 0, window_ = 0, energyThreshold_ = 0, t1_ = 0, t2_ = 0, t3_ = 0, z2_ = 0, z1_ = 0,
               startIndex_ = 0, d_ = 0, r_ = 0, w_ = 0, s_ = 0, g_ = 0, y_ = 0, minLag_ = 0, maxLag_ = 0,
               firstFreq_ = 0;
  std::vector<std::int32_t> table_;
  std::int32_t mean_ = 0, lastRaw_ = 0, deviation_ = 0, previous_ = 0, low_ = 0, high_ = 0;
};

// What the front end tells the feature stage of an acoustic-baseform service, whose utterances
// the feature stage reads twice. A feature stage offers it by deriving from it as well.
class EseBaseformFeatureHooks {
 public:
  virtual ~EseBaseformFeatureHooks() = default;
  // A baseform utterance begins (also at each microphone-on within it).
  virtual void baseformUtteranceBegins() = 0;
  // The front end has written the utterance's last frame.
  virtual void baseformUtteranceEnded() = 0;
  // The front end's normalizer values at the end of the utterance.
  virtual void takeNormalizerValues(std::int32_t utteranceMax, std::int32_t reference) = 0;
};

// The service handle of the last baseform utterance (shared by all front ends).
std::int32_t lastBaseformService();

// A flat table of weighted prototypes ("Sl", "Sp").
class EseScoringTable {
 public:
  std::int32_t load(const std::int32_t* means, const std::int32_t* weights, std::int32_t rows, std::int32_t dim,
                    const char* name, const std::int32_t* constants);
  std::int32_t bestScore(const std::int32_t* x, std::int32_t d) const;
  const char* name() const { return name_; }

 private:
  std::int32_t rows_ = 0, dim_ = 0;
  std::vector<std::int32_t> means_, weights_, constants_;
  char name_[4] = {};
};

class EseSpeechDetector {
 public:
  // 0, -10 out of memory, -78 a short or inconsistent block.
  std::int32_t init(const EseBlock& block);
  void reset();
  std::int32_t classify(std::int32_t n, const std::int32_t* x);
  std::int32_t startFrame() const;
  std::int32_t setWindow(std::int32_t w);

  std::int32_t enabled = 0, window = 0, low = 0, high = 0, leadIn = 0, dim = 0, ringSize = 0;
  std::int32_t ended = 0, started = 0, inSpeech = 0, candidate = -1, lastEnd = -1;
  EseScoringTable silence, speech;

 private:
  std::vector<std::int32_t> ring_;
  std::int32_t index_ = 0, warmup_ = 1, count_ = 0, ambiguous_ = 0;
};

// The front end module.
class EseFrontEnd : public EseModule {
 public:
  EseFrontEnd(std::int32_t ownerHandle) : EseModule(ESE_FRONT_END, ownerHandle) {}
  ~EseFrontEnd() override {
    releaseResources();
    if (installedLogTable() == &log_) installLogTable(nullptr);
  }

  // Construction as the chain manager does it: log table, detector (block 9), normalizer
  // (block 10), the front end itself, the pitch tracker (block 13) when asked for.
  std::int32_t build(const EseBlock& block, const EseBlockFinder& finder);

  std::int32_t init(const EseBlock& b) override;
  std::int32_t releaseResources() override;
  std::int32_t clear(std::int32_t) override;
  std::int32_t process() override;
  std::int32_t frameSize() const override { return outSize_; }
  std::int32_t setAttr(std::int32_t id, const std::int32_t* value) override;
  std::int32_t queryAttr(std::int32_t id, std::int32_t* out) override;

  // One call: count new samples into vectors. Answers frames per call, or -31.
  std::int32_t computeFrames(const std::int16_t* samples, std::int32_t count);
  const std::int32_t* vector() const { return out_.data(); }
  std::int32_t coefficients() const { return k_; }
  bool pitchOn() const { return pitch_ != 0; }
  std::int32_t samplesPerStep() const { return priming_ ? primeRead_ : shift_; }
  std::int32_t lastShift() const { return lastShift_; }
  std::int32_t lastExponent() const { return lastExponent_; }
  const std::vector<std::int32_t>& channels() const { return channels_; }
  EseSpeechDetector& detector() { return detector_; }
  const EseFeatureNormalizer& normalizer() const { return normalizer_; }
  EsePitchTracker* pitchTracker() { return tracker_.get(); }
  std::int32_t framesClassified() const { return n_; }
  std::int32_t framesWritten() const { return written_; }
  std::int32_t setRingSize(std::int32_t r);

 private:
  // Every service's start tells whether a baseform utterance follows.
  void onAnyServiceOn(std::int32_t service) override;
  void onServiceOn(std::int32_t service) override;
  void onServiceOff(std::int32_t service) override;
  void onMicOn() override;
  void onMicOff() override;
  void prime(const std::int16_t* samples, std::int32_t count);
  void onFrame();
  void finishUtterance(std::int32_t code, std::int32_t handle);
  bool writeFrame(const std::int32_t* v, std::int32_t flag);
  void writeRing(std::int32_t from, std::int32_t to, std::int32_t flag);
  void writeNumbered(std::int32_t k, std::int32_t flag);
  const std::int32_t* ringFrame(std::int32_t k) const;
  void putMarker(std::int32_t code, std::int32_t value);
  void wake();
  EseBaseformFeatureHooks* baseformStage() const;

  // Configuration.
  std::int32_t rate_ = 0, perCall_ = 1, shift_ = 0, frameLen_ = 0, n_fft_ = 0, firstBin_ = 0, lastBin_ = 0, ch_ = 0,
               k_ = 0, m_ = 0, pitch_ = 0, outSize_ = 0, a_ = 0, b_ = 0, p_ = 0;
  std::vector<std::int32_t> window_, matrix_, binChannel_, binWeight_, twiddle1_, twiddle2_, twiddle3_;
  LogTable log_{};
  std::int32_t bufLen_ = 0, primeRead_ = 0, pitchWindow_ = 0;

  // Buffers and state.
  std::vector<std::int16_t> frame_, read_;
  std::vector<std::int32_t> spectrum_, channels_, out_, pitchIn_, logs_;
  std::unique_ptr<EsePitchTracker> tracker_;
  EseFft fft_;
  std::int32_t prevIn_ = 0, prevOut_ = 0, priming_ = 1, lastShift_ = 0, lastExponent_ = 0;

  // Speech detection and the ring.
  EseSpeechDetector detector_;
  EseFeatureNormalizer normalizer_;
  std::vector<std::int32_t> ring_, copy_, detIn_;
  std::int32_t ringSize_ = 0, newest_ = 0, n_ = 0, pending_ = 0, startS_ = 0, startReady_ = 0, lastE_ = 1,
               endCounter_ = 0, written_ = 0;
  std::int32_t baseformUtt_ = 0, baseformActive_ = 0, hold_ = 0;
  std::vector<std::uint8_t> raw_;
  std::vector<std::int32_t> wide_;  // samples as read from the input queue
};

}  // namespace miravel::recognizer::frontend
