#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "eal_devices.h"
#include "eal_events.h"
#include "fake_wave.h"
#include "miravel/platform/eal.h"

namespace {

const EALAudioFormat kSpeech{1, 11025, 16, 1};

class Eal : public testing::Test, protected BufferOwner {
 protected:
  void open(bool autoComplete) {
    wave_ = std::make_unique<FakeWave>(autoComplete);
    ealSetWaveBackEnd(wave_.get());
    ASSERT_EQ(ealOpen(), 0);
  }
  void TearDown() override { closeAll(); }
  // Shuts every device down and closes the layer; the events start afresh.
  void closeAll() {
    {
      std::lock_guard<std::mutex> l(events_.lock);
      events_.requeue = false;
    }
    for (EalDevHandle& h : devices_) {
      const ShutDown done = shutDownDevice(h);
      EXPECT_EQ(done.closed, 0);
      EXPECT_EQ(done.destroyed, 0);
    }
    devices_.clear();
    EXPECT_EQ(ealClose(), 0);
    ealSetWaveBackEnd(nullptr);
    events_.clear();
  }
  // Creates a device with the three callbacks and opens it; waits for OPEN.
  EalDevHandle device(std::uint32_t kind) {
    EalDevHandle h = nullptr;
    EalDevInfo info{};
    EXPECT_EQ(ealDevCreate(0, kind, &h, nullptr, &info), 0);
    EXPECT_EQ(info.created, 1u);
    EXPECT_NE(info.taskId, 0u);
    tasks_[h] = info.taskId;
    auto user = reinterpret_cast<std::uintptr_t>(&events_);
    EXPECT_EQ(ealDevRegisterBufDoneCB(h, onBuffer, user), 0);
    EXPECT_EQ(ealDevRegisterStateCB(h, onState, user), 0);
    EXPECT_EQ(ealDevRegisterErrorCB(h, onError, user), 0);
    EXPECT_EQ(ealDevOpen(h, &kSpeech, nullptr), 0);
    EXPECT_TRUE(events_.waitFor([&] {
      for (const auto& s : events_.states)
        if (s.device == h && s.now == EAL_STATE_OPEN) return true;
      return false;
    }));
    devices_.push_back(h);
    return h;
  }
  // The states reported after the open, each with its reason.
  void expectStatesAfterOpen(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& expected) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (const auto& s : events_.stateList())
      if (s.old != EAL_STATE_INIT) seen.emplace_back(s.now, s.reason);
    EXPECT_EQ(seen, expected);
  }
  bool waitState(std::uint32_t s) {
    return events_.waitFor([&] { return !events_.states.empty() && events_.states.back().now == s; });
  }
  std::unique_ptr<FakeWave> wave_;
  Events events_;
  std::vector<EalDevHandle> devices_;
  std::map<EalDevHandle, DWORD> tasks_;  // each device's control task
};

