// The manual clock followed by the waits of the thread that moves it: it moves while something needs
// it and until the wait ends, in small steps, and only for that thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "compat/kernel/kernel.h"
#include "compat/ui/host.h"
#include "compat/ui/ui.h"

namespace {

// Sound queued on the manual clock that ends at `end`: the demand is the time left to it, and the
// event is set when a move of the clock reaches it, as a device's completion would set it.
struct QueuedSound {
  std::mutex m;
  std::condition_variable cv;
  DWORD end = 0;
  bool endless = false;  // needs the clock whatever its time
  int asked = 0;
  HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::vector<DWORD> moves;
  DWORD last = 0;

  ~QueuedSound() { CloseHandle(done); }
  DWORD demand() {
    std::lock_guard<std::mutex> lock(m);
    ++asked;
    cv.notify_all();
    if (endless) return 7;
    DWORD now = orv::ui::clockNow();
    return static_cast<LONG>(end - now) > 0 ? end - now : 0;
  }
  void moved() {
    std::lock_guard<std::mutex> lock(m);
    DWORD now = orv::ui::clockNow();
    moves.push_back(now - last);
    last = now;
    if (!endless && now == end) SetEvent(done);
  }
};

class ManualClockFollow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Listeners stay for the process: one reports to the sound of the running test.
    static const bool listening = [] {
      orv::ui::onClockAdvance([] {
        if (current_) current_->moved();
      });
      return true;
    }();
    (void)listening;
  }
  void SetUp() override {
    current_ = &sound_;
    orv::ui::useManualClock(1000);
    sound_.last = 1000;
    orv::ui::setClockDemand([this] { return sound_.demand(); });
  }
  void TearDown() override {
    orv::ui::setClockDemand(nullptr);
    orv::ui::useRealClock();
    current_ = nullptr;
  }
  QueuedSound sound_;
  static QueuedSound* current_;
};
QueuedSound* ManualClockFollow::current_ = nullptr;

TEST_F(ManualClockFollow, AWaitOfTheClocksThreadLetsTheQueuedSoundPlayInSmallSteps) {
  sound_.end = 1012;
  EXPECT_EQ(WaitForSingleObject(sound_.done, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(orv::ui::clockNow(), 1012u);
  EXPECT_EQ(sound_.moves, (std::vector<DWORD>{5, 5, 2}));
}

TEST_F(ManualClockFollow, NothingNeedingTheClockLeavesItWhereItIs) {
  // The helper sets the event only once the wait has asked and found nothing to follow.
  bool unmoved = false;
  std::thread helper([&] {
    std::unique_lock<std::mutex> lock(sound_.m);
    EXPECT_TRUE(sound_.cv.wait_for(lock, std::chrono::seconds(20), [&] { return sound_.asked > 0; }));
    unmoved = orv::ui::clockNow() == 1000;
    lock.unlock();
    SetEvent(sound_.done);
  });
  EXPECT_EQ(WaitForSingleObject(sound_.done, INFINITE), WAIT_OBJECT_0);
  helper.join();
  EXPECT_TRUE(unmoved);
  EXPECT_EQ(orv::ui::clockNow(), 1000u);
}

TEST_F(ManualClockFollow, SoundQueuedWhileTheThreadSleepsWakesItToFollow) {
  std::thread helper([&] {
    std::unique_lock<std::mutex> lock(sound_.m);
    EXPECT_TRUE(sound_.cv.wait_for(lock, std::chrono::seconds(20), [&] { return sound_.asked > 0; }));
    sound_.end = 1030;
    lock.unlock();
    orv::ui::clockDemandChanged();
  });
  EXPECT_EQ(WaitForSingleObject(sound_.done, INFINITE), WAIT_OBJECT_0);
  helper.join();
  EXPECT_EQ(orv::ui::clockNow(), 1030u);
}

TEST_F(ManualClockFollow, OnlyTheThreadThatMovesTheClockFollowsIt) {
  sound_.end = 5000;
  std::thread other([&] { EXPECT_EQ(WaitForSingleObject(sound_.done, 20), WAIT_TIMEOUT); });
  other.join();
  EXPECT_EQ(orv::ui::clockNow(), 1000u);
  // Moving the clock makes a thread its mover; from then on that thread's waits follow.
  std::thread mover([&] {
    orv::ui::advanceClock(1);
    EXPECT_EQ(WaitForSingleObject(sound_.done, 30), WAIT_TIMEOUT);
  });
  mover.join();
  EXPECT_EQ(orv::ui::clockNow(), 1031u);  // the limit counted on the clock
  EXPECT_EQ(WaitForSingleObject(sound_.done, 20), WAIT_TIMEOUT);
  EXPECT_EQ(orv::ui::clockNow(), 1031u);
}

TEST_F(ManualClockFollow, AMessageWaitCountsTheClocksMovesAgainstItsLimit) {
  // Without counting them, each short kernel wait inside it would move the clock again and again
  // for as long as the limit lasts in real time.
  sound_.endless = true;
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &sound_.done, FALSE, 100, QS_ALLINPUT), WAIT_TIMEOUT);
  EXPECT_LE(orv::ui::clockNow() - 1000, 100u);
}

}  // namespace
