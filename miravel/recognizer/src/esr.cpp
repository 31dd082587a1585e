// Recognizer interface: engine instance, engine task, attributes, PCM input, engine callbacks.
#include <cstdlib>
#include <new>

#include "engine/engine_api.h"
#include "esr_internal.h"
#include "iftrace.h"
#include "miravel/recognizer/layout.h"
#include "vmgr_internal.h"

namespace {

constexpr int kTr = miravel::recognizer::os::kTraceInterface;
// With a limit of 1, handle 0 is the only one that esrInstance accepts.
constexpr std::uint32_t kInstanceLimit = 1;
// Bits 0 to 10, one for each of the eleven images.
constexpr std::uint32_t kMaxMask = 2047;
constexpr std::uint32_t kTaskWaitMs = 10000;
constexpr int kEnginePriority = 3;

EsrEngineInstance* gInstances[kInstanceLimit] = {};
int gEngineCount = 0;
// Points into the instance's own table, so it has to be cleared when that instance goes.
const EseResourceTable* gCurrentTable = nullptr;
EsrEngineInstance* gLastEngine = nullptr;
// Filled while the resource table is built and released with std::free when the last engine is
// destroyed, so it must come from malloc or a relative.
char* gKeptModel = nullptr;

using Trace = miravel::recognizer::os::InterfaceTrace;
bool at(int level) { return miravel::recognizer::os::interfaceTraceAt(level); }

// The first %s of fmt takes the "ERROR-" text; a format with a single number leaves b unused.
void internalError(const char* fmt, int a, int b = 0) {
  if (at(4)) miravel::recognizer::os::trace(kTr, fmt, "ERROR-", a, b);
}

// esrSemDelete skips null pointers, so this also works when only some of the semaphores were
// created.
void deleteSemaphores(EsrEngineInstance* e) {
  esrSemDelete(e->errorLock);
  esrSemDelete(e->audioLock);
  esrSemDelete(e->wakeSem);
  esrSemDelete(e->engineLock);
}

// The instance whose engine task has the handle (errors of services name the service instead;
// with one instance at most, the instance that exists is the one).
EsrEngineInstance* instanceOfTask(std::int32_t) {
  for (auto* e : gInstances)
    if (e) return e;
  return nullptr;
}

// Error notification from the engine task, engine lock held. The error is raised inside a
// module step; it reaches the application's callbacks after that step, from the busy or idle
// callback, so that no interface call made from an error callback can pull the running module
// away from under its own step.
std::int32_t ESEErrorListener(std::int32_t owner, std::int32_t code) {
  // Runs for each engine error: traces it, maps it to an interface code and queues that code for
  // deliverErrors.
  std::uint32_t mapped = esrMapEngineCode(code);
  if (mapped == ESR_INTERNAL) {
    if (at(2))
      miravel::recognizer::os::trace(kTr, "%s ESEErrorListener Called hEngine=%d Err=%d, IntErr=%d\n", "ERROR-", owner,
                                     4, code);
  } else if (at(2)) {
    miravel::recognizer::os::trace(kTr, "%s ESEErrorListener Called hEngine=%d Err=%d\n", "ERROR-", owner,
                                   static_cast<int>(mapped));
  }
  // These two codes are traced but never reach the application.
  if (code == -116 || code == -117) return 0;
  EsrEngineInstance* e = instanceOfTask(owner);
  if (!e) return 0;
  // When memory runs out the error is dropped, so that no exception passes through the engine's
  // step.
  try {
    e->pendingErrors.push_back(mapped);
  } catch (...) {
  }
  return 0;
}

// Calls the error callbacks for each code, newest callback first, until one returns 0.
// Engine lock not held.
void deliverErrors(EsrEngineInstance* e, const std::vector<std::uint32_t>& codes) {
  // The wait for the list lock is limited; if it fails, the codes are not delivered. The lock
  // stays held while the callbacks run, so the list can't change under the loop.
  if (codes.empty() || esrSemTest(e->errorLock, kEsrListLockMs) != 0) return;
  for (std::uint32_t code : codes)
    for (auto* n = e->errorCbs; n; n = n->next)
      if (n->fn(0, code, n->user) == 0) break;
  esrSemSig(e->errorLock);
}

// The first busy or idle callback of a new task moves it from ESR_STARTING to ESR_RUNNING and
// releases esrStartEngineTask. Later calls do nothing.
void markStarted(EsrEngineInstance* e) {
  if (e->state == ESR_STARTING && e->startSem) {
    e->state = ESR_RUNNING;
    esrSemSig(e->startSem);
  }
}

// Called after a step that ran a module, with the engine lock held; esrPauseWork releases the lock
// for a while so that interface calls can get in.
void busyListener(std::int32_t task) {
  EsrEngineInstance* e = instanceOfTask(task);
  if (!e) return;
  markStarted(e);
  esrPauseWork(e);
}

void idleListener(std::int32_t task) {
  EsrEngineInstance* e = instanceOfTask(task);
  if (!e) return;
  // The start is reported while the lock is still held, so that a starter that gave up (and
  // deleted the start semaphore under the lock) is never signalled.
  bool starting = e->state == ESR_STARTING && e->startSem;
  // Read before markStarted changes the state, so that the first idle round doesn't go to sleep.
  markStarted(e);
  std::vector<std::uint32_t> errors;
  // The pending codes are taken under the lock and delivered after it is released.
  errors.swap(e->pendingErrors);
  esrUnlock(e);
  deliverErrors(e, errors);
  // Nothing is ready, so the engine task sleeps until esrWake. New audio, the last user leaving
  // the audio and a stop request all signal it.
  if (!starting) esrSemTest(e->wakeSem, miravel::recognizer::os::kForever);
  esrLock(e);
  // The copies are made under the lock and keep the contexts alive while their idle work runs
  // without it.
  std::shared_ptr<EsrContext> reco = e->reco, acbf = e->acbf;
  esrUnlock(e);
  if (reco) reco->idleWork(0);
  if (acbf) acbf->idleWork(0);
  esrLock(e);
}

void engineTaskBody(void* arg) {
  auto* e = static_cast<EsrEngineInstance*>(arg);
  // The engine lock is held for the whole of eseStart; the listeners give it up between steps and
  // take it back before they return.
  esrLock(e);
  std::int32_t rc = eseStart(e->taskHandle);
  if (rc != 0) internalError("%s Internal Error-eseStart Err=%d\n", rc);
  // Copied under the lock, under which esrStopEngineTask creates it; it is null if the engine
  // ended without a stop request.
  miravel::recognizer::os::Semaphore* stop = e->stopSem;
  esrUnlock(e);
  if (stop) esrSemSig(stop);
}

}  // namespace

