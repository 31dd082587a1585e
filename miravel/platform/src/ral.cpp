/*
 * Wraps Win32 events, mutexes, threads and heap blocks in calls that take their input from a
 * RalParms block and leave their results in it. The usual path is to trace the entry, make the
 * platform call, note that call and its raw answer in systemCall and systemError, and translate
 * the answer through a table belonging to the operation. The resulting code is returned and
 * normally stored in slRALRC as well, but some waits and refusals leave slRALRC at 0, so the
 * return value is the one to test. Tasks and memory blocks are also recorded in process-wide
 * lists, and a new thread is held at a gate until its creator has finished with it.
 */
#include "miravel/platform/ral.h"

#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "compat/kernel/kernel.h"
#include "miravel/platform/trace.h"

// The arguments are evaluated only when the level is on, so they must have no side effects the
// code relies on. The do/while form makes the macro one statement, which lets finish use it in an
// if/else without braces.
#define RAL_TRACE(level, ...)                                                   \
  do {                                                                          \
    if (ralTraceOn(kTraceOsLayer, level)) ralTrace(kTraceOsLayer, __VA_ARGS__); \
  } while (0)

namespace {

// ---- error translation ----

struct Pair {
  // Either a GetLastError value or a WaitForSingleObject result, depending on which table the pair
  // stands in.
  DWORD platform;
  std::int32_t code;
};
// Linear search where the first match wins; the array size is deduced, so a row can be added
// without changing a count. For example 298 looked up in kBinarySignal gives 10005, while 103 has
// no row there and gives kRalUnknownPlatformError.
template <size_t N>
std::int32_t lookup(const Pair (&table)[N], DWORD value) {
  for (const Pair& p : table)
    if (p.platform == value) return p.code;
  return kRalUnknownPlatformError;
}

// There is a table per operation because the same platform error gets a different code in each: 6
// becomes 10003 when a binary semaphore is deleted but 10004 when it is signalled.
const Pair kBinaryCreate[] = {{5, 10016}, {8, 10017}, {14, 10017}, {100, 10002}, {104, 10002}, {1130, 10017}};
const Pair kBinaryDelete[] = {{5, 10016},   {6, 10003},   {8, 10017},    {14, 10017},
                              {101, 10040}, {102, 10003}, {1130, 10017}, {1435, 10003}};
const Pair kBinarySignal[] = {{5, 10016},   {6, 10004},   {8, 10017},   {14, 10017},  {101, 10040},
                              {104, 10004}, {105, 10004}, {298, 10005}, {1130, 10017}};
// Keyed by the result of the wait itself, not by GetLastError. Both 0 and 128 count as 10041.
const Pair kBinaryWait[] = {{128, 10041}, {0, 10041}, {258, 10042}};
const Pair kMutexCreate[] = {{5, 10016}, {8, 10017}, {14, 10017}, {100, 10030}, {104, 10030}, {1130, 10017}};
const Pair kMutexDelete[] = {{5, 10016},   {6, 10031},   {8, 10017},    {14, 10017},
                             {101, 10040}, {102, 10031}, {1130, 10017}, {1435, 10031}};
const Pair kMutexRelease[] = {{5, 10016},   {6, 10032},   {8, 10017},   {14, 10017},  {101, 10040},
                              {103, 10032}, {104, 10032}, {105, 10032}, {298, 10032}, {1130, 10017}};
// Used when a mutex wait fails outright, with the GetLastError value as key; ordinary wait results
// go through kMutexWait.
const Pair kMutexWaitError[] = {{5, 10016},   {6, 10033},   {8, 10017},   {14, 10017},  {101, 10040},
                                {103, 10033}, {104, 10033}, {105, 10033}, {121, 10042}, {1130, 10017}};
const Pair kMutexWait[] = {{0, 10041}, {128, 10041}, {258, 10042}};
const Pair kPriority[] = {{5, 10016}, {8, 10017}, {14, 10017}, {1444, 10024}};
const Pair kEventCreate[] = {{183, 10044}, {5, 10016}, {8, 10017}, {14, 10017}};
const Pair kEventDelete[] = {{5, 10016},   {6, 10008},   {8, 10017},    {14, 10017},
                             {101, 10040}, {102, 10008}, {1130, 10017}, {1435, 10008}};
// Shared by setting, resetting and waiting. ralEventWait deals with WAIT_TIMEOUT before it gets
// here, so the row for 258 matters only when GetLastError yields that number.
const Pair kEventOp[] = {{5, 10016}, {6, 10033}, {8, 10017}, {14, 10017}, {121, 10042}, {258, 10051}};

// Taken and timed out are non-zero but normal outcomes of a wait, so a plain test against 0 would
// trace them as errors.
bool isFailure(std::int32_t rc) { return rc != 0 && rc != kRalTaken && rc != kRalTimedOut && rc != kRalEventTimedOut; }

// Only traces and hands rc back; the block is not touched. Calls whose slRALRC must differ from
// the returned code therefore end here instead of in exitWith.
std::int32_t finish(const char* name, std::int32_t rc) {
  if (isFailure(rc)) RAL_TRACE(2, "%s() exited with error RC=%d\n", name, rc);
  else RAL_TRACE(3, "%s() exited with RC=%d\n", name, rc);
  return rc;
}

void enter(const char* name) { RAL_TRACE(3, "%s() entered\n", name); }

// The end of a call: the layer's code in the block, and the exit traced.
std::int32_t exitWith(RalParms* p, const char* name, std::int32_t rc) {
  p->slRALRC = rc;
  return finish(name, rc);
}

// A call refused before it reached the platform.
std::int32_t refuse(RalParms* p, const char* name, std::int32_t rc) {
  // Clears what an earlier use of the same block may have left, so that an old platform error is
  // not read as belonging to this refusal.
  p->systemCall = kRalCallNone;
  p->systemError = 0;
  return exitWith(p, name, rc);
}

// What a platform call that answers true or false said: the call and its error (0 on success) in the
// block, and the layer's code for that error from the call's table.
template <size_t N>
std::int32_t platformAnswer(RalParms* p, std::uint16_t call, BOOL succeeded, const Pair (&table)[N]) {
  // Does not write slRALRC; callers pass the result on to exitWith for that.
  p->systemCall = call;
  if (succeeded) {
    p->systemError = 0;
    return 0;
  }
  // The last error belongs to the thread and later platform calls can overwrite it, so nothing may
  // be put between the platform call and this function that could change it, tracing included.
  p->systemError = GetLastError();
  return lookup(table, GetLastError());
}

HANDLE asHandle(std::uintptr_t id) { return reinterpret_cast<HANDLE>(id); }
std::uintptr_t asId(HANDLE h) { return reinterpret_cast<std::uintptr_t>(h); }
// Keeps the low 32 bits: 20000 stays 20000, and a field with all bits set becomes 0xFFFFFFFF,
// which is INFINITE to the platform.
DWORD timeoutOf(std::uintptr_t field) { return static_cast<DWORD>(field & 0xFFFFFFFFu); }
// Narrows pointer-sized identifiers to fit the %d and %x of the trace formats; the result is for
// display and cannot be turned back into a handle on a 64-bit build.
std::uint32_t low32(std::uintptr_t v) { return static_cast<std::uint32_t>(v); }

// ---- binary semaphores as used inside the layer ----

std::int32_t take(HANDLE h, DWORD timeout) { return lookup(kBinaryWait, WaitForSingleObject(h, timeout)); }
// Setting an event that is already set changes nothing, so several calls before a wait release
// just one waiter.
void give(HANDLE h) { SetEvent(h); }

// ---- counting semaphore record ----

struct Counting {
  // Guards count; it is an event rather than a mutex, so it has no owner and a thread taking it
  // twice would block itself.
  HANDLE lock;  // binary semaphore, value 1
  // Only a hint that units may be there. The count decides, and a woken thread has to look at it
  // again.
  HANDLE wake;  // binary semaphore, value 0
  std::int32_t count;
  std::int32_t maximum;
};

// ---- task list ----

struct TaskRecord {
  // Owned by the list and closed when taskListRemove drops the record; the failure path of
  // ralTaskCreate takes the record out first and closes the handle itself.
  HANDLE handle;
  DWORD id;
  // Set under taskLock by the ending thread itself; from then on the record may be reaped by
  // whichever thread next calls taskListRemove.
  bool exited;
};

// Passes from creator to thread: once CreateThread has succeeded the new thread frees the record,
// and the creator may write to it only until it sets startLock.
struct StartRecord {
  HANDLE startLock;
  RalTaskEntry entry = nullptr;
  void* argument = nullptr;
  DWORD id = 0;
  bool cancelled = false;
  char name[12] = {};
};

// The two locks are independent and are not held together. std::mutex is not recursive, so code
// holding taskLock must not call taskListRemove or ralTaskPrioritySet.
struct Lists {
  std::mutex taskLock;
  std::list<TaskRecord> tasks;
  std::mutex memoryLock;
  std::unordered_map<void*, std::size_t> blocks;
};
// The object is deliberately not destroyed, since a task still running during static destruction
// may yet use its locks.
Lists& lists() {
  static Lists* l = new Lists;  // exists from the first use to the end of the process
  return *l;
}

// Removes the records of the task with the identifier and of every task that has ended, closing
// their handles. 0 when one was removed, else 10049.
std::int32_t taskListRemove(DWORD id) {
  Lists& l = lists();
  std::lock_guard<std::mutex> lock(l.taskLock);
  bool removed = false;
  for (auto it = l.tasks.begin(); it != l.tasks.end();) {
    // An id of 0 matches no task by identifier, so taskListRemove(0) only reaps those that have
    // ended.
    if ((id != 0 && it->id == id) || it->exited) {
      // A handle that will not close keeps its record, which leaves it for a later call to try
      // again.
      if (!CloseHandle(it->handle)) {
        ++it;
        continue;
      }
      it = l.tasks.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed ? 0 : kRalTaskNotFound;
}

// Thread procedure for tasks. Its return value becomes the thread's exit code: 0 after a cancelled
// start or once the task's own record was found and marked.
DWORD WINAPI taskStart(LPVOID arg) {
  auto* start = static_cast<StartRecord*>(arg);
  WaitForSingleObject(start->startLock, INFINITE);  // until the creator has filled the record
  // Everything needed is copied out first, because the record is deleted before the entry runs and
  // the entry may run for the life of the process.
  RalTaskEntry entry = start->entry;
  void* argument = start->argument;
  DWORD id = start->id;
  bool cancelled = start->cancelled;
  CloseHandle(start->startLock);
  delete start;
  if (cancelled) return 0;  // the creation failed after the thread existed: never run the entry
  entry(argument);
  std::int32_t result = kRalTaskNotFound;
  {
    Lists& l = lists();
    std::lock_guard<std::mutex> lock(l.taskLock);
    for (TaskRecord& t : l.tasks)
      if (t.id == id) {
        // Marked while the lock is held, so ralTaskPrioritySet either finishes with the handle
        // beforehand or skips this task.
        t.exited = true;
        result = 0;
      }
  }
  // Called after the block above has released taskLock, which this function takes again. It closes
  // the handle of the very thread that is running; that does not end the thread.
  taskListRemove(0);
  return static_cast<DWORD>(result);
}

}  // namespace

// ---- binary semaphores ----

std::int32_t ralBinarySemaphoreCreate(RalParms* p) {
  enter("ralBinarySemaphoreCreate");
  RAL_TRACE(5, "ralBinarySemaphoreCreate() parms:\n\n  initial semaphore value=%d\n",
            static_cast<int>(p->binaryCreate.initialValue));
  // A binary semaphore starts at 0 (taken) or 1 (free); other values are refused before the
  // platform is called.
  if (p->binaryCreate.initialValue > 1) return refuse(p, "ralBinarySemaphoreCreate", kRalInvalidArgument);
  std::int32_t rc = 0;
  // The second argument FALSE makes the event auto-reset: a successful wait clears it and lets a
  // single thread through. That is what gives it semaphore behaviour.
  HANDLE h = CreateEvent(nullptr, FALSE, p->binaryCreate.initialValue == 1, nullptr);
  p->systemCall = kRalCallCreateEvent;
  if (h) {
    // On success this field holds the new handle, so a non-zero systemError after a create does
    // not mean failure.
    p->systemError = asId(h);
    p->binaryCreate.semaphoreId = asId(h);
  } else {
    p->systemError = GetLastError();
    rc = lookup(kBinaryCreate, GetLastError());
  }
  // Success leaves by its own path below, because its trace also shows the new identifier.
  if (isFailure(rc)) return exitWith(p, "ralBinarySemaphoreCreate", rc);
  p->slRALRC = rc;
  RAL_TRACE(3, "ralBinarySemaphoreCreate() exited with:\n\n  RC=%d\n  created semaphore ID=%d", rc,
            static_cast<int>(low32(p->binaryCreate.semaphoreId)));
  return rc;
}

std::int32_t ralBinarySemaphoreDelete(RalParms* p) {
  enter("ralBinarySemaphoreDelete");
  BOOL closed = CloseHandle(asHandle(p->semaphore.semaphoreId));
  // platformAnswer is evaluated first as an argument, so the call and its error are in the block
  // before exitWith adds the code.
  return exitWith(p, "ralBinarySemaphoreDelete", platformAnswer(p, kRalCallCloseHandle, closed, kBinaryDelete));
}

std::int32_t ralBinarySemaphoreSignal(RalParms* p) {
  enter("ralBinarySemaphoreSignal");
  BOOL signalled = SetEvent(asHandle(p->semaphore.semaphoreId));
  std::int32_t rc = platformAnswer(p, kRalCallSignal, signalled, kBinarySignal);
  // Error 103 counts as a successful signal. The table has no row for it, so without this line it
  // would come back as kRalUnknownPlatformError; systemError still shows the 103.
  if (!signalled && p->systemError == 103) rc = 0;
  return exitWith(p, "ralBinarySemaphoreSignal", rc);
}

std::int32_t ralBinarySemaphoreTest(RalParms* p) {
  enter("ralBinarySemaphoreTest");
  RAL_TRACE(5, "ralBinarySemaphoreTest() parms:\n\n  semaphore ID=%d  wait millisecs=%d\n",
            static_cast<int>(low32(p->semaphore.semaphoreId)), static_cast<int>(timeoutOf(p->semaphore.timeout)));
  DWORD r = WaitForSingleObject(asHandle(p->semaphore.semaphoreId), timeoutOf(p->semaphore.timeout));
  p->systemCall = kRalCallWaitObject;
  // Holds the raw wait result here, not an error number: 0 is translated to 10041 and 258 to
  // 10042.
  p->systemError = r;
  return exitWith(p, "ralBinarySemaphoreTest", lookup(kBinaryWait, r));
}

// ---- counting semaphores ----

std::int32_t ralCountingSemaphoreCreate(RalParms* p) {
  enter("ralCountingSemaphoreCreate");
  RAL_TRACE(5, "ralCountingSemaphoreCreate() parms:\n\n  initial semaphore value=%d\n  max count=%d\n",
            static_cast<int>(p->countingCreate.initialCount), static_cast<int>(p->countingCreate.maximumCount));
  auto* c = new (std::nothrow) Counting;
  p->systemCall = kRalCallCreateEvent;
  if (!c) {
    // Memory ran out before any event was created, so there is no platform error to record and all
    // bits are set instead.
    p->systemError = static_cast<std::uintptr_t>(-1);
    return exitWith(p, "ralCountingSemaphoreCreate", kRalOutOfMemory);
  }
  // The lock starts set, meaning free, and the wake event below starts clear, so a first waiter on
  // an empty semaphore sleeps.
  c->lock = CreateEvent(nullptr, FALSE, TRUE, nullptr);
  c->wake = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!c->lock || !c->wake) RAL_TRACE(2, "Ral Critical Section creation failed %d\n", kRalBinarySemaphoreCreateFailed);
  c->count = static_cast<std::int32_t>(p->countingCreate.initialCount);
  c->maximum = static_cast<std::int32_t>(p->countingCreate.maximumCount);
  // The identifier is the address of the record, not a handle, so it must go only to the counting
  // calls and not to the binary ones.
  p->countingCreate.semaphoreId = reinterpret_cast<std::uintptr_t>(c);
  p->systemError = reinterpret_cast<std::uintptr_t>(c);
  return exitWith(p, "ralCountingSemaphoreCreate", 0);
}

std::int32_t ralCountingSemaphoreDelete(RalParms* p) {
  enter("ralCountingSemaphoreDelete");
  auto* c = reinterpret_cast<Counting*>(p->semaphore.semaphoreId);
  // Deleting identifier 0 succeeds and leaves systemCall and systemError as they were.
  if (!c) return exitWith(p, "ralCountingSemaphoreDelete", 0);
  // No thread may still be signalling or waiting on this semaphore, because the record and both
  // events go away here.
  CloseHandle(c->wake);
  CloseHandle(c->lock);
  delete c;
  p->systemError = 1;
  p->systemCall = kRalCallCloseHandle;
  return exitWith(p, "ralCountingSemaphoreDelete", 0);
}

std::int32_t ralCountingSemaphoreSignal(RalParms* p) {
  enter("ralCountingSemaphoreSignal");
  auto* c = reinterpret_cast<Counting*>(p->semaphore.semaphoreId);
  std::int32_t rc = take(c->lock, INFINITE);
  if (rc == kRalTaken) {
    // With a maximum of 2 and a count of 2, 3 is above 2, so the signal is refused and the count
    // stays at 2.
    if (c->count + 1 > c->maximum) {
      give(c->lock);
      rc = kRalCountAboveMaximum;
    } else {
      ++c->count;
      // The lock is given back before the wake-up, so a woken waiter need not block on it behind
      // this thread.
      give(c->lock);
      rc = SetEvent(c->wake) ? 0 : lookup(kBinarySignal, GetLastError());
    }
  }
  // Carries the layer's own code, not a platform error number as in the binary calls.
  p->systemError = static_cast<std::uintptr_t>(rc);
  p->systemCall = kRalCallSignal;
  return exitWith(p, "ralCountingSemaphoreSignal", rc);
}

// Takes a unit when there is one (lock held); passes the wake-up on when units are left, so that
// no waiter sleeps while the count is above 0.
static bool takeUnit(Counting* c) {
  if (c->count <= 0) return false;
  --c->count;
  // Two signals in a row can leave the event set just once with a count of 2. The first waiter
  // takes a unit, sees 1 left and sets the event again, which lets the second waiter through.
  if (c->count > 0) give(c->wake);
  return true;
}

std::int32_t ralCountingSemaphoreTest(RalParms* p) {
  enter("ralCountingSemaphoreTest");
  RAL_TRACE(5, "ralCountingSemaphoreTest() parms:\n\n  semaphore ID=%d  wait millisecs=%d\n",
            static_cast<int>(low32(p->semaphore.semaphoreId)), static_cast<int>(timeoutOf(p->semaphore.timeout)));
  auto* c = reinterpret_cast<Counting*>(p->semaphore.semaphoreId);
  DWORD timeout = timeoutOf(p->semaphore.timeout);
  // The outcome travels in the return value and systemError, while slRALRC stays 0 even for a
  // time-out.
  auto done = [&](std::int32_t r) {
    p->slRALRC = 0;
    p->systemError = static_cast<std::uintptr_t>(r);
    p->systemCall = kRalCallWaitObject;
    return finish("ralCountingSemaphoreTest", r);
  };
  std::int32_t r = take(c->lock, timeout);
  if (r != kRalTaken) return done(r);
  // A unit that is already there is taken without waiting on the wake event, which may stay set
  // with the count at 0.
  if (takeUnit(c)) {
    give(c->lock);
    return done(kRalTaken);
  }
  give(c->lock);
  for (;;) {
    // A wake-up can be stale: a signal raises the count to 1 and sets the event, another caller
    // takes the unit directly, and the thread woken here finds 0 and goes round again.
    std::int32_t woke = take(c->wake, timeout);
    if (woke != kRalTaken && woke != kRalTimedOut) return done(woke);
    // Waits without limit even after a time-out, since the count has to be checked once more
    // before the time-out is reported.
    r = take(c->lock, INFINITE);
    if (r != kRalTaken) return done(r);
    // A unit that arrived right at the time-out is taken rather than reported as a time-out.
    if (takeUnit(c)) {
      give(c->lock);
      return done(kRalTaken);
    }
    give(c->lock);
    if (woke == kRalTimedOut) return done(kRalTimedOut);
  }
}

// ---- mutexes ----

std::int32_t ralMutexSemaphoreCreate(RalParms* p) {
  enter("ralMutexSemaphoreCreate");
  std::int32_t rc = 0;
  // A platform mutex belongs to the thread that takes it, and that thread may take it again if it
  // releases it as often. EalDevice relies on this when it changes state with its callback lock
  // already held.
  HANDLE h = CreateMutex(nullptr, FALSE, nullptr);
  p->systemCall = kRalCallCreateMutex;
  if (h) {
    p->mutex.mutexId = asId(h);
    p->systemError = asId(h);
  } else {
    p->systemError = GetLastError();
    rc = lookup(kMutexCreate, GetLastError());
  }
  return exitWith(p, "ralMutexSemaphoreCreate", rc);
}

std::int32_t ralMutexSemaphoreDelete(RalParms* p) {
  enter("ralMutexSemaphoreDelete");
  BOOL closed = CloseHandle(asHandle(p->mutex.mutexId));
  return exitWith(p, "ralMutexSemaphoreDelete", platformAnswer(p, kRalCallCloseHandle, closed, kMutexDelete));
}

std::int32_t ralMutexSemaphoreSignal(RalParms* p) {
  enter("ralMutexSemaphoreSignal");
  // Succeeds only on the thread that owns the mutex, and gives up one level of ownership at a
  // time.
  BOOL released = ReleaseMutex(asHandle(p->mutex.mutexId));
  return exitWith(p, "ralMutexSemaphoreSignal", platformAnswer(p, kRalCallReleaseMutex, released, kMutexRelease));
}

std::int32_t ralMutexSemaphoreTest(RalParms* p) {
  enter("ralMutexSemaphoreTest");
  RAL_TRACE(5, "ralMutexSemaphoreTest() parms:\n\n  semaphore ID=%d  wait millisecs=%d\n",
            static_cast<int>(low32(p->mutex.mutexId)), static_cast<int>(timeoutOf(p->mutex.timeout)));
  DWORD r = WaitForSingleObject(asHandle(p->mutex.mutexId), timeoutOf(p->mutex.timeout));
  p->systemCall = kRalCallWaitObject;
  p->systemError = r;
  std::int32_t rc;
  // An abandoned mutex, whose owner ended without releasing it, still passes to the caller, so
  // kMutexWait gives 128 the same 10041 as a normal take. The caller must release it as usual.
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED || r == WAIT_TIMEOUT) {
    rc = lookup(kMutexWait, r);
  } else {
    // Any other result means the wait itself failed, and the error number then replaces the raw
    // result stored above.
    p->systemError = GetLastError();
    rc = lookup(kMutexWaitError, GetLastError());
  }
  return exitWith(p, "ralMutexSemaphoreTest", rc);
}

