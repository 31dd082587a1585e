/*
 * Gives blocking calls over the EAL recorder and player devices, whose commands finish later
 * through callbacks. An operation puts new events in the file-wide records and issues its command,
 * then sleeps until a callback stores a state or error there and signals. Recorded blocks go to
 * the caller's buffer and to the recognizer, then back to the device. The records hold one
 * operation per device, so calls on the same device must not overlap. The order is AudioInit,
 * open, start or play, close, then AudioUninit; AppEsrAudioCB runs the recording half from a state
 * number.
 */
#include "miravel/app/audioglue.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "compat/base/hosttext.h"
#include "compat/kernel/sync.h"
#include "miravel/platform/eal.h"
#include "miravel/platform/eal_backend.h"

namespace {

// Milliseconds a command may take to reach its state before it counts as failed.
constexpr DWORD kStateWait = 3000;
// Ten blocks of 2204 bytes are 22040 bytes, just under one second of sound in the device's hands
// at a time.
constexpr int kCaptureBuffers = 10;
constexpr std::uint32_t kCaptureBytes = 2204;  // 1102 samples: 100 ms at 11025 Hz
constexpr std::uint32_t kRecordVolume = 75;
// 16 bits at 11025 samples a second make 22050 bytes a second. AudioPlay reckons its wait with
// that figure and kCaptureBytes is sized from it, so the three change together.
constexpr EALAudioFormat kFormat{1, 11025, 16, 1};

// What the recorder's state callback writes and a waiting command reads. The event is null between
// operations that succeeded, and a callback then just stores the state.
struct RecState {
  HANDLE event = nullptr;
  std::atomic<std::uint32_t> state{0};
};
struct RecError {
  HANDLE event = nullptr;
  std::atomic<std::int32_t> code{0};
};
// Shared by AudioStartRec, which sets it up, and the buffer-done callback, which fills it. The
// buffer belongs to the caller and may be null; count is the number of bytes copied so far and
// does not pass size.
struct Capture {
  std::uint32_t engine = 0;
  unsigned char* buffer = nullptr;
  std::uint32_t size = 0;
  std::atomic<std::uint32_t> count{0};
  std::atomic<bool> closing{false};
  std::atomic<std::uint64_t> lost{0};  // bytes the recognizer's queue could not take
};
// Separate events for the player, because AudioPlay waits for two running states in turn before it
// stops the device. An operation that needs just the state event leaves the others null.
struct PlayEvents {
  HANDLE state = nullptr, active = nullptr, activeAndEmpty = nullptr;
};
struct PlayState {
  PlayEvents events;
  std::atomic<std::uint32_t> state{0};
};
struct PlayError {
  PlayEvents events;
  std::atomic<std::int32_t> code{0};
};

EalDevHandle gs_hRecDev = nullptr;
EalDevHandle gs_hPlayDev = nullptr;
RecState recState;
RecError recError;
Capture capture;
PlayState playState;
PlayError playError;
// Goes up in AudioOpenRec and down in freeCaptureBuffer, so it must return to 0 once a closed
// recorder has given its buffers back.
std::atomic<int> buffersHeld{0};
std::function<void(const char*)> logLine;

// Does nothing without a log function. A line is cut at 255 characters.
void writeLog(const char* format, ...) {
  if (!logLine) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  logLine(line);
}

void signalEvent(HANDLE event) {
  if (event) ::SetEvent(event);
}

void AudioRecStateCB(EalDevHandle, std::uint32_t newState, std::uint32_t, std::uint32_t, std::uintptr_t user) {
  auto* record = reinterpret_cast<RecState*>(user);
  // The state is stored before the event is signalled, so a command that wakes reads the new state
  // and not the one before it.
  record->state = newState;
  signalEvent(record->event);
}

// Signals the same event as a state change. A command that meets an error therefore wakes at once,
// finds a state it did not want, and logs this code instead of sitting out its three seconds.
void AudioRecErrorCB(EalDevHandle, std::int32_t code, std::uintptr_t user) {
  auto* record = reinterpret_cast<RecError*>(user);
  record->code = code;
  signalEvent(record->event);
}

void AudioPlayStateCB(EalDevHandle, std::uint32_t newState, std::uint32_t, std::uint32_t, std::uintptr_t user) {
  auto* record = reinterpret_cast<PlayState*>(user);
  record->state = newState;
  // The two running states have events of their own; other states, such as OPEN after a stop or
  // INIT after a close, go to the general one.
  if (newState == EAL_STATE_ACTIVE) signalEvent(record->events.active);
  else if (newState == EAL_STATE_ACTIVE_AND_EMPTY) signalEvent(record->events.activeAndEmpty);
  else signalEvent(record->events.state);
}

// An error signals all three events, since it cannot tell which of them the operation is waiting
// on.
void AudioPlayErrorCB(EalDevHandle, std::int32_t code, std::uintptr_t user) {
  auto* record = reinterpret_cast<PlayError*>(user);
  record->code = code;
  signalEvent(record->events.state);
  signalEvent(record->events.active);
  signalEvent(record->events.activeAndEmpty);
}

// The samples came from malloc and the descriptor from new, so each goes back its own way. The
// device must no longer hold the buffer.
void freeCaptureBuffer(EALBufInfo* buffer) {
  std::free(reinterpret_cast<void*>(buffer->data));
  delete buffer;
  --buffersHeld;
}

// Takes one recorded block, then gives its buffer back to the device, or frees it when the
// recorder is closing. The sound is handled before the closing test, so blocks returned during a
// close are still copied and queued.
void AudioRecBufDoneCB(EalDevHandle device, EALBufInfo* buffer, std::uintptr_t user) {
  auto* record = reinterpret_cast<Capture*>(user);
  std::uint32_t n = buffer->bytesDone;
  if (n > buffer->size) n = buffer->size;
  if (n > 0) {
    const auto* samples = reinterpret_cast<const unsigned char*>(buffer->data);
    std::uint32_t count = record->count;
    // A full capture buffer stops the copy but not the recognizer, which is still offered the
    // whole block. With size 3000 and count 2204, a block of 2204 bytes adds 796, and the next
    // adds nothing.
    if (record->buffer && count < record->size) {
      std::uint32_t take = std::min(n, record->size - count);
      std::memcpy(record->buffer + count, samples, take);
      record->count = count + take;
    }
    std::uint32_t used = 0;
    int rc = esrEnqueuePCM(record->engine, samples, n, &used);
    if (rc != 0) writeLog("esrEnqueuePCM() = %ld in AudioRecBufDoneCB().\n", static_cast<long>(rc));
    // Counts what a full queue left behind: 1000 of 2204 bytes taken adds 1204. Other errors are
    // logged but not counted as lost sound.
    if (used < n && (rc == 0 || rc == ESR_QUEUE_FULL)) record->lost += n - used;
  }
  if (record->closing) {
    freeCaptureBuffer(buffer);
    return;
  }
  buffer->status = EAL_BUF_IDLE;
  std::int32_t rc = ealDevRegisterBuffer(device, buffer);
  if (rc != 0) {
    writeLog("ealDevRegisterBuffer() = %ld in AudioRecBufDoneCB().\n", static_cast<long>(rc));
    freeCaptureBuffer(buffer);  // the layer did not take it back
  }
}

// A manual-reset event, created clear.
HANDLE newEvent() { return ::CreateEvent(nullptr, TRUE, FALSE, nullptr); }

// False for a wait that failed as well as for one that ran out.
bool waitFor(HANDLE event, DWORD ms) { return ::WaitForSingleObject(event, ms) == WAIT_OBJECT_0; }

// Begins one recording operation: a new event in both records.
HANDLE beginRec() {
  // Must run before the command is issued, or a quick callback would find no event to signal.
  // Manual reset keeps a signal that arrives before the wait begins.
  HANDLE event = newEvent();
  recState.event = recError.event = event;
  recError.code = 0;
  return event;
}

// For success only: the event leaves both records before it is closed, so that a later callback
// finds null and not a closed handle.
void endRec(HANDLE event) {
  recState.event = recError.event = nullptr;
  ::CloseHandle(event);
}

// What a command waits on: the event its state callback signals, and the records of that callback and
// of the error callback. A recorder's wait that runs out says so on its own line; a player's is reported
// as the state it found.
struct StateWait {
  HANDLE event;
  // References, so that the state and code are read after the wait and not when this is built.
  const std::atomic<std::uint32_t>& state;
  const std::atomic<std::int32_t>& code;
  bool timeoutHasOwnLine;
};

// Issues the command and waits for one of the wanted states. The events stay in the records on a
// failure, for a callback that comes late.
int commandAndWait(std::int32_t rc, const char* call, const char* where, const StateWait& wait, const char* wantName,
                   std::uint32_t want, std::uint32_t orWant) {
  // The command has already run as the caller's argument, and rc is its immediate answer. A
  // refusal returns here, as no state change is to be expected.
  if (rc != 0) {
    writeLog("%s = %ld in %s().\n", call, static_cast<long>(rc), where);
    return kAudioFailed;
  }
  bool signalled = waitFor(wait.event, kStateWait);
  if (!signalled && wait.timeoutHasOwnLine) {
    writeLog("osWaitOnEventSem() timed out in %s().\n", where);
    return kAudioFailed;
  }
  std::uint32_t state = wait.state;
  // A signal alone is not success, because errors signal too; the state must also be a wanted one.
  // A player's timeout fails here even if the state happens to match.
  if (!signalled || (state != want && state != orWant)) {
    writeLog("Expected EAL state %s but got %u.  EalError = %d in %s().\n", wantName, state,
             static_cast<int>(wait.code), where);
    return kAudioFailed;
  }
  return kAudioOk;
}

// Reads the event out of recState, so beginRec must have been called first.
int recCommand(std::int32_t rc, const char* call, const char* where, const char* wantName, std::uint32_t want,
               std::uint32_t orWant) {
  return commandAndWait(rc, call, where, StateWait{recState.event, recState.state, recError.code, true}, wantName, want,
                        orWant);
}

// Begins one playback operation: its events in both records.
void beginPlay(const PlayEvents& events) { playState.events = playError.events = events; }

// Ends a playback operation that succeeded: the events out of the records, and closed.
void endPlay(const PlayEvents& events) {
  playState.events = playError.events = PlayEvents{};
  for (HANDLE event : {events.state, events.active, events.activeAndEmpty})
    if (event) ::CloseHandle(event);
}

// Waits on the general state event only; AudioPlay waits for the two running states itself.
int playCommand(std::int32_t rc, const char* call, const char* where, const char* wantName, std::uint32_t want) {
  return commandAndWait(rc, call, where, StateWait{playState.events.state, playState.state, playError.code, false},
                        wantName, want, want);
}

}  // namespace

