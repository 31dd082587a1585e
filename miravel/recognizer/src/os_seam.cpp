// The recognizer's seam to the OS layer, over miravel/platform's ral functions and trace output,
// and the thread's processor clock.
#include "os_seam.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "miravel/platform/ral.h"
#include "miravel/platform/trace.h"

namespace miravel::recognizer::os {

namespace {
// The sink is held once for the whole process, without a lock.
TraceSink gSink = nullptr;
void* gSinkUser = nullptr;

// Adapts the platform's callback to the sink's form: the type and the callback's own value are
// dropped, and gSinkUser is passed instead.
void forward(StrType, const void* line, std::uintptr_t) {
  if (gSink) gSink(static_cast<const char*>(line), gSinkUser);
}

// Starts each call from a zeroed block, so fields a function does not set reach the OS layer as 0.
RalParms parms() {
  RalParms p;
  std::memset(&p, 0, sizeof p);
  return p;
}
}  // namespace

int traceLevel(int component) { return TraceLevels[component].load(std::memory_order_relaxed); }

void setTraceSink(TraceSink sink, void* user, int level) {
  // The sink and its user pointer are stored before the callback is installed, so a line arriving
  // at once finds both.
  gSink = sink;
  gSinkUser = user;
  ralTraceSetCallback(sink ? forward : nullptr, 0);
  ralTraceSetLevel(kTraceDataLoader, sink ? level : 0);
  ralTraceSetLevel(kTraceRecognizer, sink ? level : 0);
}

void trace(int component, const char* fmt, ...) {
  // Lines longer than 511 characters are cut to fit.
  char message[512];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(message, sizeof message, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  // The finished text goes through "%s", so percent signs in it are not taken as formats again.
  ralTrace(static_cast<TraceComponentId>(component), "%s", message);
}

// *out is written on success alone; otherwise the OS code is returned, or 10021 for a null out.
int semCreate(Semaphore** out, int initial) {
  if (!out) return 10021;
  RalParms p = parms();
  p.binaryCreate.initialValue = static_cast<std::uintptr_t>(initial);
  std::int32_t rc = ralBinarySemaphoreCreate(&p);
  if (rc != 0) return rc;
  *out = reinterpret_cast<Semaphore*>(p.binaryCreate.semaphoreId);
  return 0;
}

int semDelete(Semaphore* s) {
  RalParms p = parms();
  p.semaphore.semaphoreId = reinterpret_cast<std::uintptr_t>(s);
  return ralBinarySemaphoreDelete(&p);
}

int semSignal(Semaphore* s) {
  RalParms p = parms();
  p.semaphore.semaphoreId = reinterpret_cast<std::uintptr_t>(s);
  return ralBinarySemaphoreSignal(&p);
}

int semTest(Semaphore* s, std::uint32_t ms) {
  RalParms p = parms();
  p.semaphore.semaphoreId = reinterpret_cast<std::uintptr_t>(s);
  // kForever has to be translated to the OS layer's own value for an unlimited wait; other values
  // pass as milliseconds.
  p.semaphore.timeout = ms == kForever ? kRalNoTimeout : ms;
  return ralBinarySemaphoreTest(&p);
}

int taskCreate(std::uint32_t* id, TaskEntry entry, void* arg, int priority, std::uint32_t stackSize, const char* name) {
  RalParms p = parms();
  p.taskCreate.entry = reinterpret_cast<std::uintptr_t>(entry);
  p.taskCreate.argument = reinterpret_cast<std::uintptr_t>(arg);
  p.taskCreate.priority = static_cast<std::uintptr_t>(priority);
  p.taskCreate.stackSize = stackSize;
  // At most size - 1 characters are copied, and the last byte is still 0 from parms(), so a long
  // name is cut but stays terminated.
  std::strncpy(p.taskName, name ? name : "", sizeof p.taskName - 1);
  std::int32_t rc = ralTaskCreate(&p);
  if (rc == 0 && id) *id = static_cast<std::uint32_t>(p.taskCreate.taskId);
  return rc;
}

void taskDelay(std::uint32_t ms) {
  RalParms p = parms();
  p.task.value = ms;
  ralTaskDelay(&p);
}

double threadSeconds() {
  // Zeroed first, so a failed clock call yields 0 seconds rather than stray values.
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace miravel::recognizer::os
