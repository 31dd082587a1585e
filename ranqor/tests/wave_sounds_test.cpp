/*
 * Plays the game's sounds into a wave output kept in memory and counts the samples that arrive.
 * The first test checks the stored sounds themselves; the others compare the output of one-shot
 * and looping sounds with the length of one round. Looping music is written while the test goes
 * on, so those tests poll the output up to a deadline and then stop the sound.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "compat/wave/keep_output.h"
#include "ranqor/wave_sounds.h"

namespace ranqor {
namespace {

// The memory output is shared by the whole process, so it is emptied on both sides of each test.
struct WaveFixture : ::testing::Test {
  void SetUp() override {
    orv::wave::useMemoryOutput();
    orv::wave::keepMemoryOutput();
    orv::wave::setPace(orv::wave::Pace::Fast);
    orv::wave::clearMemoryOutput();
  }
  void TearDown() override { orv::wave::clearMemoryOutput(); }
};

TEST_F(WaveFixture, EverySoundHasItsFormatAndLength) {
  struct Case {
    int id;
    DWORD rate;
    WORD channels;
    double seconds;
  };
  const Case cases[] = {{159, 22050, 2, 0.03}, {161, 22050, 2, 3.9},  {164, 11025, 1, 0.19}, {170, 22050, 2, 1.4},
                        {171, 22050, 2, 0.86}, {312, 11025, 1, 0.07}, {384, 11025, 2, 7.9}};
  for (const Case& c : cases) {
    const WaveResource w = loadWaveResource(c.id);
    EXPECT_EQ(w.rate, c.rate) << c.id;
    EXPECT_EQ(w.channels, c.channels) << c.id;
    // The samples of all channels are counted together, hence the division by rate times channels:
    // sound 159 has 44100 samples a second, so 0.03 s is about 1323 samples.
    EXPECT_NEAR(static_cast<double>(w.samples.size()) / (c.rate * c.channels), c.seconds, 0.001) << c.id;
  }
  // An unknown id gives a resource without samples, not an exception.
  EXPECT_TRUE(loadWaveResource(999).samples.empty());
}

TEST_F(WaveFixture, OneShotPlaysToItsEndAndLoopsPlayUntilStopped) {
  WaveSounds sounds;
  sounds.playSound(kSoundMove, false);
  const UINT device = sounds.lastDevice();
  // Nothing waits here, so a one-shot must have written all its samples by the time playSound
  // returns.
  EXPECT_EQ(orv::wave::memoryOutput(device).size(), loadWaveResource(kSoundMove).samples.size());
  EXPECT_EQ(orv::wave::memoryOutputFormat(device).nSamplesPerSec, 11025u);

  orv::wave::clearMemoryOutput();
  sounds.playSound(kSoundResultsMusic, true);
  const std::size_t once = loadWaveResource(kSoundResultsMusic).samples.size();
  // The deadline keeps a loop that never repeats from hanging the test; the size check after the
  // stop then fails instead.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (orv::wave::memoryOutput(sounds.lastDevice()).size() < 2 * once && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  sounds.stopSound();
  // The size is taken after the stop and compared again 20 ms later, so a loop still writing would
  // show.
  const std::size_t played = orv::wave::memoryOutput(sounds.lastDevice()).size();
  EXPECT_GE(played, 2 * once);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(orv::wave::memoryOutput(sounds.lastDevice()).size(), played);  // stopped means stopped

  // A new sound ends a looping one.
  sounds.playSound(kSoundTitleMusic, true);
  sounds.playSound(kSoundClick, false);
  sounds.stopSound();
}

// A scripted run takes sound at once; its looping music plays one round a start, so the memory output
// stays bounded however long the program runs.
TEST_F(WaveFixture, MusicThatDoesNotRepeatPlaysOneRoundAStart) {
  WaveSounds sounds(false);
  // The title music comes twice, with other music between, to show that each start gives a full
  // round again.
  for (int id : {kSoundTitleMusic, kSoundResultsMusic, kSoundTitleMusic}) {
    orv::wave::clearMemoryOutput();
    sounds.playSound(id, true);
    const std::size_t once = loadWaveResource(id).samples.size();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Stopping before a whole round has arrived could cut it short, and the exact comparison below
    // would fail.
    while (orv::wave::memoryOutput(sounds.lastDevice()).size() < once && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    sounds.stopSound();  // waits for the loop to have ended
    EXPECT_EQ(orv::wave::memoryOutput(sounds.lastDevice()).size(), once) << id;
  }
}

}  // namespace
}  // namespace ranqor