// The callbacks log through this function without a lock, so set it before AudioInit. An empty
// function turns the log off.
void AudioSetLog(std::function<void(const char*)> log) { logLine = std::move(log); }

// Ten after a successful AudioOpenRec.
int AudioCaptureBuffersHeld() { return buffersHeld; }

// Needs at least one recorder and one player, and uses device 0 of each. A failure returns where
// it stands, with what was already made left in place.
int AudioInit(std::uint32_t engine) {
  std::int32_t rc = ealOpen();
  if (rc != 0) {
    writeLog("ealOpen() = %ld in AudioInit()\n", static_cast<long>(rc));
    return kAudioFailed;
  }
  std::uint32_t recorders = 0, players = 0;
  if ((rc = ealQueryDevCount(EAL_DEVTYPE_AUDIO_RECORDER, &recorders)) != 0) {
    writeLog("ealQueryDevCount(EAL_DEVTYPE_AUDIO_RECORDER) = %ld in AudioInit().\n", static_cast<long>(rc));
    return kAudioFailed;
  }
  if ((rc = ealQueryDevCount(EAL_DEVTYPE_AUDIO_PLAYER, &players)) != 0) {
    writeLog("ealQueryDevCount(EAL_DEVTYPE_AUDIO_PLAYER) = %ld in AudioInit().\n", static_cast<long>(rc));
    return kAudioFailed;
  }
  if (recorders == 0) {
    writeLog("No EAL recorder devices found in AudioInit().\n");
    return kAudioNoDevice;
  }
  if (players == 0) {
    writeLog("No EAL player devices found in AudioInit().\n");
    return kAudioNoDevice;
  }
  // The recorder.
  EalDevInfo info{};
  if ((rc = ealDevCreate(0, EAL_DEVTYPE_AUDIO_RECORDER, &gs_hRecDev, nullptr, &info)) != 0 ||
      (rc = ealDevRegisterStateCB(gs_hRecDev, AudioRecStateCB, reinterpret_cast<std::uintptr_t>(&recState))) != 0 ||
      (rc = ealDevRegisterErrorCB(gs_hRecDev, AudioRecErrorCB, reinterpret_cast<std::uintptr_t>(&recError))) != 0) {
    writeLog("ealDev...(gs_hRecDev) = %ld in AudioInitRec().\n", static_cast<long>(rc));
    return kAudioFailed;
  }
  // Filled before the buffer-done callback is registered, since that callback works on this
  // record.
  capture.engine = engine;
  capture.buffer = nullptr;
  capture.size = 0;
  capture.count = 0;
  capture.closing = false;
  capture.lost = 0;
  if ((rc = ealDevRegisterBufDoneCB(gs_hRecDev, AudioRecBufDoneCB, reinterpret_cast<std::uintptr_t>(&capture))) != 0) {
    writeLog("ealDevRegisterBufDoneCB(gs_hRecDev) = %ld in AudioInitRec().\n", static_cast<long>(rc));
    return kAudioFailed;
  }
  // The player.
  if ((rc = ealDevCreate(0, EAL_DEVTYPE_AUDIO_PLAYER, &gs_hPlayDev, nullptr, &info)) != 0 ||
      (rc = ealDevRegisterStateCB(gs_hPlayDev, AudioPlayStateCB, reinterpret_cast<std::uintptr_t>(&playState))) != 0 ||
      (rc = ealDevRegisterErrorCB(gs_hPlayDev, AudioPlayErrorCB, reinterpret_cast<std::uintptr_t>(&playError))) != 0) {
    writeLog("ealDev...(gs_hPlayDev) = %ld in AudioInitPlay().\n", static_cast<long>(rc));
    return kAudioFailed;
  }
  return kAudioOk;
}

