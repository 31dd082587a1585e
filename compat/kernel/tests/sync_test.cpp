/*
 * Exercises a Win32-style kernel layer through its calls: threads, waits, events, mutexes,
 * semaphores, named objects, interlocked arithmetic and the per-thread last error. A typical test
 * creates its objects, starts threads that receive a handle or a context struct as their void
 * parameter, signals them, and then checks wait results, exit codes and last errors. The thread
 * bodies given to CreateThread are plain functions or lambdas without captures, so data reaches
 * them through that parameter or through statics. Whatever a thread uses must outlive it, which is
 * why tests wait for their threads before locals go out of scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "compat/kernel/kernel.h"
#include "compat/kernel/object.h"

namespace {

// A generous limit for things that must happen; tests never depend on how fast they happen.
constexpr DWORD kLong = 10000;

// Closes its handle at the end of the scope, skipping null so that a failed creation does no
// further harm. Do not copy one: both copies would close the same handle. Closing a thread's
// handle does not end the thread.
struct Handle {
  HANDLE h;
  explicit Handle(HANDLE handle) : h(handle) {}
  ~Handle() {
    if (h) CloseHandle(h);
  }
  operator HANDLE() const { return h; }
};

// The parameter's value itself becomes the exit code, so no memory has to outlive the call; a null
// parameter gives 0.
DWORD WINAPI returnParam(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p)); }

// Parks until the event is signalled. The 7 differs from both 0 and STILL_ACTIVE, so a test can
// tell a real exit code from a default.
DWORD WINAPI waitOnEventThenReturn7(LPVOID p) {
  WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
  return 7;
}

TEST(Threads, RunWaitExitCodeAndIds) {
  std::set<DWORD> ids;
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i) {
    DWORD id = 0;
    // Thread i ends with code 100 + i, so the codes 100 to 103 show below that each handle reports
    // its own thread.
    HANDLE t = CreateThread(nullptr, 0, returnParam, reinterpret_cast<LPVOID>(std::uintptr_t(100 + i)), 0, &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GetThreadId(t), id);
    ids.insert(id);
    threads.push_back(t);
  }
  // All four handles are still open here, so a smaller set would mean that two threads shared an
  // id.
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids.count(GetCurrentThreadId()), 0u);
  EXPECT_EQ(WaitForMultipleObjects(4, threads.data(), TRUE, kLong), WAIT_OBJECT_0);
  for (int i = 0; i < 4; ++i) {
    // The handle stays valid after the thread ended, until it is closed.
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(threads[i], &code));
    EXPECT_EQ(code, 100u + i);
    // An ended thread stays signalled: the wait-all above did not use the signal up.
    EXPECT_EQ(WaitForSingleObject(threads[i], 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(threads[i]));
  }
  // A closed handle is no longer usable.
  EXPECT_EQ(WaitForSingleObject(threads[0], 0), WAIT_FAILED);
  // Read before the next kernel call, which may set the last error itself.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(threads[0]));
}

TEST(Threads, ClosingTheHandleLeavesTheThreadRunning) {
  Handle go(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  static std::atomic<int> done{0};
  // The static is initialised once per process, so it is set back here for a repeated run.
  done = 0;
  HANDLE t = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
        done = 1;
        return 0;
      },
      go.h, 0, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(CloseHandle(t));
  SetEvent(go);
  // With its handle closed the thread cannot be waited for, so its flag is polled for about 1000 *
  // 10 ms = 10 s. The thread sets the flag after its wait, so the event is not closed under it.
  for (int i = 0; i < 1000 && !done; ++i) Sleep(10);
  EXPECT_EQ(done.load(), 1);
}

TEST(Threads, CreatedSuspendedRunsOnlyAfterResume) {
  // Already signalled, so that only the suspension can hold the thread back; an unsignalled event
  // would make the timeout below prove nothing.
  Handle go(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  Handle t(CreateThread(nullptr, 64 * 1024, waitOnEventThenReturn7, go.h, CREATE_SUSPENDED, nullptr));
  ASSERT_NE(t.h, nullptr);
  DWORD code = 0;
  EXPECT_EQ(WaitForSingleObject(t, 50), WAIT_TIMEOUT);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  // The result is the suspend count before the call: 1 for a thread created suspended, and 0 in
  // the last check, when nothing is left to resume.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(ResumeThread(t), 0u);
}

TEST(Threads, PrioritiesAreRecorded) {
  // Stays unsignalled while the priorities are read and set, so the thread is alive throughout.
  Handle go(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  Handle t(CreateThread(nullptr, 0, waitOnEventThenReturn7, go.h, 0, nullptr));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_HIGHEST);
  // 8 is not an accepted priority level and has to be refused.
  EXPECT_FALSE(SetThreadPriority(t, 8));
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_LOWEST));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
  // The test runner's own thread was lowered above; without this, later tests would run at the
  // lowest priority.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
}

// Threads started one after another, each ended before the next starts (so they may well run on one OS
// thread): each starts with no last error and the id CreateThread gave it, whatever the one before left.
TEST(Threads, EachStartsAfreshWhateverTheOneBeforeLeft) {
  struct Seen {
    // Not zero, so a thread that never stored its last error cannot pass for one that started with
    // none.
    DWORD errorAtStart = 99;
    DWORD id = 0;
  };
  std::set<DWORD> ids;
  for (int i = 0; i < 20; ++i) {
    Seen seen;
    DWORD id = 0;
    Handle t(CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          auto* s = static_cast<Seen*>(p);
          s->errorAtStart = GetLastError();
          s->id = GetCurrentThreadId();
          // Leaves an error behind on purpose: if the next thread runs on the same OS thread, it
          // must still read 0 at its start.
          SetLastError(ERROR_NOT_OWNER);
          return 0;
        },
        &seen, 0, &id));
    // The thread writes into seen through a pointer, so it has to end before seen is read or
    // leaves scope.
    ASSERT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
    EXPECT_EQ(seen.errorAtStart, 0u) << i;
    EXPECT_EQ(seen.id, id) << i;
    ids.insert(id);
  }
  // Each handle is closed before the next thread starts, yet the ids must not repeat over the 20
  // rounds.
  EXPECT_EQ(ids.size(), 20u);
}

// A thread that asks for a large stack gets it, after threads that asked for less have come and gone.
TEST(Threads, AStackAsLargeAsAskedForAfterSmallerOnes) {
  Handle small(CreateThread(nullptr, 0, returnParam, nullptr, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(small, kLong), WAIT_OBJECT_0);
  constexpr std::size_t kUsed = 4 * 1024 * 1024;
  Handle large(CreateThread(
      nullptr, 2 * kUsed,
      [](LPVOID) -> DWORD {
        volatile unsigned char buffer[kUsed];
        // Writes one byte in every 4096, so the whole depth of the buffer is touched and a stack
        // that is too small faults. The buffer is volatile so that these writes are not optimised
        // away.
        for (std::size_t i = 0; i < kUsed; i += 4096) buffer[i] = static_cast<unsigned char>(i >> 12);
        return buffer[kUsed - 4096];
      },
      nullptr, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(large, kLong), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(large, &code));
  // The last index written is 4 MiB - 4096; shifted right by 12 that is 1023, whose low byte is
  // 255.
  EXPECT_EQ(code, ((kUsed - 4096) >> 12) & 0xFF);
}

TEST(Waits, TimedWaitsReturnTheTimeoutCode) {
  Handle autoEvent(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  Handle manualEvent(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  Handle sem(CreateSemaphore(nullptr, 0, 3, nullptr));
  Handle mutex(CreateMutex(nullptr, FALSE, nullptr));
  Handle go(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  Handle owned(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  // Another thread owns the mutex until told to go.
  struct Ctx {
    // Lives on the test's stack; the final wait for the owner thread keeps it valid for as long as
    // that thread uses it.
    HANDLE mutex, owned, go;
  } ctx{mutex, owned, go};
  Handle owner(CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* c = static_cast<Ctx*>(p);
        WaitForSingleObject(c->mutex, INFINITE);
        SetEvent(c->owned);
        WaitForSingleObject(c->go, INFINITE);
        ReleaseMutex(c->mutex);
        return 0;
      },
      &ctx, 0, nullptr));
  // Without this wait the mutex might still be free, and the test's own zero-timeout wait would
  // take it instead of timing out.
  ASSERT_EQ(WaitForSingleObject(owned, kLong), WAIT_OBJECT_0);
  // One of each kind that cannot be taken: two unsignalled events, an empty semaphore, a mutex
  // owned by another thread and a thread still running.
  const HANDLE unsignalled[] = {autoEvent, manualEvent, sem, mutex, owner};
  for (DWORD timeout : {0u, 30u}) {
    for (HANDLE h : unsignalled) {
      DWORD start = GetTickCount();
      EXPECT_EQ(WaitForSingleObject(h, timeout), WAIT_TIMEOUT);
      // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
      // ms.
      EXPECT_GE(GetTickCount() - start, timeout);
    }
    EXPECT_EQ(WaitForMultipleObjects(5, unsignalled, FALSE, timeout), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForMultipleObjects(5, unsignalled, TRUE, timeout), WAIT_TIMEOUT);
  }
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(owner, kLong), WAIT_OBJECT_0);
}

TEST(Waits, EventsAutomaticAndManualReset) {
  Handle autoEvent(CreateEvent(nullptr, FALSE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);  // taken and cleared
  SetEvent(autoEvent);
  SetEvent(autoEvent);  // signals do not accumulate
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_TIMEOUT);

  Handle manualEvent(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
  // A manual event stays signalled through any number of waits, so it takes an explicit reset to
  // make the next one time out.
  ResetEvent(manualEvent);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(SetEvent(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// Several threads wait on one event: a manual event releases them all, an automatic one exactly one
// per signal.
TEST(Waits, WakingWaitersOfAnEvent) {
  for (BOOL manual : {TRUE, FALSE}) {
    Handle ev(CreateEvent(nullptr, manual, FALSE, nullptr));
    static std::atomic<int> passed;
    // Both rounds share this static, so the second must not start from the first one's 4.
    passed = 0;
    std::vector<HANDLE> threads;
    for (int i = 0; i < 4; ++i)
      threads.push_back(CreateThread(
          nullptr, 0,
          [](LPVOID p) -> DWORD {
            // A waiter that runs into its time limit is not counted, so a lost wake-up shows as a
            // total below 4.
            if (WaitForSingleObject(static_cast<HANDLE>(p), kLong) == WAIT_OBJECT_0) ++passed;
            return 0;
          },
          ev.h, 0, nullptr));
    if (manual) {
      // The event stays signalled, so threads that have not reached their wait yet get through as
      // well.
      SetEvent(ev);
    } else {
      for (int i = 0; i < 4; ++i) {
        int before = passed;
        SetEvent(ev);
        // Waits up to about 5 s for the signal to be taken before the next is sent. Signals do not
        // accumulate, so two sent in a row could release a single thread and leave another
        // waiting.
        for (int k = 0; k < 1000 && passed == before; ++k) Sleep(5);
        EXPECT_EQ(passed.load(), before + 1);
      }
    }
    EXPECT_EQ(WaitForMultipleObjects(4, threads.data(), TRUE, kLong), WAIT_OBJECT_0);
    EXPECT_EQ(passed.load(), 4);
    for (HANDLE t : threads) CloseHandle(t);
  }
}

TEST(Waits, RecursiveMutexCounts) {
  // Created already owned by this thread, which counts as the first take.
  Handle m(CreateMutex(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);  // owner: three takes in all
  // Tries the mutex from a new thread, since the owner's own attempt would succeed by recursion.
  // The wait result comes back as the thread's exit code.
  auto otherCanTake = [&] {
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          DWORD r = WaitForSingleObject(static_cast<HANDLE>(p), 0);
          // A thread that ended while owning the mutex would leave it abandoned and change what
          // the next wait reports.
          if (r == WAIT_OBJECT_0) ReleaseMutex(static_cast<HANDLE>(p));
          return r;
        },
        m.h, 0, nullptr);
    WaitForSingleObject(t, kLong);
    DWORD r = 0;
    GetExitCodeThread(t, &r);
    CloseHandle(t);
    return r;
  };
  // Three takes are held, so the other thread must time out with 3, 2 and 1 of them left, and gets
  // the mutex only after the third release.
  for (int releases = 0; releases < 3; ++releases) {
    EXPECT_EQ(otherCanTake(), WAIT_TIMEOUT) << releases;
    EXPECT_TRUE(ReleaseMutex(m));
  }
  EXPECT_EQ(otherCanTake(), WAIT_OBJECT_0);
  EXPECT_FALSE(ReleaseMutex(m));  // one release per take
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(Waits, AbandonedMutexIsReportedOnce) {
  Handle m(CreateMutex(nullptr, FALSE, nullptr));
  Handle ev(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  Handle t(CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
        WaitForSingleObject(static_cast<HANDLE>(p), INFINITE);
        return 0;  // ends still owning it, twice
      },
      m.h, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
  const HANDLE both[] = {ev, m};
  // The event at index 0 is unsignalled, so the mutex at index 1 satisfies the wait, and the code
  // says both which object it was and that its owner ended without releasing it.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, kLong), WAIT_ABANDONED_0 + 1);
  // Now the waiter owns it once, and it is no longer abandoned.
  EXPECT_TRUE(ReleaseMutex(m));
  // The dead thread's two takes do not carry over: the new owner holds one take, and that has just
  // been released.
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
}

// A thread's last destructors may take and release kernel mutexes after the kernel's own records of the
// thread have gone (here the destructor of a thread-local made before the thread first took a mutex, so
// that it runs after them).
HANDLE g_lateMutex = nullptr;
std::atomic<int> g_lateTakes{0};
struct TakesTheMutexAsItGoes {
  ~TakesTheMutexAsItGoes() {
    // A zero timeout, so that a thread on its way out never blocks here. The count rises only when
    // both the take and the release succeed.
    if (WaitForSingleObject(g_lateMutex, 0) == WAIT_OBJECT_0 && ReleaseMutex(g_lateMutex)) ++g_lateTakes;
  }
};
thread_local TakesTheMutexAsItGoes t_takesAsItGoes;

TEST(Waits, AMutexTakenAsAThreadsLastRecordsGoIsTakenAndReleased) {
  g_lateMutex = CreateMutex(nullptr, FALSE, nullptr);
  Handle other(CreateMutex(nullptr, FALSE, nullptr));
  std::thread t([&] {
    (void)&t_takesAsItGoes;  // made first, so destroyed last
    // The thread's first use of a kernel mutex, which must come after the thread-local is made:
    // thread-locals are destroyed in reverse order of construction.
    WaitForSingleObject(other, 0);
    ReleaseMutex(other);
  });
  // Returns after the thread's thread-local destructors have run, so the count read next is final.
  t.join();
  EXPECT_EQ(g_lateTakes.load(), 1);
  // Would fail if the release made during the thread's exit had been lost.
  EXPECT_EQ(WaitForSingleObject(g_lateMutex, 0), WAIT_OBJECT_0);
  ReleaseMutex(g_lateMutex);
  CloseHandle(g_lateMutex);
}

TEST(Waits, SemaphoreCountsAndLimits) {
  // The initial count may not exceed the maximum, and in the second call below the maximum itself
  // must be above zero.
  EXPECT_EQ(CreateSemaphore(nullptr, 2, 1, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(CreateSemaphore(nullptr, 0, 0, nullptr), nullptr);
  Handle s(CreateSemaphore(nullptr, 1, 3, nullptr));
  LONG previous = -1;
  // 1 + 2 reaches the limit of 3 exactly; previous receives the count before the release.
  EXPECT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 1);
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_FALSE(ReleaseSemaphore(s, 0, nullptr));
  // Exactly three takes succeed, so neither refused release changed the count.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
}

TEST(Waits, MultipleWaitChoosesTheLowestIndexAndChecksArguments) {
  Handle a(CreateEvent(nullptr, TRUE, FALSE, nullptr));
  Handle b(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  Handle c(CreateEvent(nullptr, TRUE, TRUE, nullptr));
  HANDLE three[] = {a, b, c};
  // b and c are both signalled, and the lower index wins. The events are manual, so these repeated
  // waits use nothing up.
  EXPECT_EQ(WaitForMultipleObjects(3, three, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, three, TRUE, 0), WAIT_TIMEOUT);
  SetEvent(a);
  EXPECT_EQ(WaitForMultipleObjects(3, three, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(3, three, TRUE, 0), WAIT_OBJECT_0);

  HANDLE withBad[] = {a, reinterpret_cast<HANDLE>(std::uintptr_t(0x12345))};
  // One bad handle fails the whole wait, even though a, at the lower index, is signalled.
  EXPECT_EQ(WaitForMultipleObjects(2, withBad, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(WaitForMultipleObjects(0, three, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A wait for all objects refuses the same handle given twice.
  HANDLE twice[] = {a, a};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
}

// Wait-all takes nothing until every object can be taken at once.
TEST(Waits, WaitAllIsAtomic) {
  Handle sem(CreateSemaphore(nullptr, 1, 1, nullptr));
  Handle ev(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  HANDLE both[] = {sem, ev};
  // The semaphore could be taken but the event could not, so the wait must leave the semaphore's
  // count at 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);  // still there
  // Puts back the unit that the check above took.
  ReleaseSemaphore(sem, 1, nullptr);
  SetEvent(ev);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  // The successful wait took from both objects: the semaphore is empty and the automatic event is
  // cleared.
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);
}

TEST(Waits, NamedObjectsAreShared) {
  Handle a(CreateEvent(nullptr, TRUE, FALSE, u"orv-test-event"));
  // Creating a new name must leave the last error at success, since that is how a caller tells a
  // new object from an existing one.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  Handle b(CreateEvent(nullptr, TRUE, FALSE, u"orv-test-event"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_NE(b.h, nullptr);
  // Two different handles to one object: the signal sent through a is seen through b below.
  EXPECT_NE(a.h, b.h);
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_EQ(CreateMutex(nullptr, FALSE, u"orv-test-event"), nullptr);  // name taken by another kind
}

// A handle used again and again, from more than one thread: once closed it is gone for every use, and
// its object is not kept alive by having been looked up (a name is free again).
TEST(Waits, AClosedHandleIsGoneHoweverOftenItWasUsed) {
  HANDLE e = CreateEvent(nullptr, TRUE, TRUE, u"orv-test-closed");
  ASSERT_NE(e, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
  std::thread other([e] { EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0); });
  other.join();
  // This was the last handle to the event, so the object and its name must go with it.
  ASSERT_TRUE(CloseHandle(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(e));
  Handle again(CreateEvent(nullptr, TRUE, FALSE, u"orv-test-closed"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));  // a new event, not the closed one
  // The first event was created signalled and this one is not, so a timeout shows that the old
  // object did not come back.
  EXPECT_EQ(WaitForSingleObject(again, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// A stand-in's own waitable object (here: a counter that is signalled while above zero) waits
// together with kernel handles.
class Counter : public orv::kernel::Waitable {
 public:
  bool isSignaled(DWORD) const override { return value > 0; }
  // Uses up one unit for the wait that succeeds, so that one add lets one wait through.
  bool acquire(DWORD) override {
    --value;
    return false;
  }
  // Raises the count before waking, so that a woken waiter finds isSignaled true; both steps stay
  // within the scope of the Hold.
  void add() {
    Hold hold(*this);
    ++value;
    wakeWaiters();
  }
  int value = 0;
};

TEST(Waits, ForeignWaitableObjectsJoinWaits) {
  auto counter = std::make_shared<Counter>();
  Handle hc(orv::kernel::newHandle(counter));
  Handle ev(CreateEvent(nullptr, FALSE, FALSE, nullptr));
  HANDLE both[] = {ev, hc};
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
  static Counter* target;
  // A raw pointer is enough, because the test waits for the thread before its own shared pointer
  // goes.
  target = counter.get();
  Handle t(CreateThread(
      nullptr, 0,
      [](LPVOID) -> DWORD {
        // Gives the main thread time to block first, so that add usually has a waiter to wake; the
        // result is the same if it does not.
        Sleep(20);
        target->add();
        return 0;
      },
      nullptr, 0, nullptr));
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, kLong), WAIT_OBJECT_0 + 1);
  // add made it 1 and the satisfied wait took it back to 0 through acquire.
  EXPECT_EQ(counter->value, 0);
  EXPECT_EQ(orv::kernel::fromHandleAs<Counter>(hc.h), counter);
  WaitForSingleObject(t, kLong);
}

// Producers and consumers over a semaphore pair and a mutex: nothing lost, nothing doubled.
TEST(Waits, ProducersAndConsumers) {
  struct Shared {
    HANDLE slots, items, lock;
    std::vector<int> queue;
    long long sum = 0;
    LONG produced = 0;
  } s;
  // Free slots and queued items together never exceed 4, so the queue stays within 4 entries and
  // no release passes a semaphore's limit.
  s.slots = CreateSemaphore(nullptr, 4, 4, nullptr);
  s.items = CreateSemaphore(nullptr, 0, 4, nullptr);
  s.lock = CreateMutex(nullptr, FALSE, nullptr);
  constexpr int kPer = 500;
  auto producer = [](LPVOID p) -> DWORD {
    auto* s = static_cast<Shared*>(p);
    for (int i = 1; i <= kPer; ++i) {
      // The slot comes before the lock. A producer that waited for a slot while holding the lock
      // would keep out the consumers that free slots, and all would hang.
      WaitForSingleObject(s->slots, INFINITE);
      WaitForSingleObject(s->lock, INFINITE);
      s->queue.push_back(i);
      ReleaseMutex(s->lock);
      // Released after the push, so a consumer that gets an item always finds the queue non-empty.
      ReleaseSemaphore(s->items, 1, nullptr);
      // Outside the lock and shared by both producers, so the increment has to be atomic.
      InterlockedIncrement(&s->produced);
    }
    return 0;
  };
  auto consumer = [](LPVOID p) -> DWORD {
    auto* s = static_cast<Shared*>(p);
    for (int i = 0; i < kPer; ++i) {
      WaitForSingleObject(s->items, INFINITE);
      WaitForSingleObject(s->lock, INFINITE);
      // Takes the newest entry first; the order does not matter, since only the sum is checked.
      s->sum += s->queue.back();
      s->queue.pop_back();
      ReleaseMutex(s->lock);
      ReleaseSemaphore(s->slots, 1, nullptr);
    }
    return 0;
  };
  HANDLE threads[4] = {
      CreateThread(nullptr, 0, producer, &s, 0, nullptr), CreateThread(nullptr, 0, producer, &s, 0, nullptr),
      CreateThread(nullptr, 0, consumer, &s, 0, nullptr), CreateThread(nullptr, 0, consumer, &s, 0, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, 60000), WAIT_OBJECT_0);
  // Each producer adds 1 to 500, which is 125250, so both together give 250500. A lost or doubled
  // item would normally change the sum.
  EXPECT_EQ(s.sum, 2LL * kPer * (kPer + 1) / 2);
  EXPECT_EQ(s.produced, 2 * kPer);
  EXPECT_TRUE(s.queue.empty());
  for (HANDLE h : threads) CloseHandle(h);
  CloseHandle(s.slots);
  CloseHandle(s.items);
  CloseHandle(s.lock);
}

TEST(Interlocked, Operations) {
  LONG v = 5;
  // Increment and decrement answer the new value; the exchange operations below answer the one
  // before.
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 2), 9);
  // The last argument is the value compared with: v is 9 + 2 = 11, not 3, so the 1 is not stored.
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 3), 11);  // no match: unchanged
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 11), 11);
  EXPECT_EQ(v, 1);
}

TEST(LastError, IsPerThread) {
  SetLastError(1234);
  Handle t(CreateThread(
      nullptr, 0, [](LPVOID) -> DWORD { return GetLastError(); }, nullptr, 0, nullptr));
  WaitForSingleObject(t, kLong);
  DWORD code = 99;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 0u);
  // Creating the thread, waiting for it and reading its code all succeeded, and must leave this
  // thread's last error alone.
  EXPECT_EQ(GetLastError(), 1234u);
}

}  // namespace
