// The output device type "dev": the speech output's samples played on the sound card through a player
// of the audio layer (eal*). Samples are copied into a ring of sending buffers, each full buffer is
// handed to the player, and the index marks that travelled with a buffer are reported once the player
// has handed it back. An optional pre-roll holds the first buffers back until enough are collected.
//
// The output's own operations run on its audio thread (reset and close also on the synthesis thread
// after a stop); the audio layer hands buffers back on its wave-message thread and reports states on
// the device's control task. The buffer states, mark queues and the sent-order list are shared between
// them under the output's Mutex.
#pragma once

#include <atomic>
#include <cstdint>

#include "miravel/platform/eal.h"
#include "miravel/tts/output/audio_output.h"
#include "miravel/tts/output/containers.h"
#include "miravel/tts/output/sync.h"

namespace miravel::tts {

// The "dev" operation table: file flag 0, 11025 Hz and 16 bits by default.
extern const AudioDeviceDesc kSoundDeviceType;

namespace sounddevice {

// An OS-layer counting semaphore (count 0 to 1) that turns a request to the audio layer into a wait
// for the callback that answers it.
class countSemaphore {
 public:
  countSemaphore();
  ~countSemaphore();
  countSemaphore(const countSemaphore&) = delete;
  countSemaphore& operator=(const countSemaphore&) = delete;

  bool made() const { return id_ != 0; }
  // 1 on success (also when the count is at its maximum already), 0 on failure (traced).
  int signal();
  // Waits without limit: 1 when taken, 0 on failure (traced).
  int wait();

 private:
  std::uintptr_t id_ = 0;
};

// What the audio-layer callbacks last reported.
enum CallbackKind : std::int32_t { kStateCame = 0, kErrorCame = 1, kWaiting = 3 };

// The audio-layer side of one open output.
struct EALData {
  std::atomic<std::int32_t> callbackKind{kWaiting};
  EalDevHandle device = nullptr;
  EALAudioFormat format{1, 11025, 16, 1};
  std::atomic<std::uint32_t> state{EAL_STATE_INIT};
  std::atomic<std::uint32_t> reason{0};
  std::atomic<std::int32_t> errorCode{0};
  countSemaphore semaphore;
};

// Buffer states.
constexpr std::uint8_t kBufferFree = 0;
constexpr std::uint8_t kBufferFilling = 1;
constexpr std::uint8_t kBufferSent = 2;  // handed to the audio layer, or held for the pre-roll

// One open "dev" output, kept in the AudioOutput's type data. Buffers 0 .. preRollCount-1 are the
// pre-roll buffers, the next bufferCount the regular ones, and buffer sendingCount() the carry-over
// buffer, which takes the rest of a block when every regular buffer is at the audio layer.
struct StatusInfo {
  SampleLimits limits{0, 32767};
  // This output's own configuration, taken from its AudioOutput when it opened.
  std::uint32_t preRollCount = 0;
  std::uint32_t bufferCount = 0;
  std::uint32_t preRollRemaining = 0;  // pre-roll buffers still to hold back
  bool flushRequested = false;

  std::uint32_t* bufsize = nullptr;       // bytes, per buffer (carry-over included)
  std::uint32_t* bufUsedCount = nullptr;  // bytes filled
  std::uint8_t** bufferArray = nullptr;   // sample memory
  std::uint8_t* bufferState = nullptr;
  EALBufInfo* bufInfo = nullptr;  // per sending buffer
  EALData* ealData = nullptr;
  TarnEvent* bufferEvent = nullptr;  // signalled whenever a buffer is freed
  Mutex* mutex = nullptr;
  bool paused = false;
  bool ended = false;                        // closed while paused
  TarnQueue* hIndexForNextBuffer = nullptr;  // marks for the buffer being filled
  bool resetting = false;                    // buffers that come back stay as they are
  AudioIndexCallback indexCallback = nullptr;
  std::uintptr_t indexData = 0;
  TarnQueue** hIndex = nullptr;       // per sending buffer: the marks travelling with it
  List<std::uint32_t> sentOrder;      // numbers of the buffers handed over, in order
  TarnQueue* preRollQueue = nullptr;  // numbers of the buffers held back

  std::uint32_t sendingCount() const { return preRollCount + bufferCount; }
  std::uint32_t carryOver() const { return sendingCount(); }
};

// The open output's StatusInfo, or null.
StatusInfo* statusInfoOf(const AudioOutput& out);

// The audio layer's callbacks (user word: the StatusInfo).
void ealStateCallback(EalDevHandle device, std::uint32_t newState, std::uint32_t oldState, std::uint32_t reason,
                      std::uintptr_t user);
void ealErrorCallback(EalDevHandle device, std::int32_t code, std::uintptr_t user);
void ealBufferDoneCallback(EalDevHandle device, EALBufInfo* buffer, std::uintptr_t user);

}  // namespace sounddevice
}  // namespace miravel::tts