// Takes the callbacks off each device before destroying it, the player first. The first failure
// ends it before ealClose; a device already destroyed has a null handle and is skipped by another
// call.
int AudioUninit() {
  struct Device {
    EalDevHandle* handle;
    const char* name;
    bool bufferDone;
  } devices[] = {{&gs_hPlayDev, "gs_hPlayDev", false}, {&gs_hRecDev, "gs_hRecDev", true}};
  for (const Device& d : devices) {
    if (!*d.handle) continue;
    std::uintptr_t user = 0;
    std::int32_t rc;
    if (d.bufferDone && (rc = ealDevUnregisterBufDoneCB(*d.handle, &user)) != 0) {
      writeLog("ealDevUnregisterBufDoneCB(%s) = %ld in AudioUninit().\n", d.name, static_cast<long>(rc));
      return kAudioFailed;
    }
    if ((rc = ealDevUnregisterStateCB(*d.handle, &user)) != 0) {
      writeLog("ealDevUnregisterStateCB(%s) = %ld in AudioUninit().\n", d.name, static_cast<long>(rc));
      return kAudioFailed;
    }
    if ((rc = ealDevUnregisterErrorCB(*d.handle, &user)) != 0) {
      writeLog("ealDevUnregisterErrorCB(%s) = %ld in AudioUninit().\n", d.name, static_cast<long>(rc));
      return kAudioFailed;
    }
    if ((rc = ealDevDestroy(d.handle)) != 0) {
      writeLog("ealDevDestroy(%s) = %ld in AudioUninit().\n", d.name, static_cast<long>(rc));
      return kAudioFailed;
    }
    *d.handle = nullptr;
  }
  std::int32_t rc = ealClose();
  if (rc != 0) {
    writeLog("ealClose() = %ld in AudioUninit().\n", static_cast<long>(rc));
    return kAudioFailed;
  }
  return kAudioOk;
}

