// The lock of baseform generation over a binary semaphore of the OS layer, and the global one.
#include "generation.h"
#include "miravel/platform/trace.h"

namespace miravel::baseform {

namespace {

// Wraps an OS binary semaphore as a lock. The constructor creates it with initial value 1 and
// fills the two parameter blocks that lock, release and the destructor use. If creation fails,
// created_ stays false, so lock and release return false and the destructor deletes nothing.
constexpr std::int32_t kTaken = 10041;

void traceInternal(const char* what, std::int32_t code) {
  if (ralTraceOn(kTraceBaseform, 4)) ralTrace(kTraceBaseform, "Mutex INTERNAL ERROR %s RC = %d\n", what, code);
}

}  // namespace

Mutex::Mutex(bool wait) {
  RalParms create{};
  create.binaryCreate.initialValue = 1;
  const std::int32_t rc = ralBinarySemaphoreCreate(&create);
  if (rc != 0) {
    traceInternal("create", rc);
    return;
  }
  created_ = true;
  lockParms_.semaphore.semaphoreId = create.binaryCreate.semaphoreId;
  lockParms_.semaphore.timeout = wait ? static_cast<std::uintptr_t>(-1) : 1;
  releaseParms_.semaphore.semaphoreId = create.binaryCreate.semaphoreId;
}

Mutex::~Mutex() {
  if (!created_) return;
  const std::int32_t rc = ralBinarySemaphoreDelete(&releaseParms_);
  if (rc != 0) traceInternal("delete", rc);
}

bool Mutex::lock() {
  if (!created_) return false;
  const std::int32_t rc = ralBinarySemaphoreTest(&lockParms_);
  // The semaphore test reports success as kTaken; any other code, 0 included, is traced and means
  // the lock is not held.
  if (rc == kTaken) return true;
  traceInternal("lock", rc);
  return false;
}

bool Mutex::release() {
  if (!created_) return false;
  const std::int32_t rc = ralBinarySemaphoreSignal(&releaseParms_);
  if (rc == 0) return true;
  traceInternal("release", rc);
  return false;
}

Mutex& baseformMutex() {
  // Built on the first call, which C++ makes thread-safe.
  static Mutex global(true);
  return global;
}

}  // namespace miravel::baseform
