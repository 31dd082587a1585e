// Acoustic-baseform interface: the acoustic-baseform context, listening, and the pronunciations
// the decoder found delivered as form-0 baseform records.
#include <cstring>
#include <new>
#include <vector>

#include "decoder/baseform.h"
#include "engine/engine_api.h"
#include "listening.h"
#include "miravel/recognizer/acbf.h"
#include "miravel/recognizer/layout.h"
#include "miravel/recognizer/vmgr.h"

namespace {

constexpr int kTr = miravel::recognizer::os::kTraceInterface;
constexpr std::int32_t kMaxPhones = 500;  // phones of one pronunciation, its end marker not counted

// Levels are asked for at each call, so the formatting and tracing cost nothing unless the
// interface trace is at that level.
bool at(int level) { return miravel::recognizer::os::interfaceTraceAt(level); }
// fmt must take a string and then an int, in that order: the fixed "ERROR-" prefix fills the first
// place and the code the second.
void internalError(const char* fmt, int code) {
  if (at(4)) miravel::recognizer::os::trace(kTr, fmt, "ERROR-", code);
}

// The answer to service query 6 that recover() takes to mean the service was on.
enum : std::int32_t { kServiceOn = 0 };

// Declared ahead because the kAcbf table holds these listeners while their bodies, and the context
// class, name kAcbf in turn.
std::int32_t acbfErrorListener(std::int32_t service, std::int32_t code);
void acbfResultListener(std::int32_t service, const void* result);
void acbfEndListener(std::int32_t service);
void acbfStateListener(std::int32_t service, std::int32_t s);
extern const EsrListeningKind kAcbf;

// Adds to the shared listening context the one list that is particular to baseforms, the result
// callbacks. The inherited resultLock guards that list in deliver() and in the functions that add
// and remove callbacks.
class AcbfContext : public EsrListeningContext {
 public:
  AcbfContext(EsrEngineInstance* e, std::uint32_t h) : EsrListeningContext(kAcbf, e, h) {}
  // Frees the nodes of callbacks that are still registered when the context goes.
  ~AcbfContext() override { esrFreeCallbacks(resultCbs); }

  std::uint32_t applyAttrs(std::uint32_t* stored) override;
  // A non-zero code tells the shared code that a result callback is still registered; 0 means this
  // context has no list of its own in use.
  std::uint32_t ownListsInUse() const override {
    if (resultCbs) return ESR_RESULT_CBS_REGISTERED;
    return 0;
  }

  // Engine lock held on entry and exit; released around the application's callbacks.
  void deliver(const EseBaseformResult& r);

  // New nodes go in at the head, and deliver() calls the head alone, so an older callback is
  // reached again only after the newer ones have been removed.
  EsrCbNode<EsrAcbfResultCB>* resultCbs = nullptr;