std::int32_t ralRecMutexSemaphoreCreate(RalParms* p) {
  RAL_TRACE(3, "ralMutexSemaphoreCreate() entered\n");
  // The identifier goes into a word of the caller's, whose address the block supplies; the other
  // recursive calls read it back from there.
  auto* idWord = reinterpret_cast<std::uintptr_t*>(p->recursiveMutex.idAddress);
  std::int32_t rc = 0;
  // Non-zero makes the creating thread the owner from the start, so it has to release the mutex
  // before another thread can take it. In the test call the same field is the time-out.
  HANDLE h = CreateMutex(nullptr, p->recursiveMutex.ownerOrTimeout != 0, nullptr);
  p->systemCall = kRalCallCreateMutex;
  if (h) {
    if (idWord) *idWord = asId(h);
    p->systemError = asId(h);
  } else {
    p->systemError = GetLastError();
    rc = lookup(kMutexCreate, GetLastError());
  }
  p->slRALRC = rc;
  return rc;
}

// The recursive forms work on the caller's identifier word through a block of their own.
static std::int32_t viaOwnBlock(RalParms* p, std::int32_t (*op)(RalParms*)) {
  // The results of the inner call stay in this local block. The caller's slRALRC, systemCall and
  // systemError are not updated, which leaves the return value as the only answer.
  RalParms own{};
  auto* idWord = reinterpret_cast<std::uintptr_t*>(p->recursiveMutex.idAddress);
  // Without a word to read, identifier 0 is passed on and the platform call decides the answer.
  own.mutex.mutexId = idWord ? *idWord : 0;
  own.mutex.timeout = p->recursiveMutex.ownerOrTimeout;
  return op(&own);
}

