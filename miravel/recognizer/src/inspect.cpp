// The recognizer seen from inside, for its tools and benchmarks: rejection costs and hand-run steps.
#include "miravel/recognizer/inspect.h"

#include <memory>
#include <utility>

#include "decoder/decoder.h"
#include "engine/engine.h"
#include "esr_internal.h"
#include "listening.h"
#include "miravel/recognizer/reco.h"
#include "os_seam.h"

namespace {

// The costs from the recognition context's decoder (engine lock held).
std::uint32_t rejectionCosts(EsrEngineInstance* e, EsrRejectionCosts* out) {
  if (!e->reco) return ESR_NOT_INITIALIZED;
  const std::int32_t service = std::static_pointer_cast<EsrListeningContext>(e->reco)->service;
  auto* reco = static_cast<EseRecoService*>(EseEngine::get().find(service, -1, ESE_TYPE_RECO));
  // A missing service, a service without a decoder and a decoder of another class all leave this
  // null, so the three end alike as ESR_INTERNAL.
  auto* decoder = reco ? dynamic_cast<EseRecoDecoder*>(reco->decoder()) : nullptr;
  if (!decoder) return ESR_INTERNAL;
  std::int32_t threshold = 0, best = 0;
  // Both values go into locals first: *out is written only after both queries succeed, so a failed
  // call leaves the caller's structure as it was. A missing result is kept apart from other
  // failures as ESR_WRONG_STATE.
  for (auto [id, value] : {std::pair{26, &threshold}, std::pair{27, &best}}) {
    const std::int32_t rc = decoder->queryAttr(id, value);
    if (rc == ESE_NO_RESULT) return ESR_WRONG_STATE;
    if (rc < 0) return ESR_INTERNAL;
  }
  *out = {static_cast<std::uint32_t>(threshold), static_cast<std::uint32_t>(best), decoder->rejectionFactor()};
  return 0;
}

// The instance of a handle whose engine task is not running: 0, 55 or 45.
std::uint32_t handRun(std::uint32_t hEngine, EsrEngineInstance** e) {
  *e = esrInstance(hEngine);
  if (!*e) return ESR_BAD_HANDLE;
  if ((*e)->state != ESR_IDLE) return ESR_TASK_STATE;
  return 0;
}

}  // namespace

// Unlike the two functions below, this one does not ask for an idle engine task; it relies on the
// engine lock alone.
std::uint32_t esrInspectRejectionCosts(std::uint32_t hEngine, EsrRejectionCosts* pCosts) {
  EsrEngineInstance* e = esrInstance(hEngine);
  if (!e) return ESR_BAD_HANDLE;
  if (!pCosts) return ESR_BAD_VALUE;
  esrLock(e);
  const std::uint32_t rc = rejectionCosts(e, pCosts);
  esrUnlock(e);
  return rc;
}

// Runs at most one module step. With nothing to choose it still returns 0, so an empty step shows
// as module 0 in *pModule, not in the return code.
std::uint32_t esrInspectStep(std::uint32_t hEngine, std::uint32_t* pModule, double* pSeconds) {
  EsrEngineInstance* e = nullptr;
  if (std::uint32_t rc = handRun(hEngine, &e)) return rc;
  if (!pModule) return ESR_BAD_VALUE;
  if (pSeconds) *pSeconds = 0;
  esrLock(e);
  EseScheduler* scheduler = EseEngine::get().scheduler();
  EseModule* m = scheduler ? scheduler->choose(e->taskHandle) : nullptr;
  *pModule = m ? static_cast<std::uint32_t>(m->kind()) : 0;
  if (m) {
    // The clock starts after the choice, so the time covers process() alone.
    const double start = pSeconds ? miravel::recognizer::os::threadSeconds() : 0;
    m->process();
    if (pSeconds) *pSeconds = miravel::recognizer::os::threadSeconds() - start;
  }
  esrUnlock(e);
  return 0;
}

// esrInspectStep does no pause work itself, so a hand run asks for it here.
std::uint32_t esrInspectPause(std::uint32_t hEngine) {
  EsrEngineInstance* e = nullptr;
  if (std::uint32_t rc = handRun(hEngine, &e)) return rc;
  esrLock(e);
  esrPauseWork(e);
  esrUnlock(e);
  return 0;
}