TEST_F(Eal, LayerChecks) {
  EalDevHandle h = nullptr;
  EalDevInfo info{9, 9};
  std::uint32_t count = 7;
  // Closed layer.
  EXPECT_EQ(ealQueryDevCount(EAL_DEVTYPE_AUDIO_PLAYER, &count), kEalNotOpen);
  EXPECT_EQ(ealDevCreate(0, 1, &h, nullptr, &info), kEalNotOpen);
  EXPECT_EQ(ealDevStart(&count), kEalNotOpen);
  open(true);
  EXPECT_EQ(ealOpen(), 0);  // a second open changes nothing
  EXPECT_EQ(ealQueryDevCount(3, &count), kEalBadKind);
  EXPECT_EQ(ealQueryDevCount(EAL_DEVTYPE_AUDIO_RECORDER, nullptr), 0);
  wave_->recorders = 0;
  EXPECT_EQ(ealQueryDevCount(EAL_DEVTYPE_AUDIO_RECORDER, &count), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(ealDevCreate(0, EAL_DEVTYPE_AUDIO_RECORDER, &h, nullptr, &info), kEalBadIndex);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(info.created, 0u);
  EXPECT_EQ(info.taskId, 0u);
  wave_->recorders = 1;
  EXPECT_EQ(ealDevCreate(1, EAL_DEVTYPE_AUDIO_PLAYER, &h, nullptr, &info), kEalBadIndex);
  // Handles that were never created.
  int notADevice = 0;
  for (auto call : {ealDevStart, ealDevStop, ealDevReset, ealDevClose}) EXPECT_EQ(call(&notADevice), kEalBadHandle);
  EXPECT_EQ(ealDevStart(nullptr), kEalBadHandle);

  std::uint32_t mask = 0x1F;
  EalDevCaps caps{};
  EXPECT_EQ(ealQueryDevCaps(0, EAL_DEVTYPE_AUDIO_PLAYER, &mask, &caps), 0);
  EXPECT_EQ(mask, 0x19u);
  EXPECT_EQ(caps.present, 1u);
  EXPECT_TRUE(caps.formats & 16);  // 11.025 kHz mono 16-bit

  ASSERT_EQ(ealDevCreate(0, EAL_DEVTYPE_AUDIO_PLAYER, &h, nullptr, &info), 0);
  EXPECT_EQ(ealClose(), kEalDevicesExist);
  EXPECT_EQ(ealDevRegisterStateCB(h, onState, 1), 0);
  EXPECT_EQ(ealDevRegisterStateCB(h, onState, 2), kEalCallbackRegistered);
  std::uintptr_t user = 0;
  EXPECT_EQ(ealDevUnregisterStateCB(h, &user), 0);
  EXPECT_EQ(user, 1u);                              // the first stayed in force
  EXPECT_EQ(ealDevUnregisterErrorCB(h, &user), 0);  // none registered
  std::uint32_t volume = 50;
  EXPECT_EQ(ealMixSetVolume(0, EAL_DEVTYPE_AUDIO_PLAYER, &volume), kEalDeviceNotOpen);
  EXPECT_EQ(ealDevStart(h), kEalDeviceNotOpen);
  EXPECT_EQ(ealDevDestroy(&h), 0);
  EXPECT_EQ(h, nullptr);
}

TEST_F(Eal, TheDeviceTableHolds255Devices) {
  open(true);
  std::vector<EalDevHandle> all;
  for (int i = 0; i < 255; ++i) {
    EalDevHandle h = nullptr;
    EalDevInfo info{};
    ASSERT_EQ(ealDevCreate(0, EAL_DEVTYPE_AUDIO_PLAYER, &h, nullptr, &info), 0) << i;
    all.push_back(h);
  }
  EalDevHandle h = nullptr;
  EalDevInfo info{};
  EXPECT_EQ(ealDevCreate(0, EAL_DEVTYPE_AUDIO_PLAYER, &h, nullptr, &info), kEalTooManyDevices);
  for (EalDevHandle& d : all) ASSERT_EQ(ealDevDestroy(&d), 0);
}

TEST_F(Eal, PlayerStartedEmptyThenOneBuffer) {
  open(true);
  EalDevHandle h = device(EAL_DEVTYPE_AUDIO_PLAYER);
  EXPECT_EQ(ealDevOpen(h, &kSpeech, nullptr), kEalWrongState);
  ASSERT_EQ(ealDevStart(h), 0);
  ASSERT_TRUE(waitState(EAL_STATE_ACTIVE_AND_EMPTY));
  auto& b = buffers(1, 64);
  mem_[0].assign(64, 7);
  ASSERT_EQ(queueBuffer(h, &b[0]), 0);
  ASSERT_TRUE(events_.waitFor([&] { return events_.buffers.size() == 1 && events_.states.size() >= 4; }));
  // The last: ran dry by itself.
  expectStatesAfterOpen({{EAL_STATE_ACTIVE_AND_EMPTY, 1}, {EAL_STATE_ACTIVE, 1}, {EAL_STATE_ACTIVE_AND_EMPTY, 0}});
  EXPECT_EQ(b[0].status, EAL_BUF_DONE);
  EXPECT_EQ(b[0].bytesDone, 64u);
  EXPECT_EQ(wave_->played(), mem_[0]);
  // A buffer just handed back is refused until its status is set to 0.
  EXPECT_EQ(queueBuffer(h, &b[0]), kEalWrongState);
  EXPECT_EQ(ealDevClose(h), kEalCloseWhileActive);
  EXPECT_EQ(ealDevDestroy(&h), kEalWrongState);
  std::uint32_t volume = 101;
  EXPECT_EQ(ealMixSetVolume(0, EAL_DEVTYPE_AUDIO_PLAYER, &volume), kEalWrongState);
  volume = 50;
  EXPECT_EQ(ealMixSetVolume(0, EAL_DEVTYPE_AUDIO_PLAYER, &volume), 0);
  EXPECT_EQ(wave_->volume, 50u);
}

// A player reports its state changes on its control task and gives buffers back on the thread the
// platform hands them back on; nothing comes on the thread that queues a buffer. Every buffer goes to
// the platform from the control task: one queued while the player stands empty, which the task reports
// ACTIVE again, and those queued while buffers of it are still at the platform, in order; the player
// stays ACTIVE until the last has come back.
TEST_F(Eal, StatesComeOnTheControlTaskAndBuffersOnThePlatformsThreadNeverInsideTheQueueing) {
  open(false);
  EalDevHandle h = device(EAL_DEVTYPE_AUDIO_PLAYER);
  const DWORD task = tasks_[h];
  ASSERT_EQ(ealDevStart(h), 0);
  ASSERT_TRUE(waitState(EAL_STATE_ACTIVE_AND_EMPTY));
  auto& b = buffers(20, 32);
  for (int i = 0; i < 20; ++i)
    for (auto& byte : mem_[i]) byte = static_cast<std::uint8_t>(i);
  ASSERT_EQ(queueBuffer(h, &b[0]), 0);
  ASSERT_TRUE(waitState(EAL_STATE_ACTIVE));
  wave_->waitSubmitted(1);
  for (int i = 1; i < 20; ++i) ASSERT_EQ(queueBuffer(h, &b[i]), 0);
  wave_->waitSubmitted(20);
  for (DWORD t : wave_->submittedOn()) EXPECT_EQ(t, task);
  DWORD platform = 0;
  std::thread([&] {
    platform = GetCurrentThreadId();
    for (int i = 0; i < 20; ++i) wave_->completeOne();
  }).join();
  ASSERT_EQ(events_.bufferCount(), 20u);
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < 20; ++i) expected.insert(expected.end(), mem_[i].begin(), mem_[i].end());
  EXPECT_EQ(wave_->played(), expected);
  EXPECT_EQ(events_.bytes, expected) << "given back in the order they were queued";
  for (DWORD t : events_.bufferThreads) EXPECT_EQ(t, platform);
  expectStatesAfterOpen({{EAL_STATE_ACTIVE_AND_EMPTY, 1}, {EAL_STATE_ACTIVE, 1}, {EAL_STATE_ACTIVE_AND_EMPTY, 0}});
  const auto states = events_.stateList();
  ASSERT_EQ(states.size(), 4u);
  for (size_t i : {0, 1, 2}) EXPECT_EQ(states[i].thread, task) << i;  // OPEN, ACTIVE_AND_EMPTY, ACTIVE
  EXPECT_EQ(states[3].thread, platform) << "ran dry as the last buffer came back";

  // Once a stop is asked for, a buffer queued stays queued; the reset gives it back on the task.
  ASSERT_EQ(ealDevStop(h), 0);
  ASSERT_TRUE(waitState(EAL_STATE_OPEN));
  EXPECT_EQ(events_.stateList().back().thread, task);
  b[0].status = EAL_BUF_IDLE;
  ASSERT_EQ(queueBuffer(h, &b[0]), 0);
  EXPECT_EQ(wave_->atPlatform(), 0u);
  ASSERT_EQ(ealDevReset(h), 0);
  ASSERT_EQ(events_.bufferCount(), 21u);
  EXPECT_EQ(events_.bufferThreads.back(), task);
  EXPECT_EQ(events_.nested, 0);
}

