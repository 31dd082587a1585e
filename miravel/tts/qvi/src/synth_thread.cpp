// The synthesis thread: its life, the binding of a language, the posting operations, the commands
// and their execution, the end of a text with the device drain, the language switch and the stop.
#include "miravel/tts/qvi/synth_thread.h"

#include <cstring>
#include <new>
#include <string>

#include "miravel/tts/config/version.h"
#include "miravel/tts/engine/language_engine.h"
#include "miravel/tts/qvi/trace_hook.h"

namespace miravel::tts {

namespace {

// What every synthesis thread shares, under one lock. Never destroyed itself: a thread may end during
// the program's own end.
struct Shared {
  Mutex lock;
  AudioDeviceRegistry* devices = nullptr;
  MouthTableSet* mouths = nullptr;
  int threads = 0;
};

Shared& shared() {
  static Shared* s = new Shared;
  return *s;
}

bool sameFormat(const AudioFormat& a, const AudioFormat& b) {
  return a.formatCode == b.formatCode && a.sampleRate == b.sampleRate && a.bitsPerSample == b.bitsPerSample &&
         std::strcmp(a.deviceName, b.deviceName) == 0 && a.bufferCount == b.bufferCount &&
         a.bufferSize == b.bufferSize && a.preRollCount == b.preRollCount && a.preRollSize == b.preRollSize;
}

// The characters the engine will report for a piece of text: a backslash that escapes the next
// character is not reported, nor is the blank that ends the piece's line (the one the engine's text device
// adds, or the piece's own last blank, which the reader cannot tell from it). Counted with that blank, every
// index marker waited for one character more than the engine reports, and the last one of a text never came.
std::uint32_t engineCharacters(std::string_view piece) {
  if (piece.empty()) return 0;
  std::uint32_t escapes = 0;
  for (std::size_t i = 0; i < piece.size(); ++i) {
    if (piece[i] == '\\') {
      ++escapes;
      ++i;  // the escaped character is text, a backslash too
    }
  }
  const auto length = static_cast<std::uint32_t>(piece.size());
  return length - (piece.back() == ' ' ? 1 : 0) - escapes;
}

bool isActive(int status) { return status == 1 || status == 3; }

}  // namespace

// A command of the synthesis thread; what it carries depends on its code.
class SynthCommand : public ThreadCommand {
 public:
  SynthCommand(SynthThread& thread, std::int32_t code) : ThreadCommand(code), thread_(thread) {}
  void execute() override { thread_.execute(*this); }

  std::int32_t marker = 0;
  std::unique_ptr<char[]> text;  // texts and annotations: a NUL-terminated copy
  std::uint32_t length = 0;
  std::uint32_t annotations = 0;
  std::int32_t id = 0;     // setting id
  std::int32_t value = 0;  // index value, flag or setting value
  LanguageRecord record;

