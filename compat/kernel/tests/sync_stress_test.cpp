// Many threads at once on the kernel's objects: nothing taken twice or lost, mutual exclusion that
// ThreadSanitizer can see, waits for several objects taken whole, handles closed under waiters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "compat/kernel/kernel.h"

namespace {

constexpr DWORD kLong = 60000;  // a limit for things that must happen; nothing depends on how fast

// Runs fn(i) on n threads of the kernel's own and waits for all of them.
template <class Fn>
void onThreads(int n, Fn fn) {
  struct Job {
    Fn* fn;
    int i;
  };
  std::vector<Job> jobs(n);
  std::vector<HANDLE> threads;
  for (int i = 0; i < n; ++i) {
    jobs[i] = Job{&fn, i};
    threads.push_back(CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          auto* job = static_cast<Job*>(p);
          (*job->fn)(job->i);
          return 0;
        },
        &jobs[i], 0, nullptr));
    ASSERT_NE(threads.back(), nullptr);
  }
  for (std::size_t from = 0; from < threads.size(); from += MAXIMUM_WAIT_OBJECTS) {
    const auto n = static_cast<DWORD>(std::min<std::size_t>(MAXIMUM_WAIT_OBJECTS, threads.size() - from));
    ASSERT_EQ(WaitForMultipleObjects(n, &threads[from], TRUE, kLong), WAIT_OBJECT_0);
  }
  for (HANDLE t : threads) CloseHandle(t);
}

// A kernel mutex taken by many threads, sometimes twice over, guards a plain count: every increment
// is kept, and the sanitizer sees each release order the next take.
TEST(SyncStress, AMutexKeepsEveryIncrement) {
  HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
  long count = 0;
  constexpr int kThreads = 8, kEach = 3000;
  onThreads(kThreads, [&](int i) {
    for (int k = 0; k < kEach; ++k) {
      WaitForSingleObject(m, INFINITE);
      if ((k + i) % 3 == 0) WaitForSingleObject(m, INFINITE);
      ++count;
      if ((k + i) % 3 == 0) ReleaseMutex(m);
      ReleaseMutex(m);
    }
  });
  EXPECT_EQ(count, long{kThreads} * kEach);
  CloseHandle(m);
}

// Many threads wait on one semaphore (with a stop event beside it) while others release it one unit
// at a time: every unit is taken exactly once.
TEST(SyncStress, EveryUnitOfASemaphoreIsTakenOnce) {
  constexpr long kUnits = 20000;
  HANDLE sem = CreateSemaphore(nullptr, 0, 1000000, nullptr);
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<long> taken{0};
  constexpr int kTakers = 8, kGivers = 4;
  onThreads(kTakers + kGivers, [&](int i) {
    if (i >= kTakers) {
      for (long k = 0; k < kUnits / kGivers; ++k) ReleaseSemaphore(sem, 1, nullptr);
      return;
    }
    const HANDLE both[] = {sem, done};
    while (WaitForMultipleObjects(2, both, FALSE, INFINITE) == WAIT_OBJECT_0)
      if (++taken == kUnits) SetEvent(done);
  });
  EXPECT_EQ(taken.load(), kUnits);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
  CloseHandle(sem);
  CloseHandle(done);
}

// Pairs of threads hand a turn back and forth over two automatic events, all pairs at once: no turn is
// lost (a lost wake-up would leave a pair waiting until the limit) and none is taken twice.
TEST(SyncStress, AutomaticEventsHandTurnsBackAndForth) {
  constexpr int kPairs = 8, kTurns = 2000;
  struct Pair {
    HANDLE ping, pong;
    int turns = 0;  // changed by whichever side holds the turn
  };
  std::vector<Pair> pairs(kPairs);
  for (Pair& p : pairs) {
    p.ping = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    p.pong = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  }
  std::atomic<int> lateWaits{0};
  onThreads(2 * kPairs, [&](int i) {
    Pair& p = pairs[i / 2];
    const bool first = i % 2 == 0;
    for (int k = 0; k < kTurns; ++k) {
      if (first) {
        ++p.turns;
        SetEvent(p.ping);
        if (WaitForSingleObject(p.pong, kLong) != WAIT_OBJECT_0) ++lateWaits;
      } else {
        if (WaitForSingleObject(p.ping, kLong) != WAIT_OBJECT_0) ++lateWaits;
        ++p.turns;
        SetEvent(p.pong);
      }
    }
  });
  EXPECT_EQ(lateWaits.load(), 0);
  for (Pair& p : pairs) {
    EXPECT_EQ(p.turns, 2 * kTurns);
    EXPECT_EQ(WaitForSingleObject(p.ping, 0), WAIT_TIMEOUT);
    CloseHandle(p.ping);
    CloseHandle(p.pong);
  }
}

