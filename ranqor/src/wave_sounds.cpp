/*
 * Builds the game's sounds as generated PCM samples and plays them through the waveOut functions,
 * one at a time. playSound stops the current sound, opens a device and either waits for the sound
 * to end or hands it to a looping thread. mutex_ guards starting and stopping, while doneMutex_
 * guards the flags shared with the device callback.
 */
#include "ranqor/wave_sounds.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "compat/base/tool.h"

namespace ranqor {

namespace {

// 8-bit square-ish tones: (frequency in Hz, milliseconds) steps, repeated to the length.
std::vector<BYTE> tones(DWORD rate, WORD channels, double seconds, std::initializer_list<std::pair<int, int>> steps) {
  // 11025 frames a second for 0.19 seconds gives 2094 frames, the fraction being dropped.
  const std::size_t frames = static_cast<std::size_t>(rate * seconds);
  std::vector<BYTE> out(frames * channels);
  std::vector<std::pair<int, int>> pattern(steps);
  int total = 0;
  for (auto& s : pattern) total += s.second;
  for (std::size_t i = 0; i < frames; ++i) {
    // Finds the place within the repeating pattern. With steps of 60 and 130 ms, frame 1102 is at
    // 99 ms, which is 39 ms into the second step. The steps must not be empty or add up to 0,
    // because of the remainder and front().
    int ms = static_cast<int>(i * 1000 / rate) % total, frequency = pattern.front().first;
    for (auto& s : pattern) {
      if (ms < s.second) {
        frequency = s.first;
        break;
      }
      ms -= s.second;
    }
    const double phase = std::fmod(static_cast<double>(i) * frequency / rate, 1.0);
    const double fade = 1.0 - static_cast<double>(i) / frames * 0.5;
    // 128 is silence in unsigned 8-bit PCM. The swing of 40 shrinks evenly towards 20, so the
    // samples go from 168 and 88 to about 148 and 108.
    const BYTE value = static_cast<BYTE>(128 + (phase < 0.5 ? 40 : -40) * fade);
    for (WORD c = 0; c < channels; ++c) out[i * channels + c] = value;
  }
  return out;
}

}  // namespace

WaveResource loadWaveResource(int id) {
  WaveResource w;
  // Rate and channels are given twice in each case and have to agree, or the sound plays at the
  // wrong speed. An unknown id leaves the samples empty, which playSound takes as nothing to play.
  switch (id) {
    case kSoundClick: w = {22050, 2, tones(22050, 2, 0.03, {{1800, 30}})}; break;
    case kSoundTitleMusic:
      w = {22050, 2, tones(22050, 2, 3.9, {{262, 240}, {330, 240}, {392, 240}, {523, 480}, {392, 240}, {330, 240}})};
      break;
    case kSoundMove: w = {11025, 1, tones(11025, 1, 0.19, {{220, 60}, {180, 130}})}; break;
    case kSoundChallengeSoldier: w = {22050, 2, tones(22050, 2, 1.4, {{150, 70}, {90, 70}, {60, 140}})}; break;
    case kSoundChallengeWeapon: w = {22050, 2, tones(22050, 2, 0.86, {{70, 40}, {110, 40}, {50, 120}})}; break;
    case kSoundSelect: w = {11025, 1, tones(11025, 1, 0.07, {{900, 70}})}; break;
    case kSoundResultsMusic:
      w = {11025, 2, tones(11025, 2, 7.9, {{392, 300}, {440, 300}, {494, 300}, {523, 600}, {494, 300}, {440, 300}})};
      break;
    default: break;
  }
  return w;
}

// The loop thread and the callback both use this object, so they have to be finished before its
// members go.
WaveSounds::~WaveSounds() { stopSound(); }

void WaveSounds::callback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR, DWORD_PTR) {
  // Opening and closing the device also call back; only a finished buffer may wake playOnce.
  if (message != WOM_DONE) return;
  auto* self = reinterpret_cast<WaveSounds*>(instance);
  std::lock_guard<std::mutex> lock(self->doneMutex_);
  self->done_ = true;
  self->doneCv_.notify_all();
}