 private:
  SynthThread& thread_;
};

// ---- life ----

SynthThread::SynthThread(ClientNotifier& notifier, ParameterSet& parameters, std::uint32_t languageWord,
                         IniReader reader, const BuiltinEngineBinding* binding)
    : notifier_(notifier), parameters_(parameters), reader_(reader), registry_(reader, binding) {
  slots_.init(sizeof(MarkerSlot));
  if (indexValues_.capacity() == 0) status_ = kServerNoMemory;
  {
    Shared& s = shared();
    MutexHold hold(s.lock);
    if (!s.devices) s.devices = new (std::nothrow) AudioDeviceRegistry;
    if (!s.mouths) s.mouths = new (std::nothrow) MouthTableSet;
    if (!s.devices || !s.mouths) status_ = kServerNoMemory;
    devices_ = s.devices;
    mouths_ = s.mouths;
    ++s.threads;
  }
  if (!start(kPriority)) status_ = kServerNoMemory;
  language_ = makeLanguageRecord(languageWord);
}

SynthThread::~SynthThread() {
  stop();
  shutdown();
  busy_ = 0;
  {
    MutexHold hold(lock_);
    releaseDevice();
  }
  freeAllSlots();
  Shared& s = shared();
  MutexHold hold(s.lock);
  if (--s.threads == 0) {
    delete s.devices;
    delete s.mouths;
    s.devices = nullptr;
    s.mouths = nullptr;
  }
}

// ---- binding ----

bool SynthThread::registerEngineCallbacks(LanguageEngine& e) {
  const std::uint32_t flags = callbackFlags_;
  if (flags & kCallbackAlternativePosition) e.setSpareCallbackB(alternativePositionCallback, this);
  else if (flags & kCallbackUsePosition) e.setPositionCallback(wordCallback, this);
  if (flags & kCallbackExtraEvents) e.setSpareCallbackA(nullptr, nullptr);
  e.setIndexCallback(indexCallback, this);
  e.setPhonemeCallback(phonemeCallback, this);
  e.setPairCallback(pairCallback, this);
  return e.setSampleCallback(synthCallback, this) == 0;
}

// Positions the engine reports while the thread sends it text of its own would be counted against
// the client's text: the callback is off meanwhile.
void SynthThread::positionCallback(LanguageEngine& e, bool on) {
  if (callbackFlags_ & kCallbackAlternativePosition)
    e.setSpareCallbackB(on ? alternativePositionCallback : nullptr, on ? this : nullptr);
  else if (callbackFlags_ & kCallbackUsePosition)
    e.setPositionCallback(on ? wordCallback : nullptr, on ? this : nullptr);
}

bool SynthThread::sendRateAnnotation(LanguageEngine& e, std::uint32_t rate) {
  return e.addAnnotation(rate == 8000 ? "`esr0" : "`esr1") == 0;
}

int SynthThread::bindLanguage(const LanguageRecord& record) {
  MutexHold hold(lock_);
  LanguageEngine* e = registry_.engineOf(record);
  if (!e) return kServerNoLanguage;
  callbackFlags_ = registry_.flagsOf(record);
  e->setPhonemeEvents(0);
  parameters_.store(ParameterSet::kPhonemeEvents, 0);
  e->setPairCallback(pairCallback, this);
  positionCallback(*e, false);
  if (e->addAnnotation(kStartAnnotations) != 0 || !registerEngineCallbacks(*e) || e->discardInput() != 0 ||
      e->stop(0) != 0) {
    registry_.remove(record);
    return kServerEngineFailed;
  }
  engine_ = e;
  skippedSeen_ = e->skippedChunks();
  language_ = record;
  boundWord_ = record.word;
  parameters_.store(ParameterSet::kLanguageWord, static_cast<std::int32_t>(record.word));
  if (textFront_.setParam(kTextFrontLanguage, static_cast<std::int32_t>(record.word)) == -1)
    return kServerLanguageSwitch;
  return kServerOk;
}

// ---- posting ----

int SynthThread::postCommand(SynthCommand* command, std::int32_t pendingAdd) {
  if (!command) return kServerNoMemory;
  command->marker = ++nextMarker_;
  if (command->marker == 0) command->marker = ++nextMarker_;  // 0 is the notifier's "nothing expected"
  command->addRef();
  const int rc = CommandThread::post(command);
  const std::int32_t marker = command->marker;
  command->release();
  if (rc == 0) return kServerNoMemory;
  if (rc == 1) {
    notifier_.setExpectedEndMarker(marker);
    pending_ += pendingAdd;
    busy_ = 1;
  }
  return kServerOk;
}

int SynthThread::deviceReadiness(bool& opened) {
  opened = false;
  if (deviceFailed_) return kServerDeviceFailed;
  AudioThread& audio = *device_->thread;
  const int status = audio.queryStatus();
  if (status == 5) return kServerNoMemory;
  if (status != 0) return kServerOk;
  const int open = audio.openOutput();
  if (open == 1) {
    if (audio.setIndexCallback(deviceMarkerCallback, reinterpret_cast<std::uintptr_t>(this)) != 1) {
      audio.close();
      return kServerNoMemory;
    }
    opened = true;
    return kServerOk;
  }
  if (open == 3) return kServerDeviceNotReady;
  if (open == 0) return kServerNoMemory;
  return kServerOk;
}

int SynthThread::postText(std::int32_t code, const char* text, std::uint32_t length, std::uint32_t annotations) {
  if (!text && length) return kServerBadArgument;
  MutexHold hold(lock_);
  bool opened = false;
  if (device_) {
    const int ready = deviceReadiness(opened);
    if (ready != kServerOk) return ready;
  }
  auto* command = new (std::nothrow) SynthCommand(*this, code);
  char* copy = command ? new (std::nothrow) char[length + 1] : nullptr;
  int rc = kServerNoMemory;
  if (copy) {
    if (length) std::memcpy(copy, text, length);
    copy[length] = '\0';
    command->text.reset(copy);
    command->length = length;
    command->annotations = annotations;
    rc = postCommand(command, static_cast<std::int32_t>(length));
  } else {
    delete command;
  }
  if (rc != kServerOk && opened) device_->thread->close();
  return rc;
}

int SynthThread::postSimple(std::int32_t code, std::int32_t id, std::int32_t value, bool needsDevice) {
  MutexHold hold(lock_);
  bool opened = false;
  if (needsDevice && device_) {
    const int ready = deviceReadiness(opened);
    if (ready != kServerOk) return ready;
  }
  auto* command = new (std::nothrow) SynthCommand(*this, code);
  if (command) {
    command->id = id;
    command->value = value;
  }
  const int rc = postCommand(command, 1);
  if (rc != kServerOk && opened) device_->thread->close();
  return rc;
}

int SynthThread::addText(const char* text, std::uint32_t length, std::uint32_t annotations) {
  return postText(kSynthText, text, length, annotations);
}

int SynthThread::postAnnotation(const char* text, std::uint32_t length) {
  return postText(kSynthAnnotation, text, length, 1);
}

int SynthThread::insertIndexCommand(std::uint32_t value) {
  return postSimple(kSynthIndex, 0, static_cast<std::int32_t>(value), true);
}

int SynthThread::setParameter(std::uint32_t phonemeEvents) {
  return postSimple(kSynthPhonemeEvents, 0, static_cast<std::int32_t>(phonemeEvents), false);
}

int SynthThread::setSetting(std::int32_t id, std::int32_t value) { return postSimple(kSynthSetting, id, value, false); }

int SynthThread::synthesize() { return postSimple(kSynthSynthesize, 0, 0, false); }

int SynthThread::setLanguage(const LanguageRecord& record) {
  MutexHold hold(lock_);
  auto* command = new (std::nothrow) SynthCommand(*this, kSynthLanguage);
  if (command) command->record = record;
  return postCommand(command, 1);
}

int SynthThread::block() {
  MutexHold hold(lock_);
  if (!gate_) gate_.reset(new (std::nothrow) CountingGate(0));
  if (!gate_) return kServerNoMemory;
  auto* command = new (std::nothrow) SynthCommand(*this, kSynthBlock);
  if (!command) return kServerNoMemory;
  command->addRef();
  const int rc = CommandThread::post(command);
  command->release();
  return rc == 0 ? kServerNoMemory : kServerOk;
}

int SynthThread::unblock() {
  MutexHold hold(lock_);
  if (!gate_) return kServerNoMemory;
  gate_->signal(1);
  return kServerOk;
}

int SynthThread::registerCallback(void* handle, ServerCallback callback, std::uintptr_t instanceData, UINT message,
                                  HWND window) {
  MutexHold hold(lock_);
  if (busy_) return kServerBusy;
  notifier_.setClient(handle, callback, instanceData, message, window);
  return kServerOk;
}

int SynthThread::synchronize() {
  const int rc = notifier_.drain();
  if (rc == 4) busy_ = 0;
  return rc;
}

int SynthThread::poll() {
  const int rc = notifier_.pump();
  if (rc == 4) busy_ = 0;
  return rc;
}

// ---- device output ----

void SynthThread::releaseDevice() {
  if (device_) devices_->release(device_);
  device_ = nullptr;
  deviceFailed_ = false;
}

int SynthThread::newAudioFormat(AudioFormat* format) {
  MutexHold hold(lock_);
  if (busy_) return kServerBusy;
  if (samples_) return kServerSampleBuffer;
  if (phonemes_) return kServerPhonemeBuffer;
  AudioFormat wanted = format ? *format : kDefaultAudioFormat;
  if (!wanted.deviceName || !*wanted.deviceName) wanted.deviceName = "0";
  if (device_ && sameFormat(device_->format, wanted)) return kServerOk;
  releaseDevice();
  LanguageEngine* e = engine_;
  if (!e) return kServerEngineFailed;
  AudioDeviceEntry* entry = nullptr;
  const int rc = devices_->open(format, &entry);
  if (rc != 0) return rc;
  positionCallback(*e, false);
  const bool sent = sendRateAnnotation(*e, entry->format.sampleRate);
  positionCallback(*e, true);
  if (!sent) {
    devices_->release(entry);
    return kServerEngineFailed;
  }
  device_ = entry;
  return kServerOk;
}

int SynthThread::deleteAudioFormat() {
  MutexHold hold(lock_);
  if (busy_) return kServerBusy;
  releaseDevice();
  return kServerOk;
}

// ---- commands ----

void SynthThread::lowerPending(std::int32_t n) {
  MutexHold hold(lock_);
  pending_ -= n;
}

void SynthThread::execute(SynthCommand& c) {
  LanguageEngine* e = engine_;
  switch (c.code()) {
    case kSynthText: executeText(c); break;
    case kSynthAnnotation:
      textFront_.addAnnotationText(std::string_view(c.text.get(), c.length));
      lowerPending(static_cast<std::int32_t>(c.length));
      break;
    case kSynthIndex:
      executeIndex(static_cast<std::uint32_t>(c.value));
      lowerPending(1);
      break;
    case kSynthPhonemeEvents:
      flushText();
      if (!e || e->setPhonemeEvents(c.value) != 0) engineFailed();
      parameters_.store(ParameterSet::kPhonemeEvents, c.value);
      lowerPending(1);
      break;
    case kSynthBlock: gate_->wait(); break;
    case kSynthSynthesize: endOfText(c.marker); break;
    case kSynthSetting:
      executeSetting(c.id, c.value);
      lowerPending(1);
      break;
    case kSynthLanguage: changeLanguage(c.record); break;
    default: break;
  }
}

void SynthThread::executeText(SynthCommand& c) {
  textFront_.addText(c.text.get(), c.length, c.annotations);
  for (;;) {
    const char* piece = nullptr;
    const long n = textFront_.takeText(&piece, false);
    if (n == 0) break;
    if (n < 0) {
      textFrontFailed(kNotifyTextFrontFailed);
      break;
    }
    addTextToEngine(std::string_view(piece, static_cast<std::size_t>(n)));
  }
  // The front holds the command's copy, not its own. A stop from the client's thread may drop the held
  // text just before it is given and then refuse to hand it out: it must not keep the copy, which goes
  // with the command. Only a stopped front still holds text here, and the stop restarts it later.
  if (textFront_.holdsText()) textFront_.stop();
  lowerPending(static_cast<std::int32_t>(c.length));
}

void SynthThread::executeSetting(std::int32_t id, std::int32_t value) {
  LanguageEngine* e = engine_;
  if (id == kSettingExtraEvents && (callbackFlags_ & kCallbackExtraEvents) && e) {
    if (value == 1) e->setSpareCallbackA(extraEventCallback, this);
    else e->setSpareCallbackA(nullptr, nullptr);
  }
  if (textFront_.setParam(id, value) == -1) textFrontFailed(kNotifyTextFrontFailed);
}

void SynthThread::addTextToEngine(std::string_view piece) {
  std::string copy;
  try {
    copy.assign(piece);
  } catch (const std::bad_alloc&) {
    notify(kNotifyNoMemory);
    return;
  }
  traceHook("SynthThread::addTextToEngine = '%s'\n", copy.c_str());
  {
    MutexHold hold(lock_);
    charsInEngine_ += engineCharacters(piece);
  }
  LanguageEngine* e = engine_;
  if (!e || e->addText(copy.c_str()) != 0) engineFailed();
  if (e) reportSkippedText(*e);
  readPronunciation(false);
}

void SynthThread::flushPendingText() { flushText(); }

// Makes the engine process everything it holds, unfinished sentences included.
void SynthThread::flushText() {
  const char* piece = nullptr;
  const long n = textFront_.takeText(&piece, true);
  if (n < 0) {
    textFrontFailed(kNotifyTextFrontFailed);
    return;
  }
  std::string held;
  if (n > 0) held.assign(piece, static_cast<std::size_t>(n));
  LanguageEngine* e = engine_;
  if (!e || e->addAnnotation(held.c_str()) != 0) engineFailed();
  if (e) reportSkippedText(*e);
}

// Text the engine could not say at all (a chunk its rules could not say, not even spelled) is an engine
// failure the client hears of, each time; what the engine wrote about it goes to the trace.
void SynthThread::reportSkippedText(LanguageEngine& e) {
  const std::uint64_t skipped = e.skippedChunks();
  if (skipped == skippedSeen_) return;
  skippedSeen_ = skipped;
  char text[257];
  std::int32_t n = 0;
  while (e.errorText(text, sizeof text - 1, &n) == 0 && n > 0) {
    text[n] = '\0';
    traceHook("SynthThread: the engine skipped text: %s", text);
  }
  notify(kNotifyEngineFailed);
}

void SynthThread::endOfText(std::int32_t marker) {
  bool flush;
  {
    MutexHold hold(lock_);
    flush = --pending_ == 0;
  }
  if (flush) flushText();
  bool done;
  {
    MutexHold hold(lock_);
    done = pending_ == 0;
    if (done) {
      charsInEngine_ = 0;
      charsAtLastIndex_ = 0;
      if (device_ && !deviceFailed_) drainDevice();
    }
  }
  if (done) {
    flushSampleBuffer();
    flushPhonemeBuffer();
  }
  bool idle;
  {
    MutexHold hold(lock_);
    idle = pending_ == 0;
  }
  if (idle) notify(kNotifyEndMarker, static_cast<std::uintptr_t>(marker));
}

// Waits, holding the lock, until the device has played everything written, then closes it. A stop
// releases the wait. A hand-over that a stop refuses loses its marker and is no device failure: the
// stop has already silenced the device.
void SynthThread::drainDevice() {
  AudioThread& audio = *device_->thread;
  const int status = audio.queryStatus();
  if (isActive(status)) {
    const std::uint32_t slot = takeSlot(kMarkerSync, 0);
    if (!slot) {
      notify(kNotifyNoMemory);
    } else {
      const std::uint32_t silence = 0;
      const bool handed = audio.insertIndex(slot) == 1;
      if (handed && audio.write(&silence, 1) == 1 && audio.flush() == 1) {
        syncEvent_.wait();
        syncEvent_.unsignal();
      } else {
        if (!handed) freeSlot(slot);
        if (!stopping_) deviceFailure();
      }
    }
    if (pending_ == 0 && !deviceFailed_ && audio.close() != 1 && !stopping_) deviceFailure();
  } else if (status == 5 && !stopping_) {
    deviceFailure();
  }
}

void SynthThread::deviceFailure() {
  MutexHold hold(lock_);
  notify(kNotifyDeviceFailed);
  if (device_) device_->thread->close();
  deviceFailed_ = true;
}

void SynthThread::changeLanguage(const LanguageRecord& wanted) {
  flushText();
  flushPhonemeBuffer();
  MutexHold hold(lock_);
  if (wanted.major() == language_.major() && wanted.minor() == language_.minor()) {
    if (wanted.word == language_.word) {
      pending_ -= 1;
      return;
    }
    // Only the third number differs: the same engine goes on.
    language_ = makeLanguageRecord(wanted.word);
    boundWord_ = wanted.word;
  } else {
    const LanguageRecord previous = language_;
    registry_.remove(previous);
    engine_ = nullptr;
    LanguageRecord record = wanted;
    LanguageEngine* e = registry_.engineOf(record);
    if (!e) {
      // Back to the language that was bound. Its engine is made under its own major and minor: a
      // word with a third number has no engine of its own, and the instance would be left without one.
      record = previous;
      e = registry_.engineOf(makeLanguageRecord(previous.word & ~0xFF00u));
    }
    callbackFlags_ = registry_.flagsOf(record);
    language_ = record;
    boundWord_ = record.word;
    engine_ = e;
    if (e) skippedSeen_ = e->skippedChunks();
    parameters_.store(ParameterSet::kLanguageWord, static_cast<std::int32_t>(record.word));
    if (!e) {
      engineFailed();
    } else {
      if (!registerEngineCallbacks(*e)) engineFailed();
      positionCallback(*e, false);
      if (!parameters_.resend(*e)) engineFailed();
      if (device_ && !sendRateAnnotation(*e, device_->format.sampleRate)) engineFailed();
      if (samples_ && !sendRateAnnotation(*e, sampleFormat_.sampleRate)) engineFailed();
      positionCallback(*e, true);
    }
  }
  if (textFront_.setParam(kTextFrontLanguage, static_cast<std::int32_t>(language_.word)) == -1)
    textFrontFailed(kNotifyLanguageFailed);
  pending_ -= 1;
}

// ---- stop ----

int SynthThread::stop() {
  int rc = kServerOk;
  auto fail = [&rc](int code) {
    if (rc == kServerOk) rc = code;
  };
  stopping_ = true;
  // Read without the lock, which a drain holds until this stop releases it; only the client's thread
  // changes the held device.
  AudioDeviceEntry* held = device_;
  if (held) {
    AudioThread& audio = *held->thread;
    // The queue's flush (AudioThread::flush is the device's): what is queued for the device is
    // dropped and from now on every hand-over is refused until the queue is opened again below.
    audio.CommandThread::flush();
    const int status = audio.outputStatus();
    if (isActive(status)) {
      if (audio.resetOutput() == 0 || audio.closeNow() == 0) fail(kServerDeviceFailed);
    } else if (status == 5) {
      fail(kServerDeviceFailed);
    }
    syncEvent_.signal();
  }
  {
    MutexHold hold(lock_);
    if (LanguageEngine* e = engine_; e && e->stop(1) != 0) fail(kServerEngineFailed);
  }
  notifier_.stop();
  textFront_.stop();
  flush();
  MutexHold hold(lock_);
  if (LanguageEngine* e = engine_; e && e->stop(0) != 0) fail(kServerEngineFailed);
  // Markers still on their way were dropped with the engine's queue and the device's buffers.
  while (!positions_.isEmpty()) positions_.pop();
  freeAllSlots();
  indexValues_.drain();
  sampleFill_ = 0;
  phonemeFill_ = 0;
  charsInEngine_ = 0;
  charsAtLastIndex_ = 0;
  pending_ = 0;
  busy_ = 0;
  syncEvent_.unsignal();
  if (held) held->thread->resume();
  resume();
  textFront_.restart();
  notifier_.resetEndMarkers();
  notifier_.resume(0);
  notifier_.reopen();
  stopping_ = false;
  return rc;
}

// ---- what the thread holds ----

std::int32_t SynthThread::pendingWork() {
  MutexHold hold(lock_);
  return pending_;
}

std::uint32_t SynthThread::charsInEngine() {
  MutexHold hold(lock_);
  return charsInEngine_;
}

std::int32_t SynthThread::charsAtLastIndex() {
  MutexHold hold(lock_);
  return charsAtLastIndex_;
}

AudioDeviceEntry* SynthThread::device() {
  MutexHold hold(lock_);
  return device_;
}

LanguageRecord SynthThread::language() {
  MutexHold hold(lock_);
  return language_;
}

std::uint32_t SynthThread::callbackFlags() {
  MutexHold hold(lock_);
  return callbackFlags_;
}

AudioDeviceRegistry* SynthThread::sharedDeviceRegistry() {
  MutexHold hold(shared().lock);
  return shared().devices;
}

const MouthTableSet* SynthThread::sharedMouthTables() {
  MutexHold hold(shared().lock);
  return shared().mouths;
}

int SynthThread::threadCount() {
  MutexHold hold(shared().lock);
  return shared().threads;
}

// ---- failures ----

void SynthThread::notify(std::int32_t code, std::uintptr_t parameter) {
  if (notifier_.hasClient()) notifier_.notify(code, parameter);
}

void SynthThread::notifyAndWait(std::int32_t code, std::uintptr_t parameter) {
  if (notifier_.hasClient()) notifier_.notifyAndWait(code, parameter);
}

void SynthThread::engineFailed() {
  if (engineFailureNotified_) return;
  engineFailureNotified_ = true;
  notify(kNotifyEngineFailed);
}

void SynthThread::textFrontFailed(std::int32_t code) {
  if (fatalNotified_) return;
  fatalNotified_ = true;
  notify(code);
}

}  // namespace miravel::tts
