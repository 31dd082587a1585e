// Acoustic-baseform interface: the acoustic-baseform context, listening, and the pronunciations
// the decoder found delivered as form-0 baseform records.
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "decoder/baseform.h"
#include "engine/engine_api.h"
#include "esr_internal.h"
#include "iftrace.h"
#include "miravel/recognizer/acbf.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/vmgr.h"

namespace {

constexpr int kTr = recog_os::kTraceInterface;
const char* const kIn = "      ";
constexpr std::int32_t kMaxPhones = 500;  // phones of one pronunciation, its end marker not counted

using Trace = recog_os::InterfaceTrace;
bool at(int level) { return recog_os::interfaceTraceAt(level); }
void internalError(const char* fmt, int code) {
  if (at(4)) recog_os::trace(kTr, fmt, "ERROR-", code);
}

enum : std::int32_t { kServiceOn = 0 };

class AcbfContext : public EsrContext {
 public:
  AcbfContext(EsrEngineInstance* e, std::uint32_t h) : e_(e), h_(h) {}
  ~AcbfContext() override;

  std::uint32_t makeLocks();
  void pendingWork(std::uint32_t) override { pause(); }
  void idleWork(std::uint32_t) override { pause(); }
  std::uint32_t applyAttrs(std::uint32_t* stored) override;

  void setState(std::uint32_t s);
  // Engine lock held on entry and exit; released around the application's callbacks.
  void deliver(const EseBaseformResult& r);
  // Engine lock released.
  void notifyError(std::uint32_t code);

  EsrEngineInstance* const e_;
  const std::uint32_t h_;
  std::int32_t service = 0;
  std::atomic<std::uint32_t> state{ESR_RECO_SETUP};
  std::atomic<int> listening{0};  // written by the service's state listener
  EsrCbNode<EsrErrorCB>* errorCbs = nullptr;
  EsrCbNode<EsrAcbfStateCB>* stateCbs = nullptr;
  EsrCbNode<EsrErrorCB>* listenCbs = nullptr;  // no function fills this list
  EsrCbNode<EsrAcbfResultCB>* resultCbs = nullptr;
  recog_os::Semaphore* errorLock = nullptr;
  recog_os::Semaphore* stateLock = nullptr;
  recog_os::Semaphore* listenLock = nullptr;
  recog_os::Semaphore* resultLock = nullptr;
  std::atomic<bool> listenRequested{false};
  std::atomic<bool> utteranceEnd{false};
  // Engine errors of the service, mapped, waiting for the next pause (engine lock held).
  std::vector<std::uint32_t> pendingErrors;
  // Held while the engine task works for this context; an uninitialization waits for it.
  std::recursive_mutex work;
  bool alive = true;