 private:
  void recover() override;
};

// The acoustic-baseform section (without the pitch tracker) and the audio section.
constexpr std::uint32_t kNeeded =
    (1u << miravel::recognizer::layout::kResDSP) | (1u << miravel::recognizer::layout::kResSD) |
    (1u << miravel::recognizer::layout::kResLBL) | (1u << miravel::recognizer::layout::kResABS) |
    (1u << miravel::recognizer::layout::kResMN) | (1u << miravel::recognizer::layout::kResPQ) |
    (1u << miravel::recognizer::layout::kResCQ) | (1u << miravel::recognizer::layout::kResRQ) |
    (1u << miravel::recognizer::layout::kResTR);

// The entries are matched by position, so their order must follow the members of EsrListeningKind.
// The shared listening code finds everything that is particular to baseforms through this one
// table.
constinit const EsrListeningKind kAcbf{
    &EsrEngineInstance::acbf,
    kNeeded,
    [](EsrEngineInstance* e, std::uint32_t h) -> std::shared_ptr<EsrListeningContext> {
      // Only AcbfContext objects are ever made for this kind, which is what makes the static cast
      // in contextOfService() valid.
      return std::make_shared<AcbfContext>(e, h);
    },
    eseInstallacousticBaseformService,
    "%s Internal Error: eseInstallacousticBaseformService() Err=%d.\n",
    nullptr,  // no PCM check is made
    acbfErrorListener,
    acbfEndListener,
    acbfStateListener,
    [](std::int32_t svc) { return acbfRegisterResultListener(svc, acbfResultListener); },
    [](std::int32_t svc) { return acbfUnregisterResultListener(svc, acbfResultListener); },
    "%s ESEAcbfErrorListener Called hService=%d Err=%d\n",
    "%s ESEAcbfErrorListener Called hService=%d Err=%d, IntErr=%d\n",
    "%s Internal Error: esrAcbfInstallListeners() Err=%d.\n",
    "%s Internal Error: esrAcbfRemoveListeners() Err=%d.\n",
    false,  // the audio is asked for before the state shows listening
};

// Gives an empty pointer when the service has no context. Otherwise the shared ownership keeps the
// context alive for as long as the caller holds it.
std::shared_ptr<AcbfContext> contextOfService(std::int32_t service) {
  return std::static_pointer_cast<AcbfContext>(esrContextOfService(kAcbf, service));
}

// ---------------------------------------------------------------------------------------------
// Result delivery

// The form-0 record of the pronunciations: head, offsets from the end of the offset table, runs
// of phone indices each ended by 0xFFFF.
std::vector<std::uint8_t> baseformRecord(const EseBaseformResult& r, char language) {
  // The first pass only measures, so that the record can be allocated once at its exact size.
  std::vector<std::uint32_t> lengths;
  std::uint64_t indices = 0;
  for (std::int32_t i = 0; i < r.count; ++i) {
    std::uint32_t n = 0;
    while (r.strings[i][n] != kEseBaseformEnd) ++n;
    // The end marker is counted in, so the copy loop below writes it without a separate step.
    lengths.push_back(n + 1);
    indices += n + 1;
  }
  const auto count = static_cast<std::uint32_t>(r.count);
  // Four bytes for each offset and two for each index. Strings of 3 and 2 phones give lengths 4
  // and 3, so the payload is 8 + 14 = 22 bytes, the record 34, and the offsets are 0 and 8.
  const auto payload = static_cast<std::uint32_t>(4 * count + 2 * indices);
  std::vector<std::uint8_t> rec(kBaseformHeadSize + payload, 0);
  std::uint8_t* p = rec.data();
  miravel::recognizer::layout::wrU16(p, kBaseformMagic);
  p[2] = static_cast<std::uint8_t>(language);
  // Form 0: phone indices, not phone text.
  p[3] = 0;
  miravel::recognizer::layout::wrU32(p + 4, count);
  miravel::recognizer::layout::wrU32(p + 8, payload);
  std::uint8_t* offsets = p + kBaseformHeadSize;
  std::uint8_t* runs = offsets + 4 * count;
  // A byte position within the runs, not an index count, hence the doubled lengths when it moves
  // on.
  std::uint32_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    miravel::recognizer::layout::wrU32(offsets + 4 * i, at);
    for (std::uint32_t k = 0; k < lengths[i]; ++k)
      miravel::recognizer::layout::wrU16(runs + at + 2 * k, r.strings[i][k]);
    at += 2 * lengths[i];
  }
  return rec;
}

