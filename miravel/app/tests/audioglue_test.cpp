// The audio glue over the audio layer and the platform's wave audio: a microphone recording reaches
// the recognizer in 100 ms blocks, and the recorder's buffers all come back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "compat/ui/host.h"
#include "compat/wave/keep_output.h"
#include "compat/wave/queued_input.h"
#include "compat/wave/wave.h"
#include "miravel/app/audioglue.h"
#include "miravel/app/speechfake.h"

namespace {

// Waits (generously, on real time) until the condition holds. The manual clock moves 10 ms at
// each look, so that the microphone goes on delivering.
template <typename F>
bool eventually(F condition) {
  for (int i = 0; i < 500 && !condition(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (orv::ui::clockIsManual()) orv::ui::advanceClock(10);
  }
  return condition();
}

// Waits (generously, on real time) until the condition holds, the manual clock standing still.
template <typename F>
bool waitFor(F condition) {
  for (int i = 0; i < 500 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return condition();
}

class AudioGlue : public ::testing::Test {
 protected:
  void SetUp() override {
    miravel::app::speechfake::reset();
    orv::wave::setPace(orv::wave::Pace::RealTime);
    AudioSetLog([this](const char* line) { log_ += line; });
  }
  void TearDown() override {
    // A test that stopped early leaves nothing open for the next.
    if (AudioCaptureBuffersHeld() > 0) AppEsrAudioCB(0, 1, nullptr);
    AudioUninit();
    AudioSetLog(nullptr);
    orv::wave::useSilenceInput();
    orv::wave::setDeviceCounts(4, 1);
    orv::ui::useRealClock();
    if (!wavPath_.empty()) std::filesystem::remove(wavPath_);
  }
  // Half a second of a rising tone, 16-bit mono at 11025 Hz, as the microphone.
  std::vector<unsigned char> useToneMicrophone() {
    orv::wave::WavData wav;
    for (int i = 0; i < 5512; ++i) {
      auto v = static_cast<std::int16_t>(8000 * std::sin(i * (0.02 + i * 1e-5)) + (i % 7));
      wav.data.push_back(static_cast<BYTE>(v & 0xFF));
      wav.data.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
    }
    wavPath_ = (std::filesystem::temp_directory_path() / ("mic-" + std::to_string(getpid()) + ".wav")).string();
    std::string error;
    EXPECT_TRUE(orv::wave::writeWav(wavPath_, wav, &error)) << error;
    EXPECT_TRUE(orv::wave::useWavFileInput(wavPath_, &error)) << error;
    return std::vector<unsigned char>(wav.data.begin(), wav.data.end());
  }
  std::string log_;
  std::string wavPath_;
};

}  // namespace

TEST_F(AudioGlue, ADeviceWithoutRecordersIsRefused) {
  orv::wave::setDeviceCounts(4, 0);
  EXPECT_EQ(AudioInit(0), kAudioNoDevice);
  EXPECT_EQ(log_, "No EAL recorder devices found in AudioInit().\n");
  EXPECT_EQ(AudioUninit(), kAudioOk);
}

TEST_F(AudioGlue, TheMicrophoneReachesTheRecognizerAndTheCaptureBuffer) {
  orv::ui::useManualClock();
  std::vector<unsigned char> tone = useToneMicrophone();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(AudioInit(3), kAudioOk);
  std::vector<unsigned char> copy(3000, 0xEE);
  AudioGlueRecord record{copy.data(), static_cast<std::uint32_t>(copy.size())};
  AppEsrAudioCB(3, 0, &record);
  EXPECT_EQ(AudioCaptureBuffersHeld(), 10);
  orv::ui::advanceClock(350);
  ASSERT_TRUE(eventually([] { return miravel::app::speechfake::enqueuedBlocks() >= 3; })) << log_;
  AppEsrAudioCB(3, 1, &record);
  EXPECT_EQ(log_, "");
  // Whole 100 ms blocks first: every one a full buffer, the samples as the microphone gave them.
  std::vector<unsigned char> heard = miravel::app::speechfake::enqueuedPCM();
  ASSERT_GE(heard.size(), 3u * 2204);
  ASSERT_LE(heard.size(), tone.size());
  EXPECT_TRUE(std::equal(heard.begin(), heard.end(), tone.begin()));
  // The capture buffer took its first 3000 bytes, no more.
  EXPECT_EQ(record.captureSize, 3000u);
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), tone.begin()));
  // Closing gave every buffer back.
  EXPECT_EQ(AudioCaptureBuffersHeld(), 0);
  EXPECT_EQ(AudioUninit(), kAudioOk);
}

