// Audio of the tone set: phones and words said as tones, and WAV files of samples.
#include "speech.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

namespace miravel::recognizer::toneset {

namespace {
constexpr double kTwoPi = 6.283185307179586;
constexpr std::int32_t kNoise = 30;  // peak of the silence's noise
}  // namespace

void Voice::noise(std::size_t n, std::vector<std::int16_t>* out) {
  for (std::size_t i = 0; i < n; ++i) {
    // The unsigned product wraps modulo 2^32, so a fresh voice gives the same sequence everywhere.
    // The upper half modulo 61 gives 0..60, shifted to -30..30; phase_ stays as it is.
    seed_ = seed_ * 1103515245u + 12345u;
    out->push_back(static_cast<std::int16_t>(static_cast<std::int32_t>((seed_ >> 16) % (2 * kNoise + 1)) - kNoise));
  }
}

void Voice::tone(double hz, std::size_t n, std::vector<std::int16_t>* out) {
  const double step = kTwoPi * hz / kRate;
  for (std::size_t i = 0; i < n; ++i) {
    out->push_back(static_cast<std::int16_t>(std::lround(amplitude_ * std::sin(phase_))));
    // The phase outlives the call, so a change of tone makes no jump in the wave; fmod keeps it
    // below one turn. At 880 Hz a step is about 0.50 radians.
    phase_ = std::fmod(phase_ + step, kTwoPi);
  }
}

namespace {

std::vector<std::string> splitBlanks(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Multiplies before dividing and drops the fraction: 200 ms give 2205 samples, 1 ms gives 11.
std::size_t samplesOf(std::uint32_t ms) { return static_cast<std::size_t>(ms) * kRate / 1000; }

}  // namespace

bool ToneSet::sayPhones(std::string_view phones, std::vector<std::int16_t>* out, std::string* error) const {
  std::vector<std::uint32_t> indices;
  for (const std::string& name : splitBlanks(phones)) {
    auto it = std::find(phones_.begin(), phones_.end(), name);
    // A first tone of -1 marks "#", which has no sound; refusing it here keeps t - 1 below from
    // indexing before the tones. "sil" has tone 0 and passes.
    if (it == phones_.end() || phoneTones_[static_cast<std::size_t>(it - phones_.begin())][0] < 0) {
      if (error) *error = "unknown phone '" + name + "'";
      return false;
    }
    indices.push_back(static_cast<std::uint32_t>(it - phones_.begin()));
  }
  if (indices.empty()) {
    if (error) *error = "no phone to say";
    return false;
  }
  // One voice says the whole text into a buffer of its own, so *out is replaced at the end and a
  // refusal leaves it untouched.
  Voice voice(config_);
  std::vector<std::int16_t> s;
  voice.noise(samplesOf(config_.leadingMs), &s);
  const std::size_t state = config_.stateFrames * kShift;
  for (std::uint32_t p : indices)
    for (int t : phoneTones_[p]) {
      if (t == 0) voice.noise(state, &s);
      else voice.tone(config_.tones[static_cast<std::size_t>(t - 1)], state, &s);
    }
  voice.noise(samplesOf(config_.trailingMs), &s);
  *out = std::move(s);
  return true;
}

bool ToneSet::sayWords(std::string_view words, std::vector<std::int16_t>* out, std::string* error) const {
  std::string phones;
  for (std::string w : splitBlanks(words)) {
    // tolower is undefined for negative values other than EOF, hence the unsigned char.
    std::transform(w.begin(), w.end(), w.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    const std::string p = pronunciation(w);
    if (p.empty()) {
      if (error) *error = "unknown word '" + w + "'";
      return false;
    }
    // The leading blank does no harm, as sayPhones splits on blanks; without words it gets empty
    // text and refuses it.
    phones += " " + p;
  }
  return sayPhones(phones, out, error);
}

std::vector<std::int16_t> ToneSet::silence(std::uint32_t ms) const {
  Voice voice(config_);
  std::vector<std::int16_t> s;
  voice.noise(samplesOf(ms), &s);
  return s;
}

writer::Bytes waveFile(const std::vector<std::int16_t>& samples, std::uint32_t rate) {
  const auto data = static_cast<std::uint32_t>(2 * samples.size());
  writer::Bytes out = {'R', 'I', 'F', 'F'};
  // Counts the bytes after this field: 4 for WAVE, 24 for the format chunk, 8 for the data header,
  // then the samples. 2205 samples give 36 + 4410 = 4446.
  writer::append(out, writer::u32s({36 + data}));
  for (char ch : std::string("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(ch));
  // Chunk length 16, PCM with one channel, the rate, bytes per second, then 2 bytes a frame with
  // 16 bits a sample. Paired 16-bit fields share a word, the first in its low half.
  writer::append(out, writer::u32s({16, 1 | (1u << 16), rate, 2 * rate, 2 | (16u << 16)}));
  for (char ch : std::string("data")) out.push_back(static_cast<std::uint8_t>(ch));
  writer::append(out, writer::u32s({data}));
  writer::append(out, writer::i16s(samples));
  return out;
}

}  // namespace miravel::recognizer::toneset
