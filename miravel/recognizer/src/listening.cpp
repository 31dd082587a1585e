// The listening context shared by the recognition and acoustic-baseform interfaces: its lists and
// state, its service's listeners, the pause work and the interface steps the two make alike.
#include "listening.h"

#include <new>

#include "engine/engine_api.h"

namespace {

constexpr int kTr = miravel::recognizer::os::kTraceInterface;
const char* const kIn = "      ";

using Trace = miravel::recognizer::os::InterfaceTrace;
bool at(int level) { return miravel::recognizer::os::interfaceTraceAt(level); }
// The format must hold one %s and then one %d, for the prefix and the code. This binds the trace
// strings of an EsrListeningKind that are passed here as well.
void internalError(const char* fmt, int code) {
  if (at(4)) miravel::recognizer::os::trace(kTr, fmt, "ERROR-", code);
}
void traceEngineInput(std::uint32_t hEngine) {
  if (at(5)) miravel::recognizer::os::trace(kTr, "%sInput: hEngine=%d\n", kIn, static_cast<int>(hEngine));
}

// Undoes what an initialization made, in reverse (engine lock held).
void takeDown(EsrEngineInstance* e, EsrListeningContext& c, bool listeners, bool audioCounted, bool connected) {
  const EsrListeningKind& k = c.kind_;
  // The join is undone while c.service still holds the handle; the two flags tell how far
  // esrJoinAudio got.
  esrUndoJoin(e, c.service, audioCounted, connected);
  if (listeners) {
    serviceUnregisterErrorListener(c.service, k.errorListener);
    k.unregisterResult(c.service);
    serviceUnregisterEndListener(c.service, k.endListener);
    serviceUnregisterStateListener(c.service, k.stateListener);
  }
  // A failed installation leaves the handle at 0, and then there is nothing to uninstall.
  if (c.service > 0) eseUninstallService(c.service);
  c.service = 0;
}

}  // namespace

// Also runs for a context whose initialization failed, where makeLocks may have stopped partway
// and left the later locks null.
EsrListeningContext::~EsrListeningContext() {
  esrFreeCallbacks(errorCbs);
  esrFreeCallbacks(stateCbs);
  esrSemDelete(errorLock);
  esrSemDelete(stateLock);
  esrSemDelete(listenLock);
  esrSemDelete(resultLock);
}

// The chain stops at the first lock that cannot be made. Those made before it stay in their
// members, and the destructor deletes them.
std::uint32_t EsrListeningContext::makeLocks() {
  if (esrSemCreate(&errorLock, 1) || esrSemCreate(&stateLock, 1) || esrSemCreate(&listenLock, 1) ||
      esrSemCreate(&resultLock, 1))
    return ESR_INTERNAL;
  return 0;
}

// The state changes even when the list lock is not obtained in time; only the callbacks are
// skipped then. Setting the state it already has, such as LISTENING over LISTENING, calls nobody.
void EsrListeningContext::setState(std::uint32_t s) {
  const bool locked = esrSemTest(stateLock, kEsrListLockMs) == 0;
  const std::uint32_t old = state.exchange(s);
  if (!locked) return;
  if (old != s)
    for (auto* n = stateCbs; n; n = n->next) n->fn(h_, old, s, n->user);
  esrSemSig(stateLock);
}

void EsrListeningContext::notifyError(std::uint32_t code) {
  if (code == ESR_ERR_NO_RESULT) setState(ESR_RECO_DELIVERING);
  // The functions that add and remove error callbacks are given this same lock, which guards the
  // list during the walk. If it is not obtained in time the callbacks are passed over, but
  // afterError still runs, so the state moves on either way.
  if (esrSemTest(errorLock, kEsrListLockMs) == 0) {
    for (auto* n = errorCbs; n; n = n->next)
      if (n->fn(h_, code, n->user) == 0) break;
    esrSemSig(errorLock);
  }
  afterError(code);
}