std::int32_t ralRecMutexSemaphoreDelete(RalParms* p) { return viaOwnBlock(p, ralMutexSemaphoreDelete); }
std::int32_t ralRecMutexSemaphoreSignal(RalParms* p) { return viaOwnBlock(p, ralMutexSemaphoreSignal); }
std::int32_t ralRecMutexSemaphoreTest(RalParms* p) { return viaOwnBlock(p, ralMutexSemaphoreTest); }

// ---- events ----

std::int32_t ralEventCreate(RalParms* p) {
  enter("ralEventCreate");
  auto* rec = reinterpret_cast<RalEvent*>(p->eventCreate.eventRecord);
  if (!rec) return refuse(p, "ralEventCreate", kRalInvalidArgument);
  std::int32_t rc = 0;
  rec->pulse = 0;
  // TRUE makes this a manual-reset event: once signalled it stays so and lets all waiters through
  // until ralEventUnSignal, unlike the semaphores above.
  HANDLE h = CreateEvent(nullptr, TRUE, p->eventCreate.initialState != 0, nullptr);
  p->systemCall = kRalCallCreateEvent;
  if (h) {
    rec->eventId = asId(h);
    p->systemError = asId(h);
  } else {
    // A zero identifier marks the record as having no event, which makes the later event calls
    // refuse it.
    rec->eventId = 0;
    p->systemError = GetLastError();
    rc = lookup(kEventCreate, GetLastError());
  }
  if (isFailure(rc)) return exitWith(p, "ralEventCreate", rc);
  p->slRALRC = rc;
  RAL_TRACE(3,
            "ralEventCreate() exited with:\n\n  RC=%d\n  created event ID =%d\n  created SyncSWMutex semaphore ID=%d",
            rc, static_cast<int>(low32(rec->eventId)), static_cast<int>(low32(rec->secondId)));
  return rc;
}

