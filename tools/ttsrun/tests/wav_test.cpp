// ttsrun --wav: the file it writes for a text, and with a phase that asks for a vowel.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "miravel/tts/engine/synthesis_host.h"
#include "miravel/tts/klatt/param_track.h"
#include "miravel/tts/program/phases.h"
#include "miravel/tts/program/services/text.h"
#include "testsupport/killed_save.h"
#include "testsupport/program_run.h"
#include "testsupport/temp_folder.h"
#include "tools/ttsrun/ttsrun.h"

namespace {

using namespace miravel::tts;

std::uint32_t word32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
  return v;
}
std::uint32_t word16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

struct Wav {
  std::uint32_t rate = 0, channels = 0, bits = 0, samples = 0;
  std::vector<std::int16_t> data;
};

// Reads the WAV that ttsrun wrote, checking the header's sizes against the file.
Wav readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Wav w;
  EXPECT_GE(b.size(), 44u);
  if (b.size() < 44) return w;
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(word32(b, 4), b.size() - 8);
  EXPECT_EQ(word16(b, 20), 1u);  // PCM
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(word32(b, 40), b.size() - 44);
  w.channels = word16(b, 22);
  w.rate = word32(b, 24);
  w.bits = word16(b, 34);
  w.samples = static_cast<std::uint32_t>((b.size() - 44) / 2);
  for (std::size_t i = 44; i + 1 < b.size(); i += 2) w.data.push_back(static_cast<std::int16_t>(word16(b, i)));
  return w;
}

std::string runTtsrun(const std::string& wav, const char* text) {
  std::string a0 = "ttsrun", a1 = "--wav", a2 = wav, a3 = text;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data()};
  testing::internal::CaptureStdout();
  const int status = ttsrunMain(4, argv);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0) << out;
  return out;
}

std::string tempWav(const char* name) { return testing::TempDir() + name; }

// Every phase on the way to sound is built: the words' letters give phones, and the phones sound.
TEST(TtsrunWavTest, TheWholeProgramGivesAValidFileOfSound) {
  const std::string path = tempWav("ttsrun_hello.wav");
  const std::string out = runTtsrun(path, "Hello world.");
  const Wav w = readWav(path);
  EXPECT_GT(w.samples, 0u);
  EXPECT_EQ(w.rate, 11025u);
  EXPECT_EQ(w.channels, 1u);
  EXPECT_EQ(w.bits, 16u);
  EXPECT_NE(out.find(" samples at 11025 Hz\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("stand-ins on the way to sound"), std::string::npos) << out;
}

// A phase in place of the reader: it writes a 200 ms vowel into every track the program declared and asks
// for its span, as the phonetic rules will; then it has read nothing.
int speakVowel(RuleProgram& p) {
  ParamTrackTable* tracks = p.host->tracks;
  for (int k = 0; k < paramTrackCount(tracks); ++k) {
    std::int16_t value = 0;
    const char* name = paramTrackRuleNames[k];
    const int param = klattParamIndex(name);
    value = static_cast<std::int16_t>(param >= 0 ? kSynthesisDefaults[param] : 0);
    if (param == KP_F1) value = 700;
    if (param == KP_F2) value = 1200;
    if (param == KP_AV) value = 60;
    paramTrackAddSegment(tracks, static_cast<std::int16_t>(k), value, 0, 200);
  }
  SynthesisRequest r;
  r.endMs = 200;
  r.holdReference = 10000;
  r.sampleRate = 11025;
  r.frameMs = 5;
  r.cascadeFormants = 5;
  r.volume = 100;
  p.host->synthesizeWithParameters(p, r);
  return kProcFailure;
}

TEST(TtsrunWavTest, APhaseThatAsksForAVowelFillsTheFile) {
  const std::string path = tempWav("ttsrun_vowel.wav");
  std::string out;
  {
    bool spoken = false;  // the reader runs at every engine call: the vowel is asked for once
    ScopedDouble reader(text::readInputCharacters, [&](RuleProgram& p) {
      if (!spoken) speakVowel(p);
      spoken = true;
      return kProcFailure;
    });
    out = runTtsrun(path, "Hello world.");
  }
  const Wav w = readWav(path);
  EXPECT_EQ(w.samples, 2200u);
  EXPECT_EQ(w.rate, 11025u);
  std::int16_t peak = 0;
  for (std::int16_t s : w.data) peak = std::max<std::int16_t>(peak, static_cast<std::int16_t>(std::abs(s)));
  EXPECT_GT(peak, 1000);
  EXPECT_NE(out.find("2200 samples at 11025 Hz\n"), std::string::npos) << out;
}

// A run killed while it speaks leaves its part beside the file, and the file of the run before it as it
// was; the next run's start takes that part away, and the names of the user's files that only look like
// one (of another file, another form) stay with their bytes.
TEST(TtsrunWavTest, TheNextRunClearsThePartAKilledRunLeftAndNothingElse) {
  orv::testsupport::TempFolder folder("ttsrun-killed");
  const std::string wav = folder.path() + "/out.wav";
  orv::testsupport::ExpectTheNextRunClearsTheKilledRunsPart(
      folder, wav, [&] { runTtsrun(wav, "Earlier."); },
      [&](const std::string& text) {
        return std::vector<std::string>{TTSRUN_BINARY, "--wav", wav, text};
      },
      "set-up: ", {TTSRUN_BINARY, "--wav", wav, "Hello world."},
      [](const std::string& file) { return readWav(file).samples > 0; });
}

}  // namespace