namespace {

// A recorder that hears only silence (no microphone the system lets it open) makes every spoken command
// come back unheard: the first recording says once why, in the sound card's own words.
void tellDeafRecorder() {
  static std::atomic<bool> told{false};
  const std::string why = ealCaptureProblem();
  // The reason is tested first, so a recorder that works does not use up the one message. The
  // exchange lets a single caller through.
  if (why.empty() || told.exchange(true)) return;
  std::fprintf(stderr, "miravel: the voice cannot hear: the microphone records silence (%s)\n",
               orv::base::shownText(why).c_str());
  std::fflush(stderr);
}

}  // namespace

// Opens the device, sets its volume and hands it the capture buffers, which then circulate through
// AudioRecBufDoneCB until the close.
int AudioOpenRec() {
  HANDLE event = beginRec();
  // Clears an older state, so that an error's signal cannot pass for a successful open.
  recState.state = EAL_STATE_INIT;
  int result = recCommand(ealDevOpen(gs_hRecDev, &kFormat, nullptr), "ealDevOpen()", "AudioOpenRec", "OPEN",
                          EAL_STATE_OPEN, EAL_STATE_OPEN);
  if (result != kAudioOk) return result;
  tellDeafRecorder();
  std::uint32_t volume = kRecordVolume;
  std::int32_t rc = ealMixSetVolume(0, EAL_DEVTYPE_AUDIO_RECORDER, &volume);
  if (rc != 0) {
    writeLog("ealMixSetVolume() = %ld in AudioOpenRec().\n", static_cast<long>(rc));
    return kAudioFailed;
  }
  endRec(event);
  for (int i = 0; i < kCaptureBuffers; ++i) {
    void* block = std::malloc(kCaptureBytes);
    auto* buffer = block ? new (std::nothrow) EALBufInfo{} : nullptr;
    if (!buffer) {
      // Reached when either allocation failed; free accepts null, so one path serves both.
      std::free(block);
      writeLog("malloc() failed in AudioOpenRec().\n");
      return kAudioNoMemory;
    }
    // Counted before registering, because freeCaptureBuffer takes one off if the device refuses
    // the buffer.
    ++buffersHeld;
    buffer->data = reinterpret_cast<std::uintptr_t>(block);
    buffer->status = EAL_BUF_IDLE;
    buffer->size = kCaptureBytes;
    if ((rc = ealDevRegisterBuffer(gs_hRecDev, buffer)) != 0) {
      writeLog("ealDevRegisterBuffer() = %ld in AudioOpenRec().\n", static_cast<long>(rc));
      freeCaptureBuffer(buffer);
      return kAudioFailed;
    }
  }
  return kAudioOk;
}

