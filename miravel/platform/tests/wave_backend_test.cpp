#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <string>
#include <vector>

#include "compat/ui/host.h"
#include "compat/wave/keep_output.h"
#include "compat/wave/wave.h"
#include "eal_devices.h"
#include "eal_events.h"
#include "miravel/platform/eal.h"
#include "miravel/platform/eal_backend.h"
#include "testsupport/temp_root.h"

namespace {

const EALAudioFormat kSpeech{1, 11025, 16, 1};

// The layer over the platform's wave audio, with memory output and fast pacing.
class WaveLayer : public testing::Test, protected BufferOwner {
 protected:
  void SetUp() override {
    orv::wave::useMemoryOutput();
    orv::wave::keepMemoryOutput();
    orv::wave::useSilenceInput();
    orv::wave::setPace(orv::wave::Pace::Fast);
    orv::wave::clearMemoryOutput();
    // The platform keeps a device's volume for the process, as a real one does: a test that set it
    // must not play the next one's samples at its level.
    ASSERT_EQ(waveOutSetVolume(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(0)), 0xFFFFFFFFu), MMSYSERR_NOERROR);
    ealSetWaveBackEnd(nullptr);
    ASSERT_EQ(ealOpen(), 0);
  }
  void TearDown() override {
    orv::wave::setPace(orv::wave::Pace::Fast);
    for (EalDevHandle& h : devices_) EXPECT_EQ(shutDownDevice(h).destroyed, 0);
    EXPECT_EQ(ealClose(), 0);
    orv::ui::useRealClock();
  }
  EalDevHandle create(std::uint32_t kind, Events& events, DWORD* task = nullptr) {
    EalDevHandle h = nullptr;
    EalDevInfo info{};
    EXPECT_EQ(ealDevCreate(0, kind, &h, nullptr, &info), 0);
    if (task) *task = info.taskId;
    auto user = reinterpret_cast<std::uintptr_t>(&events);
    ealDevRegisterBufDoneCB(h, onBuffer, user);
    ealDevRegisterStateCB(h, onState, user);
    ealDevRegisterErrorCB(h, onError, user);
    devices_.push_back(h);
    return h;
  }
  bool openAndWait(EalDevHandle h, Events& events) {
    EXPECT_EQ(ealDevOpen(h, &kSpeech, nullptr), 0);
    return events.waitFor([&] {
      for (const auto& s : events.states)
        if (s.device == h && s.now == EAL_STATE_OPEN) return true;
      return !events.errors.empty();
    });
  }
  // Fills the first `n` buffers with ramps and queues them on the player; what they hold, in order.
  std::vector<std::uint8_t> queueRamps(EalDevHandle play, std::vector<EALBufInfo>& b, size_t n) {
    std::vector<std::uint8_t> queued;
    for (size_t i = 0; i < n; ++i) {
      for (size_t k = 0; k < mem_[i].size(); ++k) mem_[i][k] = static_cast<std::uint8_t>(i * 50 + k);
      queued.insert(queued.end(), mem_[i].begin(), mem_[i].end());
      EXPECT_EQ(queueBuffer(play, &b[i]), 0);
    }
    return queued;
  }
  // Events outlive the test body: devices report to them until TearDown has closed them.
  Events& newEvents() { return events_.emplace_back(); }
  std::deque<Events> events_;
  std::vector<EalDevHandle> devices_;
};

TEST_F(WaveLayer, CapabilitiesOfPlayerZero) {
  std::uint32_t mask = 0x1F;
  EalDevCaps caps{};
  ASSERT_EQ(ealQueryDevCaps(0, EAL_DEVTYPE_AUDIO_PLAYER, &mask, &caps), 0);
  EXPECT_EQ(caps.present, 1u);
  EXPECT_TRUE(caps.formats & 16) << caps.formats;  // 11.025 kHz mono 16-bit
  EXPECT_FALSE(caps.formats & 1);                  // never reported
  EXPECT_EQ(mask & 6u, 0u);
}