bool WaveSounds::open(const WaveResource& sound) {
  // The device reads the samples while it plays, so they are kept in a member that outlives this
  // call.
  sound_ = sound;
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = sound_.channels;
  format.nSamplesPerSec = sound_.rate;
  format.wBitsPerSample = 8;
  // With 8-bit samples a frame has one byte for each channel, so 22050 Hz in stereo is 44100 bytes
  // a second.
  format.nBlockAlign = sound_.channels;
  format.nAvgBytesPerSec = sound_.rate * sound_.channels;
  if (waveOutOpen(&device_, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&WaveSounds::callback),
                  reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
    device_ = nullptr;
    return false;
  }
  waveOutGetID(device_, &lastDevice_);
  header_ = WAVEHDR{};
  header_.lpData = reinterpret_cast<LPSTR>(sound_.samples.data());
  header_.dwBufferLength = static_cast<DWORD>(sound_.samples.size());
  waveOutPrepareHeader(device_, &header_, sizeof header_);
  std::lock_guard<std::mutex> lock(doneMutex_);
  stopping_ = false;
  return true;
}

bool WaveSounds::playOnce() {
  {
    std::lock_guard<std::mutex> lock(doneMutex_);
    if (stopping_) return false;
    // Cleared before the write: a callback that came early would otherwise be lost. The lock is
    // released before writing because the callback takes it too.
    done_ = false;
  }
  if (waveOutWrite(device_, &header_, sizeof header_) != MMSYSERR_NOERROR) return false;
  std::unique_lock<std::mutex> lock(doneMutex_);
  doneCv_.wait(lock, [&] { return done_; });
  // False tells the loop thread to end, whether the sound was stopped here or refused above.
  return !stopping_;
}

// The caller has to hold mutex_. A loop that ended by itself still has its device open and its
// thread unjoined, and is cleaned up here as well.
void WaveSounds::stopLocked() {
  if (!device_) return;
  {
    std::lock_guard<std::mutex> lock(doneMutex_);
    stopping_ = true;
  }
  waveOutReset(device_);  // returns the playing buffer: the waits above end
  // A loop may have written its next round just after the reset.
  while (looping_) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    waveOutReset(device_);
  }
  // The thread has to be gone before the header is unprepared and the device closed, since it uses
  // both.
  if (loop_.joinable()) loop_.join();
  waveOutUnprepareHeader(device_, &header_, sizeof header_);
  waveOutClose(device_);
  device_ = nullptr;
}

void WaveSounds::playSound(int id, bool loop) {
  WaveResource sound = loadWaveResource(id);
  std::lock_guard<std::mutex> lock(mutex_);
  // The old sound stops even when the new id turns out to have no samples.
  stopLocked();
  if (sound.samples.empty() || !open(sound)) return;
  if (loop) {
    // Set before the thread starts, so a stop that follows at once waits for the loop to end.
    looping_ = true;
    std::string refused;
    loop_ = orv::base::startThread(
        [this] {
          while (playOnce() && loopsRepeat_) {
          }
          looping_ = false;
        },
        &refused);
    if (loop_.joinable()) return;
    // Without a thread of its own the music cannot play beside the game: it is left out, said once.
    looping_ = false;
    static std::once_flag told;
    std::call_once(told, [&] {
      std::fprintf(stderr, "ranqor: cannot start a thread for the music (%s): the music is off\n", refused.c_str());
    });
    waveOutUnprepareHeader(device_, &header_, sizeof header_);
    waveOutClose(device_);
    device_ = nullptr;
    return;
  }
  // Blocks until the sound has ended, with mutex_ held, so other calls to playSound or stopSound
  // wait as well.
  playOnce();
  waveOutUnprepareHeader(device_, &header_, sizeof header_);
  waveOutClose(device_);
  device_ = nullptr;
}

void WaveSounds::stopSound() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopLocked();
}

}  // namespace ranqor