// Callbacks that re-enter the layer: a player whose state callback queues the next buffer each time it
// reports the player dry (on the thread that hands buffers back, with the device's callback lock held)
// plays every buffer, in order, to the end; nothing waits for itself.
TEST_F(Eal, AStreamQueuedFromItsOwnStateCallbackPlaysEveryBufferInOrder) {
  open(true);
  EalDevHandle h = device(EAL_DEVTYPE_AUDIO_PLAYER);
  constexpr int kCount = 30;
  auto& b = buffers(kCount, 16);
  for (int i = 0; i < kCount; ++i)
    for (auto& byte : mem_[i]) byte = static_cast<std::uint8_t>(i);
  struct Feeder {
    EalDevHandle device;
    std::vector<EALBufInfo>* buffers;
    std::atomic<int> next{0};
    Events* events;
  } feeder{h, &b, {}, &events_};
  // The feeder goes with this test's body, before the device is shut down.
  struct Unregister {
    EalDevHandle device;
    ~Unregister() { ealDevUnregisterStateCB(device, nullptr); }
  } unregister{h};
  std::uintptr_t old = 0;
  ASSERT_EQ(ealDevUnregisterStateCB(h, &old), 0);
  ASSERT_EQ(ealDevRegisterStateCB(
                h,
                [](EalDevHandle d, std::uint32_t now, std::uint32_t was, std::uint32_t why, std::uintptr_t user) {
                  auto* f = reinterpret_cast<Feeder*>(user);
                  onState(d, now, was, why, reinterpret_cast<std::uintptr_t>(f->events));
                  if (now != EAL_STATE_ACTIVE_AND_EMPTY) return;
                  const int i = f->next++;
                  if (i < kCount) queueBuffer(d, &(*f->buffers)[i]);
                },
                reinterpret_cast<std::uintptr_t>(&feeder)),
            0);
  ASSERT_EQ(ealDevStart(h), 0);  // starts empty: the callback queues the first buffer
  ASSERT_TRUE(events_.waitFor([&] { return events_.buffers.size() == kCount; }));
  std::vector<std::uint8_t> expected;
  for (int i = 0; i < kCount; ++i) expected.insert(expected.end(), mem_[i].begin(), mem_[i].end());
  EXPECT_EQ(wave_->played(), expected);
  EXPECT_EQ(events_.bytes, expected);
  ASSERT_TRUE(waitState(EAL_STATE_ACTIVE_AND_EMPTY));
  EXPECT_EQ(events_.nested, 0);
}