// The capture buffer may be null, and then only the recognizer gets the sound. Otherwise it must
// stay valid until the recorder is closed, as returned blocks are still copied into it.
int AudioStartRec(void* captureBuffer, std::uint32_t captureSize) {
  HANDLE event = beginRec();
  // Reset before the device starts, because blocks can come back from then on. A closing flag left
  // from the last recording would free the buffers instead of reusing them.
  capture.buffer = static_cast<unsigned char*>(captureBuffer);
  capture.size = captureSize;
  capture.count = 0;
  capture.closing = false;
  capture.lost = 0;
  int result = recCommand(ealDevStart(gs_hRecDev), "ealDevStart()", "AudioStartRec", "ACTIVE or ACTIVE_AND_EMPTY",
                          EAL_STATE_ACTIVE, EAL_STATE_ACTIVE_AND_EMPTY);
  if (result == kAudioOk) endRec(event);
  return result;
}

// Loss since the last AudioStartRec, rounded down: 2204 bytes are 1102 samples, which gives 99 ms.
// The sum is done in 64 bits and capped to fit the result.
std::uint32_t AudioSoundLostMs() {
  const std::uint64_t samples = capture.lost / (kFormat.bitsPerSample / 8);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(samples * 1000 / kFormat.sampleRate, 0xFFFFFFFFu));
}

// Leaves the device open with its buffers. The byte count is given even when the stop failed, and
// the pointer may be null.
int AudioStopRec(std::uint32_t* bytesCaptured) {
  HANDLE event = beginRec();
  int result =
      recCommand(ealDevStop(gs_hRecDev), "ealDevStop()", "AudioStopRec", "OPEN", EAL_STATE_OPEN, EAL_STATE_OPEN);
  if (bytesCaptured) *bytesCaptured = capture.count;
  if (result == kAudioOk) endRec(event);
  return result;
}

int AudioCloseRec() {
  HANDLE event = beginRec();
  // Set before the close command, so that buffers the device returns because of it are freed and
  // not registered again.
  capture.closing = true;
  int result =
      recCommand(ealDevClose(gs_hRecDev), "ealDevClose()", "AudioCloseRec", "INIT", EAL_STATE_INIT, EAL_STATE_INIT);
  if (result == kAudioOk) endRec(event);
  return result;
}

