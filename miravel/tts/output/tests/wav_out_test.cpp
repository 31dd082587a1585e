// A second of a tone written through the sound device arrives sample-exact in the WAV file that
// ORV_AUDIO_OUT names. A binary of its own: the wave platform reads its outputs from the environment
// when it is first used.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "compat/wave/wave.h"
#include "miravel/platform/eal.h"
#include "miravel/tts/output/audio_output.h"
#include "miravel/tts/output/sound_device.h"
#include "testsupport/temp_root.h"

namespace {

namespace tts = miravel::tts;

TEST(AudioOutput, ASecondOfAToneReachesTheWavFileSampleExact) {
  orv::testsupport::TempFolder folder("tts-wav");
  const std::string wav = folder.path() + "/speech.wav";
  ASSERT_EQ(setenv("ORV_AUDIO_OUT", wav.c_str(), 1), 0);
  ASSERT_EQ(ealOpen(), 0);

  tts::AudioOutput out;
  std::uint32_t rate = 0, bits = 0, format = 0;
  ASSERT_EQ(out.configure("0", &rate, &bits, &format, 10, 2200, 0, 2200), 1);
  ASSERT_EQ(out.type, &tts::kSoundDeviceType);
  ASSERT_EQ(out.open(), 1);
  std::vector<std::uint32_t> tone(11025);
  for (std::size_t k = 0; k < tone.size(); ++k)
    tone[k] = static_cast<std::uint32_t>(
        static_cast<std::int32_t>(std::lround(12000 * std::sin(2 * M_PI * 440 * k / 11025.0))));
  // In blocks of 200 samples, as the synthesizer hands them over.
  for (std::size_t at = 0; at < tone.size(); at += 200) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(200, tone.size() - at));
    ASSERT_EQ(out.write(tone.data() + at, n), 1) << at;
  }
  ASSERT_EQ(out.close(), 1);
  ASSERT_EQ(ealClose(), 0);

  orv::wave::WavData read;
  std::string error;
  ASSERT_TRUE(orv::wave::readWav(wav, &read, &error)) << error;
  EXPECT_EQ(read.rate, 11025u);
  EXPECT_EQ(read.bits, 16u);
  EXPECT_EQ(read.channels, 1u);
  ASSERT_EQ(read.data.size(), tone.size() * 2);
  for (std::size_t k = 0; k < tone.size(); ++k) {
    const auto got = static_cast<std::int16_t>(read.data[2 * k] | (read.data[2 * k + 1] << 8));
    ASSERT_EQ(got, static_cast<std::int16_t>(tone[k])) << "sample " << k;
  }
}

}  // namespace
