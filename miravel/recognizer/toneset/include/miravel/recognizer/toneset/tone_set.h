// A recognizer data set whose phones are pure tones: every phone of the US-English phone mapper is
// a sequence of three tones, one per state, so that the whole recognizer can be run on audio made
// here. The set is measured, not trained: the tones are run through the recognizer's own front end
// and feature normaliser, and the frame labeler's prototypes and the speech detector's models are
// placed at what comes out. A set whose tones the front end does not tell apart is refused.
// Every phone state has a label of its own, so that the acoustic-baseform service decodes a word
// said in tones into its phones.
//
// The command vocabulary comes from a grammar file (data/commands.grammar, compiled in):
//   word WORD PHONE...          the pronunciation of a word (recognizer phones)
//   phrase CODE ITEM...         a phrase of words that carries a command code; an item <N> stands
//                               for extension list N (only as the last item)
// '#' starts a comment. The first word of each phrase carries its code as integer annotation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "miravel/recognizer/writer/writer.h"

namespace miravel::recognizer::toneset {

struct ToneSetConfig {
  // Tone frequencies in Hz; the silence class is added to them.
  std::vector<double> tones = {250, 400, 600, 850, 1200, 1650, 2250, 3000, 3700};
  double amplitude = 6000;
  std::uint32_t stateFrames = 8;       // frames (110 samples each) a spoken state lasts
  std::uint32_t leadingMs = 400;       // silence before an utterance
  std::uint32_t trailingMs = 600;      // and after it
  std::string model = "englishTones";  // acoustic-model name written into every image; its first
                                       // letter names the language of the phones (e: US English)
};

class ToneSet {
 public:
  // Measures the tones and builds the set with a grammar (empty: the compiled-in one). Returns
  // false with a message: tones too close for the front end, a grammar error (naming its line),
  // or fewer tone triples than phones.
  static bool build(const ToneSetConfig& config, std::string_view grammar, ToneSet* out, std::string* error);
  // The set with the default configuration and grammar, built once.
  static const ToneSet& standard();
  static std::string_view defaultGrammar();

  // The data collections of the player: "engdata.bin" (the ten resource images), "vocabs.bin"
  // (block 1000: the vocabulary set, vocabulary 1 the commands with extension list 1000) and
  // "audprmts.bin" (block 1000: the ready prompt).
  const writer::Bytes& engdata() const { return engdata_; }
  const writer::Bytes& vocabs() const { return vocabs_; }
  const writer::Bytes& prompts() const { return prompts_; }

  // Phone names in model order: "sil" (the lead-in), the mapper's phones, "#" (the boundary).
  const std::vector<std::string>& phones() const { return phones_; }
  // The three tone classes of a phone (0 silence, k tone k of the configuration).
  std::vector<int> tonesOf(std::uint32_t phone) const;
  const std::string& modelName() const { return config_.model; }
  // A word's phones from the grammar's lexicon, blank-separated; empty when unknown.
  std::string pronunciation(const std::string& word) const;

  // 16-bit mono samples at 11025 Hz: silence, the phones of the words (or the named phones), and
  // silence. False with a message naming an unknown word or phone.
  bool sayWords(std::string_view words, std::vector<std::int16_t>* out, std::string* error) const;
  bool sayPhones(std::string_view phones, std::vector<std::int16_t>* out, std::string* error) const;
  // Silence of `ms` milliseconds, as the set's utterances begin and end with.
  std::vector<std::int16_t> silence(std::uint32_t ms) const;

 private:
  friend struct ToneSetBuilder;
  ToneSetConfig config_;
  std::vector<std::string> phones_;
  std::vector<std::array<int, 3>> phoneTones_;  // per phone
  std::vector<std::pair<std::string, std::string>> lexicon_;
  writer::Bytes engdata_, vocabs_, prompts_;
};

// A WAV file (RIFF, 16-bit PCM, mono) of the samples.
writer::Bytes waveFile(const std::vector<std::int16_t>& samples, std::uint32_t rate = 11025);

}  // namespace miravel::recognizer::toneset
