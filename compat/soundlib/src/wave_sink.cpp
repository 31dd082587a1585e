// The sound library's output through the platform's wave output: a few buffers of mixed sound are
// kept queued; each one the device has played is mixed again and queued again, on the wave
// platform thread. While the sound device is away the buffers go back full of silence and nothing is
// mixed, so that every song waits where it was until the device is back.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "compat/soundlib/soundlib.h"
#include "compat/wave/wave.h"

namespace orv::soundlib {
namespace {

class WaveOutSink : public OutputSink {
 public:
  explicit WaveOutSink(int bufferMs) : bufferMs_(bufferMs) {}
  ~WaveOutSink() override { stop(); }

  bool start(int rate, int channels, Pull pull) override {
    pull_ = std::move(pull);
    channels_ = channels;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = static_cast<WORD>(channels);
    format.nSamplesPerSec = static_cast<DWORD>(rate);
    format.wBitsPerSample = 16;
    format.nBlockAlign = static_cast<WORD>(channels * 2);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    if (waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&WaveOutSink::done),
                    reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
      device_ = nullptr;
      return false;
    }
    // The buffer size given to the library is split over three buffers, at least 20 ms each.
    frames_ = static_cast<std::size_t>(rate) * static_cast<std::size_t>(std::max(60, bufferMs_)) / 3000;
    running_ = true;
    for (Buffer& b : buffers_) {
      b.samples.assign(frames_ * channels_, 0);
      b.header = WAVEHDR{};
      b.header.lpData = reinterpret_cast<LPSTR>(b.samples.data());
      b.header.dwBufferLength = static_cast<DWORD>(b.samples.size() * 2);
      waveOutPrepareHeader(device_, &b.header, sizeof(WAVEHDR));
      queue(b.header);
    }
    return true;
  }

  std::string lost() const override { return device_ ? orv::wave::outputLost(device_) : std::string(); }

  void stop() override {
    if (!device_) return;
    {
      // A buffer being filled again on the platform thread is queued before this goes on, none after:
      // the reset below then returns it too, and the device closes with none of ours left in it.
      std::lock_guard<std::mutex> hold(refill_);
      running_ = false;
    }
    waveOutReset(device_);  // every queued buffer comes back before this returns
    for (Buffer& b : buffers_) waveOutUnprepareHeader(device_, &b.header, sizeof(WAVEHDR));
    waveOutClose(device_);
    device_ = nullptr;
  }

 private:
  struct Buffer {
    std::vector<std::int16_t> samples;
    WAVEHDR header{};
  };

  void queue(WAVEHDR& header) {
    auto* frames = reinterpret_cast<std::int16_t*>(header.lpData);
    if (orv::wave::outputLost(device_).empty()) pull_(frames, frames_);
    else std::fill(frames, frames + frames_ * channels_, std::int16_t{0});
    waveOutWrite(device_, &header, sizeof(WAVEHDR));
  }

  static void done(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto* self = reinterpret_cast<WaveOutSink*>(instance);
    if (message != WOM_DONE) return;
    std::lock_guard<std::mutex> hold(self->refill_);
    if (self->running_) self->queue(*reinterpret_cast<WAVEHDR*>(param1));
  }

  int bufferMs_;
  Pull pull_;
  int channels_ = 2;
  std::size_t frames_ = 0;
  HWAVEOUT device_ = nullptr;
  std::mutex refill_;  // a refill and the stop, one at a time
  std::atomic<bool> running_{false};
  Buffer buffers_[3];
};

}  // namespace

std::unique_ptr<OutputSink> makeWaveOutSink(int bufferMs) { return std::make_unique<WaveOutSink>(bufferMs); }

}  // namespace orv::soundlib
