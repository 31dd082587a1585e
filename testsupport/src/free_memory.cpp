// Preloaded into a program by a test that needs it to see little free memory (never linked into a
// program): with ORV_MEMORY_FREE_MB=N (megabytes, a decimal fraction allowed) the memory status says N
// are available, for the whole run. Text that is no amount leaves the host's figure.
#include <cstdlib>

#include "compat/kernel/memory.h"

namespace {

__attribute__((constructor)) void chooseFreeMemory() {
  const char* text = std::getenv("ORV_MEMORY_FREE_MB");
  if (!text || !*text) return;
  char* end = nullptr;
  const double mb = std::strtod(text, &end);
  if (*end || !(mb >= 0.0) || mb > 1.0e9) return;
  const SIZE_T bytes = static_cast<SIZE_T>(mb * 1048576.0);
  orv::kernel::setAvailablePhysicalMemory(bytes == 0 ? 1 : bytes);  // "0" still means almost nothing free
}

}  // namespace
