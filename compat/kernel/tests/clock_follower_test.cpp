// Waits of the thread that moves a clock: they move it while something needs it, count their limit on
// it, sleep while nothing needs it and wake when roused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "compat/kernel/kernel.h"

namespace {

// A clock moved only by the follower, and sound on it: `end` is when the queued sound has played;
// the event is set then, as a device's completion would set it.
struct FakeClock {
  std::mutex m;
  std::condition_variable cv;
  DWORD now = 0;
  DWORD end = 0;  // nothing queued while end <= now
  HANDLE done = nullptr;
  int asked = 0;
  int depth = 0;
  int deepest = 0;
  DWORD largestStep = 0;
  bool sawLimit = false;

  DWORD follow(DWORD most) {
    std::unique_lock<std::mutex> lock(m);
    ++asked;
    cv.notify_all();
    if (end <= now) return 0;
    DWORD step = std::min<DWORD>({end - now, 5, most});
    if (most != INFINITE) sawLimit = true;
    now += step;
    bool ended = now == end;
    bool first = largestStep == 0;
    largestStep = std::max(largestStep, step);
    deepest = std::max(deepest, ++depth);
    lock.unlock();
    if (first) {  // a wait made while following does not follow again
      HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
      WaitForSingleObject(never, 1);
      CloseHandle(never);
    }
    if (ended) SetEvent(done);
    lock.lock();
    --depth;
    return step;
  }
};

class ClockFollowerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    orv::kernel::setClockFollower(GetCurrentThreadId(), [this](DWORD most) { return clock_.follow(most); });
  }
  void TearDown() override {
    orv::kernel::setClockFollower(0, nullptr);
    CloseHandle(clock_.done);
  }
  FakeClock clock_;
};

TEST_F(ClockFollowerTest, AnUnlimitedWaitMovesTheClockUntilTheSoundItWaitsForHasPlayed) {
  clock_.end = 102;
  EXPECT_EQ(WaitForSingleObject(clock_.done, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(clock_.now, 102u);
  EXPECT_EQ(clock_.largestStep, 5u);
  EXPECT_FALSE(clock_.sawLimit);
  EXPECT_EQ(clock_.deepest, 1);
}

TEST_F(ClockFollowerTest, ALimitedWaitCountsItsLimitOnTheClock) {
  clock_.end = 1000;
  EXPECT_EQ(WaitForSingleObject(clock_.done, 32), WAIT_TIMEOUT);
  EXPECT_EQ(clock_.now, 32u);  // never slept: no real time counted
  EXPECT_TRUE(clock_.sawLimit);
  HANDLE both[] = {clock_.done, clock_.done};
  EXPECT_EQ(WaitForMultipleObjects(1, both, FALSE, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(clock_.now, 1000u);
  EXPECT_EQ(WaitForSingleObject(clock_.done, 0), WAIT_TIMEOUT);  // a poll never follows
  EXPECT_EQ(clock_.now, 1000u);
}

TEST_F(ClockFollowerTest, NothingToFollowSleepsUntilRousedOrSignalled) {
  // The helper checks the clock did not move while the wait had nothing to follow, then queues sound
  // and rouses the wait, which follows it to its end.
  bool stillAtZero = false;
  std::thread helper([&] {
    std::unique_lock<std::mutex> lock(clock_.m);
    EXPECT_TRUE(clock_.cv.wait_for(lock, std::chrono::seconds(20), [&] { return clock_.asked > 0; }));
    stillAtZero = clock_.now == 0;
    clock_.end = 40;
    lock.unlock();
    orv::kernel::rouseClockFollower();
  });
  EXPECT_EQ(WaitForSingleObject(clock_.done, INFINITE), WAIT_OBJECT_0);
  helper.join();
  EXPECT_TRUE(stillAtZero);
  EXPECT_EQ(clock_.now, 40u);

  // Signalled by another thread while there is nothing to follow: the clock stays.
  const int before = clock_.asked;
  std::thread setter([&] {
    std::unique_lock<std::mutex> lock(clock_.m);
    EXPECT_TRUE(clock_.cv.wait_for(lock, std::chrono::seconds(20), [&] { return clock_.asked > before; }));
    lock.unlock();
    SetEvent(clock_.done);
  });
  EXPECT_EQ(WaitForSingleObject(clock_.done, INFINITE), WAIT_OBJECT_0);
  setter.join();
  EXPECT_EQ(clock_.now, 40u);
}

TEST_F(ClockFollowerTest, WaitsOfOtherThreadsDoNotFollow) {
  clock_.end = 1000;
  std::thread other([&] { EXPECT_EQ(WaitForSingleObject(clock_.done, 20), WAIT_TIMEOUT); });
  other.join();
  EXPECT_EQ(clock_.asked, 0);
  EXPECT_EQ(clock_.now, 0u);
  orv::kernel::setClockFollower(0, nullptr);
  EXPECT_EQ(WaitForSingleObject(clock_.done, 20), WAIT_TIMEOUT);
  EXPECT_EQ(clock_.asked, 0);
}

}  // namespace