// Shared shape of the operations on an event record: 10021 (slRALRC kept 0) without an event.
template <size_t N>
static std::int32_t onEvent(RalParms* p, const char* name, std::uint16_t call, BOOL (*op)(HANDLE),
                            const Pair (&table)[N]) {
  enter(name);
  auto* rec = reinterpret_cast<RalEvent*>(p->event.eventRecord);
  if (!rec || rec->eventId == 0) {
    p->slRALRC = 0;
    return finish(name, kRalInvalidArgument);
  }
  // CloseHandle, SetEvent and ResetEvent all take one handle and return a BOOL, so one body serves
  // all three.
  BOOL done = op(asHandle(rec->eventId));
  return exitWith(p, name, platformAnswer(p, call, done, table));
}

std::int32_t ralEventDelete(RalParms* p) {
  return onEvent(p, "ralEventDelete", kRalCallCloseHandle, CloseHandle, kEventDelete);
}
std::int32_t ralEventSignal(RalParms* p) { return onEvent(p, "ralEventSignal", kRalCallSetEvent, SetEvent, kEventOp); }
std::int32_t ralEventUnSignal(RalParms* p) {
  return onEvent(p, "ralEventUnSignal", kRalCallResetEvent, ResetEvent, kEventOp);
}

std::int32_t ralEventWait(RalParms* p) {
  enter("ralEventWait");
  auto* rec = reinterpret_cast<RalEvent*>(p->event.eventRecord);
  if (!rec || rec->eventId == 0) {
    p->slRALRC = 0;
    return finish("ralEventWait", kRalInvalidArgument);
  }
  DWORD r = WaitForSingleObject(asHandle(rec->eventId), timeoutOf(p->event.timeout));
  p->systemCall = kRalCallWaitEvent;
  p->systemError = r;
  // A signalled event gives 0 and a time-out gives kRalEventTimedOut, whereas semaphore waits
  // report kRalTaken and kRalTimedOut.
  if (r == WAIT_OBJECT_0) {
    p->slRALRC = 0;
    return finish("ralEventWait", 0);
  }
  if (r == WAIT_TIMEOUT) {
    p->slRALRC = 0;
    return finish("ralEventWait", kRalEventTimedOut);
  }
  p->systemError = GetLastError();
  return exitWith(p, "ralEventWait", lookup(kEventOp, GetLastError()));
}

