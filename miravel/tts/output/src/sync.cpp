/*
 * Builds the mutex, event, thread and counting gate on the ral calls, which take their arguments
 * in a RalParms block that is zeroed and filled for each call. Failures are traced or turned into
 * a 1 or 0 result, not thrown. A thread ends by a handshake over binary semaphores: execute
 * signals exitSem_ after the body and parks on releaseSem_, waitForExit signals that one and then
 * waits on endSem_. The gate pairs a locked count with an event that only wakes the waiter to look
 * at the count again.
 */
#include "miravel/tts/output/sync.h"

#include <cstring>

#include "miravel/platform/trace.h"
#include "trace_internal.h"

namespace miravel::tts {

namespace {

// Going through 32 bits keeps a negative timeout from being sign-extended where the word is 64
// bits wide: -1 becomes 0xFFFFFFFF.
std::uintptr_t timeoutWord(std::int32_t ms) { return static_cast<std::uint32_t>(ms); }

// A failed create leaves 0 in *id, which ~TarnThread takes to mean that there is nothing to
// delete.
std::int32_t binaryCreate(int initial, std::uintptr_t* id) {
  RalParms p{};
  p.binaryCreate.initialValue = initial ? 1 : 0;
  std::int32_t rc = ralBinarySemaphoreCreate(&p);
  *id = rc == kRalOk ? p.binaryCreate.semaphoreId : 0;
  return rc;
}

std::int32_t binarySignal(std::uintptr_t id) {
  RalParms p{};
  p.semaphore.semaphoreId = id;
  return ralBinarySemaphoreSignal(&p);
}

// 10041 when taken.
std::int32_t binaryTest(std::uintptr_t id, std::int32_t timeoutMs) {
  RalParms p{};
  p.semaphore.semaphoreId = id;
  p.semaphore.timeout = timeoutWord(timeoutMs);
  return ralBinarySemaphoreTest(&p);
}

std::int32_t binaryDelete(std::uintptr_t id) {
  RalParms p{};
  p.semaphore.semaphoreId = id;
  return ralBinarySemaphoreDelete(&p);
}

// Cuts the id to the int that the trace formats expect; the result is for messages and can't stand
// in for the id.
int low(std::uintptr_t v) { return static_cast<int>(static_cast<std::uint32_t>(v)); }

}  // namespace

// ---- Mutex ----

Mutex::Mutex(int initiallyOwned) {
  RalParms p{};
  p.recursiveMutex.idAddress = reinterpret_cast<std::uintptr_t>(&id_);
  p.recursiveMutex.ownerOrTimeout = initiallyOwned ? 1 : 0;
  std::int32_t rc = ralRecMutexSemaphoreCreate(&p);
  if (rc != kRalOk) {
    // With id_ at 0, lock() and release() give 0 and the destructor does nothing.
    id_ = 0;
    tarnError("ERROR-Internal Error: Mutex::Mutex: ralRecMutexSemaphoreCreate failure irc = %d.\n", rc);
  }
}

Mutex::~Mutex() {
  if (!id_) return;
  RalParms p{};
  p.recursiveMutex.idAddress = reinterpret_cast<std::uintptr_t>(&id_);
  std::int32_t rc = ralRecMutexSemaphoreDelete(&p);
  if (rc != kRalOk)
    tarnError("ERROR-Internal Error: Mutex::~Mutex: ralRecMutexSemaphoreDelete failure irc = %d.\n", rc);
}

// A timeout, a failed call and a mutex that was never created all give 0, so the caller owns the
// mutex only after a 1.
int Mutex::lock(std::int32_t timeoutMs) {
  if (!id_) return 0;
  RalParms p{};
  p.recursiveMutex.idAddress = reinterpret_cast<std::uintptr_t>(&id_);
  p.recursiveMutex.ownerOrTimeout = timeoutWord(timeoutMs);
  return ralRecMutexSemaphoreTest(&p) == kRalTaken ? 1 : 0;
}

int Mutex::release() {
  RalParms p{};
  p.recursiveMutex.idAddress = reinterpret_cast<std::uintptr_t>(&id_);
  if (!id_ || ralRecMutexSemaphoreSignal(&p) != kRalOk) {
    tarnError("ERROR-Internal Error: Mutex::release: ralRecMutexSemaphoreSignal failure.\n");
    return 0;
  }
  return 1;
}

// ---- TarnEvent ----

TarnEvent::TarnEvent(int initiallySignalled) {
  RalParms p{};
  p.eventCreate.initialState = initiallySignalled ? 1 : 0;
  p.eventCreate.eventRecord = reinterpret_cast<std::uintptr_t>(&record_);
  std::int32_t rc = ralEventCreate(&p);
  if (rc != kRalOk) {
    // Tells the destructor that there is no event to delete.
    record_.eventId = 0;
    tarnError("ERROR-Internal Error: TarnEvent::TarnEvent: ralEventCreate failure irc = %d.\n", rc);
  }
}

TarnEvent::~TarnEvent() {
  if (!record_.eventId) return;
  RalParms p{};
  p.event.eventRecord = reinterpret_cast<std::uintptr_t>(&record_);
  std::int32_t rc = ralEventDelete(&p);
  if (rc != kRalOk) tarnError("ERROR-Internal Error:~TarnEvent: ralEventDelete failure irc = %d.\n", rc);
}

int TarnEvent::signal() {
  RalParms p{};
  p.event.eventRecord = reinterpret_cast<std::uintptr_t>(&record_);
  std::int32_t rc = ralEventSignal(&p);
  if (rc != kRalOk) {
    tarnError("ERROR-Internal Error: TarnEvent::signal() ralEventSignal failure irc = %d\n", rc);
    return 0;
  }
  return 1;
}

int TarnEvent::unsignal() {
  RalParms p{};
  p.event.eventRecord = reinterpret_cast<std::uintptr_t>(&record_);
  std::int32_t rc = ralEventUnSignal(&p);
  if (rc != kRalOk) {
    tarnError("ERROR-Internal Error: TarnEvent::unsignal() ralEventUnSignal failure irc = %d\n", rc);
    return 0;
  }
  return 1;
}

// Gives 0 for a timeout and for a failure alike. The users of the event, CountingGate::wait and
// TimerThread::run, call unsignal() themselves afterwards.
int TarnEvent::wait(std::int32_t timeoutMs) {
  RalParms p{};
  p.event.eventRecord = reinterpret_cast<std::uintptr_t>(&record_);
  p.event.timeout = timeoutWord(timeoutMs);
  return ralEventWait(&p) == kRalOk ? 1 : 0;
}

// ---- TarnThread ----

TarnThread::TarnThread() {
  binaryCreate(0, &exitSem_);
  binaryCreate(0, &releaseSem_);
  // Starts at 1 so that the first start() passes at once; the other three start at 0 because each
  // is waited on until the other side signals it.
  binaryCreate(1, &startSem_);
  binaryCreate(0, &endSem_);
}

TarnThread::~TarnThread() {
  for (std::uintptr_t* sem : {&exitSem_, &releaseSem_, &startSem_, &endSem_}) {
    if (!*sem) continue;
    // Signalling first means the test below can take the semaphore without waiting, whether it
    // stood at 0 or 1. It is deleted only once taken.
    binarySignal(*sem);
    std::int32_t rc = binaryTest(*sem, 0);
    if (rc == kRalTaken) {
      std::int32_t drc = binaryDelete(*sem);
      if (drc != kRalOk)
        tarnError("ERROR-Internal Error: ~TarnThread: ralBinarySemaphoreDelete failure irc = %d.\n", drc);
    } else {
      tarnError("ERROR-Internal Error: ~TarnThread: ralBinarySemaphoreTest failure return code = %d\n", rc);
      tarnError("ERROR-Internal Error: ~TarnThread: The semaphore semId = %x was not deleted.\n", low(*sem));
    }
    *sem = 0;
  }
}

void TarnThread::requestStop() { setStopFlag(); }

int TarnThread::start(int priority) {
  // Clears the flag left by an earlier shutdown(), or a restarted body that polls it would end at
  // once.
  stop_.store(false, std::memory_order_release);
  // Takes the single start token, which execute gives back near its end. A second start()
  // therefore blocks here until a waitForExit() has let the earlier run finish.
  if (binaryTest(startSem_, kTarnWaitForever) != kRalTaken)
    tarnError("ERROR-Internal Error: TarnThread::Start() ralBinarySemaphoreTest of semId3=%d failed\n", low(startSem_));
  RalParms p{};
  p.taskCreate.entry = reinterpret_cast<std::uintptr_t>(&TarnThread::execute);
  p.taskCreate.argument = reinterpret_cast<std::uintptr_t>(this);
  p.taskCreate.priority = static_cast<std::uintptr_t>(priority);
  p.taskCreate.stackSize = kStackSize;
  std::strcpy(p.taskName, "QVIThrd");
  // The state is running before the task can look at it, so that a fast body that ends at once
  // still meets a waitForExit that waits for it.
  state_.store(kRunning, std::memory_order_release);
  if (ralTaskCreate(&p) != kRalOk) {
    tarnError("ERROR-Internal Error: TarnThread::start(): Task Spawn Failed \n");
    // No task will ever signal exitSem_, so the state must leave kRunning or waitForExit would
    // hang. The token goes back too, so that start() can be tried again.
    state_.store(kStartFailed, std::memory_order_release);
    binarySignal(startSem_);
    return 0;
  }
  taskId_ = p.taskCreate.taskId;
  return 1;
}

void TarnThread::execute(void* argument) {
  auto* self = static_cast<TarnThread*>(argument);
  self->run();
  std::int32_t rc = binarySignal(self->exitSem_);
  if (rc != kRalOk)
    tarnError("ERROR-Internal Error: TarnThread::execute: ralBinarySemaphoreSignal failure semId=%d  irc = %d.\n",
              low(self->exitSem_), rc);
  // The task stays parked here until waitForExit() releases it, so a started thread doesn't end by
  // itself even when its body has returned.
  rc = binaryTest(self->releaseSem_, kTarnWaitForever);
  if (rc != kRalTaken)
    tarnError("ERROR-Internal Error: TarnThread::execute() ralBinarySemaphoreTest failure semId2 =%d irc = %d.\n",
              low(self->releaseSem_), rc);
  self->state_.store(kFinished, std::memory_order_release);
  // Once the end semaphore is signalled the owner may destroy the object: nothing of it is touched
  // after that.
  std::uintptr_t startSem = self->startSem_;
  std::uintptr_t endSem = self->endSem_;
  // Given back before the end semaphore, so that a start() made after waitForExit() returns finds
  // the token there.
  rc = binarySignal(startSem);
  if (rc != kRalOk)
    tarnError("ERROR-Internal Error: TarnThread::execute: ralBinarySemaphoreSignal failure semId3=%d  irc = %d.\n",
              low(startSem), rc);
  rc = binarySignal(endSem);
  if (rc != kRalOk)
    tarnError("ERROR-Internal Error: TarnThread::execute: ralBinarySemaphoreSignal failure semId4=%d  irc = %d.\n",
              low(endSem), rc);
}

// Gives 1 at once unless the state is running, and 0 only when the test of exitSem_ fails. It must
// not be called from the thread's own body, which would wait for its own end.
int TarnThread::waitForExit() {
  if (state_.load(std::memory_order_acquire) != kRunning) return 1;
  std::int32_t first = binaryTest(exitSem_, kTarnWaitForever);
  if (first != kRalTaken)
    tarnError("ERROR-Internal Error: TarnThread::waitForExit: ralBinarySemaphoreTest failure semId %d. irc = %d.\n",
              low(exitSem_), first);
  // Signalled even when the test above failed, so that execute isn't left parked on it.
  std::int32_t rc = binarySignal(releaseSem_);
  if (rc != kRalOk)
    tarnError("ERROR-Internal Error: TarnThread::waitForExit: ralBinarySemaphoreTest failure semId2 %d. irc = %d.\n",
              low(releaseSem_), rc);
  if (first != kRalTaken) {
    tarnError("ERROR-Internal Error: TarnThread::waitForExit: ralBinarySemaphoreTest failure semId %d. irc = %d.\n",
              low(exitSem_), first);
    return 0;
  }
  rc = binaryTest(endSem_, kTarnWaitForever);
  if (rc != kRalTaken)
    tarnError("ERROR-Internal Error: TarnThread::waitForExit: ralBinarySemaphoreTest failure semId4 %d. irc = %d.\n",
              low(endSem_), rc);
  return 1;
}

// The stop request has to come first: a body that loops until stopRequested() would otherwise keep
// the wait from ending.
int TarnThread::shutdown() {
  requestStop();
  return waitForExit();
}

// Here 1 means failure and 0 success, the reverse of the other int results above.
int TarnThread::sleepMilliseconds(std::uint32_t ms) {
  RalParms p{};
  p.task.value = ms;
  return ralTaskDelay(&p) != kRalOk ? 1 : 0;
}

// ---- CountingGate ----

CountingGate::CountingGate(std::int32_t initialCount) : event_(0), count_(initialCount) {}

int CountingGate::signal(std::int32_t n) {
  MutexHold hold(countLock_);
  // A waiter sleeps only while the count is below 0: any signal that finds it there wakes it, and the
  // waiter looks at the count again (a signal of 2 from -1 would otherwise leave it asleep at 1).
  bool waiterMayBeAsleep = count_ < 0;
  count_ += n;
  if (waiterMayBeAsleep) event_.signal();
  return 1;
}

// Holding waiterLock_ throughout lets one waiter at a time lower the count; others queue before
// touching it. From 0, a wait makes it -1 and sleeps until signal(1) brings it back to 0. A gate
// made with -1 goes to -2 and needs two such signals.
int CountingGate::wait() {
  MutexHold waiter(waiterLock_);
  countLock_.lock();
  --count_;
  bool mustWait = count_ < 0;
  // Must be free before the sleep, since signal() needs it to raise the count.
  countLock_.release();
  // The event may have been left signalled by a signal that found no waiter (a gate made with a
  // negative count); the count, not the event, says when this waiter may pass.
  while (mustWait) {
    event_.wait();
    // Reset before the count is read: a signal that came earlier has already raised the count, and
    // a later one sets the event again. The other order could wipe out a wake-up.
    event_.unsignal();
    MutexHold hold(countLock_);
    mustWait = count_ < 0;
  }
  return 1;
}

}  // namespace miravel::tts
