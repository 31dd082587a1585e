// What the memory output keeps for a test to read.
#include "compat/wave/keep_output.h"

#include "../../src/wave_platform.h"

namespace orv::wave {

void keepMemoryOutput(std::size_t bytes) {
  Platform& p = P();
  std::lock_guard<std::mutex> lock(p.m);
  p.memoryKept = bytes;
}

}  // namespace orv::wave