 private:
  void pause();
  void restart();
};

AcbfContext::~AcbfContext() {
  esrFreeCallbacks(errorCbs);
  esrFreeCallbacks(stateCbs);
  esrFreeCallbacks(resultCbs);
  esrSemDelete(errorLock);
  esrSemDelete(stateLock);
  esrSemDelete(listenLock);
  esrSemDelete(resultLock);
}

std::uint32_t AcbfContext::makeLocks() {
  if (esrSemCreate(&errorLock, 1) || esrSemCreate(&stateLock, 1) || esrSemCreate(&listenLock, 1) ||
      esrSemCreate(&resultLock, 1))
    return ESR_INTERNAL;
  return 0;
}

std::shared_ptr<AcbfContext> contextOf(EsrEngineInstance* e) { return std::static_pointer_cast<AcbfContext>(e->acbf); }

// The context whose service has the handle (engine lock held).
std::shared_ptr<AcbfContext> contextOfService(std::int32_t service) {
  EsrEngineInstance* e = esrInstance(0);
  if (!e) return nullptr;
  std::shared_ptr<AcbfContext> c = contextOf(e);
  return c && c->service == service ? c : nullptr;
}

void AcbfContext::setState(std::uint32_t s) {
  const bool locked = esrSemTest(stateLock, kEsrListLockMs) == 0;
  const std::uint32_t old = state.exchange(s);
  if (!locked) return;
  if (old != s)
    for (auto* n = stateCbs; n; n = n->next) n->fn(h_, old, s, n->user);
  esrSemSig(stateLock);
}

void AcbfContext::notifyError(std::uint32_t code) {
  if (code == ESR_ERR_NO_RESULT) setState(ESR_RECO_DELIVERING);
  if (esrSemTest(errorLock, kEsrListLockMs) == 0) {
    for (auto* n = errorCbs; n; n = n->next)
      if (n->fn(h_, code, n->user) == 0) break;
    esrSemSig(errorLock);
  }
  setState(listenRequested ? ESR_RECO_LISTENING : ESR_RECO_SETUP);
}

// ---------------------------------------------------------------------------------------------
// Result delivery

// The form-0 record of the pronunciations: head, offsets from the end of the offset table, runs
// of phone indices each ended by 0xFFFF.
std::vector<std::uint8_t> baseformRecord(const EseBaseformResult& r, char language) {
  std::vector<std::uint32_t> lengths;
  std::uint64_t indices = 0;
  for (std::int32_t i = 0; i < r.count; ++i) {
    std::uint32_t n = 0;
    while (r.strings[i][n] != kEseBaseformEnd) ++n;
    lengths.push_back(n + 1);
    indices += n + 1;
  }
  const auto count = static_cast<std::uint32_t>(r.count);
  const auto payload = static_cast<std::uint32_t>(4 * count + 2 * indices);
  std::vector<std::uint8_t> rec(kBaseformHeadSize + payload, 0);
  std::uint8_t* p = rec.data();
  recog_layout::wrU16(p, kBaseformMagic);
  p[2] = static_cast<std::uint8_t>(language);
  p[3] = 0;
  recog_layout::wrU32(p + 4, count);
  recog_layout::wrU32(p + 8, payload);
  std::uint8_t* offsets = p + kBaseformHeadSize;
  std::uint8_t* runs = offsets + 4 * count;
  std::uint32_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    recog_layout::wrU32(offsets + 4 * i, at);
    for (std::uint32_t k = 0; k < lengths[i]; ++k) recog_layout::wrU16(runs + at + 2 * k, r.strings[i][k]);
    at += 2 * lengths[i];
  }
  return rec;
}