// The first letter of the kept model name in lower case: 'E' gives 'e', and a character outside A
// to Z is kept as it is. Without a name the letter is 0.
char languageLetter() {
  const char* model = esrKeptModelName();
  const char c = model && model[0] ? model[0] : 0;
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The strings in r belong to the decoder, which clears them only after its broadcast returns, so
// they can be read here without a copy. Each way out takes the engine lock again, because the
// listener that called expects to hold it.
void AcbfContext::deliver(const EseBaseformResult& r) {
  esrUnlock(e_);
  setState(ESR_RECO_DELIVERING);
  bool tooLong = false;
  // The scan is bounded: 500 phones stop it at their marker with n = 500 and pass, while a 501st
  // phone takes n to 501 and ends it. One string that is too long drops the whole result,
  // including the strings that would fit.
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
  // The record is a local buffer, so the pointer the callback receives is good only during the
  // call.
  std::vector<std::uint8_t> record;
  try {
    record = baseformRecord(r, languageLetter());
  } catch (const std::bad_alloc&) {
    notifyError(ESR_NO_MEMORY);
    esrLock(e_);
    return;
  }
  // The list lock is held through the call, so the node cannot be unlinked under it. If the lock
  // is not obtained within kEsrListLockMs, this result reaches no callback, but the state is still
  // resumed.
  if (esrSemTest(resultLock, kEsrListLockMs) == 0) {
    // The newest callback is the head of the list.
    if (EsrCbNode<EsrAcbfResultCB>* n = resultCbs)
      n->fn(h_, record.data(), static_cast<std::uint32_t>(record.size()), n->user);
    esrSemSig(resultLock);
  }
  resumeState();
  esrLock(e_);
}

// ---------------------------------------------------------------------------------------------
// Listeners given to the service (engine task, engine lock held)

std::int32_t acbfErrorListener(std::int32_t service, std::int32_t code) {
  return esrListeningError(kAcbf, service, code);
}

void acbfResultListener(std::int32_t service, const void* result) {
  // A null result and a service without a context are both ignored. The shared pointer is held
  // through deliver(), which releases the engine lock and so could otherwise see the context go.
  if (!result) return;
  if (std::shared_ptr<AcbfContext> c = contextOfService(service))
    c->deliver(*static_cast<const EseBaseformResult*>(result));
}

void acbfEndListener(std::int32_t service) { esrListeningEnd(kAcbf, service); }

void acbfStateListener(std::int32_t service, std::int32_t s) { esrListeningState(kAcbf, service, s); }

// ---------------------------------------------------------------------------------------------
// Work at the engine task's pauses (engine lock released)

// After errors 100 to 102: the service is cancelled and switched on again if it was on.
void AcbfContext::recover() {
  // The on state has to be read before the cancel, since the cancel may change it.
  std::int32_t was = 0;
  esrLock(e_);
  std::int32_t rc = serviceQuery(service, 6, &was);
  // Holds the format of the first step that failed. Each later step runs only while it is null, so
  // a failed query leaves the service uncancelled and a failed cancel leaves it not switched on
  // again.
  const char* failed = rc < 0 ? "%s Internal Error in serviceQuery() Err=%d\n" : nullptr;
  if (!failed && (rc = serviceCancel(service)) < 0) failed = "%s Internal Error: serviceCancel() Err=%d.\n";
  if (!failed && was == kServiceOn && (rc = serviceOn(service)) < 0)
    failed = "%s Internal Error: serviceOn() Err=%d.\n";
  // The lock is dropped before tracing; rc still belongs to the step that failed.
  esrUnlock(e_);
  if (failed) internalError(failed, rc);
}

// ---------------------------------------------------------------------------------------------
// Attributes (engine lock held): bit 4 the normalizer flag, bits 9 and 10 the frame history and
// the speech detector's buffer in milliseconds.

std::uint32_t AcbfContext::applyAttrs(std::uint32_t* stored) {
  std::uint32_t result = 0;
  // Word 0 of stored is the mask of given attributes and word n holds the value of bit n, so bit 9
  // has its milliseconds in stored[9].
  auto value = [&](int bit) { return static_cast<std::int32_t>(stored[bit]); };
  applyAttr(stored, 4, 9, value(4), -101, &result);
  // The frame geometry is fetched only when one of the two durations is given, since the
  // normalizer flag needs no conversion. The decoder side counts in frames, the application in
  // milliseconds.
  if (stored[0] & ((1u << 9) | (1u << 10))) {
    std::int32_t rate = 0, shift = 0;
    frameGeometry(&rate, &shift);
    applyAttr(stored, 9, 20, esrMsToFrames(value(9), rate, shift), -122, &result);
    applyAttr(stored, 10, 16, esrMsToFrames(value(10), rate, shift), -121, &result);
  }
  return result;
}

}  // namespace

