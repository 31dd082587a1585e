// Rendering of klatt-wav scripts: text files of synthesizer frames or parameter-track points.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace klattwav {

struct Rendered {
  std::int32_t sampleRate = 11025;
  std::vector<std::int16_t> samples;
};

// Reads a script and synthesizes it. False with a message ("line N: ...") when the script is bad.
bool renderScript(std::istream& in, Rendered& out, std::string& error);

// Writes 16-bit mono PCM as a WAV file.
bool writeWav(std::ostream& out, const Rendered& audio);
// The 44-byte header of such a file with `dataBytes` of samples after it (a writer that streams its
// samples writes it first and again at the start once it knows their number).
void writeWavHeader(std::ostream& out, std::int32_t sampleRate, std::uint32_t dataBytes);

// The --help text, which documents the script format.
const char* helpText();

}  // namespace klattwav