TEST_F(Eal, RecorderCapturesEverySample) {
  open(true);
  for (int i = 0; i < 10 * 256; ++i) wave_->source.push_back(static_cast<std::uint8_t>(i * 7));
  EalDevHandle h = device(EAL_DEVTYPE_AUDIO_RECORDER);
  auto& b = buffers(10, 256);
  for (auto& x : b) ASSERT_EQ(queueBuffer(h, &x), 0);
  ASSERT_EQ(ealDevStart(h), 0);
  ASSERT_TRUE(events_.waitFor([&] { return events_.buffers.size() == 10; }));
  auto states = events_.stateList();
  EXPECT_EQ(states[1].now, EAL_STATE_ACTIVE);
  EXPECT_EQ(states[1].reason, 1u);
  std::vector<std::uint8_t> captured;
  for (EALBufInfo* x : events_.buffers) {
    EXPECT_EQ(x->bytesDone, 256u);
    auto* d = reinterpret_cast<std::uint8_t*>(x->data);
    captured.insert(captured.end(), d, d + x->bytesDone);
  }
  EXPECT_EQ(captured, wave_->source);
}

TEST_F(Eal, ResetReturnsEveryBufferBeforeItReturns) {
  open(false);
  EalDevHandle h = device(EAL_DEVTYPE_AUDIO_PLAYER);
  auto& b = buffers(5, 100);
  ASSERT_EQ(queueBuffer(h, &b[0]), 0);
  ASSERT_EQ(queueBuffer(h, &b[1]), 0);
  ASSERT_EQ(ealDevStart(h), 0);
  for (int i = 0; i < 4000 && wave_->atPlatform() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(wave_->atPlatform(), 2u);
  ASSERT_EQ(ealDevStop(h), 0);
  ASSERT_TRUE(waitState(EAL_STATE_OPEN));
  for (int i = 2; i < 5; ++i) ASSERT_EQ(queueBuffer(h, &b[i]), 0);
  EXPECT_EQ(wave_->atPlatform(), 2u);
  ASSERT_EQ(ealDevReset(h), 0);
  ASSERT_EQ(events_.bufferCount(), 5u);  // all back before the reset returned
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(b[i].status, EAL_BUF_DONE) << i;
    EXPECT_EQ(b[i].bytesDone, i < 2 ? 50u : 0u) << i;
  }
  EXPECT_EQ(ealDevStop(h), 0);  // OPEN: nothing to do
  ASSERT_EQ(ealDevClose(h), 0);
  EXPECT_TRUE(waitState(EAL_STATE_INIT));
}

// A buffer the platform refuses comes back on the control task with nothing done, and the error
// follows it there: whether the task was handing it over, or the queueing thread (to a player that
// streams), which leaves a refused buffer to the task.
TEST_F(Eal, RefusedBufferComesBackOnTheControlTaskThenTheErrorFollows) {
  for (bool streaming : {false, true}) {
    SCOPED_TRACE(streaming ? "queued while streaming" : "queued before the start");
    open(false);
    EalDevHandle h = device(EAL_DEVTYPE_AUDIO_PLAYER);
    const DWORD task = tasks_[h];
    auto& b = buffers(2, 10);
    if (streaming) {
      ASSERT_EQ(queueBuffer(h, &b[1]), 0);  // stays at the platform: the player streams
      ASSERT_EQ(ealDevStart(h), 0);
      wave_->waitSubmitted(1);
      ASSERT_TRUE(waitState(EAL_STATE_ACTIVE));
    }
    wave_->submitFailure = kEalSystemFailure;
    ASSERT_EQ(queueBuffer(h, &b[0]), 0);
    if (!streaming) {
      ASSERT_EQ(ealDevStart(h), 0);
    }
    ASSERT_TRUE(events_.waitFor([&] { return events_.buffers.size() == 1 && events_.errors.size() == 1; }));
    EXPECT_EQ(events_.buffers[0], &b[0]);
    EXPECT_EQ(b[0].status, EAL_BUF_DONE);
    EXPECT_EQ(b[0].bytesDone, 0u);
    EXPECT_EQ(events_.errors[0], kEalBufferFailed);
    EXPECT_EQ(events_.bufferThreads[0], task);
    EXPECT_EQ(events_.errorThreads[0], task);
    EXPECT_EQ(events_.nested, 0);
    wave_->submitFailure = 0;
    closeAll();
  }
}

