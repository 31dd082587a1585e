// The wave back end over the platform's wave audio (compat/wave) and its "WAV1:" audio driver.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <vector>

#include "compat/kernel/kernel.h"
#include "compat/wave/wave.h"
#include "miravel/platform/eal_backend.h"
#include "wave_backend.h"

namespace {

// Waits on the platform's open and close messages and on a reset give up after this long, so that a
// platform that never answers gives an error instead of a hang.
constexpr DWORD kPlatformWaitMs = 10000;

// Platform codes not listed here become kEalSystemFailure, so a caller never sees a raw one.
// WAVERR_STILLPLAYING counts as success.
std::int32_t translate(MMRESULT r) {
  switch (r) {
    case MMSYSERR_NOERROR:
    case WAVERR_STILLPLAYING: return 0;
    case MMSYSERR_BADDEVICEID: return kEalBadIndex;
    case MMSYSERR_ALLOCATED: return kEalInUse;
    case MMSYSERR_NOMEM: return kEalOutOfMemory;
    case WAVERR_BADFORMAT: return kEalBadFormat;
    default: return kEalSystemFailure;
  }
}

// Platform format bits to the layer's format set.
const struct {
  DWORD platform;
  std::uint32_t layer;
} kFormatBits[] = {{1, 64},   {2, 128},   {4, 16},      {8, 32},      {16, 1024},   {32, 2048},
                   {64, 256}, {128, 512}, {256, 16384}, {512, 32768}, {1024, 4096}, {2048, 8192}};

// One open device. Open creates it and gives it both to the caller, as the opaque platform
// pointer, and to the platform, as the callback's instance value. Of out and in, only the one that
// fits kind is set.
struct OpenRecord {
  std::uint32_t volume = 0;
  HWAVEOUT out = nullptr;
  HWAVEIN in = nullptr;
  std::uint32_t kind = 0;
  std::uint32_t index = 0;
  // These two flags tell the message thread that Pause or Reset is waiting; without them it lowers
  // the counts but signals nothing.
  std::atomic<bool> stopping{false};
  std::atomic<bool> resetting{false};
  std::atomic<int> pending{0};     // reported by the platform, not yet handled
  std::atomic<int> atPlatform{0};  // submitted, not yet handled
  // All four are auto-reset: a signal ends one wait and is then used up.
  HANDLE closeEvent = nullptr, openEvent = nullptr, drainEvent = nullptr, resetEvent = nullptr;
  EalCompletion* completion = nullptr;
  // Also runs when Open fails halfway, hence the test for events that were never created.
  ~OpenRecord() {
    for (HANDLE h : {closeEvent, openEvent, drainEvent, resetEvent})
      if (h) CloseHandle(h);
  }
};

// One finished buffer on its way from the platform's thread to the message thread. The header was
// allocated by Submit and is deleted in handle.
struct Message {
  OpenRecord* record;
  EALBufInfo* buffer;
  WAVEHDR* header;
};

}  // namespace