char languageLetter() {
  const char* model = esrKeptModelName();
  const char c = model && model[0] ? model[0] : 0;
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void AcbfContext::deliver(const EseBaseformResult& r) {
  esrUnlock(e_);
  setState(ESR_RECO_DELIVERING);
  bool tooLong = false;
  for (std::int32_t i = 0; i < r.count && !tooLong; ++i) {
    std::int32_t n = 0;
    while (n <= kMaxPhones && r.strings[i][n] != kEseBaseformEnd) ++n;
    tooLong = n > kMaxPhones;
  }
  if (tooLong) {
    notifyError(ESR_ERR_BASEFORM_TOO_LONG);
    esrLock(e_);
    return;
  }
  std::vector<std::uint8_t> record;
  try {
    record = baseformRecord(r, languageLetter());
  } catch (const std::bad_alloc&) {
    notifyError(ESR_NO_MEMORY);
    esrLock(e_);
    return;
  }
  if (esrSemTest(resultLock, kEsrListLockMs) == 0) {
    // The newest callback is the head of the list.
    if (EsrCbNode<EsrAcbfResultCB>* n = resultCbs)
      n->fn(h_, record.data(), static_cast<std::uint32_t>(record.size()), n->user);
    esrSemSig(resultLock);
  }
  setState(listenRequested ? ESR_RECO_LISTENING : ESR_RECO_SETUP);
  esrLock(e_);
}

// ---------------------------------------------------------------------------------------------
// Listeners given to the service (engine task, engine lock held)

std::int32_t acbfErrorListener(std::int32_t service, std::int32_t code) {
  const std::uint32_t mapped = esrMapEngineCode(code);
  if (at(2)) {
    if (mapped == ESR_INTERNAL)
      recog_os::trace(kTr, "%s ESEAcbfErrorListener Called hService=%d Err=%d, IntErr=%d\n", "ERROR-", service, 4,
                      code);
    else
      recog_os::trace(kTr, "%s ESEAcbfErrorListener Called hService=%d Err=%d\n", "ERROR-", service,
                      static_cast<int>(mapped));
  }
  if (code == -116 || code == -117) return 0;
  // The error arises inside a module step: the restart and the callbacks wait for its end.
  if (std::shared_ptr<AcbfContext> c = contextOfService(service)) {
    try {
      c->pendingErrors.push_back(mapped);
    } catch (const std::bad_alloc&) {
    }
  }
  return 0;
}

void acbfResultListener(std::int32_t service, const void* result) {
  if (!result) return;
  if (std::shared_ptr<AcbfContext> c = contextOfService(service))
    c->deliver(*static_cast<const EseBaseformResult*>(result));
}

void acbfEndListener(std::int32_t service) {
  if (std::shared_ptr<AcbfContext> c = contextOfService(service)) c->utteranceEnd = true;
}

void acbfStateListener(std::int32_t service, std::int32_t s) {
  if (std::shared_ptr<AcbfContext> c = contextOfService(service)) {
    if (s == 0) c->listening = 1;
    if (s == 1) c->listening = 0;
  }
}

// ---------------------------------------------------------------------------------------------
// Work at the engine task's pauses (engine lock released)

void AcbfContext::pause() {
  std::lock_guard<std::recursive_mutex> g(work);
  if (!alive) return;
  esrLock(e_);
  std::vector<std::uint32_t> errors;
  errors.swap(pendingErrors);
  esrUnlock(e_);
  for (std::uint32_t code : errors) {
    if (code >= ESR_ERR_QUEUE_FULL && code <= ESR_ERR_PASS) restart();
    notifyError(code);
  }
  if (utteranceEnd.exchange(false)) {
    std::int32_t waiting = 0;
    esrLock(e_);
    const std::int32_t rc = serviceQuery(service, 28, &waiting);
    esrUnlock(e_);
    if (rc < 0) internalError("%s Internal Error in serviceQuery() Err=%d\n", rc);
    else setState(waiting != 0 ? ESR_RECO_LISTENING : ESR_RECO_READY);
  }
}

// After errors 100 to 102: the service is cancelled and switched on again if it was on.
void AcbfContext::restart() {
  std::int32_t was = 0;
  esrLock(e_);
  std::int32_t rc = serviceQuery(service, 6, &was);
  const char* failed = rc < 0 ? "%s Internal Error in serviceQuery() Err=%d\n" : nullptr;
  if (!failed && (rc = serviceCancel(service)) < 0) failed = "%s Internal Error: serviceCancel() Err=%d.\n";
  if (!failed && was == kServiceOn && (rc = serviceOn(service)) < 0)
    failed = "%s Internal Error: serviceOn() Err=%d.\n";
  esrUnlock(e_);
  if (failed) internalError(failed, rc);
}

// ---------------------------------------------------------------------------------------------
// Attributes (engine lock held): bit 4 the normalizer flag, bits 9 and 10 the frame history and
// the speech detector's buffer in milliseconds.

std::uint32_t AcbfContext::applyAttrs(std::uint32_t* stored) {
  std::uint32_t result = 0;
  auto set = [&](int bit, std::int32_t id, std::int32_t value, std::int32_t busyCode) {
    if (!(stored[0] & (1u << bit))) return;
    const std::int32_t rc = serviceSet(service, id, &value);
    if (rc >= 0) return;
    stored[0] &= ~(1u << bit);
    result = rc == busyCode ? ESR_WRONG_STATE : ESR_BAD_VALUE;
  };
  auto value = [&](int bit) { return static_cast<std::int32_t>(stored[bit]); };
  set(4, 9, value(4), -101);
  if (stored[0] & ((1u << 9) | (1u << 10))) {
    std::int32_t rate = 0, shift = 0;
    serviceQuery(service, 10, &rate);
    serviceQuery(service, 15, &shift);
    set(9, 20, esrMsToFrames(value(9), rate, shift), -122);
    set(10, 16, esrMsToFrames(value(10), rate, shift), -121);
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Interface helpers

std::uint32_t reach(std::uint32_t hEngine, EsrEngineInstance** e, std::shared_ptr<AcbfContext>* c) {
  *e = esrInstance(hEngine);
  if (!*e) return ESR_BAD_HANDLE;
  *c = contextOf(*e);
  return *c ? 0u : static_cast<std::uint32_t>(ESR_NOT_INITIALIZED);
}

// Undoes what an initialization made, in reverse (engine lock held).
void takeDown(EsrEngineInstance* e, AcbfContext& c, bool listeners, bool audioCounted, bool connected) {
  esrUndoJoin(e, c.service, audioCounted, connected);
  if (listeners) {
    serviceUnregisterErrorListener(c.service, acbfErrorListener);
    acbfUnregisterResultListener(c.service, acbfResultListener);
    serviceUnregisterEndListener(c.service, acbfEndListener);
    serviceUnregisterStateListener(c.service, acbfStateListener);
  }
  if (c.service > 0) eseUninstallService(c.service);
  c.service = 0;
}

}  // namespace

std::int32_t esrAcbfServiceOf(EsrEngineInstance* e) {
  std::shared_ptr<AcbfContext> c = e ? contextOf(e) : nullptr;
  return c ? c->service : 0;
}

void esrAcbfResultListener(std::int32_t service, const void* result) { acbfResultListener(service, result); }

// ---------------------------------------------------------------------------------------------
// Interface

std::uint32_t esrAcbfInitialize(std::uint32_t hEngine) {
  Trace t("esrAcbfInitialize");
  if (at(5)) recog_os::trace(kTr, "%sInput: hEngine=%d\n", kIn, static_cast<int>(hEngine));
  EsrEngineInstance* e = esrInstance(hEngine);
  if (!e) return t.rc(ESR_BAD_HANDLE);
  if (e->acbf) return t.rc(ESR_ALREADY_INITIALIZED);
  std::shared_ptr<AcbfContext> c;
  try {
    c = std::make_shared<AcbfContext>(e, hEngine);
  } catch (const std::bad_alloc&) {
    return t.rc(ESR_NO_MEMORY);
  }
  if (std::uint32_t rc = c->makeLocks()) return t.rc(rc);
  // The acoustic-baseform section (without the pitch tracker) and the audio section.
  constexpr std::uint32_t kNeeded =
      (1u << recog_layout::kResDSP) | (1u << recog_layout::kResSD) | (1u << recog_layout::kResLBL) |
      (1u << recog_layout::kResABS) | (1u << recog_layout::kResMN) | (1u << recog_layout::kResPQ) |
      (1u << recog_layout::kResCQ) | (1u << recog_layout::kResRQ) | (1u << recog_layout::kResTR);
  if (!e->initData || (e->initData->ulMask & kNeeded) != kNeeded) return t.rc(ESR_BAD_RESOURCES);
  esrLock(e);
  bool listeners = false, counted = false, connected = false;
  auto fail = [&](std::uint32_t rc) {
    // A failed initialization leaves nothing behind: service, listeners and audio input go.
    takeDown(e, *c, listeners, counted, connected);
    esrUnlock(e);
    return t.rc(rc);
  };
  const std::int32_t svc = eseInstallacousticBaseformService(e->taskHandle, &e->table);
  if (svc <= 0) {
    if (svc == 0 || svc == ESE_NO_RESOURCE || svc == ESE_NULL) return fail(ESR_BAD_RESOURCES);
    if (svc == ESE_NO_MEMORY) return fail(ESR_NO_MEMORY);
    internalError("%s Internal Error: eseInstallacousticBaseformService() Err=%d.\n", svc);
    return fail(ESR_INTERNAL);
  }
  c->service = svc;
  listeners = true;
  if (serviceRegisterErrorListener(svc, acbfErrorListener) != 0 ||
      acbfRegisterResultListener(svc, acbfResultListener) != 0 ||
      serviceRegisterEndListener(svc, acbfEndListener) != 0 ||
      serviceRegisterStateListener(svc, acbfStateListener) != 0) {
    internalError("%s Internal Error: esrAcbfInstallListeners() Err=%d.\n", -1);
    return fail(ESR_INTERNAL);
  }
  if (std::uint32_t rc = esrJoinAudio(e, svc, &counted, &connected)) return fail(rc);
  if (std::uint32_t rc = c->applyAttrs(e->stored)) return fail(rc);
  e->acbf = c;
  esrUnlock(e);
  c->setState(ESR_RECO_READY);
  return t.rc(0);
}

std::uint32_t esrAcbfUninitialize(std::uint32_t hEngine) {
  Trace t("esrAcbfUninitialize");
  if (at(5)) recog_os::trace(kTr, "%sInput: hEngine=%d\n", kIn, static_cast<int>(hEngine));
  EsrEngineInstance* e = nullptr;
  std::shared_ptr<AcbfContext> c;
  if (std::uint32_t rc = reach(hEngine, &e, &c)) return t.rc(rc);
  const std::uint32_t s = c->state;
  if (s == ESR_RECO_LISTENING || s == ESR_RECO_DELIVERING) return t.rc(ESR_WRONG_STATE);
  if (c->errorCbs) return t.rc(ESR_ERROR_CBS_REGISTERED);
  if (c->stateCbs) return t.rc(ESR_STATE_CBS_REGISTERED);
  if (c->listenCbs) return t.rc(ESR_LISTEN_CBS_REGISTERED);
  if (c->resultCbs) return t.rc(ESR_RESULT_CBS_REGISTERED);
  c->listenRequested = false;
  c->setState(ESR_RECO_SETUP);
  esrLock(e);
  std::uint32_t rc = esrLeaveAudio(e, c->service);
  auto step = [&](std::int32_t erc, const char* fmt) {
    if (erc >= 0 || rc != 0) return;
    internalError(fmt, erc);
    rc = erc == ESE_STATE ? ESR_WRONG_STATE : ESR_INTERNAL;
  };
  if (rc == 0) {
    const char* removing = "%s Internal Error: esrAcbfRemoveListeners() Err=%d.\n";
    step(serviceUnregisterErrorListener(c->service, acbfErrorListener), removing);
    step(acbfUnregisterResultListener(c->service, acbfResultListener), removing);
    step(serviceUnregisterEndListener(c->service, acbfEndListener), removing);
    step(serviceUnregisterStateListener(c->service, acbfStateListener), removing);
    step(eseUninstallService(c->service), "%s Internal Error: eseUninstallService() Err=%d.\n");
  }
  if (rc != 0) {
    // The context stays: the audio-input user it gave up is counted again.
    ++e->audioUsers;
    esrUnlock(e);
    return t.rc(rc);
  }
  e->acbf.reset();
  esrUnlock(e);
  // A pause of the engine task that still works for the context ends first.
  std::lock_guard<std::recursive_mutex> g(c->work);
  c->alive = false;
  return t.rc(0);
}

std::uint32_t esrAcbfStartListening(std::uint32_t hEngine, std::uint32_t audioMode) {
  Trace t("esrAcbfStartListening");
  if (at(5)) recog_os::trace(kTr, "%sInput: hEngine=%d\n", kIn, static_cast<int>(hEngine));
  EsrEngineInstance* e = nullptr;
  std::shared_ptr<AcbfContext> c;
  if (std::uint32_t rc = reach(hEngine, &e, &c)) return t.rc(rc);
  if (audioMode > 1) return t.rc(ESR_NOT_SUPPORTED);
  esrLock(e);
  std::int32_t erc = audioInMicOn(e->audioHandle);
  if (erc < 0) {
    esrUnlock(e);
    internalError("%s Internal Error: audioInMicOn() Err=%d.\n", erc);
    return t.rc(ESR_INTERNAL);
  }
  erc = serviceOn(c->service);
  if (erc < 0) {
    esrUnlock(e);
    if (erc == ESE_STATE) return t.rc(ESR_WRONG_STATE);
    if (erc == ESE_NO_MEMORY) return t.rc(ESR_NO_MEMORY);
    internalError("%s Internal Error: serviceOn() Err=%d.\n", erc);
    return t.rc(ESR_INTERNAL);
  }
  c->listenRequested = true;
  esrUnlock(e);
  esrAudioState(hEngine, 0, audioMode == 0);
  c->setState(ESR_RECO_LISTENING);
  esrWake(e);
  return t.rc(0);
}

std::uint32_t esrAcbfStopListening(std::uint32_t hEngine) {
  Trace t("esrAcbfStopListening");
  if (at(5)) recog_os::trace(kTr, "%sInput: hEngine=%d\n", kIn, static_cast<int>(hEngine));
  EsrEngineInstance* e = nullptr;
  std::shared_ptr<AcbfContext> c;
  if (std::uint32_t rc = reach(hEngine, &e, &c)) return t.rc(rc);
  const std::uint32_t s = c->state;
  if (s != ESR_RECO_LISTENING && s != ESR_RECO_DELIVERING) return t.rc(ESR_WRONG_STATE);
  esrAudioState(hEngine, 1);
  esrLock(e);
  const std::int32_t erc = serviceOff(c->service);
  esrUnlock(e);
  if (erc < 0) {
    if (erc == ESE_STATE) return t.rc(ESR_WRONG_STATE);
    internalError("%s Internal Error: serviceOff() Err=%d.\n", erc);
    return t.rc(ESR_INTERNAL);
  }
  esrWake(e);
  return t.rc(0);
}

// ---------------------------------------------------------------------------------------------
// Callback lists

namespace {

// Interface trace of a register or unregister call, then the context.
template <class Fn>
std::uint32_t onList(const char* name, const char* input, std::uint32_t hEngine, const void* fn, const void* data,
                     Fn body) {
  Trace t(name);
  if (at(5)) recog_os::trace(kTr, input, kIn, static_cast<int>(hEngine), fn, data);
  EsrEngineInstance* e = nullptr;
  std::shared_ptr<AcbfContext> c;
  if (std::uint32_t rc = reach(hEngine, &e, &c)) return t.rc(rc);
  return t.rc(body(*c));
}
template <class F>
const void* fnAddress(F f) {
  return reinterpret_cast<const void*>(f);
}

}  // namespace

std::uint32_t esrAcbfRegisterErrorCB(std::uint32_t hEngine, EsrErrorCB pfnCB, void* pUserData) {
  return onList("esrAcbfRegisterErrorCB", "%sInput: hEngine=%d pfnCB=(%p) pUserData=(%p)\n", hEngine, fnAddress(pfnCB),
                pUserData, [&](AcbfContext& c) { return esrAddCallback(c.errorLock, c.errorCbs, pfnCB, pUserData); });
}
std::uint32_t esrAcbfUnregisterErrorCB(std::uint32_t hEngine, EsrErrorCB pFpfnCB, void** ppUserData) {
  return onList("esrAcbfUnregisterErrorCB", "%sInput: hEngine=%d pFpfnCB=(%p) ppUserData=(%p)\n", hEngine,
                fnAddress(pFpfnCB), ppUserData,
                [&](AcbfContext& c) { return esrRemoveCallback(c.errorLock, c.errorCbs, pFpfnCB, ppUserData); });
}
std::uint32_t esrAcbfRegisterStateChangeCB(std::uint32_t hEngine, EsrAcbfStateCB pfnCB, void* pUserData) {
  return onList("esrAcbfRegisterStateChangeCB", "%sInput: hEngine=%d, pfnCB=(%p) pUserData=(%p)\n", hEngine,
                fnAddress(pfnCB), pUserData,
                [&](AcbfContext& c) { return esrAddCallback(c.stateLock, c.stateCbs, pfnCB, pUserData); });
}
std::uint32_t esrAcbfUnregisterStateChangeCB(std::uint32_t hEngine, EsrAcbfStateCB pfnCB, void** pData) {
  return onList("esrAcbfUnregisterStateChangeCB", "%sInput: hEngine=%d pfnCB=(%p) pData=(%p)\n", hEngine,
                fnAddress(pfnCB), pData,
                [&](AcbfContext& c) { return esrRemoveCallback(c.stateLock, c.stateCbs, pfnCB, pData); });
}
std::uint32_t esrAcbfRegisterResultCB(std::uint32_t hEngine, EsrAcbfResultCB pfnCB, void* pUserData) {
  return onList("esrAcbfRegisterResultCB", "%sInput: hEngine=%d pfnCB=(%p) pUserData=(%p)\n", hEngine, fnAddress(pfnCB),
                pUserData, [&](AcbfContext& c) { return esrAddCallback(c.resultLock, c.resultCbs, pfnCB, pUserData); });
}
std::uint32_t esrAcbfUnregisterResultCB(std::uint32_t hEngine, EsrAcbfResultCB pfnCB, void** pData) {
  return onList("esrAcbfUnregisterResultCB", "%sInput: hEngine=%d pfnCB=(%p) pData=(%p)\n", hEngine, fnAddress(pfnCB),
                pData, [&](AcbfContext& c) { return esrRemoveCallback(c.resultLock, c.resultCbs, pfnCB, pData); });
}
