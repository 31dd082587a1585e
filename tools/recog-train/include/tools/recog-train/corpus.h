// recog-train's first stage: the training utterances of a corpus as the engine's front end and
// normaliser hear them, each with its states and a first alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "miravel/recognizer/writer/writer.h"
#include "tools/recog-train/options.h"
#include "tools/recog-train/sphinx_model.h"

namespace recogtrain {

constexpr std::uint32_t kDim = 14;         // 13 cepstra and the log energy
constexpr std::uint32_t kWide = 3 * kDim;  // with the differences
// The name of the engine's acoustic model in the data written.
extern const char* const kModel;

struct Utterance {
  std::vector<std::vector<std::int32_t>> x;  // feature vectors
  std::vector<int> states;                   // the utterance's state sequence
  // 1 for a state that alignment may skip (a short pause between two words); empty: none.
  std::vector<std::uint8_t> optional;
  std::vector<int> align;  // state position of each frame
  // The speech's first and last vector when the corpus measured them (before its noise was
  // added), else -1. Alignment then moves only frames near the speech: those before `from` stay
  // leading silence, those from `to` on trailing silence.
  int first = -1, last = -1;
  std::size_t from = 0, to = 0;
  std::string source;  // the manifest's synthesizer or people's source (its "synth" column)
};

// The conditions of one further hearing of a training line: its level (dB around its own), the
// level of the utterance heard before it (whose loudest frame sets the energy reference it starts
// from) and its lead-in (samples of its own background before the speech).
constexpr double kLowestLevel = -24, kHighestLevel = 6, kShortestLeadIn = 0.1, kLongestLeadIn = 1.0;
struct LevelDraw {
  double gainDb = 0, beforeDb = 0;
  std::size_t leadIn = 0;
};
// Hearing `hearing` of the file `file` (the manifest's path): drawn from a seed of both, the same
// every run; levels from kLowestLevel to kHighestLevel dB, lead-ins from kShortestLeadIn to
// kLongestLeadIn seconds at `rate`.
LevelDraw levelDraw(const std::string& file, std::size_t hearing, std::uint32_t rate);

// What the corpus gives: the phones and their states, the engine's images with the front end
// and normaliser, the pocketsphinx model when one is used, and every training utterance's vectors.
struct Corpus {
  std::vector<std::string> phones;  // silence, the mapper's phones, the boundary
  std::size_t states = 0;
  std::vector<miravel::recognizer::writer::Block> images;
  miravel::recognizer::writer::FrontEndConfig frontEnd;
  SphinxModel sphinx;
  std::vector<Utterance> data;
  std::vector<std::int32_t> largest;  // the largest magnitude of each value
};

// The training utterances of o.corpus (and of o.real), each aligned by a flat start. Ends the
// program with a message when the corpus cannot be read.
Corpus readCorpus(const Options& o);

// Writes "recog-train: WHY" to standard error and ends the program with status 1.
[[noreturn]] void fail(const std::string& why);

}  // namespace recogtrain