// Gives 0 for a null engine as well as for an engine that has no baseform context.
std::int32_t esrAcbfServiceOf(EsrEngineInstance* e) {
  std::shared_ptr<AcbfContext> c = e ? esrContextOf<AcbfContext>(kAcbf, e) : nullptr;
  return c ? c->service : 0;
}

// Makes the listener reachable from other sources, as the one above is local to this one.
void esrAcbfResultListener(std::int32_t service, const void* result) { acbfResultListener(service, result); }

// ---------------------------------------------------------------------------------------------
// Interface

std::uint32_t esrAcbfInitialize(std::uint32_t hEngine) {
  // This and the three calls after it differ from other listening kinds only in the table they
  // pass.
  return esrListeningInitialize(kAcbf, "esrAcbfInitialize", hEngine);
}

std::uint32_t esrAcbfUninitialize(std::uint32_t hEngine) {
  return esrListeningUninitialize(kAcbf, "esrAcbfUninitialize", hEngine);
}

std::uint32_t esrAcbfStartListening(std::uint32_t hEngine, std::uint32_t audioMode) {
  return esrListeningStart(kAcbf, "esrAcbfStartListening", hEngine, audioMode);
}

std::uint32_t esrAcbfStopListening(std::uint32_t hEngine) {
  return esrListeningStop(kAcbf, "esrAcbfStopListening", hEngine);
}

// ---------------------------------------------------------------------------------------------
// Callback lists

std::uint32_t esrAcbfRegisterErrorCB(std::uint32_t hEngine, EsrErrorCB pfnCB, void* pUserData) {
  return esrListeningAddErrorCB(kAcbf, "esrAcbfRegisterErrorCB", hEngine, pfnCB, pUserData);
}
std::uint32_t esrAcbfUnregisterErrorCB(std::uint32_t hEngine, EsrErrorCB pFpfnCB, void** ppUserData) {
  return esrListeningRemoveErrorCB(kAcbf, "esrAcbfUnregisterErrorCB", hEngine, pFpfnCB, ppUserData);
}
std::uint32_t esrAcbfRegisterStateChangeCB(std::uint32_t hEngine, EsrAcbfStateCB pfnCB, void* pUserData) {
  return esrListeningAddStateCB(kAcbf, "esrAcbfRegisterStateChangeCB", hEngine, pfnCB, pUserData);
}
std::uint32_t esrAcbfUnregisterStateChangeCB(std::uint32_t hEngine, EsrAcbfStateCB pfnCB, void** pData) {
  return esrListeningRemoveStateCB(kAcbf, "esrAcbfUnregisterStateChangeCB", hEngine, pfnCB, pData);
}
std::uint32_t esrAcbfRegisterResultCB(std::uint32_t hEngine, EsrAcbfResultCB pfnCB, void* pUserData) {
  // The result list is a member of AcbfContext and not of the shared base, so the work is given as
  // a function on the typed context instead of going through a shared add call.
  return esrOnList<AcbfContext>(
      kAcbf, "esrAcbfRegisterResultCB", "%sInput: hEngine=%d pfnCB=(%p) pUserData=(%p)\n", hEngine, esrFnAddress(pfnCB),
      pUserData, [&](AcbfContext& c) { return esrAddCallback(c.resultLock, c.resultCbs, pfnCB, pUserData); });
}
std::uint32_t esrAcbfUnregisterResultCB(std::uint32_t hEngine, EsrAcbfResultCB pfnCB, void** pData) {
  // Once the last result callback is removed, ownListsInUse() answers 0 again.
  return esrOnList<AcbfContext>(
      kAcbf, "esrAcbfUnregisterResultCB", "%sInput: hEngine=%d pfnCB=(%p) pData=(%p)\n", hEngine, esrFnAddress(pfnCB),
      pData, [&](AcbfContext& c) { return esrRemoveCallback(c.resultLock, c.resultCbs, pfnCB, pData); });
}
