#include "miravel/tts/output/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "miravel/platform/trace.h"

using namespace miravel::tts;

namespace {

TEST(MutexTest, OwnerTakesAgainOtherThreadTimesOut) {
  Mutex m;
  ASSERT_EQ(m.lock(), 1);
  EXPECT_EQ(m.lock(0), 1);  // recursive
  int other = -1;
  std::thread([&] { other = m.lock(0); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(m.release(), 1);
  std::thread([&] { other = m.lock(0); }).join();
  EXPECT_EQ(other, 0) << "still held once";
  EXPECT_EQ(m.release(), 1);
  std::thread([&] {
    other = m.lock(0);
    if (other) m.release();
  }).join();
  EXPECT_EQ(other, 1);
}

TEST(MutexTest, ReleaseWithoutHoldingFails) {
  Mutex m;
  EXPECT_EQ(m.release(), 0);
}

TEST(MutexTest, InitiallyOwnedBelongsToCreator) {
  Mutex m(1);
  int other = -1;
  std::thread([&] { other = m.lock(0); }).join();
  EXPECT_EQ(other, 0);
  EXPECT_EQ(m.release(), 1);
}

TEST(MutexTest, WaiterGetsLockWhenReleased) {
  Mutex m;
  ASSERT_EQ(m.lock(), 1);
  std::promise<int> got;
  std::thread t([&] {
    int r = m.lock(kTarnWaitForever);
    got.set_value(r);
    m.release();
  });
  m.release();
  EXPECT_EQ(got.get_future().get(), 1);
  t.join();
}

TEST(TarnEventTest, ManualResetReleasesEveryWaiterUntilUnsignalled) {
  TarnEvent e(0);
  EXPECT_EQ(e.wait(0), 0);
  EXPECT_EQ(e.wait(5), 0);
  ASSERT_EQ(e.signal(), 1);
  EXPECT_EQ(e.wait(0), 1);
  EXPECT_EQ(e.wait(0), 1) << "stays signalled";
  int a = 0, b = 0;
  std::thread ta([&] { a = e.wait(); });
  std::thread tb([&] { b = e.wait(); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  ASSERT_EQ(e.unsignal(), 1);
  EXPECT_EQ(e.wait(0), 0);
}

TEST(TarnEventTest, InitiallySignalledAndWokenFromOtherThread) {
  TarnEvent on(1);
  EXPECT_EQ(on.wait(0), 1);
  TarnEvent e(0);
  std::promise<int> got;
  std::thread t([&] { got.set_value(e.wait(kTarnWaitForever)); });
  e.signal();
  EXPECT_EQ(got.get_future().get(), 1);
  t.join();
}

// A thread whose body waits for a go event, counts its runs and ends.
class GatedThread : public TarnThread {
 public:
  int run() override {
    started.signal();
    go.wait();
    runs.fetch_add(1);
    return 0;
  }
  TarnEvent started{0};
  TarnEvent go{0};
  std::atomic<int> runs{0};
};

TEST(TarnThreadTest, NeverStartedWaitsForNothing) {
  GatedThread t;
  EXPECT_EQ(t.status(), TarnThread::kNotStarted);
  EXPECT_EQ(t.waitForExit(), 1);
  EXPECT_EQ(t.shutdown(), 1);
}

TEST(TarnThreadTest, RunsBodyAndFinishesAfterWaitForExit) {
  GatedThread t;
  ASSERT_EQ(t.start(3), 1);
  EXPECT_EQ(t.status(), TarnThread::kRunning);
  t.started.wait();
  t.go.signal();
  EXPECT_EQ(t.waitForExit(), 1);
  EXPECT_EQ(t.status(), TarnThread::kFinished);
  EXPECT_EQ(t.runs.load(), 1);
  EXPECT_EQ(t.waitForExit(), 1) << "no longer running";
}

TEST(TarnThreadTest, BadPriorityFailsTheStartAndAllowsAnother) {
  GatedThread t;
  EXPECT_EQ(t.start(9), 0);
  EXPECT_EQ(t.status(), TarnThread::kStartFailed);
  EXPECT_EQ(t.waitForExit(), 1);
  // The start semaphore went back: a proper start still works.
  ASSERT_EQ(t.start(2), 1);
  t.go.signal();
  EXPECT_EQ(t.waitForExit(), 1);
  EXPECT_EQ(t.runs.load(), 1);
}

TEST(TarnThreadTest, SecondStartWaitsForTheFirstTask) {
  GatedThread t;
  ASSERT_EQ(t.start(3), 1);
  t.started.wait();
  std::atomic<bool> secondStarted{false};
  std::thread helper([&] {
    t.start(3);
    secondStarted = true;
  });
  EXPECT_FALSE(secondStarted.load());
  t.go.signal();  // lets both bodies through
  // The first task can only finish through the exit handshake.
  EXPECT_EQ(t.waitForExit(), 1);
  helper.join();
  EXPECT_TRUE(secondStarted.load());
  EXPECT_EQ(t.waitForExit(), 1);
  EXPECT_EQ(t.runs.load(), 2);
}

class LoopingThread : public TarnThread {
 public:
  int run() override {
    started.signal();
    while (!stopRequested()) {
      loops.fetch_add(1);
      wake.wait();
      wake.unsignal();
    }
    return 0;
  }
  void requestStop() override {
    TarnThread::requestStop();
    wake.signal();
  }
  TarnEvent started{0};
  TarnEvent wake{0};
  std::atomic<int> loops{0};
};

TEST(TarnThreadTest, ShutdownReachesDerivedStopThatWakesTheBody) {
  LoopingThread t;
  ASSERT_EQ(t.start(3), 1);
  t.started.wait();
  // Without the derived stop's signal the body would sleep on its event for ever.
  EXPECT_EQ(t.shutdown(), 1);
  EXPECT_EQ(t.status(), TarnThread::kFinished);
  EXPECT_EQ(t.stopRequested(), 1);
}

TEST(TarnThreadTest, SleepSucceeds) { EXPECT_EQ(TarnThread::sleepMilliseconds(1), 0); }

TEST(CountingGateTest, SignalBeforeWaitPassesAtOnce) {
  CountingGate g(0);
  g.signal(1);
  EXPECT_EQ(g.wait(), 1);
}

TEST(CountingGateTest, WaitBlocksUntilSignal) {
  CountingGate g(0);
  std::promise<void> passed;
  auto f = passed.get_future();
  std::thread t([&] {
    g.wait();
    passed.set_value();
  });
  EXPECT_EQ(f.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  g.signal(1);
  f.wait();
  t.join();
}

TEST(CountingGateTest, CountsSignalsForSeveralWaits) {
  CountingGate g(2);
  g.wait();
  g.wait();
  std::atomic<int> passed{0};
  std::thread t([&] {
    for (int i = 0; i < 3; ++i) {
      g.wait();
      passed.fetch_add(1);
    }
  });
  g.signal(1);
  g.signal(2);
  t.join();
  EXPECT_EQ(passed.load(), 3);
}

// Tells when a thread has entered the OS layer's event wait: the gate's waiter is past its count
// check and is about to sleep (or has slept) on the event.
class EventWaitWatch {
 public:
  EventWaitWatch() {
    instance_ = this;
    ralTraceSetCallback(&EventWaitWatch::Line, 0);
    ralTraceSetLevel(kTraceOsLayer, 3);
  }
  ~EventWaitWatch() {
    ralTraceSetLevel(kTraceOsLayer, 0);
    ralTraceSetCallback(nullptr, 0);
    instance_ = nullptr;
  }
  void WaitForEntries(int n) {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [&] { return entries_ >= n; });
  }

 private:
  static void Line(StrType, const void* line, std::uintptr_t) {
    if (!std::strstr(static_cast<const char*>(line), "ralEventWait() entered")) return;
    std::lock_guard<std::mutex> lock(instance_->m_);
    ++instance_->entries_;
    instance_->cv_.notify_all();
  }
  static inline EventWaitWatch* instance_ = nullptr;
  std::mutex m_;
  std::condition_variable cv_;
  int entries_ = 0;
};

TEST(CountingGateTest, SignalOfTwoWakesTheBlockedWaiterAndLetsTheNextOnePass) {
  // A signal that takes the count from -1 past 0 must wake the waiter, not only one that stops at 0.
  EventWaitWatch watch;
  for (int round = 1; round <= 10; ++round) {
    CountingGate g(0);
    std::thread waiter([&] { g.wait(); });
    watch.WaitForEntries(round);  // blocked: the count is -1
    g.signal(2);
    waiter.join();
    std::thread second([&] { g.wait(); });  // the count is 1: passes at once
    second.join();
  }
}

TEST(CountingGateTest, NegativeCountHoldsWaiterUntilCountReachesZero) {
  // A signal that finds no waiter leaves the event set; the waiter must still wait for the count.
  CountingGate g(-2);
  g.signal(1);  // -1, no waiter
  std::atomic<bool> passed{false};
  std::promise<void> done;
  std::thread t([&] {
    g.wait();  // -2: must wait for two more signals
    passed = true;
    done.set_value();
  });
  auto f = done.get_future();
  g.signal(1);  // -1
  EXPECT_NE(f.wait_for(std::chrono::milliseconds(20)), std::future_status::ready);
  EXPECT_FALSE(passed.load());
  g.signal(1);  // 0
  f.wait();
  t.join();
  EXPECT_TRUE(passed.load());
}

}  // namespace