// Plays and records through the platform's wave calls. Submit wraps a buffer in a header and gives
// it to the platform; the platform's callback notes the result in the buffer and posts a message;
// the message thread unprepares the header, reports the buffer to the device's EalCompletion and
// lowers the counts that Pause and Reset wait on. Start must come first, since it creates that
// thread. Recording also switches a driver setting off for as long as it lasts.
class PlatformWave : public EalWaveBackEnd {
 public:
  // A driver that cannot be opened does not fail the start: the requests to it just return false
  // later. On a back end that already runs, this only clears the in-use table and looks for
  // devices again.
  std::int32_t Start() override {
    std::lock_guard<std::mutex> l(lock_);
    if (!running_) {
      driver_ = CreateFile(u"WAV1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      if (driver_ != INVALID_HANDLE_VALUE) driverRequest(WAV1_GET_RECORDING_SETTING, 0, &savedSetting_);
      // Must be cleared before the thread starts: after an earlier Stop it is still true, and the
      // new thread would leave at once on an empty queue.
      quit_ = false;
      thread_ = CreateThread(nullptr, 0, &PlatformWave::messageThread, this, 0, nullptr);
      if (!thread_) {
        closeDriver();
        return kEalSystemFailure;
      }
      running_ = true;
    }
    std::fill(std::begin(inUse_[0]), std::end(inUse_[0]), false);
    std::fill(std::begin(inUse_[1]), std::end(inUse_[1]), false);
    return waveOutGetNumDevs() == 0 && waveInGetNumDevs() == 0 ? kEalNoDevices : 0;
  }

  std::int32_t Stop() override {
    std::lock_guard<std::mutex> l(lock_);
    if (!running_) return 0;
    // Needs the driver handle, so it has to come before closeDriver.
    restoreSetting();
    closeDriver();
    {
      std::lock_guard<std::mutex> q(queueLock_);
      // Set under the queue's lock, so that it cannot fall between the message thread's test and
      // its sleep, where the wake would be lost.
      quit_ = true;
      queueWake_.notify_all();
    }
    // The thread first handles the messages still queued. This wait holds lock_, which handle
    // itself never takes.
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    thread_ = nullptr;
    running_ = false;
    return 0;
  }

  std::uint32_t DeviceCount(std::uint32_t kind) override {
    return kind == EAL_DEVTYPE_AUDIO_PLAYER ? waveOutGetNumDevs() : waveInGetNumDevs();
  }

  // The mask's bits choose which fields of caps are written. If the platform call fails, formats
  // and channels are taken as 0 and the error comes back as the result.
  std::int32_t Capabilities(std::uint32_t index, std::uint32_t kind, std::uint32_t mask, EalDevCaps* caps) override {
    DWORD formats = 0;
    WORD channels = 0;
    MMRESULT r;
    if (kind == EAL_DEVTYPE_AUDIO_PLAYER) {
      WAVEOUTCAPS c{};
      r = waveOutGetDevCaps(index, &c, sizeof c);
      if (r == MMSYSERR_NOERROR) formats = c.dwFormats, channels = c.wChannels;
    } else {
      WAVEINCAPS c{};
      r = waveInGetDevCaps(index, &c, sizeof c);
      if (r == MMSYSERR_NOERROR) formats = c.dwFormats, channels = c.wChannels;
    }
    if (mask & 8) caps->channels = channels;
    if (mask & 1) caps->present = 1;
    if (mask & 16) {
      // Each platform bit adds its layer bit: formats 5, which is 1 and 4, gives 64 + 16 = 80.
      std::uint32_t set = 0;
      for (const auto& f : kFormatBits)
        if (formats & f.platform) set |= f.layer;
      caps->formats = set;
    }
    return translate(r);
  }

  std::int32_t Open(std::uint32_t index, std::uint32_t kind, const EALAudioFormat& f, EalCompletion* completion,
                    void** platform) override {
    if (f.formatTag != 1 || (f.bitsPerSample != 16 && f.bitsPerSample != 8)) return kEalBadFormat;
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = static_cast<WORD>(f.channels);
    wfx.nSamplesPerSec = f.sampleRate;
    // Bytes for one sample of all channels: 16 bits mono gives 2, and at 11025 samples a second
    // 22050 bytes a second.
    wfx.nBlockAlign = static_cast<WORD>(f.bitsPerSample * f.channels / 8);
    wfx.nAvgBytesPerSec = wfx.nBlockAlign * f.sampleRate;
    wfx.wBitsPerSample = static_cast<WORD>(f.bitsPerSample);
    auto* rec = new (std::nothrow) OpenRecord;
    if (!rec) return kEalOutOfMemory;
    rec->kind = kind;
    rec->index = index;
    rec->completion = completion;
    // If one fails, deleting the record closes those already made.
    for (HANDLE* h : {&rec->closeEvent, &rec->openEvent, &rec->drainEvent, &rec->resetEvent})
      if (!(*h = CreateEvent(nullptr, FALSE, FALSE, nullptr))) {
        delete rec;
        return kEalOutOfMemory;
      }
    int k = kind == EAL_DEVTYPE_AUDIO_RECORDER ? 0 : 1;
    {
      std::lock_guard<std::mutex> l(lock_);
      // The table has eight places for each kind; devices with a higher index are not tracked and
      // go straight to the platform.
      if (index < 8 && inUse_[k][index]) {
        delete rec;
        return kEalInUse;  // held by this layer: no platform call
      }
    }
    MMRESULT r;
    if (kind == EAL_DEVTYPE_AUDIO_PLAYER)
      r = waveOutOpen(&rec->out, index, &wfx, reinterpret_cast<DWORD_PTR>(&PlatformWave::outCallback),
                      reinterpret_cast<DWORD_PTR>(rec), CALLBACK_FUNCTION);
    else
      r = waveInOpen(&rec->in, index, &wfx, reinterpret_cast<DWORD_PTR>(&PlatformWave::inCallback),
                     reinterpret_cast<DWORD_PTR>(rec), CALLBACK_FUNCTION);
    if (r != MMSYSERR_NOERROR) {
      delete rec;
      return translate(r);
    }
    // The open message comes through the callback, which signals this event; only then is the
    // device taken as open.
    if (WaitForSingleObject(rec->openEvent, kPlatformWaitMs) != WAIT_OBJECT_0) {
      closePlatform(rec);
      delete rec;
      return kEalSystemFailure;
    }
    bool volumeRead = readVolume(rec);
    if (volumeRead && index < 8) {
      std::lock_guard<std::mutex> l(lock_);
      inUse_[k][index] = true;
    }
    *platform = rec;
    return 0;
  }

  std::int32_t Close(void* platform) override {
    auto* rec = static_cast<OpenRecord*>(platform);
    MMRESULT r = closePlatform(rec);
    // When the platform refuses the close, the record and its in-use mark stay as they are.
    if (r != MMSYSERR_NOERROR) return translate(r);
    // The close message reaches its event through the record, so it is awaited before the record
    // is deleted, for at most kPlatformWaitMs.
    WaitForSingleObject(rec->closeEvent, kPlatformWaitMs);
    { std::lock_guard<std::mutex> h(handling_); }  // the message thread is done with the record
    {
      std::lock_guard<std::mutex> l(lock_);
      if (rec->index < 8) inUse_[rec->kind == EAL_DEVTYPE_AUDIO_RECORDER ? 0 : 1][rec->index] = false;
    }
    delete rec;
    return 0;
  }

  // Hands one buffer to the platform, which must be able to use its memory until the buffer is
  // reported back. A refused buffer gets no completion: the return code is the only report.
  std::int32_t Submit(void* platform, EALBufInfo* b) override {
    auto* rec = static_cast<OpenRecord*>(platform);
    auto* hdr = new (std::nothrow) WAVEHDR{};
    if (!hdr) return kEalOutOfMemory;
    hdr->lpData = reinterpret_cast<LPSTR>(b->data);
    hdr->dwBufferLength = b->size;
    // Lets onMessage find the buffer again from the header alone.
    hdr->dwUser = reinterpret_cast<DWORD_PTR>(b);
    MMRESULT r;
    bool prepared = false;
    if (rec->kind == EAL_DEVTYPE_AUDIO_PLAYER) {
      b->completionStatus = EAL_BUF_AT_PLATFORM;
      // Counted, and its status set, before the write: the platform may finish the buffer on its
      // own thread before the write returns. Counting afterwards could let handle find 0 and skip
      // its step down, leaving the count at 1 for good.
      ++rec->atPlatform;
      r = waveOutPrepareHeader(rec->out, hdr, sizeof *hdr);
      if (r == MMSYSERR_NOERROR) {
        prepared = true;
        r = waveOutWrite(rec->out, hdr, sizeof *hdr);
      }
      if (r != MMSYSERR_NOERROR && prepared) waveOutUnprepareHeader(rec->out, hdr, sizeof *hdr);
    } else {
      // Capture is started again with every buffer, with the recording setting switched off first;
      // if any step fails the setting is put back.
      switchSettingOff();
      r = waveInStart(rec->in);
      if (r == MMSYSERR_NOERROR) {
        b->completionStatus = EAL_BUF_AT_PLATFORM;
        ++rec->atPlatform;
        r = waveInPrepareHeader(rec->in, hdr, sizeof *hdr);
        if (r == MMSYSERR_NOERROR) {
          prepared = true;
          r = waveInAddBuffer(rec->in, hdr, sizeof *hdr);
        }
        if (r != MMSYSERR_NOERROR && prepared) waveInUnprepareHeader(rec->in, hdr, sizeof *hdr);
      } else {
        ++rec->atPlatform;  // lowered again below
      }
      if (r != MMSYSERR_NOERROR) restoreSetting();
    }
    if (r != MMSYSERR_NOERROR) {
      // The platform did not take the header, so no message will come for it and it is freed here.
      delete hdr;
      if (rec->atPlatform > 0) --rec->atPlatform;
      b->completionStatus = EAL_BUF_DONE;
      return translate(r);
    }
    return 0;
  }

  std::int32_t Restart(void* platform) override {
    auto* rec = static_cast<OpenRecord*>(platform);
    if (rec->kind == EAL_DEVTYPE_AUDIO_PLAYER) return translate(waveOutRestart(rec->out));
    switchSettingOff();
    MMRESULT r = waveInStart(rec->in);
    if (r != MMSYSERR_NOERROR) restoreSetting();
    return translate(r);
  }

  std::int32_t Pause(void* platform) override {
    auto* rec = static_cast<OpenRecord*>(platform);
    // Set before the platform call, so that a buffer handled from now on can signal the drain.
    rec->stopping = true;
    MMRESULT r = rec->kind == EAL_DEVTYPE_AUDIO_PLAYER ? waveOutPause(rec->out) : waveInStop(rec->in);
    // Waits only for buffers already reported, not for those still at the platform. The time is
    // cut into 100 slices of 100 ms and the count is read again after each, so a signal missed or
    // left over from earlier costs little.
    for (DWORD i = 0; i < kPlatformWaitMs / 100 && rec->pending > 0; ++i) WaitForSingleObject(rec->drainEvent, 100);
    rec->stopping = false;
    if (rec->kind == EAL_DEVTYPE_AUDIO_RECORDER) restoreSetting();
    return translate(r);
  }

  // Makes the platform give back all its buffers and waits until the message thread has reported
  // them. Called from inside a completion it would run into its time limit, because the count
  // drops only after Complete returns.
  std::int32_t Reset(void* platform) override {
    auto* rec = static_cast<OpenRecord*>(platform);
    rec->resetting = true;
    MMRESULT r = rec->kind == EAL_DEVTYPE_AUDIO_PLAYER ? waveOutReset(rec->out) : waveInReset(rec->in);
    if (r == MMSYSERR_NOERROR) {
      for (DWORD i = 0; i < kPlatformWaitMs / 100 && rec->atPlatform > 0; ++i)
        WaitForSingleObject(rec->resetEvent, 100);
    }
    rec->resetting = false;
    if (rec->kind == EAL_DEVTYPE_AUDIO_RECORDER) restoreSetting();
    if (r == MMSYSERR_NOERROR && rec->atPlatform > 0) return kEalSystemFailure;  // buffers never came back
    return translate(r);
  }

  std::int32_t SetVolume(void* platform, std::uint32_t volume) override {
    auto* rec = static_cast<OpenRecord*>(platform);
    std::int32_t rc;
    if (rec->kind == EAL_DEVTYPE_AUDIO_PLAYER) {
      // Takes 0 to 100: 50 becomes 32767 and 100 becomes 65535. The same level goes into both
      // 16-bit halves for the two channels, so a volume above 100 would spill from one half into
      // the other.
      DWORD level = volume * 65535u / 100u;
      UINT id = 0;
      MMRESULT r = waveOutGetID(rec->out, &id);
      if (r == MMSYSERR_NOERROR) r = waveOutSetVolume(rec->out, level | (level << 16));
      rc = translate(r);
    } else {
      // Scales 0 to 100 to a gain of 0 to 127, rounded to nearest: 50 gives 12800 / 200 = 64.
      rc = driverRequest(WAV1_SET_INPUT_GAIN, (volume * 254u + 100u) / 200u, nullptr) ? 0 : kEalSystemFailure;
    }
    if (rc == 0) rec->volume = volume;
    return rc;
  }

 private:
  static MMRESULT closePlatform(OpenRecord* rec) {
    return rec->kind == EAL_DEVTYPE_AUDIO_PLAYER ? waveOutClose(rec->out) : waveInClose(rec->in);
  }

  bool readVolume(OpenRecord* rec) {
    if (rec->kind == EAL_DEVTYPE_AUDIO_PLAYER) {
      DWORD v = 0;
      if (waveOutGetVolume(rec->out, &v) != MMSYSERR_NOERROR) return false;
      DWORD level = v & 0xFFFF;
      // Rounds to nearest, so that a volume reads back as it was set: level 32767 gives 49 with
      // remainder 65485, which is 99 hundredths, so 50. Only the low half, one channel, is looked
      // at.
      rec->volume = level * 100 / 65535 + ((level * 100 % 65535) * 100 / 65535 >= 50 ? 1 : 0);
      return true;
    }
    DWORD gain = 0;
    if (!driverRequest(WAV1_GET_INPUT_GAIN, 0, &gain)) return false;
    // The way back from gain to percent: 64 gives 12927 / 254 = 50, and 127 gives 100.
    rec->volume = (gain * 200 + 127) / 254;
    return true;
  }

  // Sends one request to the audio driver. out may be null for requests that return nothing;
  // otherwise it receives one DWORD.
  bool driverRequest(DWORD request, DWORD value, DWORD* out) {
    // The handle is null before Start and after Stop, and INVALID_HANDLE_VALUE when the driver
    // could not be opened.
    if (driver_ == INVALID_HANDLE_VALUE || !driver_) return false;
    DWORD in[5] = {0, WAV1_MESSAGE, 0, request, value};
    DWORD got = 0;
    return DeviceIoControl(driver_, WAV1_IOCTL, in, sizeof in, out, out ? 4 : 0, &got, nullptr) != FALSE;
  }

  // The recording setting is 0 while recording and the saved value otherwise.
  void switchSettingOff() {
    std::lock_guard<std::mutex> l(settingLock_);
    // A second read would save the 0 written below and lose the real setting.
    if (settingOff_) return;
    // If the setting cannot be read it is left alone, and restoreSetting then has nothing to undo.
    if (!driverRequest(WAV1_GET_RECORDING_SETTING, 0, &savedSetting_)) return;
    driverRequest(WAV1_SET_RECORDING_SETTING, 0, nullptr);
    settingOff_ = true;
  }
  void restoreSetting() {
    std::lock_guard<std::mutex> l(settingLock_);
    // Makes extra calls harmless: Pause, Reset, Stop and failed starts all come here, whether or
    // not the setting was switched.
    if (!settingOff_) return;
    driverRequest(WAV1_SET_RECORDING_SETTING, savedSetting_, nullptr);
    settingOff_ = false;
  }
  void closeDriver() {
    if (driver_ && driver_ != INVALID_HANDLE_VALUE) CloseHandle(driver_);
    driver_ = nullptr;
  }

  // ---- platform callbacks (on the platform's thread): only events and messages ----
  static void onMessage(UINT message, OpenRecord* rec, WAVEHDR* hdr, bool output) {
    if (message == WOM_OPEN || message == WIM_OPEN) {
      SetEvent(rec->openEvent);
    } else if (message == WOM_CLOSE || message == WIM_CLOSE) {
      SetEvent(rec->closeEvent);
    } else if (message == WOM_DONE || message == WIM_DATA) {
      auto* b = reinterpret_cast<EALBufInfo*>(hdr->dwUser);
      // A player's buffer counts with its full length, a recorder's with what was really captured.
      DWORD count = output ? hdr->dwBufferLength : hdr->dwBytesRecorded;
      if (b) {
        b->bytesDone = count;
        // The flagged status needs both the flag and a full buffer: 100 bytes recorded into a
        // buffer of 256 give plain EAL_BUF_DONE.
        b->completionStatus = ((b->flags & 1) && count == b->size) ? EAL_BUF_DONE_FLAGGED : EAL_BUF_DONE;
      }
      // Raised before the post. Otherwise handle could run first, find 0 and not lower it, and
      // Pause could miss a message on its way.
      ++rec->pending;
      instance().post(Message{rec, b, hdr});
    }
  }
  static void outCallback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    onMessage(message, reinterpret_cast<OpenRecord*>(instance), reinterpret_cast<WAVEHDR*>(p1), true);
  }
  static void inCallback(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR p1, DWORD_PTR) {
    onMessage(message, reinterpret_cast<OpenRecord*>(instance), reinterpret_cast<WAVEHDR*>(p1), false);
  }