// A recognizer that falls behind the microphone takes only what its queue has room for: the sound it could
// not take is counted, and the next recording starts from none lost.
TEST_F(AudioGlue, SoundTheRecognizerCannotTakeIsCountedAsLost) {
  // The manual clock moves half a second once the ten capture buffers are at the microphone: it records
  // the microphone's 5512 samples, five whole blocks of 1102 and the two samples of a sixth, which the stop
  // hands over.
  orv::ui::useManualClock();
  useToneMicrophone();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(AudioInit(0), kAudioOk);
  miravel::app::speechfake::queueRoom(2204 + 1102);  // one block and a half
  AudioGlueRecord record;
  AppEsrAudioCB(0, 0, &record);
  ASSERT_TRUE(waitFor([] { return orv::wave::queuedInputBuffers() == 10; })) << orv::wave::queuedInputBuffers();
  orv::ui::advanceClock(500);
  ASSERT_TRUE(waitFor([] { return miravel::app::speechfake::enqueuedBlocks() == 5; }))
      << log_ << miravel::app::speechfake::enqueuedBlocks();
  AppEsrAudioCB(0, 1, &record);
  EXPECT_EQ(miravel::app::speechfake::enqueuedBlocks(), 6u);
  EXPECT_EQ(miravel::app::speechfake::enqueuedPCM().size(), 2204u + 1102u);
  // Of the 5512 samples offered the queue took 1653: 3859 are lost, 350 ms of sound.
  EXPECT_EQ(AudioSoundLostMs(), (5512u - 1653u) * 1000u / 11025u);
  miravel::app::speechfake::reset();
  AppEsrAudioCB(0, 0, &record);
  EXPECT_EQ(AudioSoundLostMs(), 0u) << log_;
  AppEsrAudioCB(0, 1, &record);
  EXPECT_EQ(AudioUninit(), kAudioOk);
}

TEST_F(AudioGlue, RecordingCyclesRepeat) {
  orv::ui::useManualClock();
  useToneMicrophone();
  ASSERT_FALSE(HasFailure());
  ASSERT_EQ(AudioInit(0), kAudioOk);
  for (int cycle = 0; cycle < 2; ++cycle) {
    miravel::app::speechfake::reset();
    AudioGlueRecord record;
    AppEsrAudioCB(0, 0, &record);
    orv::ui::advanceClock(250);
    ASSERT_TRUE(eventually([] { return miravel::app::speechfake::enqueuedBlocks() >= 2; }))
        << log_ << miravel::app::speechfake::enqueuedBlocks();
    AppEsrAudioCB(0, 1, &record);
    EXPECT_EQ(record.captureSize, 0u);  // no capture buffer: nothing copied
    EXPECT_EQ(AudioCaptureBuffersHeld(), 0);
  }
  EXPECT_EQ(log_, "");
  EXPECT_EQ(AudioUninit(), kAudioOk);
}

TEST_F(AudioGlue, PlayingABlockReturnsWhenItHasBeenHeard) {
  orv::wave::useMemoryOutput();
  orv::wave::keepMemoryOutput();
  orv::wave::setPace(orv::wave::Pace::Fast);
  orv::wave::clearMemoryOutput();
  ASSERT_EQ(AudioInit(0), kAudioOk);
  std::vector<unsigned char> prompt(22050);
  for (std::size_t i = 0; i < prompt.size(); ++i) prompt[i] = static_cast<unsigned char>(i * 7);
  ASSERT_EQ(AudioOpenPlay(), kAudioOk);
  EXPECT_EQ(AudioPlay(prompt.data(), static_cast<std::uint32_t>(prompt.size())), kAudioOk);
  EXPECT_EQ(AudioClosePlay(), kAudioOk);
  std::vector<BYTE> played = orv::wave::memoryOutput(0);
  EXPECT_EQ(played, std::vector<BYTE>(prompt.begin(), prompt.end()));
  EXPECT_EQ(log_, "");
  EXPECT_EQ(AudioUninit(), kAudioOk);
}

// A device command that fails, or whose state never comes, is logged with the operation that gave it, and
// the next operation begins afresh. A recorder's wait that runs out says so on its own line; a player's
// names the state it found.
TEST_F(AudioGlue, AFailedCommandIsLoggedWithItsOperationAndTheNextOneWorks) {
  orv::wave::useMemoryOutput();
  orv::wave::keepMemoryOutput();
  orv::wave::setPace(orv::wave::Pace::Fast);
  struct Case {
    const char* name;
    int (*operation)();
    const char* line;
  } cases[] = {
      {"a player closed before it was opened", AudioClosePlay,
       "Expected EAL state INIT but got 0.  EalError = 0 in AudioClosePlay().\n"},
      {"a recorder closed before it was opened", AudioCloseRec, "osWaitOnEventSem() timed out in AudioCloseRec().\n"},
      {"a player opened twice",
       [] {
         AudioOpenPlay();
         int second = AudioOpenPlay();
         AudioClosePlay();
         return second;
       },
       "ealDevOpen() = 2014 in AudioOpenPlay().\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(AudioInit(0), kAudioOk);
    log_.clear();
    EXPECT_EQ(c.operation(), kAudioFailed);
    EXPECT_EQ(log_, c.line);
    log_.clear();
    std::vector<unsigned char> prompt(2205, 0x11);
    ASSERT_EQ(AudioOpenPlay(), kAudioOk) << log_;
    EXPECT_EQ(AudioPlay(prompt.data(), static_cast<std::uint32_t>(prompt.size())), kAudioOk) << log_;
    EXPECT_EQ(AudioClosePlay(), kAudioOk) << log_;
    EXPECT_EQ(AudioUninit(), kAudioOk);
  }
}