int AudioOpenPlay() {
  PlayEvents events{newEvent(), nullptr, nullptr};
  beginPlay(events);
  playError.code = 0;
  int result =
      playCommand(ealDevOpen(gs_hPlayDev, &kFormat, nullptr), "ealDevOpen()", "AudioOpenPlay", "OPEN", EAL_STATE_OPEN);
  if (result == kAudioOk) endPlay(events);
  return result;
}

// Plays one block and returns when it has been played and the device stopped, ready for another.
// The samples are not copied here, so they must stay valid throughout. The wait for the end uses
// whole seconds: 66150 bytes allow 3 + 2 = 5 seconds, and 30000 bytes, about 1.4 seconds of sound,
// allow 1 + 2 = 3.
int AudioPlay(const void* samples, std::uint32_t bytes) {
  PlayEvents events{newEvent(), newEvent(), newEvent()};
  beginPlay(events);
  playError.code = 0;
  auto* buffer = new (std::nothrow) EALBufInfo{};
  if (!buffer) return kAudioNoMemory;
  buffer->data = reinterpret_cast<std::uintptr_t>(samples);
  buffer->status = EAL_BUF_IDLE;
  buffer->size = bytes;
  buffer->flags = 1;
  std::int32_t rc = ealDevRegisterBuffer(gs_hPlayDev, buffer);
  if (rc != 0) {
    writeLog("ealDevRegisterBuffer() = %ld in AudioPlay().\n", static_cast<long>(rc));
    delete buffer;
    return kAudioFailed;
  }
  if ((rc = ealDevStart(gs_hPlayDev)) != 0) {
    writeLog("ealDevStart() = %ld in AudioPlay().\n", static_cast<long>(rc));
    return kAudioFailed;  // the buffer stays with the device
  }
  if (!waitFor(events.active, kStateWait)) {
    writeLog("osWaitOnEventSem(hEventSemActive) = %ld in AudioPlay()\n", 2L);
    return kAudioFailed;
  }
  // The block's playing time at 22050 bytes a second, plus two seconds.
  if (!waitFor(events.activeAndEmpty, (bytes / 22050 + 2) * 1000)) {
    writeLog("osWaitOnEventSem(hEventSemActiveAndEmpty) = %ld in AudioPlay().\n", 2L);
    return kAudioFailed;
  }
  int result = playCommand(ealDevStop(gs_hPlayDev), "ealDevStop()", "AudioPlay", "OPEN", EAL_STATE_OPEN);
  if (result != kAudioOk) return result;
  // Freed only after the stop is confirmed, since until then the device may still use the
  // descriptor.
  delete buffer;
  endPlay(events);
  return kAudioOk;
}

int AudioClosePlay() {
  PlayEvents events{newEvent(), nullptr, nullptr};
  beginPlay(events);
  int result = playCommand(ealDevClose(gs_hPlayDev), "ealDevClose()", "AudioClosePlay", "INIT", EAL_STATE_INIT);
  if (result == kAudioOk) endPlay(events);
  return result;
}

// State 0 opens and starts the recorder, 1 stops and closes it, and others are ignored. Failures
// are only logged, as there is no result to return. The record may be null; its captureSize is the
// buffer's capacity on the way in and the bytes captured after a good stop, so set it again before
// reusing the record.
void AppEsrAudioCB(std::uint32_t, std::uint32_t state, void* userData) {
  auto* record = static_cast<AudioGlueRecord*>(userData);
  int rc;
  if (state == 0) {
    if ((rc = AudioOpenRec()) != kAudioOk) writeLog("AudioOpenRec() = %d in AppEsrAudioCB().\n", rc);
    else if ((rc = AudioStartRec(record ? record->captureBuffer : nullptr, record ? record->captureSize : 0)) !=
             kAudioOk)
      writeLog("AudioStartRec() = %d in AppEsrAudioCB().\n", rc);
  } else if (state == 1) {
    std::uint32_t captured = 0;
    if ((rc = AudioStopRec(&captured)) != kAudioOk) writeLog("AudioStopRec() = %d in AppEsrAudioCB().\n", rc);
    else if (record) record->captureSize = captured;
    // The device is closed even after a failed stop, so that its buffers come back.
    if ((rc = AudioCloseRec()) != kAudioOk) writeLog("AudioCloseRec() = %d in AppEsrAudioCB().\n", rc);
  }
}