  void post(const Message& m) {
    {
      std::lock_guard<std::mutex> q(queueLock_);
      queue_.push_back(m);
    }
    // Woken after the lock is let go, so that the message thread does not wake only to wait for it.
    queueWake_.notify_one();
  }

  // ---- the wave-message thread ----
  static DWORD WINAPI messageThread(LPVOID self) {
    auto* w = static_cast<PlatformWave*>(self);
    std::vector<Message> batch;
    // The batch is handled without the queue's lock, so the platform's thread can go on posting
    // while completions run.
    while (w->take(&batch)) {
      for (const Message& m : batch) w->handle(m);
      batch.clear();
    }
    return 0;
  }

  // Waits for the messages posted so far, in order; false once the back end stops with none left.
  bool take(std::vector<Message>* batch) {
    std::unique_lock<std::mutex> q(queueLock_);
    queueWake_.wait(q, [&] { return !queue_.empty() || quit_; });
    // Tests the queue and not quit_, so messages posted before a stop are still delivered.
    if (queue_.empty()) return false;
    batch->assign(queue_.begin(), queue_.end());
    queue_.clear();
    return true;
  }

  // A finished buffer handed to its device, on the wave-message thread.
  void handle(const Message& m) {
    OpenRecord* rec = m.record;
    // The platform must let go of the header before it can be deleted.
    MMRESULT r = rec->kind == EAL_DEVTYPE_AUDIO_PLAYER ? waveOutUnprepareHeader(rec->out, m.header, sizeof(WAVEHDR))
                                                       : waveInUnprepareHeader(rec->in, m.header, sizeof(WAVEHDR));
    if (r == MMSYSERR_NOERROR) {
      // Runs before the counts drop, so when Pause or Reset sees zero the device already has its
      // buffers. No lock of this class is held during the call.
      if (m.buffer) rec->completion->Complete(3, m.buffer, 0);
      delete m.header;
    } else if (m.buffer) {
      rec->completion->Complete(4, m.buffer, translate(r));
    }
    // The last touch of the record; Close waits for it before the record goes.
    std::lock_guard<std::mutex> h(handling_);
    // Only the step to zero signals: with three buffers at the platform, the third one handled
    // wakes Reset. The tests for more than 0 keep the counts from going negative.
    if (rec->pending > 0 && --rec->pending == 0 && rec->stopping) SetEvent(rec->drainEvent);
    if (rec->atPlatform > 0 && --rec->atPlatform == 0 && rec->resetting) SetEvent(rec->resetEvent);
  }