// ---- tasks ----

std::int32_t ralTaskPrioritySet(RalParms* p) {
  enter("ralTaskPrioritySet");
  std::uintptr_t priority = p->prioritySet.priority;
  if (priority < 1 || priority > 5) return refuse(p, "ralTaskPrioritySet", kRalInvalidPriority);
  // The priority is set under the task lock: a task whose entry returns meanwhile closes its handle
  // under the same lock, and is then not found rather than set through a handle that is gone.
  Lists& l = lists();
  std::unique_lock<std::mutex> lock(l.taskLock);
  HANDLE handle = nullptr;
  for (const TaskRecord& t : l.tasks)
    if (t.id == p->prioritySet.taskId && !t.exited) handle = t.handle;
  if (!handle) {
    // Released before refuse, so that tracing does not run with the task list locked.
    lock.unlock();
    return refuse(p, "ralTaskPrioritySet", kRalTaskNotFound);
  }
  p->systemCall = kRalCallSetPriority;
  std::int32_t rc = 0;
  if (SetThreadPriority(handle, static_cast<int>(priority))) {
    p->systemError = 1;
  } else {
    // Read before the lock is released, while the last error is still the one from
    // SetThreadPriority.
    p->systemError = GetLastError();
    rc = lookup(kPriority, GetLastError());
  }
  lock.unlock();
  return exitWith(p, "ralTaskPrioritySet", rc);
}