TEST_F(WaveLayer, CaptureDeliversExactlyTheFixtureSamples) {
  orv::testsupport::TempFolder folder("eal-wave");
  const std::string& dir = folder.path();
  orv::wave::WavData wav;
  for (int i = 0; i < 3000; ++i) {
    auto v = static_cast<std::int16_t>((i * 37) % 20000 - 10000);
    wav.data.push_back(static_cast<BYTE>(v & 0xFF));
    wav.data.push_back(static_cast<BYTE>((v >> 8) & 0xFF));
  }
  std::string error;
  ASSERT_TRUE(orv::wave::writeWav(dir + "/mic.wav", wav, &error)) << error;
  ASSERT_TRUE(orv::wave::useWavFileInput(dir + "/mic.wav", &error)) << error;

  Events& events = newEvents();
  EalDevHandle rec = create(EAL_DEVTYPE_AUDIO_RECORDER, events);
  ASSERT_TRUE(openAndWait(rec, events));
  auto& b = buffers(6, 512);
  {
    std::lock_guard<std::mutex> l(events.lock);
    events.requeue = true;
  }
  for (auto& x : b) ASSERT_EQ(queueBuffer(rec, &x), 0);
  ASSERT_EQ(ealDevStart(rec), 0);
  std::vector<std::uint8_t> captured;
  ASSERT_TRUE(events.waitFor([&] { return events.bytes.size() >= wav.data.size(); }));
  {
    std::lock_guard<std::mutex> l(events.lock);
    captured = events.bytes;
  }
  captured.resize(wav.data.size());
  EXPECT_EQ(captured, wav.data);
  {
    std::lock_guard<std::mutex> l(events.lock);
    events.requeue = false;
  }
}

TEST_F(WaveLayer, PlaybackReachesTheOutputAndVolumes) {
  Events& events = newEvents();
  EalDevHandle play = create(EAL_DEVTYPE_AUDIO_PLAYER, events);
  ASSERT_TRUE(openAndWait(play, events));
  auto& b = buffers(3, 200);
  std::vector<std::uint8_t> expected = queueRamps(play, b, 3);
  ASSERT_EQ(ealDevStart(play), 0);
  ASSERT_TRUE(events.waitFor([&] { return events.buffers.size() == 3; }));
  std::vector<BYTE> out = orv::wave::memoryOutput(0);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), expected);
  for (auto& x : b) EXPECT_EQ(x.bytesDone, 200u);

  std::uint32_t volume = 50;
  ASSERT_EQ(ealMixSetVolume(0, EAL_DEVTYPE_AUDIO_PLAYER, &volume), 0);
  DWORD level = 0;
  ASSERT_EQ(waveOutGetVolume(reinterpret_cast<HWAVEOUT>(static_cast<UINT_PTR>(0)), &level), MMSYSERR_NOERROR);
  EXPECT_EQ(level, 32767u | (32767u << 16));

  // A second device on the same player index: the open fails with "in use".
  Events& second = newEvents();
  EalDevHandle other = create(EAL_DEVTYPE_AUDIO_PLAYER, second);
  ASSERT_EQ(ealDevOpen(other, &kSpeech, nullptr), 0);
  ASSERT_TRUE(second.waitFor([&] { return !second.errors.empty(); }));
  EXPECT_EQ(second.errors[0], kEalInUse);
}

// Where each callback of a player comes, at the pace the program plays at (sound on the clock) and at
// the fast pace, the platform's thread handing buffers back at both: state changes on the player's
// control task, buffers on the wave-message thread (one thread, neither the platform's nor the task),
// and never a callback inside the queueing of a buffer. Buffers come back in order with all they hold;
// the last of an utterance comes back done in full.
TEST_F(WaveLayer, EachCallbackComesOnItsOwnThreadAtEitherPace) {
  for (orv::wave::Pace pace : {orv::wave::Pace::RealTime, orv::wave::Pace::Fast}) {
    const bool realTime = pace == orv::wave::Pace::RealTime;
    SCOPED_TRACE(realTime ? "real time" : "fast");
    if (realTime) orv::ui::useManualClock(1000);  // sound plays only as this test moves the clock
    orv::wave::setPace(pace);
    orv::wave::clearMemoryOutput();
    Events& events = newEvents();
    DWORD task = 0;
    EalDevHandle play = create(EAL_DEVTYPE_AUDIO_PLAYER, events, &task);
    ASSERT_TRUE(openAndWait(play, events));
    ASSERT_EQ(ealDevStart(play), 0);
    ASSERT_TRUE(events.waitFor(
        [&] { return !events.states.empty() && events.states.back().now == EAL_STATE_ACTIVE_AND_EMPTY; }));
    constexpr size_t kCount = 13;  // more than the wave-message thread takes at once
    auto& b = buffers(kCount, 220);
    b[kCount - 1].flags = 1;  // the last of an utterance
    HANDLE back = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    {
      std::lock_guard<std::mutex> l(events.lock);
      events.back = back;
      events.backAt = kCount;
    }
    std::vector<std::uint8_t> expected = queueRamps(play, b, kCount);
    // A wait of the clock's thread is time passing: the sound plays while it waits.
    EXPECT_EQ(WaitForSingleObject(back, 60000), WAIT_OBJECT_0);
    ASSERT_TRUE(events.waitFor([&] { return events.buffers.size() == kCount; }));
    std::vector<BYTE> out = orv::wave::memoryOutput(0);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), expected);
    EXPECT_EQ(events.bytes, expected) << "given back in the order they were queued";
    EXPECT_EQ(b[kCount - 1].status, EAL_BUF_DONE_FLAGGED);
    const DWORD messages = events.bufferThreads[0];
    for (DWORD t : events.bufferThreads) EXPECT_EQ(t, messages);
    for (DWORD other : {GetCurrentThreadId(), task, orv::wave::platformThreadId()}) EXPECT_NE(messages, other);
    ASSERT_TRUE(events.waitFor(
        [&] { return !events.states.empty() && events.states.back().now == EAL_STATE_ACTIVE_AND_EMPTY; }));
    for (const Events::State& s : events.stateList()) {
      SCOPED_TRACE(s.now);
      if (s.now == EAL_STATE_ACTIVE_AND_EMPTY && s.reason == 0) EXPECT_EQ(s.thread, messages) << "ran dry";
      else EXPECT_EQ(s.thread, task);
    }
    EXPECT_EQ(events.nested, 0);
    EXPECT_EQ(shutDownDevice(play).destroyed, 0);
    devices_.clear();
    {
      std::lock_guard<std::mutex> l(events.lock);
      events.back = nullptr;
    }
    CloseHandle(back);
    orv::ui::useRealClock();
  }
}

