// The buffers the open inputs hold, for a test to read.
#include "compat/wave/queued_input.h"

#include "../../src/wave_platform.h"

namespace orv::wave {

std::size_t queuedInputBuffers() {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  std::size_t queued = 0;
  for (const auto& [handle, d] : p.devices)
    if (!d->output) queued += d->queue.size();
  return queued;
}

}  // namespace orv::wave