std::int32_t ralTaskCreate(RalParms* p) {
  enter("ralTaskCreate");
  RAL_TRACE(5,
            "ralTaskCreate() parms:\n\n  function address to get control=%x\n  argument address               =%x\n"
            "  priority level                 =%d\n  stack size                     =%d",
            low32(p->taskCreate.entry), low32(p->taskCreate.argument), static_cast<int>(p->taskCreate.priority),
            static_cast<int>(p->taskCreate.stackSize));
  taskListRemove(0);  // reap tasks that have ended
  if (p->taskCreate.priority < 1 || p->taskCreate.priority > 5) return refuse(p, "ralTaskCreate", kRalInvalidPriority);
  auto entry = reinterpret_cast<RalTaskEntry>(p->taskCreate.entry);
  if (!entry) return refuse(p, "ralTaskCreate", kRalNoEntryRoutine);
  // From here until the thread is attempted, a failure reports that no platform call was made.
  p->systemError = 0;
  p->systemCall = kRalCallNone;
  auto* start = new (std::nothrow) StartRecord;
  HANDLE startLock = start ? CreateEvent(nullptr, FALSE, FALSE, nullptr) : nullptr;  // created taken
  if (!start || !startLock) {
    // Either step may have failed; deleting a null pointer does nothing.
    delete start;
    return exitWith(p, "ralTaskCreate", kRalOutOfMemory);
  }
  start->startLock = startLock;
  DWORD id = 0;
  // The thread may be scheduled at once but blocks on startLock. It has to, because its identifier
  // is known only after this call returns and taskStart needs it to find its own record.
  HANDLE thread = CreateThread(nullptr, p->taskCreate.stackSize, taskStart, start, 0, &id);
  p->systemCall = kRalCallCreateThread;
  if (!thread) {
    CloseHandle(startLock);
    delete start;
    p->systemError = GetLastError();
    return exitWith(p, "ralTaskCreate", kRalCannotCreate);  // never success without a thread
  }
  p->systemError = asId(thread);
  p->taskCreate.taskId = id;
  // These writes need no lock: the thread reads the record only after startLock has been set.
  start->entry = entry;
  start->argument = reinterpret_cast<void*>(p->taskCreate.argument);
  start->id = id;
  // Copies a fixed twelve bytes wherever the terminator falls.
  std::memcpy(start->name, p->taskName, sizeof start->name);
  {
    Lists& l = lists();
    std::lock_guard<std::mutex> lock(l.taskLock);
    // Must come before the priority step, which looks the task up in this list, and before the
    // thread is let go, since it marks its record here when it ends.
    l.tasks.push_back(TaskRecord{thread, id, false});
  }
  // The priority is set while the thread still waits at its start, so that a failure can still
  // stop it before it runs anything.
  RalParms prio{};
  // A separate block keeps the inner call from writing its own results over the caller's.
  prio.prioritySet.taskId = id;
  prio.prioritySet.priority = p->taskCreate.priority;
  std::int32_t prc = ralTaskPrioritySet(&prio);
  p->systemError = static_cast<std::uintptr_t>(prc);
  p->systemCall = kRalCallTaskPriorityStep;
  if (prc != 0) {
    {
      Lists& l = lists();
      std::lock_guard<std::mutex> lock(l.taskLock);
      // Drops the record without closing the handle, which taskListRemove would do; the wait below
      // still needs it.
      l.tasks.remove_if([&](const TaskRecord& t) { return t.id == id; });
    }
    // Has to be set before the event. After SetEvent the thread deletes the record, so nothing may
    // touch it.
    start->cancelled = true;
    SetEvent(startLock);
    WaitForSingleObject(thread, INFINITE);  // it ends at once without running the entry
    CloseHandle(thread);
    p->taskCreate.taskId = 0;
    p->slRALRC = prio.slRALRC;
    // An unknown code says little by itself, so the raw platform error replaces it in systemError.
    if (prc == kRalUnknownPlatformError) p->systemError = prio.systemError;
    return finish("ralTaskCreate", prc);
  }
  // From here on the record and startLock belong to the thread, and the thread handle to the list.
  // A short task may already have ended and had all three released, which is why the trace below
  // uses the local id.
  SetEvent(startLock);  // the task may run
  p->slRALRC = 0;
  RAL_TRACE(3, "ralTaskCreate() exited with RC=%d  created task/thread ID=%d\n", 0, static_cast<int>(id));
  return 0;
}

