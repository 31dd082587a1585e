// The program's sound effects and music: its WAVE resources played on the platform's wave output, one
// at a time. A one-shot sound returns when it has ended; a looping one plays on until stopped or until
// another sound starts.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/wave/wave.h"
#include "ranqor/rules.h"

namespace ranqor {

// A WAVE resource of the program: 8-bit PCM.
struct WaveResource {
  DWORD rate = 0;
  WORD channels = 0;
  std::vector<BYTE> samples;
};
// Empty samples when the program has no such sound.
WaveResource loadWaveResource(int id);

class WaveSounds : public SoundService {
 public:
  // Looping sounds repeat until stopped; with `loopsRepeat` false they play one round only (a scripted
  // run, whose output may go to memory at once, keeps its sound bounded that way).
  explicit WaveSounds(bool loopsRepeat = true) : loopsRepeat_(loopsRepeat) {}
  ~WaveSounds() override;
  void playSound(int id, bool loop) override;
  void stopSound() override;
  // The output device the last sound was played on.
  UINT lastDevice() const { return lastDevice_; }

 private:
  static void callback(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR);
  bool open(const WaveResource& sound);
  bool playOnce();  // writes the sound and waits until it is done or stopped
  void stopLocked();

  std::mutex mutex_;  // one sound at a time
  HWAVEOUT device_ = nullptr;
  WAVEHDR header_{};
  WaveResource sound_;
  UINT lastDevice_ = 0;
  std::thread loop_;
  std::atomic<bool> looping_{false};
  const bool loopsRepeat_;

  std::mutex doneMutex_;
  std::condition_variable doneCv_;
  bool done_ = false;
  bool stopping_ = false;
};

}  // namespace ranqor
