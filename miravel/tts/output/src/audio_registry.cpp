/*
 * Gives each audio output a thread of its own and keeps the outputs in a reference-counted table.
 * A call on AudioThread is wrapped in a command, queued, run on that thread under the output lock,
 * and its result read back by the waiting caller. Index marks are queued without waiting, and a
 * few calls skip the queue and take the lock on the caller's thread. A timer shared by the
 * registry's threads posts the service command while an index callback is set. Entries must be
 * closed before they are destroyed, and an entry's number is its place in the table.
 */
#include "miravel/tts/output/audio_registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

namespace miravel::tts {

// A command of the audio thread: its work runs on the thread with the output lock held and leaves
// its result word behind.
class AudioCommand : public ThreadCommand {
 public:
  AudioCommand(std::int32_t code, AudioThread& thread, std::function<std::int32_t(AudioThread&)> work)
      : ThreadCommand(code), thread_(thread), work_(std::move(work)) {}
  void execute() override {
    // Keeps the work apart from resetOutput, closeNow and outputStatus, which touch the output
    // from other threads.
    MutexHold hold(thread_.outputLock_);
    result = work_(thread_);
  }
  std::int32_t result = 0;

 private:
  AudioThread& thread_;
  std::function<std::int32_t(AudioThread&)> work_;
};

namespace {

// Owns the creator's reference of a command.
struct Held {
  explicit Held(AudioCommand* c) : c(c) {
    // This reference outlasts the queue's, so the result can still be read after send returns.
    if (c) c->addRef();
  }
  ~Held() {
    if (c) c->release();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  AudioCommand* c;
};

AudioCommand* make(std::int32_t code, AudioThread& t, std::function<std::int32_t(AudioThread&)> work) {
  return new (std::nothrow) AudioCommand(code, t, std::move(work));
}

}  // namespace

// ---- AudioThread ----

AudioThread::AudioThread(TimerThread* timer) : timer_(timer) {
  // One command object serves every timer tick. It does nothing, with result 1, while the output
  // is closed.
  service_ = make(kAudioService, *this, [](AudioThread& t) {
    const AudioDeviceDesc* type = t.output_.type;
    return type && type->service && t.output_.status() != AudioOutput::kClosed ? type->service(&t.output_) : 1;
  });
  if (service_) service_->addRef();
  start(kPriority);
}

AudioThread::~AudioThread() {
  // The thread must have ended before its members go. The timer entry is dropped next, since it
  // points at this thread, and the service command last.
  shutdown();
  {
    MutexHold hold(outputLock_);
    removeTimerEntry();
  }
  if (service_) service_->release();
}

// Call with outputLock_ held; commands have it already through execute. Calling without an entry
// is harmless.
void AudioThread::removeTimerEntry() {
  if (timerEntry_ && timer_) timer_->remove(timerEntry_);
  timerEntry_ = nullptr;
}

bool AudioThread::hasTimerEntry() {
  MutexHold hold(outputLock_);
  return timerEntry_ != nullptr;
}

// Answers 1 when accepted, 5 when the output refused the format, 4 when the command was discarded
// unrun and 0 when it could not be made or queued. The caller's values are updated for 1 and 5
// only.
int AudioThread::configure(const char* deviceName, std::uint32_t* rate, std::uint32_t* bits, std::uint32_t* formatCode,
                           std::uint32_t* bufferCount, std::uint32_t* bufferSize, std::uint32_t* preRollCount,
                           std::uint32_t* preRollSize) {
  std::uint32_t r = rate ? *rate : 0, b = bits ? *bits : 0, f = formatCode ? *formatCode : 0;
  std::uint32_t bc = bufferCount ? *bufferCount : 0, bs = bufferSize ? *bufferSize : 0;
  std::uint32_t pc = preRollCount ? *preRollCount : 0, ps = preRollSize ? *preRollSize : 0;
  // Captures this frame's locals by reference, which relies on send waiting until the command has
  // run or been discarded.
  Held cmd(make(kAudioConfigure, *this, [&](AudioThread& t) {
    AudioOutput& o = t.output_;
    int rc = o.configure(deviceName, &r, &b, &f, bc, bs, pc, ps);
    bc = o.bufferCount;
    bs = o.bufferSize;
    pc = o.preRollCount;
    ps = o.preRollSize;
    return rc;
  }));
  if (!cmd.c) return 0;
  int rc = send(cmd.c);
  if (rc == 0) return 0;
  if (rc != 1) return 4;
  if (rate) *rate = r;
  if (bits) *bits = b;
  if (formatCode) *formatCode = f;
  if (bufferCount) *bufferCount = bc;
  if (bufferSize) *bufferSize = bs;
  if (preRollCount) *preRollCount = pc;
  if (preRollSize) *preRollSize = ps;
  return cmd.c->result == 1 ? 1 : 5;
}

int AudioThread::openOutput() {
  // Keeps the low 16 bits, so a type's answer of -1 reaches the caller as 65535.
  Held cmd(make(kAudioOpen, *this, [](AudioThread& t) { return t.output_.open() & 0xFFFF; }));
  if (!cmd.c) return 0;
  int rc = send(cmd.c);
  if (rc == 0) return 0;
  return rc == 1 ? cmd.c->result : 4;
}

// Posts until the device has room (result 2 means try again after 50 ms).
int AudioThread::sendRetrying(ThreadCommand* command, const std::int32_t* result) {
  for (;;) {
    int rc = send(command);
    if (rc == 0) return 0;
    // A command discarded unrun, as when a stop closes the queue, counts as done, so the writer
    // does not retry against a closed queue.
    if (rc != 1) return 1;
    if (*result != 2) return *result == 1 ? 1 : 0;
    // The caller sleeps, not the audio thread, and without the output lock, so service and other
    // commands can run and make room.
    sleepMilliseconds(kRetryMs);
  }
}

int AudioThread::write(const std::uint32_t* samples, std::uint32_t count) {
  auto writeOne = [this](const std::uint32_t* from, std::uint32_t n) {
    // The samples are not copied into the command; the caller's block must stay valid until write
    // returns.
    Held cmd(make(kAudioWrite, *this, [from, n](AudioThread& t) { return t.output_.write(from, n); }));
    if (!cmd.c) return 0;
    return sendRetrying(cmd.c, &cmd.c->result);
  };
  if (count <= kMaxSingleWrite) return writeOne(samples, count);
  int rc = 0;
  // The last piece takes the remainder: two and a half pieces make three writes. A failure ends
  // the loop, but the pieces before it have already gone out.
  for (std::uint32_t done = 0; done < count; done += kWritePiece) {
    rc = writeOne(samples + done, std::min(kWritePiece, count - done));
    if (rc != 1) break;
  }
  return rc;
}

int AudioThread::flush() {
  Held cmd(make(kAudioFlush, *this, [](AudioThread& t) { return t.output_.flush(); }));
  if (!cmd.c) return 0;
  return sendRetrying(cmd.c, &cmd.c->result);
}

int AudioThread::close() {
  Held cmd(make(kAudioClose, *this, [](AudioThread& t) {
    // Goes first so that the timer stops posting service for an output that is closing.
    t.removeTimerEntry();
    return t.output_.close();
  }));
  if (!cmd.c) return 0;
  int rc = send(cmd.c);
  if (rc == 0) return 0;
  // Answers 1 as well when the command was discarded unrun.
  return rc == 1 ? (cmd.c->result & 1) : 1;
}

// Posts without waiting, so 1 means queued, not reported. Queue order keeps the mark behind the
// samples written before it. The mark is captured by value because this frame is gone when the
// command runs, and it is dropped if no timer entry exists.
int AudioThread::insertIndex(std::uint32_t mark) {
  Held cmd(make(kAudioIndexMark, *this, [mark](AudioThread& t) {
    const AudioDeviceDesc* type = t.output_.type;
    if (t.timerEntry_ && type && type->insertIndex) type->insertIndex(&t.output_, mark);
    return 1;
  }));
  if (!cmd.c) return 0;
  return post(cmd.c) == 1 ? 1 : 0;
}

// Waits its turn behind earlier commands, unlike outputStatus. Besides a status it can answer 5
// for not queued and 4 for discarded unrun.
int AudioThread::queryStatus() {
  Held cmd(
      make(kAudioStatus, *this, [](AudioThread& t) { return static_cast<std::int32_t>(t.output_.status() & 0xFFFF); }));
  if (!cmd.c) return 5;
  int rc = send(cmd.c);
  if (rc == 0) return 5;
  return rc == 1 ? cmd.c->result : 4;
}

int AudioThread::setIndexCallback(AudioIndexCallback callback, std::uintptr_t data) {
  Held cmd(make(kAudioIndexCallback, *this, [callback, data](AudioThread& t) {
    const AudioDeviceDesc* type = t.output_.type;
    if (type && type->setIndexCallback) type->setIndexCallback(&t.output_, callback, data);
    else deviceSetIndexCallback(&t.output_, callback, data);
    if (!callback) {
      t.removeTimerEntry();
      return 1;
    }
    // Replacing one callback by another keeps the existing entry, so service is not posted twice
    // per period.
    if (!t.timerEntry_ && t.timer_ && t.service_) t.timerEntry_ = t.timer_->add(&t, t.service_, kServicePeriodMs);
    return t.timerEntry_ ? 1 : 0;
  }));
  if (!cmd.c) return 0;
  int rc = send(cmd.c);
  if (rc == 0) return 0;
  return rc == 1 ? (cmd.c->result & 1) : 1;
}

std::int16_t AudioThread::outputStatus() {
  MutexHold hold(outputLock_);
  return static_cast<std::int16_t>(output_.status());
}

// Works on the caller's thread even when the queue refuses commands, waiting only for the lock,
// that is, for a command in progress.
int AudioThread::resetOutput() {
  MutexHold hold(outputLock_);
  return output_.reset();
}

int AudioThread::closeNow() {
  MutexHold hold(outputLock_);
  removeTimerEntry();
  return output_.close();
}

// ---- AudioDeviceRegistry ----

AudioDeviceRegistry::AudioDeviceRegistry(TimerClock* clock) : timer_(clock) {}

AudioDeviceRegistry::~AudioDeviceRegistry() {
  // Closes entries whatever their reference count. The timer is a member and outlives this body,
  // so each thread can still remove its timer entry.
  while (count_ > 0) {
    AudioDeviceEntry* e = entries_[--count_];
    e->thread->close();
    destroy(e);
  }
  delete[] entries_;
}

// Leaves the table alone; the caller takes the entry out. The name is freed with free because open
// allocated it with malloc.
void AudioDeviceRegistry::destroy(AudioDeviceEntry* entry) {
  delete entry->thread;
  std::free(const_cast<char*>(entry->format.deviceName));
  delete entry;
}

// Configures a new output but does not open it; that happens in openOutput or on the first write.
// Answers 0, -2 when memory runs out, -3 without entryOut and -4 when the configuration fails.
int AudioDeviceRegistry::open(AudioFormat* request, AudioDeviceEntry** entryOut) {
  MutexHold hold(lock_);
  if (!entryOut) return -3;
  *entryOut = nullptr;
  AudioFormat want = request ? *request : kDefaultAudioFormat;
  if (!want.deviceName || !*want.deviceName) want.deviceName = "0";

  // The lock is held until the entry is stored, so count_ is the slot it will get.
  auto* entry = new (std::nothrow) AudioDeviceEntry{0, nullptr, count_, want};
  char* name = static_cast<char*>(std::malloc(std::strlen(want.deviceName) + 1));
  AudioThread* thread = entry && name ? new (std::nothrow) AudioThread(&timer_) : nullptr;
  if (!thread) {
    std::free(name);
    delete entry;
    return -2;
  }
  std::strcpy(name, want.deviceName);
  entry->format.deviceName = name;
  entry->thread = thread;

  AudioFormat& f = entry->format;
  if (thread->configure(name, &f.sampleRate, &f.bitsPerSample, &f.formatCode, &f.bufferCount, &f.bufferSize,
                        &f.preRollCount, &f.preRollSize) != 1) {
    destroy(entry);
    return -4;
  }
  if (count_ + 1 > capacity_) {
    // Capacity grows from 0 to 2, then 6, then 14.
    std::uint32_t grown = (count_ + 1) * 2;
    auto** bigger = new (std::nothrow) AudioDeviceEntry*[grown];
    if (!bigger) {
      thread->close();
      destroy(entry);
      return -2;
    }
    std::copy(entries_, entries_ + count_, bigger);
    delete[] entries_;
    entries_ = bigger;
    capacity_ = grown;
  }
  entries_[count_++] = entry;
  entry->refs = 1;
  if (request) {
    request->formatCode = f.formatCode;
    request->sampleRate = f.sampleRate;
    request->bitsPerSample = f.bitsPerSample;
    request->bufferCount = f.bufferCount;
    request->bufferSize = f.bufferSize;
    request->preRollCount = f.preRollCount;
    request->preRollSize = f.preRollSize;
  }
  *entryOut = entry;
  return 0;
}

void AudioDeviceRegistry::release(AudioDeviceEntry* entry) {
  MutexHold hold(lock_);
  if (!entry || entry->number >= count_ || entries_[entry->number] != entry) return;
  if (entry->refs > 1) {
    --entry->refs;
    return;
  }
  // Read before destroy, which frees the entry.
  std::uint32_t at = entry->number;
  entry->thread->close();
  destroy(entry);
  AudioDeviceEntry* moved = entries_[--count_];
  // The last entry fills the gap: releasing number 0 of three moves number 2 to slot 0 and
  // renumbers it.
  if (moved != entry) {
    entries_[at] = moved;
    moved->number = at;
  }
}

std::uint32_t AudioDeviceRegistry::count() {
  MutexHold hold(lock_);
  return count_;
}

// Adds no reference, and an index may name another entry after a release.
AudioDeviceEntry* AudioDeviceRegistry::entryAt(std::uint32_t index) {
  MutexHold hold(lock_);
  return index < count_ ? entries_[index] : nullptr;
}

}  // namespace miravel::tts