std::int32_t ralTaskDelay(RalParms* p) {
  enter("ralTaskDelay");
  // A value with all 32 low bits set is INFINITE and would sleep for good.
  Sleep(timeoutOf(p->task.value));
  p->systemError = 0;
  p->systemCall = kRalCallSleep;
  return exitWith(p, "ralTaskDelay", 0);
}

std::int32_t ralTaskExit(RalParms* p) {
  // Does not end the thread: control goes back to the caller, and the task ends when its entry
  // returns into taskStart. It should therefore be the last thing an entry does, as in
  // EalDevice::controlTask.
  enter("ralTaskExit");
  RAL_TRACE(5, "ralTaskExit() parms:\n\n  exit code=%d\n", static_cast<int>(p->task.value));
  return exitWith(p, "ralTaskExit", 0);
}

// ---- memory blocks ----

void* ralMemoryAllocate(RalParms* p) {
  enter("ralMemoryAllocate");
  std::uintptr_t size = p->memoryAllocate.size;
  // Accepts 1 to 0x7FFFFFFF bytes; 0 and 0x80000000 upwards are refused.
  if (size == 0 || size >= 0x80000000u) {
    p->slRALRC = kRalInvalidArgument;
    p->systemCall = kRalCallNone;
    p->systemError = 0;
    RAL_TRACE(2, "ralMemoryAllocate() exited with error RC=%x  slRALRC=%d\n", 0u, kRalInvalidArgument);
    return nullptr;
  }
  // No zeroing is asked for, so the caller must fill the block before reading it.
  void* block = HeapAlloc(GetProcessHeap(), 0, size);
  p->systemCall = kRalCallMemoryAllocate;
  p->systemError = reinterpret_cast<std::uintptr_t>(block);
  if (!block) {
    p->slRALRC = kRalOutOfMemory;
    RAL_TRACE(2, "ralMemoryAllocate() exited with error RC=%x  slRALRC=%d\n", 0u, kRalOutOfMemory);
    return nullptr;
  }
  {
    Lists& l = lists();
    std::lock_guard<std::mutex> lock(l.memoryLock);
    // Makes the block known to ralMemoryFree, which refuses addresses that are not in this map.
    l.blocks[block] = size;
  }
  p->slRALRC = 0;
  RAL_TRACE(3, "ralMemoryAllocate() exited with RC=%x\n", low32(reinterpret_cast<std::uintptr_t>(block)));
  return block;
}

