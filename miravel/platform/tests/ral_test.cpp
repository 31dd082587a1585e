/*
 * Runs the ral operations against the kernel layer and checks what each one returns and leaves
 * behind in its RalParms block. The small helpers start from a zeroed block on each call, so a
 * result cannot be left over from an earlier one; some tests reuse a block on purpose to show that
 * it is rewritten. Where an operation's answer ends up differs by family, and the tests pin this
 * down: some write it to slRALRC, others leave that at 0 and answer through the return value. The
 * task tests share g_runs and g_release, and the trace test shares g_trace, so each of these tests
 * resets its globals before relying on them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "compat/kernel/kernel.h"
#include "miravel/platform/ral.h"
#include "miravel/platform/trace.h"

namespace {

constexpr std::uintptr_t kLong = 10000;  // a generous limit for what must happen

// A failed creation is recorded but does not stop the test, so the id comes back whatever it
// holds. The caller must delete the semaphore.
std::uintptr_t newBinary(std::uintptr_t value) {
  RalParms p{};
  p.binaryCreate.initialValue = value;
  EXPECT_EQ(ralBinarySemaphoreCreate(&p), 0);
  return p.binaryCreate.semaphoreId;
}

// For binary semaphores the outcome of a wait, a timeout included, is both returned and written to
// slRALRC. Counting::test checks a different convention.
std::int32_t binaryTest(std::uintptr_t id, std::uintptr_t timeout) {
  RalParms p{};
  p.semaphore.semaphoreId = id;
  p.semaphore.timeout = timeout;
  std::int32_t rc = ralBinarySemaphoreTest(&p);
  EXPECT_EQ(p.slRALRC, rc);
  EXPECT_EQ(p.systemCall, kRalCallWaitObject);
  return rc;
}

// Serves any operation that needs nothing but a semaphore id, those of counting semaphores
// included. The block is dropped afterwards, so only the return code can be checked.
std::int32_t binaryOp(std::int32_t (*op)(RalParms*), std::uintptr_t id) {
  RalParms p{};
  p.semaphore.semaphoreId = id;
  return op(&p);
}

TEST(RalBinarySemaphore, EdgeCases) {
  RalParms bad{};
  // Only 0 and 1 make sense for a binary semaphore. The 2 is refused before any platform call,
  // which is why the call, the error and the id are all expected to be 0 or none.
  bad.binaryCreate.initialValue = 2;
  EXPECT_EQ(ralBinarySemaphoreCreate(&bad), kRalInvalidArgument);
  EXPECT_EQ(bad.slRALRC, kRalInvalidArgument);
  EXPECT_EQ(bad.systemCall, kRalCallNone);
  EXPECT_EQ(bad.systemError, 0u);
  EXPECT_EQ(bad.binaryCreate.semaphoreId, 0u);

  std::uintptr_t s = newBinary(0);
  EXPECT_EQ(binaryTest(s, 0), kRalTimedOut);
  EXPECT_EQ(binaryOp(ralBinarySemaphoreSignal, s), 0);
  EXPECT_EQ(binaryOp(ralBinarySemaphoreSignal, s), 0);
  EXPECT_EQ(binaryTest(s, 0), kRalTaken);  // signals do not accumulate
  EXPECT_EQ(binaryTest(s, 0), kRalTimedOut);
  EXPECT_EQ(binaryTest(s, 20), kRalTimedOut);
  EXPECT_EQ(binaryOp(ralBinarySemaphoreDelete, s), 0);
  EXPECT_EQ(binaryOp(ralBinarySemaphoreDelete, s), kRalBinarySemaphoreDeleteFailed);  // invalid handle

  std::uintptr_t free1 = newBinary(1);
  // An unlimited wait returns here only because the semaphore was created with 1; a lost initial
  // unit would hang the test instead of failing it.
  EXPECT_EQ(binaryTest(free1, kRalNoTimeout), kRalTaken);
  EXPECT_EQ(binaryTest(free1, 0), kRalTimedOut);
  binaryOp(ralBinarySemaphoreDelete, free1);
}

// Owns one counting semaphore for the length of a scope and checks its deletion too. Do not copy
// it: both copies would delete the same id.
struct Counting {
  std::uintptr_t id;
  Counting(std::uintptr_t initial, std::uintptr_t maximum) {
    RalParms p{};
    p.countingCreate.initialCount = initial;
    p.countingCreate.maximumCount = maximum;
    EXPECT_EQ(ralCountingSemaphoreCreate(&p), 0);
    // On success systemError holds the new handle, not an error code. The mutex and event
    // creations are checked for the same.
    EXPECT_EQ(p.systemError, p.countingCreate.semaphoreId);
    id = p.countingCreate.semaphoreId;
  }
  ~Counting() { EXPECT_EQ(binaryOp(ralCountingSemaphoreDelete, id), 0); }
  std::int32_t signal() { return binaryOp(ralCountingSemaphoreSignal, id); }
  std::int32_t test(std::uintptr_t timeout) {
    RalParms p{};
    p.semaphore.semaphoreId = id;
    p.semaphore.timeout = timeout;
    std::int32_t rc = ralCountingSemaphoreTest(&p);
    // Even a timeout leaves slRALRC at 0 here; the outcome is in the return value and in
    // systemError.
    EXPECT_EQ(p.slRALRC, 0);
    EXPECT_EQ(p.systemError, static_cast<std::uintptr_t>(rc));
    return rc;
  }
};

TEST(RalCountingSemaphore, CountsAndLimits) {
  // Starts at 1 with a maximum of 2: the first signal makes it 2, the second is refused, and so
  // exactly two takes succeed before the timeouts.
  Counting c(1, 2);
  EXPECT_EQ(c.signal(), 0);
  EXPECT_EQ(c.signal(), kRalCountAboveMaximum);  // at its maximum: unchanged
  EXPECT_EQ(c.test(0), kRalTaken);
  EXPECT_EQ(c.test(0), kRalTaken);
  EXPECT_EQ(c.test(0), kRalTimedOut);
  EXPECT_EQ(c.test(20), kRalTimedOut);
  RalParms none{};
  EXPECT_EQ(ralCountingSemaphoreDelete(&none), 0);  // a null identifier does nothing
}

// Two waiters and two quick signals: each waiter gets a unit. (A single wake-up for two units
// would otherwise leave the second waiter asleep while the count is above 0.)
TEST(RalCountingSemaphore, EveryUnitWakesAWaiter) {
  // Whether both signals arrive before a waiter wakes depends on timing, so one round proves
  // little and the case is repeated.
  for (int round = 0; round < 20; ++round) {
    Counting c(0, 10);
    // Static so that the waiter can use it without a capture; it therefore outlives the round and
    // is set back to 0 each time.
    static std::atomic<int> taken;
    taken = 0;
    struct Ctx {
      Counting* c;
    } ctx{&c};
    // Must stay without captures, as only then does it convert to the function pointer
    // CreateThread takes. The semaphore comes in through the pointer argument instead.
    auto waiter = [](LPVOID p) -> DWORD {
      if (static_cast<Ctx*>(p)->c->test(kLong) == kRalTaken) ++taken;
      return 0;
    };
    HANDLE a = CreateThread(nullptr, 0, waiter, &ctx, 0, nullptr);
    HANDLE b = CreateThread(nullptr, 0, waiter, &ctx, 0, nullptr);
    // Gives both threads time to fall asleep in their wait. A late thread does not break the test,
    // since its unit stays in the count.
    Sleep(2);
    EXPECT_EQ(c.signal(), 0);
    EXPECT_EQ(c.signal(), 0);
    HANDLE both[] = {a, b};
    // Waits for both threads, because they use ctx and c, which go out of scope at the end of the
    // round.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(taken.load(), 2);
    CloseHandle(a);
    CloseHandle(b);
  }
}

std::int32_t mutexOp(std::int32_t (*op)(RalParms*), std::uintptr_t id, std::uintptr_t timeout = 0) {
  RalParms p{};
  p.mutex.mutexId = id;
  p.mutex.timeout = timeout;
  return op(&p);
}

TEST(RalMutex, RecursiveTakesAndOtherThreads) {
  RalParms p{};
  EXPECT_EQ(ralMutexSemaphoreCreate(&p), 0);
  std::uintptr_t m = p.mutex.mutexId;
  EXPECT_EQ(p.systemError, m);
  EXPECT_EQ(mutexOp(ralMutexSemaphoreTest, m), kRalTaken);
  // The owner takes the mutex again without blocking, even with no time limit. It is now held
  // twice and needs two signals to become free.
  EXPECT_EQ(mutexOp(ralMutexSemaphoreTest, m, kRalNoTimeout), kRalTaken);
  static std::uintptr_t shared;
  shared = m;
  auto other = [](LPVOID) -> DWORD { return static_cast<DWORD>(mutexOp(ralMutexSemaphoreTest, shared, 0)); };
  HANDLE t = CreateThread(nullptr, 0, other, nullptr, 0, nullptr);
  // The thread must have ended before its exit code, which carries the result of its take, is
  // read.
  WaitForSingleObject(t, 10000);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  CloseHandle(t);
  EXPECT_EQ(code, static_cast<DWORD>(kRalTimedOut));
  EXPECT_EQ(mutexOp(ralMutexSemaphoreSignal, m), 0);
  EXPECT_EQ(mutexOp(ralMutexSemaphoreSignal, m), 0);
  EXPECT_EQ(mutexOp(ralMutexSemaphoreSignal, m), kRalUnknownPlatformError);  // not the owner any more
  EXPECT_EQ(mutexOp(ralMutexSemaphoreDelete, m), 0);
  EXPECT_EQ(mutexOp(ralMutexSemaphoreDelete, m), kRalMutexDeleteFailed);

  std::uintptr_t word = 0;
  RalParms rc{};
  // This variant is given the address of a word rather than an id; creation stores the identifier
  // there and later calls find it through the same address.
  rc.recursiveMutex.idAddress = reinterpret_cast<std::uintptr_t>(&word);
  rc.recursiveMutex.ownerOrTimeout = 1;  // created owned
  EXPECT_EQ(ralRecMutexSemaphoreCreate(&rc), 0);
  EXPECT_NE(word, 0u);
  RalParms r{};
  r.recursiveMutex.idAddress = reinterpret_cast<std::uintptr_t>(&word);
  EXPECT_EQ(ralRecMutexSemaphoreTest(&r), kRalTaken);
  EXPECT_EQ(r.slRALRC, 0);  // the caller's block is not written
  // Two signals are due: one for the ownership given at creation, one for the take above.
  EXPECT_EQ(ralRecMutexSemaphoreSignal(&r), 0);
  EXPECT_EQ(ralRecMutexSemaphoreSignal(&r), 0);
  EXPECT_EQ(ralRecMutexSemaphoreDelete(&r), 0);
}

// Events are passed by the address of their record, not by handle. The block is copied to out
// after the call, for callers that check more than the return code.
std::int32_t eventOp(std::int32_t (*op)(RalParms*), RalEvent* e, std::uintptr_t timeout, RalParms* out = nullptr) {
  RalParms p{};
  p.event.eventRecord = reinterpret_cast<std::uintptr_t>(e);
  p.event.timeout = timeout;
  std::int32_t rc = op(&p);
  if (out) *out = p;
  return rc;
}

TEST(RalEvent, WaitSignalResetAndMissingEvent) {
  RalEvent e{0, 0, 7};
  RalParms c{};
  c.eventCreate.initialState = 0;
  c.eventCreate.eventRecord = reinterpret_cast<std::uintptr_t>(&e);
  EXPECT_EQ(ralEventCreate(&c), 0);
  EXPECT_NE(e.eventId, 0u);
  EXPECT_EQ(e.pulse, 0u);
  EXPECT_EQ(c.systemError, e.eventId);

  RalParms out{};
  EXPECT_EQ(eventOp(ralEventWait, &e, 0, &out), kRalEventTimedOut);
  EXPECT_EQ(out.slRALRC, 0);
  EXPECT_EQ(out.systemError, 258u);
  EXPECT_EQ(eventOp(ralEventSignal, &e, 0), 0);
  EXPECT_EQ(eventOp(ralEventWait, &e, 0), 0);
  EXPECT_EQ(eventOp(ralEventWait, &e, kRalNoTimeout), 0);  // manual reset: stays set
  // A satisfied wait does not clear the event, so it has to be unset before the next wait can time
  // out.
  EXPECT_EQ(eventOp(ralEventUnSignal, &e, 0), 0);
  EXPECT_EQ(eventOp(ralEventWait, &e, 10), kRalEventTimedOut);

  RalEvent none{0, 0, 0};
  for (auto op : {ralEventWait, ralEventSignal, ralEventUnSignal, ralEventDelete}) {
    // A record with id 0 is refused through the return value alone; slRALRC stays 0.
    EXPECT_EQ(eventOp(op, &none, 0, &out), kRalInvalidArgument);
    EXPECT_EQ(out.slRALRC, 0);
  }
  EXPECT_EQ(eventOp(ralEventDelete, &e, 0), 0);
}

// Every call leaves in the block the platform call it made, what that call answered, and its own code: a
// handle closed behind the layer's back fails each operation on it with the platform's "invalid handle"
// and the operation's own code; a call refused before the platform leaves no call and no error.
TEST(RalBlock, AFailedCallLeavesItsPlatformCallItsErrorAndItsCode) {
  // Each handle is closed again before the next is made, so even if the platform hands out the
  // same value twice, none is open when the cases run.
  auto closedEvent = [] {
    HANDLE h = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(h);
    return reinterpret_cast<std::uintptr_t>(h);
  };
  auto closedMutex = [] {
    HANDLE h = CreateMutex(nullptr, FALSE, nullptr);
    CloseHandle(h);
    return reinterpret_cast<std::uintptr_t>(h);
  };
  // Shared by the three event cases. The failed delete, which runs first, must leave eventId in
  // place, as an id of 0 would give kRalInvalidArgument in the two cases after it.
  RalEvent gone{0, 0, 0};
  gone.eventId = closedEvent();
  // Paired with cases by index: a row added, removed or moved there needs the same change here.
  RalParms blocks[9]{};
  blocks[0].semaphore.semaphoreId = closedEvent();
  blocks[1].semaphore.semaphoreId = closedEvent();
  blocks[2].mutex.mutexId = closedMutex();
  blocks[3].mutex.mutexId = closedMutex();
  for (int i : {4, 5, 6}) blocks[i].event.eventRecord = reinterpret_cast<std::uintptr_t>(&gone);
  blocks[7].prioritySet.taskId = 0x7FFFFFFF;
  blocks[7].prioritySet.priority = 3;
  blocks[8].prioritySet.priority = 9;
  struct Case {
    const char* name;
    std::int32_t (*op)(RalParms*);
    std::uint16_t call;
    std::uintptr_t error;
    std::int32_t rc;
  } cases[] = {
      {"binary delete", ralBinarySemaphoreDelete, kRalCallCloseHandle, 6, kRalBinarySemaphoreDeleteFailed},
      {"binary signal", ralBinarySemaphoreSignal, kRalCallSignal, 6, kRalBinarySemaphoreSignalFailed},
      {"mutex delete", ralMutexSemaphoreDelete, kRalCallCloseHandle, 6, kRalMutexDeleteFailed},
      {"mutex signal", ralMutexSemaphoreSignal, kRalCallReleaseMutex, 6, kRalMutexReleaseFailed},
      {"event delete", ralEventDelete, kRalCallCloseHandle, 6, kRalEventDeleteFailed},
      {"event signal", ralEventSignal, kRalCallSetEvent, 6, kRalWaitFailed},
      {"event unsignal", ralEventUnSignal, kRalCallResetEvent, 6, kRalWaitFailed},
      {"priority of no task", ralTaskPrioritySet, kRalCallNone, 0, kRalTaskNotFound},
      {"priority out of range", ralTaskPrioritySet, kRalCallNone, 0, kRalInvalidPriority},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    RalParms& p = blocks[i];
    // A leftover value that every call must overwrite, so the rows expecting 0 prove that a
    // refused call clears the error.
    p.systemError = 0xDEAD;
    EXPECT_EQ(c.op(&p), c.rc);
    EXPECT_EQ(p.slRALRC, c.rc);
    EXPECT_EQ(p.systemCall, c.call);
    EXPECT_EQ(p.systemError, c.error);
  }
}

std::atomic<int> g_runs{0};
HANDLE g_release = nullptr;
// Adds its argument instead of 1, so the total shows both that the entry ran once and that the
// argument arrived. While g_release is set it also keeps the task alive until the event is
// signalled.
void countRun(void* arg) {
  g_runs += static_cast<int>(reinterpret_cast<std::uintptr_t>(arg));
  if (g_release) WaitForSingleObject(g_release, 10000);
}

RalParms taskParms(RalTaskEntry entry, std::uintptr_t arg, std::uintptr_t priority, std::uintptr_t stack = 0) {
  RalParms p{};
  p.taskCreate.entry = reinterpret_cast<std::uintptr_t>(entry);
  p.taskCreate.argument = arg;
  p.taskCreate.priority = priority;
  p.taskCreate.stackSize = stack;
  std::strcpy(p.taskName, "worker");
  return p;
}

TEST(RalTask, RefusedCreationsStartNothing) {
  g_runs = 0;
  struct {
    RalTaskEntry entry;
    std::uintptr_t priority;
    std::uintptr_t stack;
    std::int32_t rc;
  } cases[] = {
      {countRun, 0, 0, kRalInvalidPriority},
      {countRun, 6, 0, kRalInvalidPriority},
      {nullptr, 3, 0, kRalNoEntryRoutine},
      {nullptr, 9, 0, kRalInvalidPriority},                      // the priority wins
      {countRun, 3, std::uintptr_t(1) << 46, kRalCannotCreate},  // no thread can get that stack
  };
  for (const auto& c : cases) {
    // With 1 as the argument, any task started by mistake would make g_runs non-zero.
    RalParms p = taskParms(c.entry, 1, c.priority, c.stack);
    EXPECT_EQ(ralTaskCreate(&p), c.rc);
    EXPECT_EQ(p.slRALRC, c.rc);
    EXPECT_EQ(p.taskCreate.taskId, 0u);
  }
  Sleep(20);
  EXPECT_EQ(g_runs.load(), 0);
}

TEST(RalTask, RunsPrioritiesAndEnds) {
  g_runs = 0;
  // Has to exist before the task is created, since the entry reads g_release as it runs. It holds
  // the task alive for the priority changes below.
  g_release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  RalParms p = taskParms(countRun, 5, 2);
  ASSERT_EQ(ralTaskCreate(&p), 0);
  std::uintptr_t id = p.taskCreate.taskId;
  EXPECT_NE(id, 0u);
  EXPECT_EQ(p.systemCall, kRalCallTaskPriorityStep);
  RalParms prio{};
  prio.prioritySet.taskId = id;
  prio.prioritySet.priority = 4;
  EXPECT_EQ(ralTaskPrioritySet(&prio), 0);
  prio.prioritySet.priority = 0;
  EXPECT_EQ(ralTaskPrioritySet(&prio), kRalInvalidPriority);
  SetEvent(g_release);
  // Once its entry has returned, the task leaves the list.
  prio.prioritySet.priority = 3;
  std::int32_t rc = 0;
  // Polls for up to about 10 seconds, 1000 rounds of 10 ms. Priority 3 is valid, so the call
  // succeeds until the task can no longer be found.
  for (int i = 0; i < 1000 && (rc = ralTaskPrioritySet(&prio)) == 0; ++i) Sleep(10);
  EXPECT_EQ(rc, kRalTaskNotFound);
  EXPECT_EQ(g_runs.load(), 5);
  // Closed only after the task has left the list, because its entry waits on this handle.
  CloseHandle(g_release);
  g_release = nullptr;

  RalParms delay{};
  delay.task.value = 1;
  EXPECT_EQ(ralTaskDelay(&delay), 0);
  EXPECT_EQ(delay.systemCall, kRalCallSleep);
  RalParms exitParms{};
  exitParms.task.value = 3;
  EXPECT_EQ(ralTaskExit(&exitParms), 0);  // and this thread goes on
}

TEST(RalMemory, BlocksTable) {
  // Size 0 and sizes from 0x80000000 up are refused without asking the platform.
  for (std::uintptr_t size : {std::uintptr_t(0), std::uintptr_t(0x80000000u), std::uintptr_t(0xFFFFFFFFu)}) {
    RalParms p{};
    p.memoryAllocate.size = size;
    EXPECT_EQ(ralMemoryAllocate(&p), nullptr);
    EXPECT_EQ(p.slRALRC, kRalInvalidArgument);
    EXPECT_EQ(p.systemCall, kRalCallNone);
  }
  RalParms a{};
  a.memoryAllocate.size = 64;
  void* block = ralMemoryAllocate(&a);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(a.slRALRC, 0);
  EXPECT_EQ(a.systemError, reinterpret_cast<std::uintptr_t>(block));
  RalParms s{};
  s.memory.block = reinterpret_cast<std::uintptr_t>(block);
  // Only the low byte of the fill is used: 0x1AB fills with 0xAB. Checking byte 63, the last of
  // 64, shows that the whole length was written.
  s.memory.fill = 0x1AB;
  s.memory.length = 64;
  EXPECT_EQ(ralMemorySet(&s), block);
  EXPECT_EQ(static_cast<unsigned char*>(block)[63], 0xAB);
  RalParms nullSet{};
  EXPECT_EQ(ralMemorySet(&nullSet), nullptr);
  EXPECT_EQ(nullSet.slRALRC, kRalInvalidArgument);

  // An address the allocator never gave out is reported as not found rather than passed on to be
  // freed.
  int local = 0;
  RalParms f{};
  f.memory.block = reinterpret_cast<std::uintptr_t>(&local);
  ralMemoryFree(&f);
  EXPECT_EQ(f.slRALRC, kRalBlockNotFound);
  f.memory.block = reinterpret_cast<std::uintptr_t>(block);
  ralMemoryFree(&f);
  EXPECT_EQ(f.slRALRC, 0);
  EXPECT_EQ(f.systemCall, kRalCallMemoryFree);
  ralMemoryFree(&f);
  EXPECT_EQ(f.slRALRC, kRalBlockNotFound);  // already gone
}

std::vector<std::string> g_trace;
// Copies the text into a string, so the line need not outlive the callback.
void collect(StrType, const void* line, std::uintptr_t) { g_trace.push_back(static_cast<const char*>(line)); }

TEST(RalTrace, OperationsTraceAtTheirLevels) {
  g_trace.clear();
  ralTraceSetCallback(collect, 0);
  RalParms p{};
  p.task.value = 0;
  ralTaskDelay(&p);
  EXPECT_TRUE(g_trace.empty());  // level 0: nothing
  // At level 3 a successful call gives two lines, one on entry and one on exit.
  ralTraceSetLevel(kTraceOsLayer, 3);
  ralTaskDelay(&p);
  ASSERT_EQ(g_trace.size(), 2u);
  EXPECT_NE(g_trace[0].find(" ralTaskDelay() entered "), std::string::npos);
  EXPECT_NE(g_trace[1].find(" ralTaskDelay() exited with RC=0 "), std::string::npos);
  g_trace.clear();
  ralTraceSetLevel(kTraceOsLayer, 2);
  RalParms bad{};
  bad.binaryCreate.initialValue = 5;
  ralBinarySemaphoreCreate(&bad);
  RalParms m{};
  ralMemoryFree(&m);
  ASSERT_EQ(g_trace.size(), 2u);  // only the failures, at level 2
  EXPECT_NE(g_trace[0].find("ralBinarySemaphoreCreate() exited with error RC=10021 "), std::string::npos);
  EXPECT_NE(g_trace[1].find("ralMemoryFree() exited with slRALRC=10019"), std::string::npos);
  // Level and callback are global, so both are put back for the tests that follow.
  ralTraceSetLevel(kTraceOsLayer, 0);
  ralTraceSetCallback(nullptr, 0);
}

}  // namespace
