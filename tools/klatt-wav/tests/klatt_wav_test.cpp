// klatt-wav scripts: frames and track points rendered, errors reported by line, the WAV file written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "tools/klatt-wav/klatt_wav.h"

using klattwav::Rendered;

namespace {

// Runs whole scripts, held in strings, through renderScript and checks sample counts, the presence
// of sound and the exact error texts; the last test checks writeWav byte by byte. No test compares
// waveforms, so a change in how the synthesizer sounds passes as long as the output has the right
// length and is not silent.
bool render(const std::string& script, Rendered& out, std::string& error) {
  std::istringstream in(script);
  return klattwav::renderScript(in, out, error);
}

// False for an empty result as well as for one that is all zeros.
bool sounds(const Rendered& r) {
  return std::any_of(r.samples.begin(), r.samples.end(), [](std::int16_t s) { return s != 0; });
}

}  // namespace

TEST(KlattWav, FramesInOrder) {
  Rendered r;
  std::string error;
  ASSERT_TRUE(
      render("# a vowel\nrate 8000\ndefault av=50\nframe ui=10 f0=1200\nframe ui=10 F1=700\n"
             "frame ui=10 av=0\n",
             r, error))
      << error;
  EXPECT_EQ(r.sampleRate, 8000);
  // Three frames of 10 ms at 8 samples per ms. The last frame, with av=0, still counts its 80
  // samples.
  EXPECT_EQ(r.samples.size(), 240u);
  EXPECT_TRUE(sounds(r));
}

TEST(KlattWav, TrackPointsFromTheHelpExample) {
  // The example in --help renders: half a second in 5 ms frames at 11025 Hz.
  const std::string help = klattwav::helpText();
  // Takes everything from here to the end of the help text as the script, so text added after the
  // example would be parsed too.
  const std::size_t at = help.find("  rate 11025\n");
  ASSERT_NE(at, std::string::npos);
  Rendered r;
  std::string error;
  ASSERT_TRUE(render(help.substr(at), r, error)) << error;
  EXPECT_EQ(r.sampleRate, 11025);
  // 5 ms at 11025 Hz is 55.125 samples, and each frame yields a whole 55, so the total is 5500 and
  // not 5512.
  EXPECT_EQ(r.samples.size(), 100u * 55u);
  EXPECT_TRUE(sounds(r));
}

TEST(KlattWav, ErrorsNameTheLine) {
  struct Case {
    const char* script;
    const char* error;
  };
  // The two messages without a line number belong to checks made after the whole script is read.
  const Case cases[] = {
      {"rate 8000\nfrobnicate 3\n", "line 2: unknown command 'frobnicate'"},
      {"rate 22050\n", "line 1: the sample rate must be 8000 or 11025"},
      {"frame zz=3\n", "line 1: expected NAME=VALUE with a parameter name, got 'zz=3'"},
      {"frame f0=12x\n", "line 1: bad value in 'f0=12x'"},
      {"point F0 100 1000\npoint F0 50 900\n", "line 2: a point of track F0 lies before the track's last point"},
      {"point Q9 1 1\n", "line 1: unknown track 'Q9'"},
      {"point F0 1 40000\n", "line 1: bad value '40000'"},
      {"gain loud 3\n", "line 1: unknown gain 'loud'"},
      {"frame\npoint av 0 60\n", "a script holds frames or track points, not both"},
      {"# nothing\n", "nothing to synthesize: no frame and no track point"},
      {"frame ui=700000\n", "line 1: the frames last longer than 10 minutes"},
  };
  for (const Case& c : cases) {
    Rendered r;
    std::string error;
    EXPECT_FALSE(render(c.script, r, error)) << c.script;
    EXPECT_EQ(error, c.error) << c.script;
  }
}

TEST(KlattWav, WavHeaderAndSamples) {
  Rendered r;
  r.sampleRate = 8000;
  r.samples = {1, -2, 32767};
  std::ostringstream out;
  ASSERT_TRUE(klattwav::writeWav(out, r));
  const std::string b = out.str();
  ASSERT_EQ(b.size(), 44u + 6u);
  // Rebuilds a little-endian number. Without the unsigned char casts a byte such as 0xFE would be
  // sign-extended and spoil the higher bytes.
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
  };
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(u32(4), 42u);
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(24), 8000u);
  EXPECT_EQ(u32(28), 16000u);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(u32(40), 6u);
  // The second sample starts at 44 + 2 = 46; -2 is 0xFFFE, stored as FE FF, which checks both the
  // sign and the byte order.
  EXPECT_EQ(static_cast<unsigned char>(b[46]), 0xFEu);
  EXPECT_EQ(static_cast<unsigned char>(b[47]), 0xFFu);
}