void ralMemoryFree(RalParms* p) {
  enter("ralMemoryFree");
  void* block = reinterpret_cast<void*>(p->memory.block);
  bool known;
  {
    Lists& l = lists();
    std::lock_guard<std::mutex> lock(l.memoryLock);
    // The entry goes before the memory does. Of two threads freeing the same address only one
    // finds it, and a new block the heap places at that address cannot lose its fresh entry to
    // this call.
    known = l.blocks.erase(block) > 0;
  }
  if (known) HeapFree(GetProcessHeap(), 0, block);
  // Null or an address this layer did not hand out is reported as not found, and the heap is not
  // called for it.
  p->slRALRC = known ? 0 : kRalBlockNotFound;
  p->systemError = 0;
  p->systemCall = kRalCallMemoryFree;
  RAL_TRACE(known ? 3 : 2, "ralMemoryFree() exited with slRALRC=%d\n", p->slRALRC);
}

void* ralMemorySet(RalParms* p) {
  enter("ralMemorySet");
  RAL_TRACE(5, "ralMemorySet() parms:\n\n  allocated memory block address=%x\n  fill char=%d\n  fill size=%d\n",
            low32(p->memory.block), static_cast<int>(p->memory.fill), static_cast<int>(p->memory.length));
  void* block = reinterpret_cast<void*>(p->memory.block);
  if (!block) {
    p->slRALRC = kRalInvalidArgument;
    p->systemCall = kRalCallNone;
    finish("ralMemorySet", kRalInvalidArgument);
    return nullptr;
  }
  // Only the low byte of the fill value counts, so 0x141 fills with 0x41. The length is not
  // compared with the recorded size, so the caller must keep it within the block.
  std::memset(block, static_cast<int>(p->memory.fill & 0xFF), p->memory.length);
  p->slRALRC = 0;
  finish("ralMemorySet", 0);
  return block;
}