 public:
  // The static callbacks reach the queue through this one object. It is never deleted, so a late
  // platform callback still finds it.
  static PlatformWave& instance() {
    static PlatformWave* w = new PlatformWave;
    return *w;
  }

 private:
  // Guards running_, thread_ and inUse_. Stop takes settingLock_ and queueLock_ while holding it,
  // so it must not be taken under either of those.
  std::mutex lock_;
  bool running_ = false;
  HANDLE driver_ = nullptr;
  HANDLE thread_ = nullptr;
  // First index 0 for recorders and 1 for players, second the device's index.
  bool inUse_[2][8] = {};
  // Keeps reading, saving and changing the recording setting one step when several devices start
  // or stop together.
  std::mutex settingLock_;
  DWORD savedSetting_ = 0;
  bool settingOff_ = false;
  // Held by handle while it touches a record for the last time; Close takes and drops it to wait
  // for that.
  std::mutex handling_;
  // Guards queue_, and quit_ while the message thread runs.
  std::mutex queueLock_;
  std::condition_variable queueWake_;
  std::deque<Message> queue_;
  bool quit_ = false;
};

// Every call gives the same object, which the caller must not delete.
EalWaveBackEnd* ealPlatformWaveBackEnd() { return &PlatformWave::instance(); }

std::string ealCaptureProblem() { return orv::wave::captureProblem(); }
