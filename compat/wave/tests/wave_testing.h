// The wave audio tests' shared parts: formats, buffers and a recorder of what callback functions saw, and
// the fixture that starts each test on memory output, silent input and the fast pace.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/kernel/kernel.h"
#include "compat/ui/host.h"
#include "compat/ui/script.h"
#include "compat/ui/ui.h"
#include "compat/wave/keep_output.h"
#include "compat/wave/wave.h"
#include "testsupport/temp_root.h"

namespace wavetest {

using namespace orv::wave;

// SDL's sound card is its dummy one unless the caller chose another: it plays into nothing and captures
// silence, on every machine. Set before the platform starts SDL's audio.
const bool kDummyCard = setenv("SDL_AUDIODRIVER", "dummy", 0) == 0;

inline WAVEFORMATEX pcm(DWORD rate, WORD channels, WORD bits, WORD tag = WAVE_FORMAT_PCM) {
  WAVEFORMATEX f{};
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// What a callback function saw, in order.
struct Seen {
  UINT message;
  WAVEHDR* header;
  DWORD thread;
  DWORD bytesRecorded;
};

class Recorder {
 public:
  void add(UINT message, WAVEHDR* header) {
    std::lock_guard<std::mutex> lock(m_);
    seen_.push_back(Seen{message, header, GetCurrentThreadId(), header ? header->dwBytesRecorded : 0});
    cv_.notify_all();
  }
  // Waits (generously) until `n` messages of the kind have come.
  bool waitFor(UINT message, std::size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return countLocked(message) >= n; });
  }
  std::size_t count(UINT message) {
    std::lock_guard<std::mutex> lock(m_);
    return countLocked(message);
  }
  std::vector<Seen> all() {
    std::lock_guard<std::mutex> lock(m_);
    return seen_;
  }

 private:
  std::size_t countLocked(UINT message) const {
    std::size_t n = 0;
    for (auto& s : seen_) n += s.message == message;
    return n;
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Seen> seen_;
};

inline void CALLBACK outProc(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
  reinterpret_cast<Recorder*>(instance)->add(message, reinterpret_cast<WAVEHDR*>(p1));
}
inline void CALLBACK inProc(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
  reinterpret_cast<Recorder*>(instance)->add(message, reinterpret_cast<WAVEHDR*>(p1));
}

inline DWORD_PTR fn(WAVEOUTPROC proc) { return reinterpret_cast<DWORD_PTR>(proc); }
inline DWORD_PTR fn(WAVEINPROC proc) { return reinterpret_cast<DWORD_PTR>(proc); }

inline WAVEHDR headerFor(std::vector<BYTE>& data) {
  WAVEHDR h{};
  h.lpData = reinterpret_cast<LPSTR>(data.data());
  h.dwBufferLength = static_cast<DWORD>(data.size());
  return h;
}

inline std::vector<BYTE> ramp(std::size_t n, int start) {
  std::vector<BYTE> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(start + i * 7);
  return v;
}

// Opens an output with the recorder as its callback function.
inline MMRESULT openOut(HWAVEOUT* out, const WAVEFORMATEX& f, Recorder& rec, UINT device = 0) {
  return waveOutOpen(out, device, &f, fn(outProc), reinterpret_cast<DWORD_PTR>(&rec), CALLBACK_FUNCTION);
}

// Prepares and queues the buffers in order; the first refusal, if any.
inline MMRESULT play(HWAVEOUT out, std::initializer_list<WAVEHDR*> headers) {
  for (WAVEHDR* h : headers) {
    if (MMRESULT r = waveOutPrepareHeader(out, h, sizeof(WAVEHDR)); r != MMSYSERR_NOERROR) return r;
    if (MMRESULT r = waveOutWrite(out, h, sizeof(WAVEHDR)); r != MMSYSERR_NOERROR) return r;
  }
  return MMSYSERR_NOERROR;
}
inline MMRESULT addBuffers(HWAVEIN in, std::initializer_list<WAVEHDR*> headers) {
  for (WAVEHDR* h : headers) {
    if (MMRESULT r = waveInPrepareHeader(in, h, sizeof(WAVEHDR)); r != MMSYSERR_NOERROR) return r;
    if (MMRESULT r = waveInAddBuffer(in, h, sizeof(WAVEHDR)); r != MMSYSERR_NOERROR) return r;
  }
  return MMSYSERR_NOERROR;
}

class WaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orv::ui::useRealClock();
    setDeviceCounts(4, 1);
    useMemoryOutput();
    keepMemoryOutput();
    useSilenceInput();
    setPace(Pace::Fast);
    clearMemoryOutput();
  }
  void TearDown() override {
    orv::ui::useRealClock();
    setPace(Pace::Fast);
  }
  std::string path(const std::string& name) { return dir_.path() + "/" + name; }

  // Opens the input at 11025 Hz mono 16-bit with `rec` as its callback function, adds a buffer of each
  // size (filled with 0xEE, so that what is recorded shows) and starts it, unless told not to.
  void startInput(Recorder& rec, std::initializer_list<std::size_t> sizes, bool start = true) {
    const WAVEFORMATEX f = pcm(11025, 1, 16);
    ASSERT_EQ(waveInOpen(&in_, 0, &f, fn(inProc), reinterpret_cast<DWORD_PTR>(&rec), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    for (std::size_t n : sizes) {
      WAVEHDR& h = headers_.emplace_back(headerFor(recorded_.emplace_back(n, 0xEE)));
      ASSERT_EQ(addBuffers(in_, {&h}), MMSYSERR_NOERROR);
    }
    if (start) {
      ASSERT_EQ(waveInStart(in_), MMSYSERR_NOERROR);
    }
  }

  orv::testsupport::TempFolder dir_{"wave_test"};
  HWAVEIN in_ = nullptr;                    // the input of startInput
  std::deque<std::vector<BYTE>> recorded_;  // its buffers, and their headers, in the order added
  std::deque<WAVEHDR> headers_;
};

}  // namespace wavetest