// A streaming player at the fast pace gets each buffer played and handed back as it is queued, and
// a buffer-done callback that queues its buffer again does not keep the queueing caller for ever:
// the stream goes on on the layer's own threads until a stop.
TEST_F(WaveLayer, BuffersQueuedOnAStreamingPlayerComeBackInOrderAndARefillingStreamStops) {
  Events& events = newEvents();
  EalDevHandle play = create(EAL_DEVTYPE_AUDIO_PLAYER, events);
  ASSERT_TRUE(openAndWait(play, events));
  ASSERT_EQ(ealDevStart(play), 0);
  ASSERT_TRUE(
      events.waitFor([&] { return !events.states.empty() && events.states.back().now == EAL_STATE_ACTIVE_AND_EMPTY; }));
  auto& b = buffers(6, 100);
  std::vector<std::uint8_t> expected = queueRamps(play, b, 5);
  ASSERT_TRUE(events.waitFor([&] { return events.buffers.size() == 5; }));
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(events.buffers[i], &b[i]);
    EXPECT_EQ(b[i].bytesDone, 100u);
  }
  std::vector<BYTE> out = orv::wave::memoryOutput(0);
  EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.end()), expected);

  {
    std::lock_guard<std::mutex> l(events.lock);
    events.requeue = true;
  }
  ASSERT_EQ(queueBuffer(play, &b[5]), 0);  // returns while the buffer goes round
  ASSERT_TRUE(events.waitFor([&] { return events.buffers.size() > 50; }));
  {
    std::lock_guard<std::mutex> l(events.lock);
    events.requeue = false;
  }
  ASSERT_EQ(ealDevStop(play), 0);
  ASSERT_TRUE(events.waitFor([&] { return !events.states.empty() && events.states.back().now == EAL_STATE_OPEN; }));
  ASSERT_EQ(ealDevReset(play), 0);
  EXPECT_EQ(orv::wave::memoryOutput(0).size() % 100, 0u);
}

TEST_F(WaveLayer, RecorderGainAndRecordingSetting) {
  orv::wave::setDriverValues(10, 9);
  Events& events = newEvents();
  EalDevHandle rec = create(EAL_DEVTYPE_AUDIO_RECORDER, events);
  ASSERT_TRUE(openAndWait(rec, events));
  std::uint32_t volume = 100;
  ASSERT_EQ(ealMixSetVolume(0, EAL_DEVTYPE_AUDIO_RECORDER, &volume), 0);
  EXPECT_EQ(orv::wave::driverInputGain(), 127u);
  auto& b = buffers(2, 256);
  for (auto& x : b) ASSERT_EQ(queueBuffer(rec, &x), 0);
  ASSERT_EQ(ealDevStart(rec), 0);
  ASSERT_TRUE(events.waitFor([&] { return !events.buffers.empty(); }));
  ASSERT_EQ(ealDevStop(rec), 0);
  ASSERT_TRUE(events.waitFor([&] { return !events.states.empty() && events.states.back().now == EAL_STATE_OPEN; }));
  ASSERT_EQ(ealDevReset(rec), 0);
  EXPECT_EQ(orv::wave::driverRecordingSetting(), 9u);  // as it was before recording
}

}  // namespace