void EsrListeningContext::pause() {
  // Taken before the engine lock, an order that esrListeningUninitialize respects. A pause that
  // had to wait here for an uninitialization finds alive false and leaves before it touches the
  // removed service.
  std::lock_guard<std::recursive_mutex> g(work);
  if (!alive) return;
  esrLock(e_);
  std::vector<std::uint32_t> errors;
  // Swapping under the engine lock empties the shared list at once. The callbacks then run from
  // the local copy with the lock released, and errors reported meanwhile wait for the next pause.
  errors.swap(pendingErrors);
  atPause();
  esrUnlock(e_);
  for (std::uint32_t code : errors) {
    if (code >= ESR_ERR_QUEUE_FULL && code <= ESR_ERR_PASS) recover();
    notifyError(code);
  }
  finishStop();
  // Reading and clearing the flag in one exchange handles each end once; several ends before one
  // pause count as one. This comes after the errors, so the state set here replaces the one they
  // left. A failed query keeps the state as it is.
  if (utteranceEnd.exchange(false)) {
    std::int32_t waiting = 0;
    esrLock(e_);
    const std::int32_t rc = serviceQuery(service, 28, &waiting);
    esrUnlock(e_);
    if (rc < 0) internalError("%s Internal Error in serviceQuery() Err=%d\n", rc);
    else setState(waiting != 0 ? ESR_RECO_LISTENING : ESR_RECO_READY);
  }
}

std::uint32_t EsrListeningContext::startListening(std::uint32_t audioMode) {
  if (audioMode > 1) return ESR_NOT_SUPPORTED;
  esrLock(e_);
  std::int32_t erc = audioInMicOn(e_->audioHandle);
  if (erc < 0) {
    esrUnlock(e_);
    internalError("%s Internal Error: audioInMicOn() Err=%d.\n", erc);
    return ESR_INTERNAL;
  }
  // ESE_STATE and ESE_NO_MEMORY are expected answers with codes of their own; other failures are
  // traced and become ESR_INTERNAL.
  erc = serviceOn(service);
  if (erc < 0) {
    esrUnlock(e_);
    if (erc == ESE_STATE) return ESR_WRONG_STATE;
    if (erc == ESE_NO_MEMORY) return ESR_NO_MEMORY;
    internalError("%s Internal Error: serviceOn() Err=%d.\n", erc);
    return ESR_INTERNAL;
  }
  // Set only once the service is on. From here resumeState returns to LISTENING after a result or
  // an error, instead of SETUP.
  listenRequested = true;
  esrUnlock(e_);
  // The kind decides whether the state callbacks hear of LISTENING before or after the audio
  // request. Both happen with the engine lock released, as setState calls client functions.
  if (kind_.listeningBeforeAudio) setState(ESR_RECO_LISTENING);
  esrAudioState(h_, 0, audioMode == 0);
  if (!kind_.listeningBeforeAudio) setState(ESR_RECO_LISTENING);
  esrWake(e_);
  return 0;
}

std::uint32_t EsrListeningContext::stopListening() {
  // One copy of the atomic state serves both tests, so a change between them cannot mix two
  // states.
  const std::uint32_t s = state;
  if (s != ESR_RECO_LISTENING && s != ESR_RECO_DELIVERING) return ESR_WRONG_STATE;
  return switchOff();
}

std::uint32_t EsrListeningContext::switchOff() {
  esrAudioState(h_, 1);
  esrLock(e_);
  const std::int32_t erc = serviceOff(service);
  esrUnlock(e_);
  if (erc < 0) {
    if (erc == ESE_STATE) return ESR_WRONG_STATE;
    internalError("%s Internal Error: serviceOff() Err=%d.\n", erc);
    return ESR_INTERNAL;
  }
  esrWake(e_);
  return 0;
}

bool EsrListeningContext::applyAttr(std::uint32_t* stored, int bit, std::int32_t id, std::int32_t value,
                                    std::int32_t busyCode, std::uint32_t* result) {
  // False has two meanings: a clear bit leaves *result alone, while a refusal writes it. With bit
  // 3 and a mask of 0xB, the test finds 0x8 set; a refusal then leaves 0x3, so the value is not
  // tried again from this mask.
  if (!(stored[0] & (1u << bit))) return false;
  const std::int32_t rc = serviceSet(service, id, &value);
  if (rc >= 0) return true;
  stored[0] &= ~(1u << bit);
  *result = rc == busyCode ? ESR_WRONG_STATE : ESR_BAD_VALUE;
  return false;
}

