// The "dev" output device over the real audio layer and the headless wave platform.
#include "miravel/tts/output/sound_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "device_fixture.h"
#include "fake_wave.h"
#include "miravel/tts/output/audio_registry.h"

namespace miravel::tts {
namespace {

using sounddevice::kBufferFilling;
using sounddevice::kBufferFree;
using sounddevice::kBufferSent;
using sounddevice::StatusInfo;
using test::expectedOf;
using test::MarkLog;
using test::ramp;

class SoundDevice : public test::HeadlessAudio {
 protected:
  StatusInfo& info() { return *sounddevice::statusInfoOf(out); }
  // The buffer states of the sending buffers.
  std::vector<int> states() {
    std::vector<int> s;
    Mutex& m = *info().mutex;
    m.lock();
    for (std::uint32_t i = 0; i < info().sendingCount(); ++i) s.push_back(info().bufferState[i]);
    m.release();
    return s;
  }
  // Whether buffers are held back for the pre-roll (full, but not handed to the audio layer yet).
  bool preRollHeld() {
    Mutex& m = *info().mutex;
    m.lock();
    bool held = !info().preRollQueue->isEmpty();
    m.release();
    return held;
  }
  void insertMark(std::uint32_t mark) { ASSERT_EQ(out.type->insertIndex(&out, mark), 1); }
  void setMarkLog(MarkLog& log) { out.type->setIndexCallback(&out, MarkLog::record, log.data()); }
  void TearDown() override {
    HeadlessAudio::TearDown();
    wave_.reset();
  }
  std::unique_ptr<FakeWave> wave_;  // a wave back end of the test's own, when one is used
};

TEST_F(SoundDevice, CheckFormatAcceptsOnlyWhatThePlayerCanPlay) {
  struct Case {
    const char* name;
    std::uint32_t buffers, bufferBytes, preRolls, preRollBytes, rate;
    int accepted;
  };
  const Case cases[] = {
      {"0", 2, 220, 0, 0, 11025, 1}, {"0", 2, 220, 1, 220, 0, 1},     {"0", 1, 220, 0, 0, 11025, 0},
      {"0", 2, 219, 0, 0, 11025, 0}, {"0", 2, 220, 1, 100, 11025, 0}, {"1", 2, 220, 0, 0, 11025, 0},
      {"0", 2, 220, 0, 0, 8000, 0},  // the wave platform never offers 8000 Hz
      {"0", 2, 220, 0, 0, 22050, 0},
  };
  for (const Case& c : cases) {
    AudioOutput o;
    std::uint32_t r = c.rate, b = 0, f = 0;
    EXPECT_EQ(o.configure(c.name, &r, &b, &f, c.buffers, c.bufferBytes, c.preRolls, c.preRollBytes), c.accepted)
        << c.name << " " << c.buffers << " x " << c.bufferBytes << ", pre-roll " << c.preRolls << " x "
        << c.preRollBytes << " at " << c.rate;
    EXPECT_EQ(o.type, &kSoundDeviceType);
  }
  // Defaults are filled: 11025 Hz, 16 bits (8 bits become 16), 16-bit linear samples.
  AudioOutput o;
  std::uint32_t r = 0, b = 8, f = 0;
  EXPECT_EQ(o.configure("0", &r, &b, &f, 10, 2200, 0, 2200), 1);
  EXPECT_EQ(r, 11025u);
  EXPECT_EQ(b, 16u);
  EXPECT_EQ(f, 2u);
  f = 1;
  EXPECT_EQ(o.configure("0", &r, &b, &f, 10, 2200, 0, 2200), 0) << "only 16-bit linear samples";
  // Without the audio layer there are no capabilities to accept a format with.
  ASSERT_EQ(ealClose(), 0);
  f = 0;
  EXPECT_EQ(o.configure("0", &r, &b, &f, 10, 2200, 0, 2200), 0);
  ASSERT_EQ(ealOpen(), 0);
}

TEST_F(SoundDevice, AFullBufferIsHandedOverAndTheNextSampleStartsTheNext) {
  for (std::uint32_t count : {1100u, 1101u}) {
    SCOPED_TRACE(count);
    ASSERT_EQ(configure("0"), 1);
    ASSERT_EQ(out.open(), 1);
    EXPECT_EQ(info().sendingCount(), 10u);
    EXPECT_EQ(info().bufsize[info().carryOver()], 2200u);
    ASSERT_EQ(write(ramp(1, count)), 1);
    std::vector<int> expected(10, kBufferFree);
    expected[0] = kBufferSent;
    expected[1] = kBufferFilling;
    EXPECT_EQ(states(), expected);
    EXPECT_EQ(info().bufInfo[0].size, 2200u);
    EXPECT_EQ(info().bufUsedCount[1], (count - 1100) * 2);
    EXPECT_EQ(info().bufUsedCount[info().carryOver()], 0u);
    orv::wave::setPace(orv::wave::Pace::Fast);
    EXPECT_EQ(out.close(), 1);
    EXPECT_EQ(played(), expectedOf(ramp(1, count))) << "closing flushes the buffer being filled";
    orv::wave::setPace(orv::wave::Pace::RealTime);
    orv::wave::clearMemoryOutput();
  }
}

TEST_F(SoundDevice, APreRollHoldsBuffersBackUntilTheLastOneOrAFlush) {
  // Three pre-roll buffers of 110 samples, then ten of 1100.
  ASSERT_EQ(configure("0", 10, 2200, 3, 220), 1);
  ASSERT_EQ(out.open(), 1);
  EXPECT_EQ(info().bufsize[0], 220u);
  EXPECT_EQ(info().bufsize[3], 2200u);
  ASSERT_EQ(write(ramp(1, 220)), 1);
  EXPECT_EQ(states(), (std::vector<int>{kBufferSent, kBufferSent, kBufferFilling, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(preRollHeld());
  EXPECT_EQ(info().preRollRemaining, 1u);
  ASSERT_EQ(write(ramp(221, 110)), 1);
  EXPECT_FALSE(preRollHeld()) << "the third full buffer releases all three";
  EXPECT_EQ(info().preRollRemaining, 0u);
  // After the pre-roll the regular buffers take the samples.
  ASSERT_EQ(write(ramp(331, 5)), 1);
  EXPECT_EQ(info().bufferState[3], kBufferFilling);
  orv::wave::setPace(orv::wave::Pace::Fast);
  EXPECT_EQ(out.close(), 1);
  EXPECT_EQ(played(), expectedOf(ramp(1, 335))) << "the held buffers play first, in order";

  // A flush releases held buffers at once.
  orv::wave::setPace(orv::wave::Pace::RealTime);
  orv::wave::clearMemoryOutput();
  ASSERT_EQ(configure("0", 10, 2200, 3, 220), 1);
  ASSERT_EQ(out.open(), 1);
  ASSERT_EQ(write(ramp(1, 150)), 1);
  EXPECT_TRUE(preRollHeld());
  EXPECT_EQ(out.flush(), 1);
  EXPECT_FALSE(preRollHeld());
  EXPECT_EQ(info().preRollRemaining, 0u);
  EXPECT_EQ(info().bufInfo[1].size, 80u);
  orv::wave::setPace(orv::wave::Pace::Fast);
  EXPECT_EQ(out.close(), 1);
  EXPECT_EQ(played(), expectedOf(ramp(1, 150)));
}

TEST_F(SoundDevice, AFlushWithNothingBeingFilledReleasesThePreRollAndCloseReturns) {
  ASSERT_EQ(configure("0", 10, 2200, 3, 220), 1);
  ASSERT_EQ(out.open(), 1);
  ASSERT_EQ(write(ramp(1, 220)), 1);  // two full pre-roll buffers held, the third empty
  EXPECT_TRUE(preRollHeld());
  EXPECT_EQ(info().bufUsedCount[2], 0u);
  EXPECT_EQ(out.flush(), 1);
  EXPECT_FALSE(preRollHeld());
  orv::wave::setPace(orv::wave::Pace::Fast);
  EXPECT_EQ(out.close(), 1);
  EXPECT_EQ(played(), expectedOf(ramp(1, 220)));
}

TEST_F(SoundDevice, MarksFireWhenTheirBufferHasPlayedInOrderAndResetDropsUnattachedOnes) {
  MarkLog log;
  orv::wave::setPace(orv::wave::Pace::Fast);  // every buffer plays as soon as it is handed over
  ASSERT_EQ(configure("0"), 1);
  ASSERT_EQ(out.open(), 1);
  setMarkLog(log);
  insertMark(1);
  ASSERT_EQ(write(ramp(1, 1100)), 1);  // buffer 0, with mark 1, handed over
  insertMark(2);
  ASSERT_EQ(write(ramp(1101, 500)), 1);  // buffer 1, with mark 2, being filled
  insertMark(3);
  ASSERT_EQ(write(ramp(1601, 1)), 1);  // still buffer 1: mark 3 travels with it
  ASSERT_TRUE(log.waitFor(1));
  EXPECT_EQ(log.seen(), (std::vector<std::uint32_t>{1})) << "marks of a buffer still being filled wait";
  ASSERT_EQ(out.flush(), 1);
  ASSERT_TRUE(log.waitFor(3));
  EXPECT_EQ(log.seen(), (std::vector<std::uint32_t>{1, 2, 3}));

  // Marks that wait for a buffer, or travel with one not yet handed over, are dropped by a reset.
  orv::wave::setPace(orv::wave::Pace::RealTime);
  ASSERT_EQ(write(ramp(1, 1100)), 1);
  insertMark(4);                     // waiting for the next buffer
  ASSERT_EQ(write(ramp(1, 10)), 1);  // attached to a buffer being filled
  insertMark(5);                     // waiting
  EXPECT_EQ(out.reset(), 1);
  EXPECT_EQ(states(), std::vector<int>(10, kBufferFree));
  EXPECT_EQ(log.seen(), (std::vector<std::uint32_t>{1, 2, 3}));

  // The output goes on after its reset; the dropped marks never come.
  orv::wave::setPace(orv::wave::Pace::Fast);
  insertMark(6);
  ASSERT_EQ(write(ramp(1, 20)), 1);
  ASSERT_EQ(out.flush(), 1);
  ASSERT_TRUE(log.waitFor(4));
  EXPECT_EQ(out.close(), 1);
  EXPECT_EQ(log.seen(), (std::vector<std::uint32_t>{1, 2, 3, 6}));
}

TEST_F(SoundDevice, AResetGivesBackTheBuffersAtTheAudioLayerWithTheirMarks) {
  MarkLog log;
  ASSERT_EQ(configure("0"), 1);
  ASSERT_EQ(out.open(), 1);
  setMarkLog(log);
  insertMark(1);
  ASSERT_EQ(write(ramp(1, 1100)), 1);  // held by the audio layer: the clock does not move
  EXPECT_TRUE(log.seen().empty());
  EXPECT_EQ(onAudioThread([&] { return out.reset(); }), 1);
  EXPECT_TRUE(played().empty()) << "the buffer came back unplayed";
  EXPECT_EQ(log.seen(), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(states(), std::vector<int>(10, kBufferFree));
}

TEST_F(SoundDevice, APausedOutputAsksToTryAgainAndPlaysItsBuffersOnResuming) {
  ASSERT_EQ(configure("0"), 1);
  ASSERT_EQ(out.open(), 1);
  ASSERT_EQ(write(ramp(1, 1100)), 1);  // buffer 0 handed over; the clock stands, so none of it plays
  auto pause = [&](int paused) { return onAudioThread([&] { return out.type->pause(&out, paused); }); };
  EXPECT_EQ(pause(1), 1);
  EXPECT_EQ(pause(1), 1) << "pausing a paused output";
  EXPECT_EQ(write(ramp(1, 5)), 2);
  EXPECT_EQ(out.flush(), 1);
  EXPECT_EQ(info().bufferState[0], kBufferSent) << "the buffer the player gave back is kept";
  EXPECT_EQ(pause(0), 1);
  EXPECT_EQ(pause(0), 0) << "resuming an output that is not paused";
  ASSERT_EQ(write(ramp(1101, 10)), 1);
  orv::wave::setPace(orv::wave::Pace::Fast);
  EXPECT_EQ(out.close(), 1);
  EXPECT_EQ(played(), expectedOf(ramp(1, 1110)));
}

TEST_F(SoundDevice, SamplesBeyondSixteenBitsSaturate) {
  ASSERT_EQ(configure("0"), 1);
  ASSERT_EQ(out.open(), 1);
  const std::vector<std::uint32_t> words = {
      40000, static_cast<std::uint32_t>(-40000), 32767, static_cast<std::uint32_t>(-32768), 65535, 7};
  ASSERT_EQ(write(words), 1);
  orv::wave::setPace(orv::wave::Pace::Fast);
  EXPECT_EQ(out.close(), 1);
  EXPECT_EQ(played(), (std::vector<std::int16_t>{32767, -32768, 32767, -32768, 32767, 7}));
}

TEST_F(SoundDevice, EachOutputKeepsItsOwnBufferConfiguration) {
  // A second output configured with more and larger buffers while the first is open must not change
  // the buffers the first one walks.
  ASSERT_EQ(configure("0", 2, 220, 0, 0), 1);
  ASSERT_EQ(out.open(), 1);
  AudioOutput other;
  std::uint32_t r = 0, b = 0, f = 0;
  ASSERT_EQ(other.configure("0", &r, &b, &f, 40, 8800, 4, 4400), 1);
  EXPECT_EQ(info().sendingCount(), 2u);
  orv::wave::setPace(orv::wave::Pace::Fast);
  ASSERT_EQ(write(ramp(1, 300)), 1);
  ASSERT_EQ(out.flush(), 1);
  EXPECT_EQ(out.close(), 1);
  EXPECT_EQ(played(), expectedOf(ramp(1, 300)));
}

TEST_F(SoundDevice, AnOutputThatCannotGetItsPlayerIsNotOpened) {
  ASSERT_EQ(configure("0"), 1);
  ASSERT_EQ(out.open(), 1);
  AudioOutput second;  // the platform's output device 0 is the first output's
  std::uint32_t r = 0, b = 0, f = 0;
  ASSERT_EQ(second.configure("0", &r, &b, &f, 10, 2200, 0, 2200), 1);
  EXPECT_EQ(second.open(), 0);
  EXPECT_EQ(second.status(), AudioOutput::kClosed);
  EXPECT_EQ(second.typeData, nullptr);
}

// A block that finds the carry-over buffer full waits for the player to give a buffer back. The
// player here is a wave back end that keeps every buffer until the test completes it.
TEST_F(SoundDevice, ABlockThatFillsTheCarryOverWaitsForAFreedBuffer) {
  ASSERT_EQ(ealClose(), 0);
  wave_ = std::make_unique<FakeWave>(false);
  ealSetWaveBackEnd(wave_.get());
  ASSERT_EQ(ealOpen(), 0);
  FakeWave& wave = *wave_;
  ASSERT_EQ(configure("0", 2, 220, 0, 0), 1);  // two buffers of 110 samples
  ASSERT_EQ(out.open(), 1);
  ASSERT_EQ(write(ramp(1, 200)), 1);  // 1..110 handed over, 111..200 in buffer 1
  std::atomic<int> written{-1};
  std::thread writer([&] { written = write(ramp(201, 200)); });
  // Buffer 1 goes out full (to 220), the carry-over buffer fills (to 330) and 70 samples are left.
  wave.waitSubmitted(2);
  wave.completeOne();  // 1..110 played: the carry-over moves into that buffer and goes out
  writer.join();
  EXPECT_EQ(written, 1);
  EXPECT_EQ(info().bufUsedCount[info().carryOver()], 140u) << "the last 70 samples wait in the carry-over";
  // The audio layer's own task hands buffers to the platform: 221..330 may still be on its way there, and
  // completing one when none has arrived completes nothing.
  wave.waitSubmitted(3);
  std::thread closer([&] { EXPECT_EQ(out.close(), 1); });
  wave.completeOne();  // 111..220: the closing flush takes the carry-over into that buffer
  wave.completeOne();  // 221..330
  wave.waitSubmitted(4);
  wave.completeOne();  // 331..400
  closer.join();
  EXPECT_EQ(test::samplesOf(wave.played()), expectedOf(ramp(1, 400)));
}

// The player gives buffers back on the wave-message thread while the audio thread writes, flushes and
// resets: every mark still arrives once, in order. At the pace the program plays at (the clock moves as
// the writer waits, and the platform's thread hands the buffers back) and at the fast pace.
TEST_F(SoundDevice, AnAudioThreadWritesFlushesAndResetsWhileThePlayerGivesBuffersBack) {
  for (orv::wave::Pace pace : {orv::wave::Pace::RealTime, orv::wave::Pace::Fast}) {
    SCOPED_TRACE(pace == orv::wave::Pace::Fast ? "fast" : "real time");
    if (pace == orv::wave::Pace::Fast) orv::ui::useRealClock();
    orv::wave::setPace(pace);
    AudioDeviceRegistry registry;
    AudioDeviceEntry* e = nullptr;
    AudioFormat request = {0, 0, 0, "0", 4, 440, 0, 440};  // small buffers: the carry-over is in use
    ASSERT_EQ(registry.open(&request, &e), 0);
    AudioThread& t = *e->thread;
    ASSERT_EQ(t.openOutput(), 1);
    MarkLog log;
    ASSERT_EQ(t.setIndexCallback(MarkLog::record, log.data()), 1);
    std::uint32_t mark = 0;
    for (std::uint32_t round = 0; round < 20; ++round) {
      for (std::uint32_t block = 0; block < 10; ++block) {
        ASSERT_EQ(t.insertIndex(++mark), 1);
        const std::vector<std::uint32_t> s = ramp(round * 2000 + block * 200, 200);
        ASSERT_EQ(t.write(s.data(), 200), 1);
      }
      ASSERT_EQ(t.flush(), 1);
      if (round % 5 == 4) {
        ASSERT_EQ(t.resetOutput(), 1);
      }
    }
    ASSERT_EQ(t.close(), 1);
    std::vector<std::uint32_t> all(mark);
    for (std::uint32_t k = 0; k < mark; ++k) all[k] = k + 1;
    EXPECT_EQ(log.seen(), all);
    registry.release(e);
  }
}

}  // namespace
}  // namespace miravel::tts
