// What the output device tests share: the audio layer over the headless wave platform on a manual
// clock, index marks to wait for, and samples.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/ui/host.h"
#include "compat/wave/keep_output.h"
#include "compat/wave/wave.h"
#include "miravel/platform/eal.h"
#include "miravel/platform/eal_backend.h"
#include "miravel/tts/output/audio_output.h"

namespace miravel::tts::test {

// The marks an output reported, in order.
struct MarkLog {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::uint32_t> marks;

  static void record(std::uint32_t mark, std::uintptr_t data) {
    auto* log = reinterpret_cast<MarkLog*>(data);
    std::lock_guard<std::mutex> hold(log->lock);
    log->marks.push_back(mark);
    log->changed.notify_all();
  }
  std::uintptr_t data() { return reinterpret_cast<std::uintptr_t>(this); }
  // Waits until `count` marks have come; false when they do not come within a generous bound (a hang
  // is reported as a failure rather than stopping the test run).
  bool waitFor(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(30), [&] { return marks.size() >= count; });
  }
  std::vector<std::uint32_t> seen() {
    std::lock_guard<std::mutex> hold(lock);
    return marks;
  }
};

// Distinct samples: sample k of a run starting at `first` is first + k.
inline std::vector<std::uint32_t> ramp(std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> s(count);
  for (std::uint32_t k = 0; k < count; ++k) s[k] = first + k;
  return s;
}

// 16-bit little-endian bytes as samples.
inline std::vector<std::int16_t> samplesOf(const std::vector<BYTE>& bytes) {
  std::vector<std::int16_t> s(bytes.size() / 2);
  for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<std::int16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
  return s;
}

inline std::vector<std::int16_t> expectedOf(const std::vector<std::uint32_t>& words) {
  std::vector<std::int16_t> s;
  for (std::uint32_t w : words) s.push_back(saturatedSample(w));
  return s;
}

// The audio layer opened over the headless wave platform: memory output, sound paced by a manual
// clock. The output of each test is closed (with the sound let out at once) before the layer closes.
//
// The test's thread moves the clock, and a wait of that thread is time passing: while it waits on the
// player (for a stop or a reset the player's control task carries out) with a buffer at the platform,
// the clock moves on and the buffer plays, as much of it as that task takes time for. Where a test
// needs the clock to stand while the device waits, it runs the operation onAudioThread.
class HeadlessAudio : public ::testing::Test {
 protected:
  // Runs a device operation on a thread of its own, as the program's audio thread does, and returns
  // its result. That thread's waits leave the clock where it is.
  template <class Fn>
  static auto onAudioThread(Fn fn) {
    decltype(fn()) result{};
    std::thread audio([&] { result = fn(); });
    audio.join();
    return result;
  }

  void SetUp() override {
    orv::ui::useManualClock(0);
    orv::wave::useMemoryOutput();
    orv::wave::keepMemoryOutput();
    orv::wave::setPace(orv::wave::Pace::RealTime);
    orv::wave::clearMemoryOutput();
    ealSetWaveBackEnd(nullptr);
    ASSERT_EQ(ealOpen(), 0);
  }
  void TearDown() override {
    orv::wave::setPace(orv::wave::Pace::Fast);
    out.close();
    EXPECT_EQ(ealClose(), 0);
    ealSetWaveBackEnd(nullptr);
    orv::wave::setPace(orv::wave::Pace::RealTime);
    orv::ui::useRealClock();
  }
  int configure(const char* name, std::uint32_t buffers = 10, std::uint32_t bufferBytes = 2200,
                std::uint32_t preRolls = 0, std::uint32_t preRollBytes = 2200, std::uint32_t sampleRate = 0) {
    rate = sampleRate;
    bits = format = 0;
    return out.configure(name, &rate, &bits, &format, buffers, bufferBytes, preRolls, preRollBytes);
  }
  int write(const std::vector<std::uint32_t>& s) { return out.write(s.data(), static_cast<std::uint32_t>(s.size())); }
  // Everything output device 0 has played.
  static std::vector<std::int16_t> played() { return samplesOf(orv::wave::memoryOutput(0)); }

  AudioOutput out;
  std::uint32_t rate = 0, bits = 0, format = 0;
};

}  // namespace miravel::tts::test
