// Feeding samples and raising service errors for the listening tests.
#include "listening_rig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engine/engine.h"
#include "esr_internal.h"
#include "miravel/recognizer/esr.h"
#include "miravel/recognizer/reco.h"

namespace {
constexpr std::uint32_t kChunk = 1102;  // samples per capture buffer
}

void feedPcm(const std::vector<std::int16_t>& samples, const std::atomic<bool>* stop) {
  for (std::size_t at = 0; at < samples.size() && !(stop && *stop);) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(kChunk, samples.size() - at));
    std::uint32_t used = 0;
    const std::uint32_t rc = esrEnqueuePCM(0, samples.data() + at, 2 * n, &used);
    if (rc == ESR_WRONG_STATE) return;
    ASSERT_TRUE(rc == 0 || rc == ESR_QUEUE_FULL) << rc;
    at += used / 2;
    if (rc == ESR_QUEUE_FULL) std::this_thread::yield();
  }
}

void raiseServiceError(std::int32_t type, std::int32_t code) {
  EsrEngineInstance* e = esrInstance(0);
  esrLock(e);
  EseRegistry* r = EseEngine::get().registry();
  r->rewind();
  while (EseRegistryObject* o = r->next())
    if (o->kind() == ESE_KIND_SERVICE && o->type() == type) static_cast<EseService*>(o)->listeners()->error(code);
  esrUnlock(e);
  esrWake(e);
}
