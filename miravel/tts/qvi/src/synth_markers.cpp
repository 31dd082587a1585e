// The half of the synthesis thread that runs inside the language engine's callbacks: marker slots that
// carry client index markers, phones, extra events and the thread's own end-of-text points through the
// engine and the output device back to the client when they are heard; the position list that holds a
// marker back until the engine has processed the characters before it; samples to the device or a
// client sample buffer; the pronunciation text to a client phoneme buffer.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "miravel/tts/engine/language_engine.h"
#include "miravel/tts/qvi/synth_thread.h"
#include "miravel/tts/qvi/trace_hook.h"

namespace miravel::tts {

namespace {

SynthThread& self(void* data) { return *static_cast<SynthThread*>(data); }

// A language whose word has bit 11 set takes 16-bit characters.
bool wideCharacters(std::uint32_t languageWord) { return (languageWord & 0x800) != 0; }

}  // namespace

// ---- marker slots ----

std::uint32_t SynthThread::takeSlot(std::uint32_t kind, std::uint32_t value) {
  MutexHold hold(slotLock_);
  const std::uint32_t slot = slots_.alloc();
  if (slot) *static_cast<MarkerSlot*>(slots_.data(slot)) = {kind, value};
  return slot;
}

void SynthThread::freeSlot(std::uint32_t slot) {
  MutexHold hold(slotLock_);
  if (slots_.inUse(slot)) slots_.free(slot);
}

void SynthThread::freeAllSlots() {
  MutexHold hold(slotLock_);
  slots_.reset();
}

std::uint32_t SynthThread::markerSlotsInUse() {
  MutexHold hold(slotLock_);
  return slots_.usedCount();
}

std::uint32_t SynthThread::markersWaiting() { return positions_.count(); }

// On the synthesis thread, or on the device's threads for slots handed to the device. A slot that is
// no longer in use (dropped by a stop) does nothing.
void SynthThread::fireSlot(std::uint32_t slot) {
  MarkerSlot fired;
  {
    MutexHold hold(slotLock_);
    if (!slots_.inUse(slot)) return;
    fired = *static_cast<MarkerSlot*>(slots_.data(slot));
    slots_.free(slot);
  }
  switch (fired.kind) {
    case kMarkerIndex: notify(kNotifyIndex, fired.value); break;
    case kMarkerPhoneme: {
      LanguageRecord bound;
      bound.word = boundWord_.load();
      const MouthRow* row = mouths_ ? mouths_->find(bound, static_cast<std::int32_t>(fired.value)) : nullptr;
      if (row) notify(kNotifyMouth, reinterpret_cast<std::uintptr_t>(row));
      break;
    }
    case kMarkerSync: syncEvent_.signal(); break;
    case kMarkerExtraEvent: notify(kNotifyExtraEvent, fired.value); break;
    default: break;
  }
}

// A slot that the engine refuses is lost.
void SynthThread::insertIntoEngine(std::uint32_t slot, bool at, std::uint32_t duration) {
  LanguageEngine* e = engine_;
  const int rc = !e ? 1 : at ? e->insertIndexAt(slot, duration) : e->insertIndex(slot);
  if (rc != 0) {
    freeSlot(slot);
    engineFailed();
  }
}

// ---- index markers ----

void SynthThread::executeIndex(std::uint32_t value) {
  if (callbackFlags_ & kCallbackAlternativePosition) {
    // The engine reports the annotation's position; the value waits for it here.
    if (!indexValues_.push(value)) notify(kNotifyNoMemory);
    textFront_.addIndexAnnotation();
    return;
  }
  const std::uint32_t slot = takeSlot(kMarkerIndex, value);
  if (!slot) {
    notify(kNotifyNoMemory);
    return;
  }
  std::uint32_t chars;
  std::int32_t atLast;
  {
    MutexHold hold(lock_);
    chars = charsInEngine_;
    atLast = charsAtLastIndex_;
    charsAtLastIndex_ = static_cast<std::int32_t>(chars);
  }
  const std::uint32_t distance = chars - std::min(chars, static_cast<std::uint32_t>(std::max(atLast, 0)));
  if (chars == 0) {
    traceHook("*SynthThread::insertIndex: m_uiCharsInEngine = %d, m_iCharsAtLastIndex = %d: (%d,%d)", chars, atLast,
              slot, distance);
    insertIntoEngine(slot);
    return;
  }
  traceHook("SynthThread::insertIndex: m_uiCharsInEngine = %d, m_iCharsAtLastIndex = %d: (%d,%d)", chars, atLast, slot,
            distance);
  if (!positions_.push(slot, distance)) {
    freeSlot(slot);
    notify(kNotifyNoMemory);
  }
}

// The engine has processed N more characters: the markers they reach go into the engine, at the
// point synthesis has got to, so that they fire when that point is heard.
void SynthThread::wordsProcessed(std::int32_t n) {
  if (n < 0) n = 0;
  traceHook("SynthThread::wordCallback: m_uiNumCharsProcessed = %d", n);
  std::uint32_t left;
  {
    MutexHold hold(lock_);
    left = std::min(static_cast<std::uint32_t>(n), charsInEngine_);
    charsInEngine_ -= left;
    charsAtLastIndex_ = std::max(charsAtLastIndex_ - static_cast<std::int32_t>(left), 0);
    traceHook("SynthThread::wordCallback: m_uiCharsInEngine = %d\n", charsInEngine_);
  }
  while (!positions_.isEmpty()) {
    left -= positions_.consume(left);
    if (positions_.first()->item.remaining == 0) {
      const std::uint32_t slot = positions_.pop();
      traceHook("SynthThread::wordCallback: index due = %d.", slot);
      insertIntoEngine(slot);
      continue;
    }
    if (left == 0) break;
  }
}

// A slot the engine's synthesis has reached: to the device, which fires it once everything written
// before it has been played, or fired now when there is no device.
void SynthThread::markerReached(std::uint32_t slot) {
  AudioDeviceEntry* held = device_;
  if (held && !deviceFailed_) {
    if (held->thread->insertIndex(slot) == 1) return;
    if (stopping_) {
      freeSlot(slot);
      return;
    }
    deviceFailure();
  }
  flushSampleBuffer();
  flushPhonemeBuffer();
  fireSlot(slot);
}

void SynthThread::samplesMade(std::int32_t count, const std::int32_t* samples) {
  traceHook("SynthThread::synthCallback: synthCallback sample count = %d", count);
  if (count <= 0 || !samples) return;
  AudioDeviceEntry* held = device_;
  if (held && !deviceFailed_) {
    // Each word holds one sample in its low 16 bits.
    const auto* words = reinterpret_cast<const std::uint32_t*>(samples);
    if (held->thread->write(words, static_cast<std::uint32_t>(count)) != 1 && !stopping_) deviceFailure();
  }
  if (samples_) appendSamples(count, samples);
}

// ---- the engine's callbacks ----

void SynthThread::synthCallback(std::int32_t count, const std::int32_t* samples, void* data) {
  self(data).samplesMade(count, samples);
}

void SynthThread::wordCallback(std::int16_t processed, void* data) { self(data).wordsProcessed(processed); }

void SynthThread::alternativePositionCallback(std::int32_t, void* data) {
  SynthThread& t = self(data);
  TarnQueue::Word value = 0;
  t.indexValues_.pop(&value);
  const std::uint32_t slot = t.takeSlot(kMarkerIndex, static_cast<std::uint32_t>(value));
  if (!slot) {
    t.notify(kNotifyNoMemory);
    return;
  }
  t.insertIntoEngine(slot);
}

void SynthThread::indexCallback(std::uint32_t slot, void* data) { self(data).markerReached(slot); }

void SynthThread::phonemeCallback(std::uint32_t phoneme, std::uint32_t duration, void* data) {
  SynthThread& t = self(data);
  const std::uint32_t slot = t.takeSlot(kMarkerPhoneme, phoneme);
  if (!slot) {
    t.notify(kNotifyNoMemory);
    return;
  }
  t.insertIntoEngine(slot, true, duration);
}

void SynthThread::extraEventCallback(std::int32_t value, void* data) {
  SynthThread& t = self(data);
  const std::uint32_t slot = t.takeSlot(kMarkerExtraEvent, static_cast<std::uint32_t>(value));
  if (!slot) {
    t.notify(kNotifyNoMemory);
    return;
  }
  t.insertIntoEngine(slot);
}

// What the engine applied: the parameter set learns it here.
void SynthThread::pairCallback(std::int16_t id, std::int16_t value, void* data) {
  self(data).parameters_.store(id, value);
}

void SynthThread::deviceMarkerCallback(std::uint32_t slot, std::uintptr_t data) {
  reinterpret_cast<SynthThread*>(data)->fireSlot(slot);
}

// ---- the sample buffer ----

int SynthThread::registerSampleBuffer(std::int16_t* buffer, std::uint32_t sizeBytes, const SampleFormat* format) {
  MutexHold hold(lock_);
  if (busy_) return kServerBusy;
  if (device_) return kServerDeviceOutput;
  if (phonemes_) return kServerPhonemeBuffer;
  if (!buffer) {
    samples_ = nullptr;
    sampleBytes_ = 0;
    sampleFill_ = 0;
    sampleFormat_ = {0, 0, 0};
    return kServerOk;
  }
  if (sizeBytes == 0 || sizeBytes % 2 != 0) return kServerBadArgument;
  SampleFormat f = format ? *format : SampleFormat{0, 0, 0};
  if (f.formatCode == 0) f.formatCode = 2;
  if (f.sampleRate == 0) f.sampleRate = 11025;
  if (f.sampleBits == 0) f.sampleBits = 16;
  if (f.formatCode != 2 || f.sampleBits != 16 || (f.sampleRate != 8000 && f.sampleRate != 11025))
    return kServerBadFormat;
  LanguageEngine* e = engine_;
  if (!e) return kServerEngineFailed;
  positionCallback(*e, false);
  const bool sent = sendRateAnnotation(*e, f.sampleRate);
  if (sent) {
    samples_ = buffer;
    sampleBytes_ = sizeBytes;
    sampleFill_ = 0;
    sampleFormat_ = f;
  }
  positionCallback(*e, true);
  return sent ? kServerOk : kServerEngineFailed;
}

// Samples saturate at 16 bits, as the output devices do.
void SynthThread::appendSamples(std::int32_t count, const std::int32_t* samples) {
  const std::uint32_t capacity = sampleBytes_ / 2;
  for (std::int32_t k = 0; k < count; ++k) {
    samples_[sampleFill_++] = saturatedSample(static_cast<std::uint32_t>(samples[k]));
    if (sampleFill_ == capacity) {
      notifyAndWait(kNotifySampleBuffer, sampleBytes_);
      sampleFill_ = 0;
    }
  }
}

void SynthThread::flushSampleBuffer() {
  if (!samples_ || sampleFill_ == 0) return;
  notifyAndWait(kNotifySampleBuffer, 2 * sampleFill_);
  sampleFill_ = 0;
}

// ---- the phoneme buffer ----

int SynthThread::registerPhonemeBuffer(char* buffer, std::uint32_t size) {
  MutexHold hold(lock_);
  if (busy_) return kServerBusy;
  if (device_) return kServerDeviceOutput;
  if (samples_) return kServerSampleBuffer;
  if (buffer && size < 2) return kServerBadArgument;
  LanguageEngine* e = engine_;
  if (!e) return kServerEngineFailed;
  std::vector<char> characters;
  try {
    if (buffer) characters.resize(size + 1);
  } catch (const std::bad_alloc&) {
    return kServerNoMemory;
  }
  positionCallback(*e, false);
  const bool sent = e->addAnnotation(pronunciationSwitch(buffer != nullptr)) == 0;
  positionCallback(*e, true);
  if (!sent) return kServerEngineFailed;
  parameters_.setPhonemeOutput(buffer ? 1 : 0);
  phonemes_ = buffer;
  phonemeSize_ = buffer ? size : 0;
  phonemeCapacity_ = buffer ? size - 1 : 0;
  phonemeFill_ = 0;
  pronunciation_.swap(characters);
  return kServerOk;
}

// Reads the engine's pronunciation text and hands it to the client in chunks of the buffer's
// capacity; with TO_THE_END, also what is left at the end of a text.
void SynthThread::readPronunciation(bool toTheEnd) {
  LanguageEngine* e = engine_;
  if (!phonemes_ || !e) return;
  // 16-bit characters take two bytes each and a two-byte NUL, all inside the client's buffer.
  const std::uint32_t chunk = wideCharacters(boundWord_) ? (phonemeCapacity_ - 1) / 2 : phonemeCapacity_;
  if (chunk == 0) return;
  for (;;) {
    const auto wanted = static_cast<std::int32_t>(chunk - phonemeFill_);
    std::int32_t got = 0;
    if (e->readOutput(pronunciation_.data() + phonemeFill_, wanted, &got) != 0) {
      engineFailed();
      break;
    }
    phonemeFill_ += static_cast<std::uint32_t>(std::clamp(got, 0, wanted));
    if (phonemeFill_ < chunk) break;
    deliverPhonemes();
  }
  if (toTheEnd && phonemeFill_ > 0) deliverPhonemes();
}

// The client's buffer then holds exactly the characters read and a NUL.
void SynthThread::deliverPhonemes() {
  std::memset(phonemes_, 0, phonemeSize_);
  if (wideCharacters(boundWord_)) {
    for (std::uint32_t k = 0; k < phonemeFill_; ++k) {
      const auto wide = static_cast<std::uint16_t>(static_cast<unsigned char>(pronunciation_[k]));
      std::memcpy(phonemes_ + 2 * k, &wide, sizeof wide);
    }
  } else {
    std::memcpy(phonemes_, pronunciation_.data(), phonemeFill_);
  }
  notifyAndWait(kNotifyPhonemeBuffer, phonemeFill_);
  phonemeFill_ = 0;
}

}  // namespace miravel::tts
