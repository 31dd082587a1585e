// The numbers the frame labeler sees: samples run through the engine's own front end and feature
// normaliser as the feature stage runs them, so that data measured or trained on them fits what
// the engine computes when it decodes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "miravel/recognizer/writer/writer.h"

namespace miravel::recognizer::toneset {

// One vector as the feature stage sends it to the decoder.
struct EngineFrame {
  std::vector<std::int32_t> vector;  // the 3 x dim values the labeler ranks
  bool speech = false;               // only speech vectors are ranked
  std::vector<std::int16_t> labels;  // the labels written; without speech, the last ranked ones again
};

// What the engine computes from one utterance.
struct EngineRun {
  // Each frame the speech detector classified: the values it compared and its decision.
  std::vector<std::vector<std::int32_t>> detected;
  std::vector<bool> decisions;
  // The front end's frames as the feature stage read them (dim values, the energy last) and their
  // speech flags.
  std::vector<std::vector<std::int32_t>> sent;
  std::vector<bool> sentSpeech;
  // Vector k comes from sent frame k and goes out with the flag of sent frame k + 4 (the
  // normaliser's lag); the last four, sent at the utterance's end, with the flag of the last.
  // Detected frame k + 4 is the same front-end frame as sent frame k and vector k, and the flag
  // vector k goes out with is the detector's word on it (from a speech start on, with the
  // lead-in the detector adds).
  std::vector<EngineFrame> frames;
};

class EngineFeatures {
 public:
  // The ten resource images of "engdata.bin" (engineImages); the front end, speech detector and
  // normaliser blocks are used. False with a message when the engine refuses them.
  bool open(const std::vector<writer::Block>& images, std::string* error);
  // Vectors of 3 x dim values (the frame, its differences and second differences), one per
  // front-end frame from the fifth on (the normaliser's history lags four frames), of samples at
  // the front end's rate. Each call starts a fresh front end and normaliser, as an utterance of its own. The
  // frames start at the first sample and every frame counts as speech: close to what the engine
  // computes, not the same (the engine's grid starts after a priming read, and it labels only the
  // frames its detector flags); hear() gives the engine's own.
  // With `before`, the normaliser first hears that utterance and is reset at its end, as the
  // engine's is between two utterances: the energy reference the utterance starts from is then the
  // one `before` left (its loudest frame's), not the initial one (and so are the running means,
  // unless the normaliser block restarts them at each utterance, as trained data do).
  std::vector<std::vector<std::int32_t>> run(const std::vector<std::int16_t>& samples,
                                             const std::vector<std::int16_t>* before = nullptr) const;
  // The utterance heard by an engine of these images (all ten are used) as the player feeds it:
  // listening in audio mode 1, the samples in 1102-sample buffers, each taken in before the next,
  // listening stopped after the last. A fresh engine each call, so the normalisers start from
  // their initial means. False with a message when an engine is open in this process already or
  // the images do not make a recognition chain.
  bool hear(const std::vector<std::int16_t>& samples, EngineRun* out, std::string* error) const;
  std::uint32_t dim() const { return dim_; }

 private:
  std::vector<writer::Block> images_;
  std::uint32_t dim_ = 0;
  std::size_t shift_ = 0;  // samples of one front-end frame
};

// The labels the engine's frame labeler ranks for each vector (3 x dim values), best first, with
// the labeler of a feature-stage block (payload as featureStageBlock writes it). Empty when the
// engine refuses the block.
std::vector<std::vector<std::int16_t>> rankedLabels(const writer::Bytes& featureStage,
                                                    const std::vector<std::vector<std::int32_t>>& vectors);

// The samples as a person heard at another level and after another pause would give them: each
// sample times 10^(gainDb / 20), clipped to 16 bits, and exactly `leadIn` samples before
// `speechStart` (the speech's first sample) taken from the samples before it, the file's own
// background, played forward and backward in turn as long as needed (silence when there are none).
std::vector<std::int16_t> atLevel(const std::vector<std::int16_t>& samples, std::size_t speechStart, double gainDb,
                                  std::size_t leadIn);

// Samples of a WAV file (RIFF, 16-bit PCM, mono, at `rate` Hz); false with a message otherwise.
bool readWave(const std::string& path, std::vector<std::int16_t>* out, std::string* error, std::uint32_t rate = 11025);

}  // namespace miravel::recognizer::toneset