// The caller must hold the engine lock and holds it again on return, but other threads may run in
// between, so engine state read earlier has to be read again.
void esrPauseWork(EsrEngineInstance* e) {
  std::vector<std::uint32_t> errors;
  errors.swap(e->pendingErrors);
  // The contexts are held for the pause: an uninitialization meanwhile frees them afterwards.
  std::shared_ptr<EsrContext> reco = e->reco, acbf = e->acbf;
  esrUnlock(e);
  deliverErrors(e, errors);
  if (reco) reco->pendingWork(0);
  if (acbf) acbf->pendingWork(0);
  esrLock(e);
}

// ---------------------------------------------------------------------------------------------
// Semaphores: 0 or interface code 4.

std::uint32_t esrSemCreate(miravel::recognizer::os::Semaphore** s, int initial) {
  int rc = miravel::recognizer::os::semCreate(s, initial);
  if (rc != 0) {
    internalError("%s Internal Error in SemCreate() Func=%d Err=%d\n", 1502, rc);
    return ESR_INTERNAL;
  }
  return 0;
}
// Clears the caller's pointer even when deletion fails, so a second call finds null and does
// nothing.
std::uint32_t esrSemDelete(miravel::recognizer::os::Semaphore*& s) {
  if (!s) return 0;
  int rc = miravel::recognizer::os::semDelete(s);
  s = nullptr;
  if (rc != 0) {
    internalError("%s Internal Error in SemDelete() Func=%d Err=%d\n", 1500, rc);
    return ESR_INTERNAL;
  }
  return 0;
}
// Returns 0 when the semaphore was taken. A limited wait that runs out gives ESR_INTERNAL without
// an error trace, as the callers expect this; a forever wait that reports a timeout counts as
// taken.
std::uint32_t esrSemTest(miravel::recognizer::os::Semaphore* s, std::uint32_t ms) {
  int rc = miravel::recognizer::os::semTest(s, ms);
  if (rc == miravel::recognizer::os::kTaken ||
      (ms == miravel::recognizer::os::kForever && rc == miravel::recognizer::os::kTimedOut))
    return 0;
  if (rc != miravel::recognizer::os::kTimedOut)
    internalError("%s Internal Error in SemTest() Func=%d Err=%d\n", 1515, rc);
  return ESR_INTERNAL;
}
std::uint32_t esrSemSig(miravel::recognizer::os::Semaphore* s) {
  int rc = miravel::recognizer::os::semSignal(s);
  if (rc != 0) {
    internalError("%s Internal Error in SemSig() Func=%d Err=%d\n", 1509, rc);
    return ESR_INTERNAL;
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Shared helpers

EsrEngineInstance* esrInstance(std::uint32_t h) { return h < kInstanceLimit ? gInstances[h] : nullptr; }
const EseResourceTable* esrCurrentResourceTable() { return gCurrentTable; }
EsrEngineInstance* esrLastEngine() { return gLastEngine; }
const char* esrKeptModelName() { return gKeptModel; }

// The engine lock is a semaphore with a count of one and knows no owner, so a thread that locks
// twice waits for itself. esrCreate has to unlock before it calls esrSetAttrs for this reason.
void esrLock(EsrEngineInstance* e) { esrSemTest(e->engineLock, miravel::recognizer::os::kForever); }
void esrUnlock(EsrEngineInstance* e) { esrSemSig(e->engineLock); }
void esrWake(EsrEngineInstance* e) { esrSemSig(e->wakeSem); }

// Codes not listed become 4, the internal error. -94 and -51 share code 109.
std::uint32_t esrMapEngineCode(std::int32_t code) {
  switch (code) {
    case -105: return 106;
    case -94:
    case -51: return 109;
    case -31: return 107;
    case -20: return 18;
    case -18: return 105;
    case -17: return 104;
    case -10: return 1;
    case -9: return 103;
    case -5: return 102;
    case -4: return 100;
    case -3: return 101;
    default: return 4;
  }
}

// Counts a new user of the shared audio object, creating the object for the first one, and
// connects the service to it. counted and connected record how far this got so that esrUndoJoin
// can reverse it; connected is only ever set to true, so the caller must start it at false.
std::uint32_t esrJoinAudio(EsrEngineInstance* e, std::int32_t service, bool* counted, bool* connected) {
  *counted = true;
  if (e->audioUsers++ == 0) {
    const std::int32_t a = eseRequestInputAudio(e->taskHandle, &e->table);
    // Only a positive result is a handle; 0 is reported as lack of memory.
    if (a <= 0) {
      if (a == ESE_NOT_TASK) return ESR_BAD_HANDLE;
      if (a == ESE_NO_MEMORY || a == ESE_NO_RESOURCE || a == ESE_NULL || a == 0) return ESR_NO_MEMORY;
      internalError("%s Internal Error: eseRequestInputAudio() Err=%d.\n", a);
      return ESR_INTERNAL;
    }
    e->audioHandle = a;
  }
  if (std::int32_t rc = serviceConnectAudio(e->audioHandle, service); rc != 0) {
    internalError("%s Internal Error: serviceConnectAudio() Err=%d.\n", rc);
    return ESR_INTERNAL;
  }
  *connected = true;
  return 0;
}

// Reverses esrJoinAudio from the back: disconnect first, then release the object if this was its
// last user. Results are ignored, as the caller already has an error to return.
void esrUndoJoin(EsrEngineInstance* e, std::int32_t service, bool counted, bool connected) {
  if (connected) serviceDisconnectAudio(e->audioHandle, service);
  if (counted && --e->audioUsers == 0) {
    eseReleaseAudio(e->audioHandle);
    e->audioHandle = 0;
  }
}

// Removes one user. The last one switches the microphone off, disconnects and then releases the
// audio object, in that order. If several steps fail, the code of the latest is returned.
std::uint32_t esrLeaveAudio(EsrEngineInstance* e, std::int32_t service) {
  std::uint32_t rc = 0;
  if (e->audioUsers-- == 1) {
    if (const std::int32_t erc = audioInMicOff(e->audioHandle); erc < 0) {
      internalError("%s Internal Error: audioInMicOff() Err=%d.\n", erc);
      rc = erc == ESE_STATE ? ESR_WRONG_STATE : ESR_INTERNAL;
    }
    // An idle engine task sleeps on wakeSem, so it is woken to handle the switch-off.
    esrWake(e);
  }
  if (const std::int32_t d = serviceDisconnectAudio(e->audioHandle, service); d < 0) {
    internalError("%s Internal Error: serviceDisconnectAudio() Err=%d.\n", d);
    rc = d == ESE_STATE ? ESR_WRONG_STATE : ESR_INTERNAL;
  }
  // The object is released only if switching off and disconnecting both worked.
  if (rc == 0 && e->audioUsers == 0) {
    if (const std::int32_t erc = eseReleaseAudio(e->audioHandle); erc < 0) {
      internalError("%s Internal Error: eseReleaseAudio() Err=%d.\n", erc);
      rc = erc == ESE_STATE ? ESR_WRONG_STATE : ESR_INTERNAL;
    }
    e->audioHandle = 0;
  }
  return rc;
}

// Converts milliseconds to frames, rounded to the nearest, with shift in samples. At rate 8000 and
// shift 80, perMs2 is 16 and 80 / 16 = 5 ms is half a frame: 104 ms gives 109 * 8000 / 80000 = 10,
// and 105 ms gives 11.
std::int32_t esrMsToFrames(std::int32_t ms, std::int32_t rate, std::int32_t shift) {
  std::int64_t perMs2 = 2LL * rate / 1000;
  // A rate below 500 makes perMs2 0; the answer is then 1, as it also is for a shift of 0 or less.
  if (shift <= 0 || perMs2 <= 0) return 1;
  std::int64_t frames = ((ms + shift / perMs2) * std::int64_t(rate)) / (std::int64_t(shift) * 1000);
  if (frames < 1) return 1;
  return frames > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(frames);
}

// Keeps the count of audio users that are on. State 0 adds one and always calls back; state 1
// removes one but calls back only for the last. With two users on, the first state 1 is silent and
// the second is announced. Other states are announced only while exactly one user is on.
std::uint32_t esrAudioState(std::uint32_t h, std::uint32_t state, bool callCallbacks) {
  EsrEngineInstance* e = esrInstance(h);
  if (!e) return ESR_BAD_HANDLE;
  if (esrSemTest(e->audioLock, kEsrListLockMs) != 0) return ESR_LOCK_BUSY;
  auto callAll = [&](std::uint32_t s) {
    if (callCallbacks)
      for (auto* n = e->audioCbs; n; n = n->next) n->fn(h, s, n->user);
  };
  if (state == 0) {
    ++e->audioOn;
    callAll(0);
  } else if (e->audioOn == 1) {
    // The callbacks run before the count drops, so audioOn is still 1 while they run.
    callAll(state);
    if (state == 1) --e->audioOn;
  } else if (state == 1 && e->audioOn > 0) {
    --e->audioOn;
  }
  esrSemSig(e->audioLock);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Interface

std::uint32_t esrSetAttrs(std::uint32_t hEngine, EsrAttrs* pAttrs) {
  // Handles each bit of Valid by itself: an accepted bit is cleared and a refused one stays set,
  // so the caller can see which values failed. One bad value doesn't stop the others from being
  // applied.
  Trace t("esrSetAttrs");
  EsrEngineInstance* e = esrInstance(hEngine);
  if (!e) return t.rc(ESR_BAD_HANDLE);
  if (!pAttrs) return t.rc(ESR_BAD_VALUE);
  if (at(5))
    miravel::recognizer::os::trace(kTr, "%sInput: pAttrs=(%p) Valid=0x%X\n", "      ", static_cast<void*>(pAttrs),
                                   pAttrs->Valid);
  std::uint32_t rc = 0;
  esrLock(e);
  for (int bit = 0; bit < 12; ++bit) {
    const std::uint32_t mask = 1u << bit;
    if (!(pAttrs->Valid & mask) || bit == 3) continue;
    // Bit 3 has no place in ulValue, so later bits sit one lower: bit 2 reads ulValue[2] and bit 5
    // reads ulValue[4].
    const std::uint32_t value = bit <= 2 ? pAttrs->ulValue[bit] : pAttrs->ulValue[bit - 1];
    bool ok;
    switch (bit) {
      case 0:
      case 1:
      case 2: {
        auto sv = static_cast<std::int32_t>(value);
        // Bits 0 to 2 go straight to the engine task as its attributes 1 to 3, and zero is refused
        // for them.
        ok = value != 0 && eseSetAttr(e->taskHandle, bit + 1, &sv) == 0;
        break;
      }
      case 4: ok = value <= 1; break;
      case 5: ok = value <= 2; break;
      case 6: ok = value < 11; break;
      case 7:
      case 8: ok = value != 0; break;
      default: ok = value >= 300; break;
    }
    if (ok) {
      pAttrs->Valid &= ~mask;
      if (bit >= 4) {
        // stored[0] is the mask of the values held, and stored[bit] is the value itself.
        e->stored[0] |= mask;
        e->stored[bit] = value;
      }
    } else {
      if (rc == 0) rc = ESR_BAD_VALUE;
      // A refused value also withdraws one stored earlier under the same bit.
      if (bit >= 4) e->stored[0] &= ~mask;
    }
  }
  std::uint32_t applied = 0;
  // Contexts that already exist get the whole stored set. If both fail, the code of the first is
  // kept.
  if (e->reco) applied = e->reco->applyAttrs(e->stored);
  if (e->acbf) {
    const std::uint32_t a = e->acbf->applyAttrs(e->stored);
    if (applied == 0) applied = a;
  }
  if (rc == 0) rc = applied;
  esrUnlock(e);
  // Bits left over without an error are ones not handled above, such as bit 3.
  if (rc == 0 && pAttrs->Valid != 0) rc = ESR_NOT_SUPPORTED;
  return t.rc(rc);
}

// Builds the single instance step by step: resource table, semaphores, engine task object,
// attributes and listeners. Each failure after the allocation goes through fail. pInitData is kept
// by pointer and handed back by esrDestroy.
std::uint32_t esrCreate(std::uint32_t* phEngine, EsrInitData* pInitData, const EsrPcmAttrs* PCMAttrs,
                        EsrAttrs* ESRAttrs) {
  Trace t("esrCreate");
  if (at(5))
    miravel::recognizer::os::trace(
        kTr, "%sInput: phEngine=(%p) pInitData=(%p) PCMAttrs=(%p) ESRAttrs=(%p) Valid=0x%X\n", "      ",
        static_cast<void*>(phEngine), static_cast<void*>(pInitData), static_cast<const void*>(PCMAttrs),
        static_cast<void*>(ESRAttrs), ESRAttrs ? ESRAttrs->Valid : 0);
  if (!phEngine || !pInitData || !PCMAttrs) return t.rc(ESR_BAD_VALUE);
  if (gEngineCount == 0)
    for (auto*& s : gInstances) s = nullptr;
  if (gInstances[0]) return t.rc(ESR_INSTANCE_LIMIT);
  auto* e = new (std::nothrow) EsrEngineInstance;
  if (!e) return t.rc(ESR_NO_MEMORY);
  // Entered in the table before it is complete, because esrSetAttrs below finds the instance
  // through handle 0.
  gInstances[0] = e;
  *phEngine = 0;
  e->pcm = *PCMAttrs;
  e->initData = pInitData;

  bool open = false;
  // Undoes what has been done so far. The engine lock must be released first, as its semaphore is
  // deleted here.
  auto fail = [&](std::uint32_t rc) {
    if (open) eseClose(e->taskHandle);
    deleteSemaphores(e);
    delete e;
    gInstances[0] = nullptr;
    if (gEngineCount == 0) gCurrentTable = nullptr;
    return t.rc(rc);
  };

  if (pInitData->ulMask > kMaxMask) return fail(ESR_NOT_SUPPORTED);
  if (eseBuildResourceTable(pInitData->pImages, pInitData->ulSizes, pInitData->ulMask, &e->table, &gKeptModel) != 0)
    return fail(ESR_BAD_RESOURCES);
  gCurrentTable = &e->table;
  // The three locks start at 1, which means free; wakeSem starts at 0, so the first wait on it
  // blocks until a wake.
  if (esrSemCreate(&e->errorLock, 1) || esrSemCreate(&e->audioLock, 1) || esrSemCreate(&e->wakeSem, 0) ||
      esrSemCreate(&e->engineLock, 1))
    return fail(ESR_INTERNAL);

  esrLock(e);
  std::int32_t h = eseOpen(pInitData);
  if (h < 0) {
    esrUnlock(e);
    if (h == -78) return fail(ESR_BAD_RESOURCES);
    if (h == ESE_ALREADY_OPEN) return fail(ESR_INSTANCE_LIMIT);
    if (h == ESE_NO_MEMORY) return fail(ESR_NO_MEMORY);
    internalError("%s Internal Error-eseOpen() Err=%d\n", h);
    return fail(ESR_INTERNAL);
  }
  open = true;
  e->taskHandle = h;
  std::uint32_t rc = 0;
  // Only 16-bit mono is accepted; esrEnqueuePCM relies on this when it counts two bytes per
  // sample.
  if (e->pcm.ulBitsPerSample != 16) rc = ESR_BAD_BITS;
  else if (e->pcm.ulChannels != 1) rc = ESR_BAD_CHANNELS;
  if (rc != 0) {
    esrUnlock(e);
    return fail(rc);
  }
  e->stored[0] = 1u << 5;
  e->stored[5] = 0;
  if (ESRAttrs) {
    // esrSetAttrs takes the engine lock itself and would block if it were still held here.
    esrUnlock(e);
    rc = esrSetAttrs(0, ESRAttrs);
    esrLock(e);
    if (rc != 0) {
      esrUnlock(e);
      return fail(rc);
    }
  }
  if (eseRegisterErrorListener(h, ESEErrorListener) != 0 || eseRegisterIdleListener(h, idleListener) != 0 ||
      eseRegisterBusyListener(h, busyListener) != 0) {
    esrUnlock(e);
    return fail(ESR_INTERNAL);
  }
  e->state = ESR_IDLE;
  gLastEngine = e;
  esrUnlock(e);
  ++gEngineCount;
  return t.rc(0);
}

std::uint32_t esrDestroy(std::uint32_t hEngine, EsrInitData** ppInitData) {
  Trace t("esrDestroy");
  if (at(5))
    miravel::recognizer::os::trace(kTr, "%sInput: hEngine=%d ppInitData=(%p)\n", "      ", static_cast<int>(hEngine),
                                   static_cast<void*>(ppInitData));
  EsrEngineInstance* e = esrInstance(hEngine);
  if (!e) return t.rc(ESR_BAD_HANDLE);
  // Every refusal comes before anything shared is touched.
  if (e->reco || e->acbf) return t.rc(ESR_CONTEXT_INITIALIZED);
  if (e->errorCbs) return t.rc(ESR_ERROR_CBS_REGISTERED);
  if (e->audioCbs) return t.rc(ESR_AUDIO_CBS_REGISTERED);
  // The vocabulary sets are shared, so they matter only when the last engine goes.
  if (gEngineCount == 1 && esrVmgrSetCount() > 0) return t.rc(ESR_SETS_REGISTERED);
  esrLock(e);
  std::int32_t rc = eseClose(e->taskHandle);
  esrUnlock(e);
  // The engine refuses to close while its task runs, and at this point the instance is still whole
  // and usable.
  if (rc == ESE_RUNNING) return t.rc(ESR_TASK_STATE);
  if (rc != 0) {
    internalError("%s Internal Error-eseClose() Err=%d\n", rc);
    return t.rc(ESR_INTERNAL);
  }
  // The lock must have been released before this, since engineLock is among the semaphores
  // deleted.
  deleteSemaphores(e);
  if (ppInitData) *ppInitData = e->initData;
  if (gLastEngine == e) gLastEngine = nullptr;
  gInstances[hEngine] = nullptr;
  delete e;
  // The last engine also takes the shared state with it: the current table, the kept model and the
  // vocabulary manager.
  if (--gEngineCount == 0) {
    gCurrentTable = nullptr;
    std::free(gKeptModel);
    gKeptModel = nullptr;
    esrVmgrRelease();
  }
  return t.rc(0);
}

std::uint32_t esrStartEngineTask(std::uint32_t hEngine, EsrTaskInfo* pTaskInfo, std::uint32_t StackSize) {
  // Creates the task and waits until its first busy or idle callback reports that the engine runs.
  // Works only from ESR_IDLE, and pTaskInfo is zeroed before the task is created.
  Trace t("esrStartEngineTask");
  if (at(5))
    miravel::recognizer::os::trace(kTr, "%sInput: hEngine=%d pTaskInfo=(%p) StackSize=%d\n", "      ",
                                   static_cast<int>(hEngine), static_cast<void*>(pTaskInfo),
                                   static_cast<int>(StackSize));
  EsrEngineInstance* e = esrInstance(hEngine);
  if (!e) return t.rc(ESR_BAD_HANDLE);
  if (e->state != ESR_IDLE) return t.rc(ESR_TASK_STATE);
  if (pTaskInfo) *pTaskInfo = EsrTaskInfo{0, 0};
  esrLock(e);
  std::uint32_t rc = esrSemCreate(&e->startSem, 0);
  esrUnlock(e);
  if (rc != 0) return t.rc(ESR_TASK_NOT_STARTED);
  // Set before the task exists, because markStarted signals only in this state; set later, an
  // early callback would be missed and the wait below would run out.
  e->state = ESR_STARTING;
  std::uint32_t id = 0;
  int trc = miravel::recognizer::os::taskCreate(&id, engineTaskBody, e, kEnginePriority, StackSize + 15360, "EsrEng");
  // State and semaphore change together under the engine lock, under which markStarted also looks
  // at them, so a late callback never signals a deleted semaphore.
  auto giveUp = [&] {
    esrLock(e);
    e->state = ESR_IDLE;
    esrSemDelete(e->startSem);
    esrUnlock(e);
    return t.rc(ESR_TASK_NOT_STARTED);
  };
  if (trc != 0) {
    internalError("%s Internal Error-TaskCreate() Func=%d Err=%d\n", 1503, trc);
    return giveUp();
  }
  // Waits at most 10000 ms for markStarted.
  if (esrSemTest(e->startSem, kTaskWaitMs) != 0) return giveUp();
  miravel::recognizer::os::taskDelay(0);
  if (pTaskInfo) *pTaskInfo = EsrTaskInfo{1, id};
  if (at(5)) miravel::recognizer::os::trace(kTr, "%sOutput: OSTaskInfo->ulTaskId=0x%X\n", "      ", id);
  e->taskId = id;
  esrLock(e);
  esrSemDelete(e->startSem);
  esrUnlock(e);
  return t.rc(0);
}

// Asks the engine to stop and waits until its task has left eseStart. Only then does the state
// return to ESR_IDLE, from which the task can be started again.
std::uint32_t esrStopEngineTask(std::uint32_t hEngine) {
  Trace t("esrStopEngineTask");
  if (at(5)) miravel::recognizer::os::trace(kTr, "%sInput: hEngine=%d\n", "      ", static_cast<int>(hEngine));
  EsrEngineInstance* e = esrInstance(hEngine);
  if (!e) return t.rc(ESR_BAD_HANDLE);
  if (e->state != ESR_RUNNING) return t.rc(ESR_TASK_NOT_RUNNING);
  esrLock(e);
  // Must exist before eseStop is called, since engineTaskBody picks it up as soon as eseStart
  // returns.
  std::uint32_t rc = esrSemCreate(&e->stopSem, 0);
  if (rc != 0) {
    esrUnlock(e);
    return t.rc(ESR_INTERNAL);
  }
  e->state = ESR_STOPPING;
  std::int32_t erc = eseStop(e->taskHandle);
  esrUnlock(e);
  if (erc != 0) {
    internalError("%s Internal Error-eseStop Err=%d\n", erc);
    return t.rc(ESR_INTERNAL);
  }
  // An idle task waits forever on wakeSem and would not notice the stop without this signal.
  esrWake(e);
  if (esrSemTest(e->stopSem, kTaskWaitMs) != 0) return t.rc(ESR_INTERNAL);
  if (esrSemDelete(e->stopSem) != 0) return t.rc(ESR_INTERNAL);
  e->state = ESR_IDLE;
  return t.rc(0);
}

std::uint32_t esrEnqueuePCM(std::uint32_t hEngine, const void* pPCM, std::uint32_t NumBytes,
                            std::uint32_t* pBytesUsed) {
  // Puts as many samples as fit into the audio queue and reports the bytes taken. If 100 of 160
  // samples fit, 320 bytes in give 200 used and ESR_QUEUE_FULL, and the caller sends the rest
  // again. pBytesUsed is left alone on the early errors.
  Trace t("esrEnqueuePCM", 6);
  if (at(6))
    miravel::recognizer::os::trace(kTr, "%sInput: hEngine=%d pPCM=(%p) NumBytes=%d pBytesUsed=(%p)\n", "      ",
                                   static_cast<int>(hEngine), pPCM, static_cast<int>(NumBytes),
                                   static_cast<void*>(pBytesUsed));
  EsrEngineInstance* e = esrInstance(hEngine);
  if (!e) return t.rc(ESR_BAD_HANDLE, true);
  // Audio is accepted only between the state calls that raise and lower audioOn.
  if (e->audioOn == 0) return t.rc(ESR_WRONG_STATE, true);
  if (NumBytes == 0 || !pPCM) return t.rc(ESR_BAD_VALUE, true);
  const std::uint32_t bytesPerSample = e->pcm.ulBitsPerSample / 8;
  // Refuses half samples, and sizes that don't fit the signed count.
  if (NumBytes % bytesPerSample != 0 || NumBytes > 0x7FFFFFFFu) return t.rc(ESR_BAD_BYTE_COUNT, true);
  std::uint32_t used = 0;
  std::uint32_t rc = 0;
  esrLock(e);
  const std::int32_t wanted = static_cast<std::int32_t>(NumBytes / 2);
  std::int32_t taken = audioInPcmPutDi(e->audioHandle, static_cast<const std::int16_t*>(pPCM), wanted);
  // A full queue is not a reason to leave early: the modules still have to be made ready and the
  // task woken, or the queue would not drain.
  if (taken == ESE_QUEUE_FULL) {
    rc = ESR_QUEUE_FULL;
  } else if (taken < 0) {
    esrUnlock(e);
    internalError("%s Internal Error: audioInPcmPutDi() Err=%d.\n", taken);
    return t.rc(ESR_INTERNAL, true);
  } else {
    used = static_cast<std::uint32_t>(taken);
    if (taken < wanted) rc = ESR_QUEUE_FULL;
  }
  // Done under the lock and before esrWake, so that the engine task finds modules to run when it
  // wakes.
  std::int32_t r = audioInPcmReady(e->audioHandle);
  esrUnlock(e);
  if (r != 0) {
    internalError("%s Internal Error: audioInPcmReady() Err=%d.\n", r);
    rc = ESR_INTERNAL;
  }
  esrWake(e);
  // used counts samples, and each one is two bytes.
  if (pBytesUsed) *pBytesUsed = used * 2;
  if (at(6) && pBytesUsed)
    miravel::recognizer::os::trace(kTr, "%sOutput: *pBytesUsed=%d\n", "      ", static_cast<int>(*pBytesUsed));
  return t.rc(rc, true);
}

std::uint32_t esrRegisterErrorCB(std::uint32_t hEngine, EsrErrorCB pfnCB, void* pUserData) {
  // Changes the list under errorLock, the lock deliverErrors holds while it calls the entries.
  return esrOnList("esrRegisterErrorCB", "%sInput: hEngine=%d pfnCB=(%p) pUserData=(%p)\n", hEngine,
                   esrFnAddress(pfnCB), pUserData,
                   [&](EsrEngineInstance& e) { return esrAddCallback(e.errorLock, e.errorCbs, pfnCB, pUserData); });
}

std::uint32_t esrUnregisterErrorCB(std::uint32_t hEngine, EsrErrorCB pfnCB, void** ppUserData) {
  // esrDestroy refuses to work while an entry remains, so each registration needs its counterpart
  // here.
  return esrOnList("esrUnregisterErrorCB", "%sInput: hEngine=%d pfnCB=(%p) ppUserData=(%p)\n", hEngine,
                   esrFnAddress(pfnCB), ppUserData,
                   [&](EsrEngineInstance& e) { return esrRemoveCallback(e.errorLock, e.errorCbs, pfnCB, ppUserData); });
}

std::uint32_t esrRegisterAudioCB(std::uint32_t hEngine, EsrAudioCB pFpfnCB, void* pUserData) {
  // Uses audioLock, which esrAudioState holds while calling the entries, so the list can't change
  // during a notification.
  return esrOnList("esrRegisterAudioCB", "%sInput: hEngine=%d pFpfnCB=(%p) pUserData=(%p)\n", hEngine,
                   esrFnAddress(pFpfnCB), pUserData,
                   [&](EsrEngineInstance& e) { return esrAddCallback(e.audioLock, e.audioCbs, pFpfnCB, pUserData); });
}

std::uint32_t esrUnregisterAudioCB(std::uint32_t hEngine, EsrAudioCB pfnCB, void** ppUserData) {
  return esrOnList("esrUnregisterAudioCB", "%sInput: hEngine=%d pfnCB=(%p) ppUserData=(%p)\n", hEngine,
                   esrFnAddress(pfnCB), ppUserData,
                   [&](EsrEngineInstance& e) { return esrRemoveCallback(e.audioLock, e.audioCbs, pfnCB, ppUserData); });
}