// Threads wait for any of many semaphores while others release them at random: each unit is taken
// once, from the semaphore it was put in.
TEST(SyncStress, WaitsOnManyObjectsTakeEachUnitOnce) {
  constexpr int kObjects = 16, kTakers = 6, kGivers = 3;
  constexpr long kUnits = 12000;
  HANDLE handles[kObjects + 1];
  for (int i = 0; i < kObjects; ++i) handles[i] = CreateSemaphore(nullptr, 0, 1000000, nullptr);
  handles[kObjects] = CreateEvent(nullptr, TRUE, FALSE, nullptr);  // all taken
  std::atomic<long> given[kObjects] = {};
  std::atomic<long> takenFrom[kObjects] = {};
  std::atomic<long> taken{0};
  onThreads(kTakers + kGivers, [&](int i) {
    if (i >= kTakers) {
      std::minstd_rand pick(static_cast<unsigned>(i));
      for (long k = 0; k < kUnits / kGivers; ++k) {
        const int o = static_cast<int>(pick() % kObjects);
        ++given[o];
        ReleaseSemaphore(handles[o], 1, nullptr);
      }
      return;
    }
    for (;;) {
      const DWORD r = WaitForMultipleObjects(kObjects + 1, handles, FALSE, INFINITE);
      if (r >= WAIT_OBJECT_0 + kObjects) break;
      ++takenFrom[r - WAIT_OBJECT_0];
      if (++taken == kUnits) SetEvent(handles[kObjects]);
    }
  });
  EXPECT_EQ(taken.load(), kUnits);
  for (int i = 0; i < kObjects; ++i) {
    EXPECT_EQ(takenFrom[i].load(), given[i].load()) << "semaphore " << i;
    EXPECT_EQ(WaitForSingleObject(handles[i], 0), WAIT_TIMEOUT);
  }
  for (HANDLE h : handles) CloseHandle(h);
}

// Waits for both of two semaphores run beside waits for each alone while both are released: a wait for
// both takes both or neither, so every unit released is taken once, alone or in a pair.
TEST(SyncStress, AWaitForAllTakesEveryObjectOrNone) {
  constexpr long kUnits = 6000;
  HANDLE a = CreateSemaphore(nullptr, 0, 1000000, nullptr);
  HANDLE b = CreateSemaphore(nullptr, 0, 1000000, nullptr);
  HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::atomic<long> pairs{0}, alone[2] = {}, units{0};
  auto count = [&](long n) {
    if ((units += n) == 2 * kUnits) SetEvent(done);
  };
  onThreads(7, [&](int i) {
    if (i < 2) {  // givers: one releases a, the other b
      for (long k = 0; k < kUnits; ++k) ReleaseSemaphore(i == 0 ? a : b, 1, nullptr);
      return;
    }
    const HANDLE both[] = {a, b};
    const HANDLE one[] = {i % 2 ? a : b, done};
    for (;;) {
      if (i < 5) {  // three take both at once
        if (WaitForMultipleObjects(2, both, TRUE, 1) == WAIT_OBJECT_0) {
          ++pairs;
          count(2);
        } else if (WaitForSingleObject(done, 0) == WAIT_OBJECT_0) {
          break;
        }
      } else {  // two take one alone
        if (WaitForMultipleObjects(2, one, FALSE, INFINITE) != WAIT_OBJECT_0) break;
        ++alone[i % 2 ? 0 : 1];
        count(1);
      }
    }
  });
  EXPECT_EQ(pairs + alone[0], kUnits);
  EXPECT_EQ(pairs + alone[1], kUnits);
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT);
  for (HANDLE h : {a, b, done}) CloseHandle(h);
}

// Two manual-reset events that one thread sets and resets in turn, never both set at once: a wait for
// both, looking at them while the other thread goes on, never finds them both signalled.
TEST(SyncStress, AWaitForAllSeesEventsOnlyAsTheyStoodTogether) {
  HANDLE both[] = {CreateEvent(nullptr, TRUE, FALSE, nullptr), CreateEvent(nullptr, TRUE, FALSE, nullptr)};
  std::atomic<bool> stop{false};
  std::atomic<int> together{0};
  onThreads(4, [&](int i) {
    if (i == 0) {
      for (int k = 0; k < 40000; ++k) {
        SetEvent(both[k % 2]);
        ResetEvent(both[k % 2]);
      }
      stop = true;
      return;
    }
    while (!stop)
      if (WaitForMultipleObjects(2, both, TRUE, 0) == WAIT_OBJECT_0) ++together;
  });
  EXPECT_EQ(together.load(), 0);
  for (HANDLE h : both) CloseHandle(h);
}