void EsrListeningContext::frameGeometry(std::int32_t* rate, std::int32_t* shift) {
  serviceQuery(service, 10, rate);
  serviceQuery(service, 15, shift);
}

std::uint32_t esrReachContext(const EsrListeningKind& k, std::uint32_t hEngine, EsrEngineInstance** e,
                              std::shared_ptr<EsrListeningContext>* c) {
  *e = esrInstance(hEngine);
  if (!*e) return ESR_BAD_HANDLE;
  *c = esrContextOf<EsrListeningContext>(k, *e);
  return *c ? 0u : static_cast<std::uint32_t>(ESR_NOT_INITIALIZED);
}

std::shared_ptr<EsrListeningContext> esrContextOfService(const EsrListeningKind& k, std::int32_t service) {
  // The service's listeners are given only a service handle, so the instance is looked up with
  // handle 0 and the context is then matched by its service. During an initialization the slot is
  // still empty, so events arriving then find no context.
  EsrEngineInstance* e = esrInstance(0);
  if (!e) return nullptr;
  std::shared_ptr<EsrListeningContext> c = esrContextOf<EsrListeningContext>(k, e);
  return c && c->service == service ? c : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Listeners given to the service (engine task, engine lock held)

std::int32_t esrListeningError(const EsrListeningKind& k, std::int32_t service, std::int32_t code) {
  const std::uint32_t mapped = esrMapEngineCode(code);
  if (at(2)) {
    if (mapped == ESR_INTERNAL) miravel::recognizer::os::trace(kTr, k.internalErrorTrace, "ERROR-", service, 4, code);
    else miravel::recognizer::os::trace(kTr, k.errorTrace, "ERROR-", service, static_cast<int>(mapped));
  }
  // These two codes are traced but never queued, so they reach no callback.
  if (code == -116 || code == -117) return 0;
  // The error arises inside a module step: recovery and the callbacks wait for the step's end.
  if (std::shared_ptr<EsrListeningContext> c = esrContextOfService(k, service)) {
    // Without memory the error is dropped, and the trace above is all that remains of it. The
    // catch keeps the exception from leaving through the module step that reported the error.
    try {
      c->pendingErrors.push_back(mapped);
    } catch (const std::bad_alloc&) {
    }
  }
  return 0;
}

void esrListeningEnd(const EsrListeningKind& k, std::int32_t service) {
  // Only a flag is set here; the next pause turns it into a state change, outside the module step.
  if (std::shared_ptr<EsrListeningContext> c = esrContextOfService(k, service)) c->utteranceEnd = true;
}

void esrListeningState(const EsrListeningKind& k, std::int32_t service, std::int32_t s) {
  if (std::shared_ptr<EsrListeningContext> c = esrContextOfService(k, service)) {
    // Values other than 0 and 1 leave the flag unchanged.
    if (s == 0) c->listening = 1;
    if (s == 1) c->listening = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Interface

std::uint32_t esrListeningInitialize(const EsrListeningKind& k, const char* name, std::uint32_t hEngine) {
  Trace t(name);
  traceEngineInput(hEngine);
  EsrEngineInstance* e = esrInstance(hEngine);
  if (!e) return t.rc(ESR_BAD_HANDLE);
  if (e->*k.slot) return t.rc(ESR_ALREADY_INITIALIZED);
  std::shared_ptr<EsrListeningContext> c;
  try {
    c = k.make(e, hEngine);
  } catch (const std::bad_alloc&) {
    return t.rc(ESR_NO_MEMORY);
  }
  if (std::uint32_t rc = c->makeLocks()) return t.rc(rc);
  // Every bit of k.resources must be present: if the kind needs 0x6 and the mask has 0x2, the
  // result is 0x2 and the call is refused. Returning here needs no takeDown, as nothing is
  // installed yet.
  if (!e->initData || (e->initData->ulMask & k.resources) != k.resources) return t.rc(ESR_BAD_RESOURCES);
  esrLock(e);
  bool listeners = false, counted = false, connected = false;
  auto fail = [&](std::uint32_t rc) {
    // A failed initialization leaves nothing behind: service, listeners and audio input go.
    takeDown(e, *c, listeners, counted, connected);
    esrUnlock(e);
    return t.rc(rc);
  };
  const std::int32_t svc = k.install(e->taskHandle, &e->table);
  if (svc <= 0) {
    // Handle 0 is not a valid service and is reported like a missing resource.
    if (svc == 0 || svc == ESE_NO_RESOURCE || svc == ESE_NULL) return fail(ESR_BAD_RESOURCES);
    if (svc == ESE_NO_MEMORY) return fail(ESR_NO_MEMORY);
    internalError(k.installFailed, svc);
    return fail(ESR_INTERNAL);
  }
  // Stored now because takeDown and applyAttrs work on the context's own handle.
  c->service = svc;
  if (k.checkService)
    if (std::uint32_t rc = k.checkService(e, svc)) return fail(rc);
  // Set before the registrations, so that a failure partway through them makes takeDown remove all
  // four listeners, whichever were reached.
  listeners = true;
  if (serviceRegisterErrorListener(svc, k.errorListener) != 0 || k.registerResult(svc) != 0 ||
      serviceRegisterEndListener(svc, k.endListener) != 0 || serviceRegisterStateListener(svc, k.stateListener) != 0) {
    internalError(k.installListenersFailed, -1);
    return fail(ESR_INTERNAL);
  }
  if (std::uint32_t rc = esrJoinAudio(e, svc, &counted, &connected)) return fail(rc);
  if (std::uint32_t rc = c->applyAttrs(e->stored)) return fail(rc);
  // The context is published last, still under the engine lock: the listeners and the other
  // interface functions can find it only when it is complete.
  e->*k.slot = c;
  esrUnlock(e);
  c->setState(ESR_RECO_READY);
  return t.rc(0);
}

std::uint32_t esrListeningUninitialize(const EsrListeningKind& k, const char* name, std::uint32_t hEngine) {
  Trace t(name);
  traceEngineInput(hEngine);
  EsrEngineInstance* e = nullptr;
  std::shared_ptr<EsrListeningContext> c;
  if (std::uint32_t rc = esrReachContext(k, hEngine, &e, &c)) return t.rc(rc);
  const std::uint32_t s = c->state;
  if (s == ESR_RECO_LISTENING || s == ESR_RECO_DELIVERING) return t.rc(ESR_WRONG_STATE);
  if (c->errorCbs) return t.rc(ESR_ERROR_CBS_REGISTERED);
  if (c->stateCbs) return t.rc(ESR_STATE_CBS_REGISTERED);
  if (c->listenCbs) return t.rc(ESR_LISTEN_CBS_REGISTERED);
  if (std::uint32_t rc = c->ownListsInUse()) return t.rc(rc);
  // Cleared first, so that a pause still at work resumes to SETUP and not to LISTENING.
  c->listenRequested = false;
  c->setState(ESR_RECO_SETUP);
  esrLock(e);
  std::uint32_t rc = esrLeaveAudio(e, c->service);
  // The first failure decides the returned code. The calls are arguments of step, so each of them
  // is made even after an earlier one failed; step only judges its answer.
  auto step = [&](std::int32_t erc, const char* fmt) {
    if (erc >= 0 || rc != 0) return;
    internalError(fmt, erc);
    rc = erc == ESE_STATE ? ESR_WRONG_STATE : ESR_INTERNAL;
  };
  if (rc == 0) {
    step(serviceUnregisterErrorListener(c->service, k.errorListener), k.removeListenersFailed);
    step(k.unregisterResult(c->service), k.removeListenersFailed);
    step(serviceUnregisterEndListener(c->service, k.endListener), k.removeListenersFailed);
    step(serviceUnregisterStateListener(c->service, k.stateListener), k.removeListenersFailed);
    step(eseUninstallService(c->service), "%s Internal Error: eseUninstallService() Err=%d.\n");
  }
  if (rc != 0) {
    // The context stays: the audio-input user it gave up is counted again.
    ++e->audioUsers;
    esrUnlock(e);
    return t.rc(rc);
  }
  (e->*k.slot).reset();
  // Released before the work lock is taken: a pause holds work while it asks for the engine lock,
  // so waiting for work with the engine lock held could block both. The local pointer keeps the
  // context alive after the slot is cleared.
  esrUnlock(e);
  // A pause of the engine task that still works for the context ends first.
  std::lock_guard<std::recursive_mutex> g(c->work);
  // Changed under the work lock, where pause reads it.
  c->alive = false;
  return t.rc(0);
}

std::uint32_t esrListeningStart(const EsrListeningKind& k, const char* name, std::uint32_t hEngine,
                                std::uint32_t audioMode) {
  Trace t(name);
  traceEngineInput(hEngine);
  EsrEngineInstance* e = nullptr;
  std::shared_ptr<EsrListeningContext> c;
  if (std::uint32_t rc = esrReachContext(k, hEngine, &e, &c)) return t.rc(rc);
  return t.rc(c->startListening(audioMode));
}

std::uint32_t esrListeningStop(const EsrListeningKind& k, const char* name, std::uint32_t hEngine) {
  Trace t(name);
  traceEngineInput(hEngine);
  EsrEngineInstance* e = nullptr;
  std::shared_ptr<EsrListeningContext> c;
  if (std::uint32_t rc = esrReachContext(k, hEngine, &e, &c)) return t.rc(rc);
  // The call is virtual, so a kind with its own way of stopping is reached through this same
  // function.
  return t.rc(c->stopListening());
}

// ---------------------------------------------------------------------------------------------
// Callback lists

std::uint32_t esrListeningAddErrorCB(const EsrListeningKind& k, const char* name, std::uint32_t hEngine,
                                     EsrErrorCB pfnCB, void* pUserData) {
  // Adding and removing use the lock that notifyError holds while it walks the list. The same
  // pairing ties the state callbacks to stateLock and setState.
  return esrOnList<EsrListeningContext>(
      k, name, "%sInput: hEngine=%d pfnCB=(%p) pUserData=(%p)\n", hEngine, esrFnAddress(pfnCB), pUserData,
      [&](EsrListeningContext& c) { return esrAddCallback(c.errorLock, c.errorCbs, pfnCB, pUserData); });
}
std::uint32_t esrListeningRemoveErrorCB(const EsrListeningKind& k, const char* name, std::uint32_t hEngine,
                                        EsrErrorCB pFpfnCB, void** ppUserData) {
  return esrOnList<EsrListeningContext>(
      k, name, "%sInput: hEngine=%d pFpfnCB=(%p) ppUserData=(%p)\n", hEngine, esrFnAddress(pFpfnCB), ppUserData,
      [&](EsrListeningContext& c) { return esrRemoveCallback(c.errorLock, c.errorCbs, pFpfnCB, ppUserData); });
}
std::uint32_t esrListeningAddStateCB(const EsrListeningKind& k, const char* name, std::uint32_t hEngine,
                                     EsrStateCB pfnCB, void* pUserData) {
  return esrOnList<EsrListeningContext>(
      k, name, "%sInput: hEngine=%d, pfnCB=(%p) pUserData=(%p)\n", hEngine, esrFnAddress(pfnCB), pUserData,
      [&](EsrListeningContext& c) { return esrAddCallback(c.stateLock, c.stateCbs, pfnCB, pUserData); });
}
std::uint32_t esrListeningRemoveStateCB(const EsrListeningKind& k, const char* name, std::uint32_t hEngine,
                                        EsrStateCB pfnCB, void** pData) {
  return esrOnList<EsrListeningContext>(
      k, name, "%sInput: hEngine=%d pfnCB=(%p) pData=(%p)\n", hEngine, esrFnAddress(pfnCB), pData,
      [&](EsrListeningContext& c) { return esrRemoveCallback(c.stateLock, c.stateCbs, pfnCB, pData); });
}