// A recorder whose buffer-done callback requeues every buffer still stops: a requeue can never
// turn the stop into a start.
TEST_F(Eal, StopWinsOverRequeuedBuffers) {
  open(true);
  wave_->source.assign(1 << 20, 1);
  EalDevHandle h = device(EAL_DEVTYPE_AUDIO_RECORDER);
  auto& b = buffers(4, 32);
  for (int round = 0; round < 10; ++round) {
    {
      std::lock_guard<std::mutex> l(events_.lock);
      events_.requeue = true;
      events_.buffers.clear();
    }
    for (auto& x : b) {
      x.status = EAL_BUF_IDLE;
      ASSERT_EQ(queueBuffer(h, &x), 0);
    }
    ASSERT_EQ(ealDevStart(h), 0);
    ASSERT_TRUE(events_.waitFor([&] { return events_.buffers.size() > 20; }));
    ASSERT_EQ(ealDevStop(h), 0);
    ASSERT_TRUE(waitState(EAL_STATE_OPEN)) << round;
    {
      std::lock_guard<std::mutex> l(events_.lock);
      events_.requeue = false;
    }
    ASSERT_EQ(ealDevReset(h), 0);  // gives back what stayed queued
    size_t settled = events_.bufferCount();
    size_t submitted = wave_->submitted;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(events_.bufferCount(), settled) << "capture went on after the stop";
    EXPECT_EQ(wave_->submitted, submitted);
  }
}

// Capture and playback side by side, as fast as the fake platform goes: every buffer comes back,
// and what the recorder captured is what the player played.
TEST_F(Eal, SoakLosesNoBuffer) {
  open(true);
  constexpr size_t kBuffers = 2000, kSize = 64;
  for (size_t i = 0; i < kBuffers * kSize; ++i) wave_->source.push_back(static_cast<std::uint8_t>(i % 251));
  EalDevHandle rec = device(EAL_DEVTYPE_AUDIO_RECORDER);
  EalDevHandle play = device(EAL_DEVTYPE_AUDIO_PLAYER);
  auto& b = buffers(8, kSize);
  // The recorder's buffers go to the player as they come back, and back to the recorder after.
  struct Relay {
    EalDevHandle rec, play;
    std::atomic<size_t> recorded{0}, played{0};
  } relay{rec, play};
  auto user = reinterpret_cast<std::uintptr_t>(&relay);
  std::uintptr_t old;
  ealDevUnregisterBufDoneCB(rec, &old);
  ealDevUnregisterBufDoneCB(play, &old);
  ealDevRegisterBufDoneCB(
      rec,
      [](EalDevHandle, EALBufInfo* x, std::uintptr_t u) {
        auto* r = reinterpret_cast<Relay*>(u);
        if (x->bytesDone == 0) return;
        ++r->recorded;
        x->status = EAL_BUF_IDLE;
        x->size = x->bytesDone;
        queueBuffer(r->play, x);
      },
      user);
  ealDevRegisterBufDoneCB(
      play,
      [](EalDevHandle, EALBufInfo* x, std::uintptr_t u) {
        auto* r = reinterpret_cast<Relay*>(u);
        ++r->played;
        x->status = EAL_BUF_IDLE;
        x->size = kSize;
        queueBuffer(r->rec, x);
      },
      user);
  for (auto& x : b) ASSERT_EQ(queueBuffer(rec, &x), 0);
  ASSERT_EQ(ealDevStart(play), 0);
  ASSERT_EQ(ealDevStart(rec), 0);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (relay.played < kBuffers && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(relay.recorded.load(), kBuffers);
  EXPECT_EQ(relay.played.load(), kBuffers);
  EXPECT_EQ(wave_->played(), wave_->source);
}

}  // namespace