// Threads set, reset and wait on an event through one handle while another thread closes it: each call
// either finds the object whole or fails as for a closed handle, and once closed it stays closed.
TEST(SyncStress, AHandleClosedUnderItsUsersFailsThemCleanly) {
  for (int round = 0; round < 50; ++round) {
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    std::atomic<int> usedAfterClose{0};
    std::atomic<bool> closed{false};
    onThreads(5, [&](int i) {
      if (i == 0) {
        Sleep(1);
        ASSERT_TRUE(CloseHandle(e));
        closed = true;
        return;
      }
      for (;;) {
        const bool wasClosed = closed;
        const bool set = i % 2 ? SetEvent(e) : ResetEvent(e);
        const DWORD r = WaitForSingleObject(e, 0);
        if (wasClosed && (set || r != WAIT_FAILED)) ++usedAfterClose;
        if (!set && r == WAIT_FAILED) break;
      }
    });
    EXPECT_EQ(usedAfterClose.load(), 0);
  }
}

// A mutex whose owner closed the handle it took it through is still abandoned when the owner ends: a
// wait through another handle gets it as abandoned.
TEST(SyncStress, AMutexIsAbandonedWhenItsOwnerEndsHavingClosedItsHandle) {
  HANDLE mine = CreateMutex(nullptr, FALSE, u"orv-stress-abandoned-closed");
  HANDLE owned = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  std::thread owner([&] {
    HANDLE h = CreateMutex(nullptr, FALSE, u"orv-stress-abandoned-closed");
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    CloseHandle(h);
    SetEvent(owned);
    Sleep(20);
  });
  ASSERT_EQ(WaitForSingleObject(owned, kLong), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mine, kLong), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(mine));
  owner.join();
  CloseHandle(mine);
  CloseHandle(owned);
}

// A handle closed while threads wait on its object: they go on waiting on the object, and another
// handle to it releases them. (A waiter that comes to its wait only after the close finds its handle
// gone; none waits on to its limit.)
TEST(SyncStress, ClosingAHandleLeavesItsWaitersWaitingOnTheObject) {
  HANDLE first = CreateEvent(nullptr, TRUE, FALSE, u"orv-stress-closed-under-waiters");
  HANDLE second = CreateEvent(nullptr, TRUE, FALSE, u"orv-stress-closed-under-waiters");
  ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE coming = CreateSemaphore(nullptr, 0, 100, nullptr);
  constexpr int kWaiters = 8;
  std::atomic<int> released{0}, gone{0};
  std::thread closer([&] {
    for (int i = 0; i < kWaiters; ++i) WaitForSingleObject(coming, kLong);
    Sleep(20);  // most of the waiters are in their waits by now
    CloseHandle(first);
    SetEvent(second);
  });
  onThreads(kWaiters, [&](int) {
    ReleaseSemaphore(coming, 1, nullptr);
    const DWORD r = WaitForSingleObject(first, kLong);
    if (r == WAIT_OBJECT_0) ++released;
    if (r == WAIT_FAILED) ++gone;
  });
  closer.join();
  EXPECT_EQ(released + gone, kWaiters);
  EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_FAILED);
  CloseHandle(second);
  CloseHandle(coming);
}

// The value of a closed handle names nothing while many others are made and closed after it, and the
// handles made meanwhile are all different.
TEST(SyncStress, AClosedHandleStaysClosedWhileOthersComeAndGo) {
  HANDLE stale = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(stale));
  std::atomic<int> sameAsStale{0}, stillOpen{0};
  onThreads(4, [&](int) {
    for (int k = 0; k < 10000; ++k) {
      HANDLE h = CreateEvent(nullptr, FALSE, FALSE, nullptr);
      if (h == stale) ++sameAsStale;
      CloseHandle(h);
      if (WaitForSingleObject(stale, 0) != WAIT_FAILED) ++stillOpen;
    }
  });
  EXPECT_EQ(sameAsStale.load(), 0);
  EXPECT_EQ(stillOpen.load(), 0);
}

// A mutex still owned when a thread the kernel did not make ends is abandoned as one of its own is.
TEST(SyncStress, AMutexOwnedByAThreadOfAnotherLibraryIsAbandonedWhenItEnds) {
  HANDLE m = CreateMutex(nullptr, FALSE, nullptr);
  std::thread other([m] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); });
  other.join();
  EXPECT_EQ(WaitForSingleObject(m, kLong), WAIT_ABANDONED_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

// Many threads end at once: each handle is signalled and keeps its thread's exit code.
TEST(SyncStress, ManyThreadsEndWithTheirExitCodes) {
  constexpr int kThreads = 128;
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.push_back(CreateThread(
        nullptr, 0, [](LPVOID p) -> DWORD { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p)); },
        reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(1000 + i)), 0, nullptr));
  for (int from = 0; from < kThreads; from += MAXIMUM_WAIT_OBJECTS)
    ASSERT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, &threads[from], TRUE, kLong), WAIT_OBJECT_0);
  for (int i = 0; i < kThreads; ++i) {
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(threads[i], &code));
    EXPECT_EQ(code, 1000u + i);
    CloseHandle(threads[i]);
  }
}

}  // namespace
