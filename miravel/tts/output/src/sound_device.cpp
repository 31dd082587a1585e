// The "dev" output device type: sending buffers, pre-roll, carry-over and index marks over a player of
// the audio layer, with open, start, stop and close made synchronous by the countSemaphore.
#include "miravel/tts/output/sound_device.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "trace_internal.h"

namespace miravel::tts {
namespace sounddevice {
namespace {

// The texts of the synchronous requests go through this one line.
void soundTrace(const char* text, std::int32_t number) {
  tarnError("ERROR-Internal Error:ealaudio.cpp: %s %d\n", text, number);
}

StatusInfo* infoOf(std::uintptr_t user) { return reinterpret_cast<StatusInfo*>(user); }

// ---- synchronous requests ----

// What a wake-up in a synchronous request means.
enum class Wake { Done, Again, Failed };

// The texts one request traces on each kind of failure.
struct RequestTexts {
  const char* callFailed;
  const char* waitFailed;
  const char* errorCame;
  const char* unexpected;
  const char* unknown;
};

// Makes the request and waits until a state callback reports a state that `judge` accepts (Done) or
// refuses (Failed); states it answers Again for, and wake-ups with nothing new, are waited past.
template <class Call, class Judge>
int synchronous(EALData& d, const RequestTexts& texts, Call call, Judge judge) {
  d.callbackKind.store(kWaiting);
  std::int32_t rc = call();
  if (rc != 0) {
    soundTrace(texts.callFailed, rc);
    return 0;
  }
  for (;;) {
    if (!d.semaphore.wait()) {
      soundTrace(texts.waitFailed, 0);
      return 0;
    }
    std::int32_t kind = d.callbackKind.load();
    if (kind == kWaiting) continue;
    if (kind == kErrorCame) {
      soundTrace(texts.errorCame, d.errorCode.load());
      return 0;
    }
    if (kind != kStateCame) {
      soundTrace(texts.unknown, kind);
      return 0;
    }
    std::uint32_t state = d.state.load();
    Wake w = judge(state);
    if (w == Wake::Done) return 1;
    if (w == Wake::Failed) {
      soundTrace(texts.unexpected, static_cast<std::int32_t>(state));
      return 0;
    }
  }
}

int soundOpen(EALData& d) {
  static const RequestTexts texts{"EALPause: ealDevOpen returned error code = ", "soundOpen: wait failed ",
                                  "soundOpen: ealDevOpen, error callback called.",
                                  "soundOpen: unexpected state = ", "soundOpen: ealDevOpen error unknown callback = "};
  return synchronous(
      d, texts, [&] { return ealDevOpen(d.device, &d.format, nullptr); },
      [](std::uint32_t s) {
        if (s == EAL_STATE_OPEN) return Wake::Done;
        return s == EAL_STATE_INIT ? Wake::Again : Wake::Failed;
      });
}

int soundStart(EALData& d) {
  static const RequestTexts texts{"soundStart: ealDevStart returned error code = ", "soundStart: wait failed ",
                                  "soundStart: ealDevStart, error callback called.", "soundStart: unexpected state = ",
                                  "soundStart: ealDevStart error unknown callback = "};
  return synchronous(
      d, texts, [&] { return ealDevStart(d.device); },
      [](std::uint32_t s) {
        if (s == EAL_STATE_ACTIVE || s == EAL_STATE_ACTIVE_AND_EMPTY) return Wake::Done;
        return s == EAL_STATE_OPEN ? Wake::Again : Wake::Failed;
      });
}

int soundStop(EALData& d) {
  static const RequestTexts texts{"soundStop: ealDevStop error = ", "soundStop: wait failed ",
                                  "soundStop: ealDevStop, error callback called.",
                                  "soundStop: unexpected state = ", "soundStop: ealDevStop error unknown callback = "};
  if (d.state.load() == EAL_STATE_OPEN) return 1;
  return synchronous(
      d, texts, [&] { return ealDevStop(d.device); },
      [](std::uint32_t s) {
        if (s == EAL_STATE_OPEN) return Wake::Done;
        return s == EAL_STATE_ACTIVE || s == EAL_STATE_ACTIVE_AND_EMPTY ? Wake::Again : Wake::Failed;
      });
}

int soundClose(EALData& d) {
  static const RequestTexts texts{"soundClose: ealDevClose returned ", "soundClose: wait failed ",
                                  "soundClose: ealDevClose, error callback called.", "soundClose: unexpected state = ",
                                  "soundClose: ealDevClose error unknown callback = "};
  return synchronous(
      d, texts, [&] { return ealDevClose(d.device); },
      [](std::uint32_t s) {
        if (s == EAL_STATE_INIT) return Wake::Done;
        return s == EAL_STATE_OPEN ? Wake::Again : Wake::Failed;
      });
}

// ---- the StatusInfo ----

void dropQueue(TarnQueue*& q) {
  delete q;
  q = nullptr;
}

// Drops every mark queue: the marks waiting for the next buffer (which may already travel with the
// buffer being filled) and those of every sending buffer.
void dropAllMarks(StatusInfo& info) {
  TarnQueue* waiting = info.hIndexForNextBuffer;
  info.hIndexForNextBuffer = nullptr;
  if (info.hIndex)
    for (std::uint32_t i = 0; i < info.sendingCount(); ++i) {
      if (info.hIndex[i] == waiting) waiting = nullptr;
      dropQueue(info.hIndex[i]);
    }
  delete waiting;
}

// Frees everything of an output, also a half-made one.
void freeStatusInfo(StatusInfo* info) {
  if (!info) return;
  const std::uint32_t sending = info->sendingCount();
  if (info->bufferArray)
    for (std::uint32_t i = 0; i <= sending; ++i) delete[] info->bufferArray[i];
  dropAllMarks(*info);
  delete[] info->bufferArray;
  delete[] info->hIndex;
  delete[] info->bufsize;
  delete[] info->bufUsedCount;
  delete[] info->bufferState;
  delete[] info->bufInfo;
  dropQueue(info->preRollQueue);
  delete info->ealData;
  delete info->bufferEvent;
  delete info->mutex;
  delete info;
}

template <class T>
T* newArray(std::uint32_t n, const char* failure) {
  T* a = new (std::nothrow) T[n]();
  if (!a) tarnError("%s", failure);
  return a;
}

// Everything of an output but the player: the buffers, their records and queues, the event and the
// Mutex. Null (traced, nothing left) when memory runs out.
StatusInfo* makeStatusInfo(const AudioOutput& out) {
  auto* info = new (std::nothrow) StatusInfo;
  if (!info) {
    tarnError("ERROR-Internal Error: checkFile():unable to allocate StatusInfo structure.\n");
    return nullptr;
  }
  info->preRollCount = out.preRollCount;
  info->bufferCount = out.bufferCount;
  info->preRollRemaining = out.preRollCount;
  const std::uint32_t sending = info->sendingCount();
  const std::uint32_t all = sending + 1;
  auto fail = [&] {
    freeStatusInfo(info);
    return nullptr;
  };
  if (!(info->bufferArray = newArray<std::uint8_t*>(
            all, "ERROR-Internal Error: checkFile():unable to allocate bufferArray structure.\n")) ||
      !(info->bufInfo = newArray<EALBufInfo>(
            sending, "ERROR-Internal Error: checkFile():unable to allocate bufInfo structure.\n")) ||
      !(info->bufUsedCount = newArray<std::uint32_t>(
            all, "ERROR-Internal Error: checkFile():unable to allocate bufUsedCount structure.\n")) ||
      !(info->bufferState = newArray<std::uint8_t>(
            all, "ERROR-Internal Error: checkFile():unable to allocate bufferState structure.\n")) ||
      !(info->bufsize = newArray<std::uint32_t>(
            all, "ERROR-Internal Error: checkFile():unable to allocate bufsize structure.\n")) ||
      !(info->hIndex =
            newArray<TarnQueue*>(sending, "ERROR-Internal Error: checkFile():unable to allocate hIndex structure.\n")))
    return fail();
  if (!(info->ealData = new (std::nothrow) EALData)) {
    tarnError("ERROR-Internal Error: checkFile():unable to allocate EALData structure.\n");
    return fail();
  }
  if (!info->ealData->semaphore.made()) return fail();
  info->ealData->format = EALAudioFormat{1, out.sampleRate, 16, 1};
  for (std::uint32_t i = 0; i < all; ++i) {
    std::uint32_t size = i < info->preRollCount ? out.preRollSize : out.bufferSize;
    size += size & 1;
    info->bufsize[i] = size;
    if (!(info->bufferArray[i] = new (std::nothrow) std::uint8_t[size])) {
      tarnError("ERROR-Internal Error: checkFile():unable to allocate bufferArray[%d]\n", static_cast<int>(i));
      return fail();
    }
  }
  if (!(info->bufferEvent = new (std::nothrow) TarnEvent(0))) {
    tarnError("ERROR-Internal Error: checkFile():unable to allocate new TarnEvent \n");
    return fail();
  }
  if (!(info->mutex = new (std::nothrow) Mutex)) {
    tarnError("ERROR-Internal Error: checkFile():unable to allocate new Mutex \n");
    return fail();
  }
  info->preRollQueue = new (std::nothrow) TarnQueue(info->preRollCount ? info->preRollCount : 1);
  if (!info->preRollQueue || info->preRollQueue->capacity() == 0) {
    tarnError("ERROR-Internal Error: checkFile():unable to allocate new TarnQueue for preRollQueue\n");
    return fail();
  }
  return info;
}

// ---- buffers ----

struct Locked {
  explicit Locked(StatusInfo& info) : m(*info.mutex) { m.lock(); }
  ~Locked() { m.release(); }
  Mutex& m;
};

bool isFull(const StatusInfo& info, std::uint32_t n) { return info.bufUsedCount[n] >= info.bufsize[n]; }

// A buffer to fill: one of the range already being filled, else the first free one (now being
// filled). None free: -1 without waiting; with waiting, the next freed buffer is waited for.
int findABufferToFill(StatusInfo& info, bool wait) {
  for (;;) {
    const bool preRoll = info.preRollRemaining > 0;
    const std::uint32_t first = preRoll ? 0 : info.preRollCount;
    const std::uint32_t end = preRoll ? info.preRollCount : info.sendingCount();
    {
      Locked hold(info);
      for (std::uint32_t i = first; i < end; ++i)
        if (info.bufferState[i] == kBufferFilling) return static_cast<int>(i);
      for (std::uint32_t i = first; i < end; ++i)
        if (info.bufferState[i] == kBufferFree) {
          info.bufferState[i] = kBufferFilling;
          return static_cast<int>(i);
        }
      if (!info.bufferEvent->unsignal())
        tarnError("ERROR-Internal Error:ealaudio: findABufferToFill: unsignal1 returned %d\n", 0);
    }
    if (!wait) return -1;
    if (!info.bufferEvent->wait()) tarnError("ERROR-Internal Error:ealaudio: findABufferToFill: wait returned %d\n", 0);
  }
}

// Hands a sending buffer to the player (mutex not held). 1, or 0 when the player refused it.
int registerWithEal(StatusInfo& info, std::uint32_t n) {
  std::int32_t rc = ealDevRegisterBuffer(info.ealData->device, &info.bufInfo[n]);
  if (rc != 0)
    tarnError("ERROR-Internal Error: ealaudio: sendBufferToEal: ealDevRegisterBuffer() returned error code %d\n", rc);
  return rc == 0 ? 1 : 0;
}

// Ends the pre-roll: every held buffer goes to the player in order; one the player refuses is freed.
// 1, or 0 when any was refused.
int releasePreRoll(StatusInfo& info) {
  info.flushRequested = false;
  info.preRollRemaining = 0;
  int result = 1;
  TarnQueue::Word n;
  for (;;) {
    {
      Locked hold(info);
      if (!info.preRollQueue->pop(&n)) break;
    }
    if (!registerWithEal(info, static_cast<std::uint32_t>(n))) {
      Locked hold(info);
      info.bufferState[n] = kBufferFree;
      info.bufUsedCount[n] = 0;
      result = 0;
    }
  }
  return result;
}

int sendBufferToEal(StatusInfo& info, std::uint32_t n, std::uint32_t lastBuffer) {
  if (info.bufUsedCount[n] == 0) return 1;
  info.bufInfo[n] = EALBufInfo{};
  info.bufInfo[n].data = reinterpret_cast<std::uintptr_t>(info.bufferArray[n]);
  info.bufInfo[n].size = info.bufUsedCount[n];
  info.bufInfo[n].flags = lastBuffer;
  {
    Locked hold(info);
    info.bufferState[n] = kBufferSent;
  }
  if (info.preRollRemaining == 0) {
    if (registerWithEal(info, n)) return 1;
    Locked hold(info);
    info.bufferState[n] = kBufferFilling;
    return 0;
  }
  {
    // A buffer held back and then lost would stay sent for ever: the close waits for its return.
    Locked hold(info);
    info.preRollQueue->pushOrThrow(n);
  }
  --info.preRollRemaining;
  if (info.preRollRemaining > 0 && !info.flushRequested) return 1;
  return releasePreRoll(info);
}

// Moves the marks waiting for the next buffer onto buffer n (mutex held). With `detach` they are no
// longer the next buffer's: marks inserted from now on wait for a later buffer. A mark is never dropped
// here (its owner may wait for it): memory refused for it is thrown.
void attachWaitingMarks(StatusInfo& info, std::uint32_t n, bool detach) {
  TarnQueue* waiting = info.hIndexForNextBuffer;
  if (waiting && info.hIndex[n] != waiting) {
    if (!info.hIndex[n]) {
      info.hIndex[n] = waiting;
    } else {
      TarnQueue::Word mark;
      while (waiting->pop(&mark)) info.hIndex[n]->pushOrThrow(mark);
      delete waiting;
      info.hIndexForNextBuffer = waiting = detach ? nullptr : info.hIndex[n];
    }
  }
  if (detach) info.hIndexForNextBuffer = nullptr;
}

// Moves what the carry-over buffer holds to the start of buffer n (mutex held), as much as fits.
void takeCarryOver(StatusInfo& info, std::uint32_t n) {
  const std::uint32_t c = info.carryOver();
  std::uint32_t held = info.bufUsedCount[c];
  if (held == 0) return;
  std::uint32_t room = info.bufsize[n] - info.bufUsedCount[n];
  std::uint32_t moved = std::min(held, room);
  std::memcpy(info.bufferArray[n] + info.bufUsedCount[n], info.bufferArray[c], moved);
  info.bufUsedCount[n] += moved;
  std::memmove(info.bufferArray[c], info.bufferArray[c] + moved, held - moved);
  info.bufUsedCount[c] = held - moved;
}

// A full buffer goes to the player in sent order; its marks stay with it.
int sendFullBuffer(StatusInfo& info, std::uint32_t n) {
  {
    Locked hold(info);
    if (!info.sentOrder.pushBack(n)) return 0;
    attachWaitingMarks(info, n, true);
  }
  return sendBufferToEal(info, n, 0);
}

// A buffer that takes the carry-over samples, waiting for one to be freed; full ones are sent.
int takeCarryOverIntoABuffer(StatusInfo& info, std::uint32_t* into) {
  for (;;) {
    int n = findABufferToFill(info, true);
    {
      Locked hold(info);
      attachWaitingMarks(info, static_cast<std::uint32_t>(n), false);
      takeCarryOver(info, static_cast<std::uint32_t>(n));
    }
    *into = static_cast<std::uint32_t>(n);
    if (!isFull(info, *into)) return 1;
    if (!sendFullBuffer(info, *into)) return 0;
    if (info.bufUsedCount[info.carryOver()] == 0) {
      int next = findABufferToFill(info, false);
      *into = next < 0 ? info.carryOver() : static_cast<std::uint32_t>(next);
      return 1;
    }
  }
}

void putSample(std::uint8_t* at, std::uint32_t word) {
  const auto v = static_cast<std::uint16_t>(saturatedSample(word));
  at[0] = static_cast<std::uint8_t>(v & 0xFF);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}

// ---- operations ----

int checkFormat(AudioOutput* out) {
  const bool preRollOk = out->preRollCount == 0 || out->preRollSize >= 220;
  if (out->bufferCount < 2 || out->bufferSize < 220 || !preRollOk) return 0;
  if (out->deviceNumber == 0xFFFFFFFFu) out->deviceNumber = 0;
  if (out->deviceNumber != 0) return 0;
  if (out->sampleRate == 0) out->sampleRate = kSoundDeviceType.defaultRate;
  if (out->bitsPerSample == 0 || out->bitsPerSample == 8) out->bitsPerSample = 16;
  if (out->formatCode == 0) out->formatCode = 2;
  if (out->formatCode != 2 || out->bitsPerSample != 16) return 0;
  std::uint32_t mask = 16;
  EalDevCaps caps{};
  if (ealQueryDevCaps(0, EAL_DEVTYPE_AUDIO_PLAYER, &mask, &caps) != 0) return 0;
  if (out->sampleRate == 8000) return (caps.formats & 1) ? 1 : 0;
  if (out->sampleRate == 11025) return (caps.formats & 16) ? 1 : 0;
  return 0;
}

// Stops, closes and destroys a player that got as far as it did; the callbacks are gone afterwards.
void giveUpPlayer(StatusInfo& info, bool opened) {
  EALData& d = *info.ealData;
  if (opened) {
    soundStop(d);
    soundClose(d);
  }
  for (auto unregister : {ealDevUnregisterBufDoneCB, ealDevUnregisterStateCB, ealDevUnregisterErrorCB})
    unregister(d.device, nullptr);
  std::int32_t rc = ealDevDestroy(&d.device);
  if (rc != 0) tarnError("ERROR-Internal Error: ealaudio: checkFile: ealDevDestroy error. Code = %d\n", rc);
}

int checkFile(AudioOutput* out) {
  if (out->statusWord != AudioOutput::kOpenOutput && out->statusWord != AudioOutput::kOpenUpdate) {
    tarnError("ERROR-Internal Error: checkFile(): status not output or update\n");
    return 0;
  }
  StatusInfo* info = makeStatusInfo(*out);
  if (!info) return 0;
  std::uint32_t players = 0;
  std::int32_t rc = ealQueryDevCount(EAL_DEVTYPE_AUDIO_PLAYER, &players);
  if (rc != 0) {
    tarnError("ERROR-Internal Error:ealaudio:  checkFile: ealQueryDevCount() returned error code %d\n", rc);
    freeStatusInfo(info);
    return 0;
  }
  EALData& d = *info->ealData;
  EalDevInfo devInfo{};
  rc = ealDevCreate(0, EAL_DEVTYPE_AUDIO_PLAYER, &d.device, nullptr, &devInfo);
  if (rc != 0) {
    tarnError("ERROR-Internal Error: ealaudio:  checkFile: ealDevCreate() returned error code %d\n", rc);
    freeStatusInfo(info);
    return 0;
  }
  const auto user = reinterpret_cast<std::uintptr_t>(info);
  const char* failed = nullptr;
  if ((rc = ealDevRegisterStateCB(d.device, ealStateCallback, user)) != 0)
    failed = "ERROR-Internal Error: ealaudio:  checkFile: ealDevRegisterStateCB returned error code %d\n";
  else if ((rc = ealDevRegisterErrorCB(d.device, ealErrorCallback, user)) != 0)
    failed = "ERROR-Internal Error: ealaudio:  checkFile: ealDevRegisterErrorCB returned error code %d\n";
  else if ((rc = ealDevRegisterBufDoneCB(d.device, ealBufferDoneCallback, user)) != 0)
    failed = "ERROR-Internal Error: ealaudio:  checkFile: ealDevRegisterBufDoneCB returned error code %d\n";
  if (failed) {
    tarnError(failed, rc);
    giveUpPlayer(*info, false);
    freeStatusInfo(info);
    return 0;
  }
  if (!soundOpen(d)) {
    giveUpPlayer(*info, d.state.load() != EAL_STATE_INIT);
    freeStatusInfo(info);
    return 0;
  }
  if (!soundStart(d)) {
    giveUpPlayer(*info, true);
    freeStatusInfo(info);
    return 0;
  }
  info->limits = SampleLimits{0, 32767};
  out->typeData = info;
  return 1;
}

int endfile(AudioOutput* out) {
  StatusInfo* info = statusInfoOf(*out);
  if (!info) return 1;
  // Every buffer handed over comes back before the player closes.
  for (;;) {
    {
      Locked hold(*info);
      if (info->resetting) break;
      bool outstanding = false;
      for (std::uint32_t i = 0; i < info->sendingCount() && !outstanding; ++i)
        outstanding = info->bufferState[i] == kBufferSent;
      if (!outstanding) break;
      info->bufferEvent->unsignal();
    }
    info->bufferEvent->wait();
  }
  EALData& d = *info->ealData;
  int result = 1;
  if (info->paused) {
    info->ended = true;
  } else {
    soundStop(d);
    result = soundClose(d);
  }
  for (auto unregister : {ealDevUnregisterBufDoneCB, ealDevUnregisterStateCB, ealDevUnregisterErrorCB})
    unregister(d.device, nullptr);
  std::int32_t rc = ealDevDestroy(&d.device);
  if (rc != 0) {
    tarnError("ERROR-Internal Error: ealaudio: endfile: ealDevDestroy error. Code = %d\n", rc);
    result = 0;
  }
  out->typeData = nullptr;
  freeStatusInfo(info);
  return result;
}

void getSampleLimits(AudioOutput* out, SampleLimits* limits) {
  *limits = out->bitsPerSample == 8 ? SampleLimits{128, 127} : SampleLimits{0, 32767};
}

int addSamples(AudioOutput* out, const SampleLimits*, const std::uint32_t* samples, std::uint32_t count) {
  StatusInfo* info = statusInfoOf(*out);
  if (!info) return 0;
  if (info->paused) return 2;
  if (out->bitsPerSample == 8) {
    tarnError("ERROR-Internal Error: ealaudio: addSamples: 8 bit sample width not supported\n");
    return 0;
  }
  if (out->bitsPerSample != 16) return 1;
  const std::uint32_t carry = info->carryOver();
  std::uint32_t n = static_cast<std::uint32_t>(findABufferToFill(*info, true));
  {
    Locked hold(*info);
    attachWaitingMarks(*info, n, false);
    takeCarryOver(*info, n);
  }
  std::uint32_t i = 0;
  for (;;) {
    if (n != carry && isFull(*info, n)) {
      if (!sendFullBuffer(*info, n)) return 0;
      int next = findABufferToFill(*info, false);
      n = next < 0 ? carry : static_cast<std::uint32_t>(next);
      if (n != carry) {
        Locked hold(*info);
        takeCarryOver(*info, n);
      }
      continue;
    }
    if (i == count) break;
    if (n == carry && isFull(*info, carry)) {
      // The carry-over buffer is full: wait for a buffer the player has finished with rather than
      // write past it.
      if (!takeCarryOverIntoABuffer(*info, &n)) return 0;
      continue;
    }
    const std::uint32_t room = (info->bufsize[n] - info->bufUsedCount[n]) / 2;
    const std::uint32_t k = std::min(room, count - i);
    std::uint8_t* at = info->bufferArray[n] + info->bufUsedCount[n];
    for (std::uint32_t j = 0; j < k; ++j) putSample(at + 2 * j, samples[i + j]);
    info->bufUsedCount[n] += 2 * k;
    i += k;
  }
  return 1;
}

int flush(AudioOutput* out) {
  if (out->statusWord != AudioOutput::kOpenOutput && out->statusWord != AudioOutput::kOpenUpdate) return 0;
  StatusInfo* info = statusInfoOf(*out);
  if (!info) return 0;
  if (info->paused) return 1;
  // Samples still in the carry-over buffer go out with the rest.
  if (info->bufUsedCount[info->carryOver()] > 0) {
    std::uint32_t n;
    if (!takeCarryOverIntoABuffer(*info, &n)) return 0;
  }
  int filling = -1;
  {
    Locked hold(*info);
    for (std::uint32_t i = 0; i < info->sendingCount() && filling < 0; ++i)
      if (info->bufferState[i] == kBufferFilling && info->bufUsedCount[i] > 0) filling = static_cast<int>(i);
  }
  if (filling < 0) {
    // Nothing to send, but buffers held for the pre-roll are released all the same.
    bool held;
    {
      Locked hold(*info);
      held = !info->preRollQueue->isEmpty();
    }
    if (held) releasePreRoll(*info);
    return 1;
  }
  const auto n = static_cast<std::uint32_t>(filling);
  {
    Locked hold(*info);
    if (!info->sentOrder.pushBack(n)) return 0;
    attachWaitingMarks(*info, n, true);
  }
  info->flushRequested = true;
  int rc = sendBufferToEal(*info, n, 1);
  if (rc != 1) tarnError("ERROR-Internal Error: ealaudio: flush: ERROR sendBufferToEal returned %d\n", rc);
  return 1;
}

int EALPause(AudioOutput* out, int pause) {
  StatusInfo* info = statusInfoOf(*out);
  if (!info) return 0;
  EALData& d = *info->ealData;
  if (pause) {
    if (info->paused) return 1;
    info->paused = true;
    soundStop(d);
    {
      Locked hold(*info);
      info->resetting = true;
    }
    return soundClose(d);
  }
  if (!info->paused) return 0;
  info->paused = false;
  if (info->ended) {
    tarnError("ERROR-Internal Error: ealaudio: EALPause: Unpause msg recived after endFile closed eal.\n");
    return 0;
  }
  int rc = soundOpen(d) && soundStart(d) ? 1 : 0;
  // The buffers the player had when it closed are played again, in the order they were first sent.
  // Buffers still held for the pre-roll were never the player's and stay held.
  std::vector<std::uint32_t> again;
  {
    Locked hold(*info);
    info->resetting = false;
    if (info->preRollRemaining == 0)
      for (auto* node = info->sentOrder.first(); node; node = node->next)
        if (info->bufferState[node->item] == kBufferSent) again.push_back(node->item);
  }
  for (std::uint32_t n : again) {
    info->bufInfo[n].status = EAL_BUF_IDLE;
    registerWithEal(*info, n);
  }
  return rc;
}

int reset(AudioOutput* out) {
  if (out->statusWord != AudioOutput::kOpenOutput && out->statusWord != AudioOutput::kOpenUpdate) return 0;
  StatusInfo* info = statusInfoOf(*out);
  if (!info) return 0;
  EALData& d = *info->ealData;
  std::int32_t rc = ealDevReset(d.device);
  if (rc != 0) {
    tarnError("ERROR-Internal Error: ealaudio: reset: ealDevReset error, erc = %d\n", rc);
    return 0;
  }
  {
    Locked hold(*info);
    dropAllMarks(*info);
    for (std::uint32_t i = 0; i <= info->sendingCount(); ++i) {
      info->bufferState[i] = kBufferFree;
      info->bufUsedCount[i] = 0;
    }
    info->preRollQueue->drain();
    info->sentOrder.clear();
    info->preRollRemaining = info->preRollCount;
    info->flushRequested = false;
  }
  // The player's reset leaves it open but stopped; it streams again for the samples still to come.
  if (!info->paused && !soundStart(d)) return 0;
  return 1;
}

// A mark runs on the audio thread, which tells its poster nothing: one dropped for want of memory was
// waited for by its owner for ever (the end of a text waits for its drain mark), so the memory refused
// for it is thrown, and ends the program as memory refused on any thread does.
int ealInsertIndex(AudioOutput* out, std::uint32_t mark) {
  StatusInfo* info = statusInfoOf(*out);
  if (!info) return 0;
  Locked hold(*info);
  if (!info->hIndexForNextBuffer) info->hIndexForNextBuffer = new TarnQueue(1);
  info->hIndexForNextBuffer->pushOrThrow(mark);
  info->indexCallback = out->indexCallback;
  info->indexData = out->indexData;
  return 1;
}

int noOperation(AudioOutput*) { return 0; }
std::int32_t seekNothing(AudioOutput*, std::int32_t) { return 0; }
std::intptr_t passThrough(AudioOutput*, std::intptr_t value) { return value; }
std::int32_t noSampleCount(AudioOutput*) { return -1; }
int serviceTick(AudioOutput*) { return 1; }

}  // namespace

countSemaphore::countSemaphore() {
  RalParms p{};
  p.countingCreate.initialCount = 0;
  p.countingCreate.maximumCount = 1;
  std::int32_t rc = ralCountingSemaphoreCreate(&p);
  if (rc != 0) {
    soundTrace("countSemaphore failure irc = ", rc);
    return;
  }
  id_ = p.countingCreate.semaphoreId;
}

countSemaphore::~countSemaphore() {
  if (!id_) return;
  RalParms p{};
  p.semaphore.semaphoreId = id_;
  std::int32_t rc = ralCountingSemaphoreDelete(&p);
  if (rc != 0) soundTrace("~countSemaphore failure irc = ", rc);
}

int countSemaphore::signal() {
  RalParms p{};
  p.semaphore.semaphoreId = id_;
  std::int32_t rc = id_ ? ralCountingSemaphoreSignal(&p) : kRalInvalidArgument;
  if (rc == 0 || rc == kRalCountAboveMaximum) return 1;
  tarnError("countSemaphore::signal failure.\n");
  return 0;
}

int countSemaphore::wait() {
  RalParms p{};
  p.semaphore.semaphoreId = id_;
  p.semaphore.timeout = kRalNoTimeout;
  std::int32_t rc = id_ ? ralCountingSemaphoreTest(&p) : kRalInvalidArgument;
  if (rc == kRalTaken) return 1;
  soundTrace("countSemaphore.wait failure rc = ", rc);
  return 0;
}

StatusInfo* statusInfoOf(const AudioOutput& out) {
  return out.type == &kSoundDeviceType ? static_cast<StatusInfo*>(out.typeData) : nullptr;
}

void ealStateCallback(EalDevHandle, std::uint32_t newState, std::uint32_t, std::uint32_t reason, std::uintptr_t user) {
  EALData& d = *infoOf(user)->ealData;
  d.state.store(newState);
  d.reason.store(reason);
  d.callbackKind.store(kStateCame);
  d.semaphore.signal();
}

void ealErrorCallback(EalDevHandle, std::int32_t code, std::uintptr_t user) {
  tarnError("ERROR-Internal Error: ealaudio: ealErrorCallback called. error = %x\n", static_cast<unsigned>(code));
  EALData& d = *infoOf(user)->ealData;
  d.errorCode.store(code);
  d.callbackKind.store(kErrorCame);
  d.semaphore.signal();
}

void ealBufferDoneCallback(EalDevHandle, EALBufInfo* buffer, std::uintptr_t user) {
  StatusInfo& info = *infoOf(user);
  TarnQueue* marks = nullptr;
  AudioIndexCallback callback = nullptr;
  std::uintptr_t data = 0;
  {
    Locked hold(info);
    std::uint32_t n = 0;
    while (n < info.sendingCount() && reinterpret_cast<std::uintptr_t>(info.bufferArray[n]) != buffer->data) ++n;
    if (n == info.sendingCount()) {
      tarnError("ERROR-Internal Error: ealaudio: ealBufferDoneCallback: could not match buffer.\n");
      return;
    }
    if (!info.resetting) {
      info.bufferState[n] = kBufferFree;
      info.bufUsedCount[n] = 0;
    }
    if (!info.bufferEvent->signal())
      tarnError("ERROR-Internal Error:ealaudio: ealBufferDoneCallback: signal returned %d\n", 0);
    if (info.resetting) return;
    marks = info.hIndex[n];
    info.hIndex[n] = nullptr;
    if (marks == info.hIndexForNextBuffer) info.hIndexForNextBuffer = nullptr;
    callback = info.indexCallback;
    data = info.indexData;
    while (auto* front = info.sentOrder.first()) {
      std::uint32_t taken = front->item;
      info.sentOrder.popFront();
      if (taken == n) break;
      tarnError("ERROR-Internal Error:ealaudio: ealBufferDoneCallback: Queue element mismatch. i=%d, dq=%d\n",
                static_cast<int>(n), static_cast<int>(taken));
    }
  }
  // The marks are reported outside the lock: the client's callback may take locks of its own. The
  // audio layer calls this callback for one buffer at a time, so the marks keep their order.
  if (!marks) return;
  TarnQueue::Word mark;
  while (marks->pop(&mark))
    if (callback) callback(static_cast<std::uint32_t>(mark), data);
  delete marks;
}

}  // namespace sounddevice

const AudioDeviceDesc kSoundDeviceType = {
    "dev",
    0,
    11025,
    16,
    sounddevice::checkFormat,
    sounddevice::checkFile,
    sounddevice::endfile,
    sounddevice::getSampleLimits,
    sounddevice::addSamples,
    sounddevice::noOperation,
    sounddevice::flush,
    sounddevice::seekNothing,
    sounddevice::passThrough,
    sounddevice::noSampleCount,
    sounddevice::EALPause,
    sounddevice::reset,
    sounddevice::noOperation,
    deviceSetIndexCallback,
    sounddevice::ealInsertIndex,
    sounddevice::serviceTick,
};

}  // namespace miravel::tts
