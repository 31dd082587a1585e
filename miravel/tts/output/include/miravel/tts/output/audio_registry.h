// The audio threads of the speech output and the process-wide registry that opens one per request,
// with the timer thread that gives every device with an index callback a 30 ms service tick.
#pragma once

#include <cstdint>

#include "miravel/tts/output/audio_output.h"
#include "miravel/tts/output/command.h"
#include "miravel/tts/output/timer.h"

namespace miravel::tts {

// A request for an output device.
struct AudioFormat {
  std::uint32_t formatCode;     // 0 the type's default, 2 16-bit linear samples
  std::uint32_t sampleRate;     // Hz, 0 the type's default
  std::uint32_t bitsPerSample;  // 0 the default
  const char* deviceName;       // decimal digits: a sound device by number; else a file name
  std::uint32_t bufferCount;
  std::uint32_t bufferSize;  // bytes
  std::uint32_t preRollCount;
  std::uint32_t preRollSize;  // bytes
};

constexpr AudioFormat kDefaultAudioFormat = {0, 0, 0, "0", 10, 2200, 0, 2200};

// Audio thread command codes.
constexpr std::int32_t kAudioOpen = 1000;
constexpr std::int32_t kAudioWrite = 1001;
constexpr std::int32_t kAudioClose = 1003;
constexpr std::int32_t kAudioFlush = 1005;
constexpr std::int32_t kAudioIndexMark = 1006;
constexpr std::int32_t kAudioStatus = 1007;
constexpr std::int32_t kAudioService = 1007;
constexpr std::int32_t kAudioIndexCallback = 1008;
constexpr std::int32_t kAudioConfigure = 1009;

// A command thread that owns one AudioOutput. Every operation but the three direct ones runs as a
// command on the thread and waits for it.
class AudioThread : public CommandThread {
 public:
  static constexpr int kPriority = 2;
  static constexpr std::uint32_t kServicePeriodMs = 30;
  static constexpr std::uint32_t kMaxSingleWrite = 1600;
  static constexpr std::uint32_t kWritePiece = 400;
  static constexpr std::uint32_t kRetryMs = 50;

  // Starts the thread.
  explicit AudioThread(TimerThread* timer);
  // Shuts the thread down, removes its timer entry and closes nothing (the owner closes first).
  ~AudioThread() override;

  // 1 accepted, 5 refused, 4 not carried out, 0 not posted. The in/out values come back as the
  // device settled them.
  int configure(const char* deviceName, std::uint32_t* rate, std::uint32_t* bits, std::uint32_t* formatCode,
                std::uint32_t* bufferCount, std::uint32_t* bufferSize, std::uint32_t* preRollCount,
                std::uint32_t* preRollSize);
  // The open result (1 open, 0 failed), 4 not carried out, 0 not posted.
  int openOutput();
  // Samples are 32-bit words, one sample in the low 16 bits of each. Waits (50 ms steps) while the
  // device has no room. 1 written, 0 failed or not posted.
  int write(const std::uint32_t* samples, std::uint32_t count);
  int flush();
  int close();
  // Queued without waiting; 1 when queued.
  int insertIndex(std::uint32_t mark);
  // The output's status, 5 when not posted, 4 when not carried out.
  int queryStatus();
  // With a callback also starts the 30 ms service tick. 1 done, 0 not posted.
  int setIndexCallback(AudioIndexCallback callback, std::uintptr_t data);

  // Direct operations on the caller's thread, for use after speech has been stopped.
  std::int16_t outputStatus();
  int resetOutput();
  int closeNow();

  bool hasTimerEntry();
  AudioOutput& output() { return output_; }

 private:
  friend class AudioCommand;
  int sendRetrying(ThreadCommand* command, const std::int32_t* result);
  void removeTimerEntry();

  AudioOutput output_;
  TimerThread* timer_;
  TimerEntry* timerEntry_ = nullptr;
  ThreadCommand* service_ = nullptr;
  // Commands on the thread and the direct operations take turns on the output.
  Mutex outputLock_;
};

struct AudioDeviceEntry {
  std::uint32_t refs;
  AudioThread* thread;
  std::uint32_t number;  // index in the registry
  AudioFormat format;    // as the device settled it; the name is the entry's own copy
};

// One per process: opens a new device entry with its own audio thread for every request.
class AudioDeviceRegistry {
 public:
  // clock: the timer thread's clock (null for the real one).
  explicit AudioDeviceRegistry(TimerClock* clock = nullptr);
  ~AudioDeviceRegistry();
  AudioDeviceRegistry(const AudioDeviceRegistry&) = delete;
  AudioDeviceRegistry& operator=(const AudioDeviceRegistry&) = delete;

  // 0, or -2 out of memory, -3 no entry address, -4 the device refused the request. A null request
  // uses the default one; the request receives the values the device settled (not the name).
  int open(AudioFormat* request, AudioDeviceEntry** entry);
  // Drops a reference; the last one closes the device, ends its thread and frees the entry.
  void release(AudioDeviceEntry* entry);

  std::uint32_t count();
  AudioDeviceEntry* entryAt(std::uint32_t index);
  TimerThread& timer() { return timer_; }

 private:
  void destroy(AudioDeviceEntry* entry);

  Mutex lock_;
  AudioDeviceEntry** entries_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t count_ = 0;
  TimerThread timer_;
};

}  // namespace miravel::tts
