/*
 * Three outputs that draw sound from the callback handed to Start, and differ in what sets the
 * pace: the caller's own pumping, a thread that keeps time by the steady clock, or SDL's audio
 * device. In the last two the callback runs on a thread other than the caller's until Stop
 * returns. The two factories at the end hand these out as OutputSink.
 */
#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "compat/soundlib/soundlib.h"

namespace soundlib {

bool ManualSink::Start(int rate, int channels, Pull pull) {
  pull_ = std::move(pull);
  rate_ = rate;
  channels_ = channels;
  return true;
}

void ManualSink::Stop() { pull_ = nullptr; }

// Appends to what earlier pumps gathered: 100 frames of stereo grow samples_ by 200. Gives false
// before Start and after Stop, when there is no callback.
bool ManualSink::Pump(std::size_t frames) {
  if (!pull_) return false;
  std::size_t at = samples_.size();
  samples_.resize(at + frames * channels_);
  pull_(samples_.data() + at, frames);
  return true;
}

namespace {

void PutLe(std::FILE* f, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc((v >> (8 * i)) & 0xff, f);
}

// Goes back to the file's start, so it serves both to reserve the 44 bytes before any sound and to
// fill in the sizes at the end. The RIFF size leaves out its own first 8 bytes, hence 36 plus the
// data.
void WriteWavHeader(std::FILE* f, int rate, int channels, std::uint32_t dataBytes) {
  std::fseek(f, 0, SEEK_SET);
  std::fwrite("RIFF", 1, 4, f);
  PutLe(f, 36 + dataBytes, 4);
  std::fwrite("WAVEfmt ", 1, 8, f);
  PutLe(f, 16, 4);
  PutLe(f, 1, 2);
  PutLe(f, channels, 2);
  PutLe(f, rate, 4);
  PutLe(f, rate * channels * 2, 4);
  PutLe(f, channels * 2, 2);
  PutLe(f, 16, 2);
  std::fwrite("data", 1, 4, f);
  PutLe(f, dataBytes, 4);
}

class RealTimeWavSink : public OutputSink {
 public:
  explicit RealTimeWavSink(std::string path) : path_(std::move(path)) {}
  ~RealTimeWavSink() override { Stop(); }

  bool Start(int rate, int channels, Pull pull) override {
    if (!path_.empty()) {
      file_ = std::fopen(path_.c_str(), "wb");
      if (!file_) return false;
      WriteWavHeader(file_, rate, channels, 0);
    }
    rate_ = rate;
    channels_ = channels;
    running_ = true;
    thread_ = std::thread([this, pull = std::move(pull)] { Run(pull); });
    return true;
  }

  void Stop() override {
    // The exchange lets one call through, so the destructor may follow an explicit Stop.
    if (!running_.exchange(false)) return;
    // The thread writes to file_ and counts bytes_, so it must end before the header is completed.
    thread_.join();
    if (file_) {
      WriteWavHeader(file_, rate_, channels_, bytes_);
      std::fclose(file_);
      file_ = nullptr;
    }
  }

 private:
  void Run(const Pull& pull) {
    using Clock = std::chrono::steady_clock;
    const std::size_t chunk = static_cast<std::size_t>(rate_) / 50;  // 20 ms
    std::vector<std::int16_t> buffer(chunk * channels_);
    auto start = Clock::now();
    std::uint64_t mixed = 0;
    while (running_) {
      pull(buffer.data(), chunk);
      mixed += chunk;
      if (file_) {
        std::fwrite(buffer.data(), 2, buffer.size(), file_);
        bytes_ += static_cast<std::uint32_t>(buffer.size() * 2);
      }
      // Timed from the start, not from the last chunk, so delays do not add up: at 22050 Hz a
      // chunk is 441 frames, due 20000 microseconds apart.
      std::this_thread::sleep_until(start + std::chrono::microseconds(mixed * 1000000 / rate_));
    }
  }

  std::string path_;
  std::FILE* file_ = nullptr;
  int rate_ = 0;
  int channels_ = 0;
  std::uint32_t bytes_ = 0;
  std::atomic<bool> running_{false};
  std::thread thread_;
};

class SdlSink : public OutputSink {
 public:
  ~SdlSink() override { Stop(); }
  bool Start(int rate, int channels, Pull pull) override {
    pull_ = std::move(pull);
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = 1024;
    want.callback = &SdlSink::Callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return false;
    // Set while the device is still paused, as the callback divides by it.
    channels_ = channels;
    SDL_PauseAudioDevice(device_, 0);
    return true;
  }
  void Stop() override {
    if (device_) SDL_CloseAudioDevice(device_);
    device_ = 0;
  }

 private:
  static void Callback(void* self, Uint8* stream, int len) {
    auto* sink = static_cast<SdlSink*>(self);
    // SDL counts bytes, the callback frames: 4096 bytes of stereo are 1024 frames.
    sink->pull_(reinterpret_cast<std::int16_t*>(stream), static_cast<std::size_t>(len) / (2 * sink->channels_));
  }
  Pull pull_;
  int channels_ = 2;
  SDL_AudioDeviceID device_ = 0;
};

}  // namespace

std::unique_ptr<OutputSink> MakeRealTimeWavSink(const std::string& path) {
  return std::make_unique<RealTimeWavSink>(path);
}

// Null when SDL audio cannot be started or reports no playback device, so a caller must check.
std::unique_ptr<OutputSink> MakeSdlSink() {
  if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
  if (SDL_GetNumAudioDevices(0) <= 0) return nullptr;
  return std::make_unique<SdlSink>();
}

}  // namespace soundlib
