/*
 * Steps the timer by hand through a manual clock, so firing times can be checked exactly without
 * real delays. The timer thread waits on the clock until the next due time, then posts the due
 * commands to a worker thread, which notes them in a journal. Tests that count firings therefore
 * await the timer's next wait, then fence the worker's queue, and only then read the journal. The
 * last test polls against real time instead.
 */
#include "miravel/tts/output/timer.h"

#include <gtest/gtest.h>

#include "manual_clock.h"
#include "test_commands.h"

using namespace miravel::tts;

namespace {

class TimerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(worker.start(2), 1); }
  // Slot 0 is removed until none is left, since removal refills the gap. Taking out the last entry
  // stops the timer thread, so it is finished before the worker it posts to shuts down.
  void TearDown() override {
    while (timer.count() > 0) timer.remove(timer.entryAt(0));
    worker.shutdown();
  }
  // Every command the timer posted before now has run once this returns.
  std::vector<int> fired() {
    // The fence notes into a journal of its own, so its id 0 never appears among the firings.
    Ref<NoteCommand> fence(fences, 0);
    EXPECT_EQ(worker.send(fence.get()), 1);
    return journal.snapshot();
  }

  CommandThread worker;
  ManualClock clock;
  TimerThread timer{&clock};
  Journal journal, fences;
};

TEST_F(TimerTest, OneEntryFiresEveryPeriod) {
  Ref<NoteCommand> tick(journal, 1);
  ASSERT_NE(timer.add(&worker, tick.get(), 30), nullptr);
  EXPECT_EQ(timer.status(), TarnThread::kRunning);
  for (std::size_t pass = 1; pass <= 4; ++pass) {
    // Once the timer enters this wait, it has posted everything due after the previous one, so the
    // count is settled.
    ASSERT_TRUE(clock.waitForWaits(pass));
    EXPECT_EQ(fired().size(), pass - 1);
    clock.elapse();
  }
  ASSERT_TRUE(clock.waitForWaits(5));
  EXPECT_EQ(clock.waits(), (std::vector<std::uint32_t>{30, 30, 30, 30, 30}));
  EXPECT_EQ(timer.clockMs(), 120u);
}

TEST_F(TimerTest, TwoPeriodsInterleave) {
  Ref<NoteCommand> a(journal, 1), b(journal, 2);
  ASSERT_NE(timer.add(&worker, a.get(), 30), nullptr);
  ASSERT_NE(timer.add(&worker, b.get(), 50), nullptr);
  // Clock before each wait: 0, 30, 50, 60, 90, 100, 120.
  const std::vector<std::vector<int>> want = {
      {}, {1}, {1, 2}, {1, 2, 1}, {1, 2, 1, 1}, {1, 2, 1, 1, 2}, {1, 2, 1, 1, 2, 1}};
  for (std::size_t pass = 1; pass <= want.size(); ++pass) {
    ASSERT_TRUE(clock.waitForWaits(pass));
    EXPECT_EQ(fired(), want[pass - 1]) << "before wait " << pass;
    if (pass < want.size()) clock.elapse();
  }
  // Each wait runs to the nearest multiple of 30 or 50: at 30 that is 50, so 20; at 50 it is 60,
  // so 10.
  EXPECT_EQ(clock.waits(), (std::vector<std::uint32_t>{30, 20, 10, 30, 10, 20, 30}));
}

TEST_F(TimerTest, RemovingTheLastEntryStopsAndAddRestarts) {
  Ref<NoteCommand> a(journal, 1);
  TimerEntry* e = timer.add(&worker, a.get(), 30);
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(clock.waitForWaits(1));
  timer.remove(e);
  EXPECT_EQ(timer.count(), 0u);
  EXPECT_EQ(timer.status(), TarnThread::kFinished);
  // The clock counted the interrupted wait as passed; a new entry starts with the clock's phase.
  std::uint32_t now = timer.clockMs();
  EXPECT_EQ(now, 30u);
  TimerEntry* again = timer.add(&worker, a.get(), 40);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(timer.status(), TarnThread::kRunning);
  ASSERT_TRUE(clock.waitForWaits(2));
  // With the clock at 30 and a period of 40 this is 10, which puts the first firing at 40.
  EXPECT_EQ(clock.waits().back(), 40u - now % 40u);
}

TEST_F(TimerTest, RemovingTheFirstOfThreeMovesTheThirdIntoItsPlace) {
  Ref<NoteCommand> a(journal, 1), b(journal, 2), c(journal, 3);
  TimerEntry* ea = timer.add(&worker, a.get(), 30);
  TimerEntry* eb = timer.add(&worker, b.get(), 30);
  TimerEntry* ec = timer.add(&worker, c.get(), 30);
  ASSERT_TRUE(ea && eb && ec);
  EXPECT_EQ(ec->index, 2u);
  ASSERT_TRUE(clock.waitForWaits(1));
  timer.remove(ea);
  EXPECT_EQ(timer.count(), 2u);
  EXPECT_EQ(timer.entryAt(0), ec);
  EXPECT_EQ(ec->index, 0u);
  EXPECT_EQ(timer.entryAt(1), eb);
  clock.elapse();
  ASSERT_TRUE(clock.waitForWaits(2));
  // Entries due together fire in slot order, so the moved third entry now comes before the second.
  EXPECT_EQ(fired(), (std::vector<int>{3, 2}));
}

TEST_F(TimerTest, EntryKeepsItsCommandAndRefusesAZeroPeriod) {
  std::atomic<int> destroyed{0};
  auto* cmd = new NoteCommand(journal, 1, &destroyed);
  cmd->addRef();
  EXPECT_EQ(timer.add(&worker, cmd, 0), nullptr);
  TimerEntry* e = timer.add(&worker, cmd, 30);
  ASSERT_NE(e, nullptr);
  cmd->release();  // the entry's reference keeps it
  EXPECT_EQ(destroyed.load(), 0);
  ASSERT_TRUE(clock.waitForWaits(1));
  clock.elapse();
  ASSERT_TRUE(clock.waitForWaits(2));
  EXPECT_EQ(fired(), (std::vector<int>{1}));
  timer.remove(e);
  // A single destruction here also shows that the refused add kept no reference.
  EXPECT_EQ(destroyed.load(), 1);
}

TEST_F(TimerTest, FiringIntoAStoppedThreadIsHarmless) {
  Ref<NoteCommand> a(journal, 1);
  ASSERT_NE(timer.add(&worker, a.get(), 30), nullptr);
  ASSERT_TRUE(clock.waitForWaits(1));
  worker.shutdown();
  clock.elapse();
  ASSERT_TRUE(clock.waitForWaits(2));
  // Read directly, because the fence in fired() needs a running worker.
  EXPECT_TRUE(journal.snapshot().empty());
}

TEST(TimerRealClockTest, ServicesWithTheRealClock) {
  CommandThread worker;
  ASSERT_EQ(worker.start(2), 1);
  Journal journal;
  Ref<NoteCommand> tick(journal, 1);
  TimerThread timer;
  TimerEntry* e = timer.add(&worker, tick.get(), 1);
  ASSERT_NE(e, nullptr);
  while (journal.snapshot().size() < 3) TarnThread::sleepMilliseconds(1);
  timer.remove(e);
  EXPECT_EQ(timer.status(), TarnThread::kFinished);
  worker.shutdown();
}

}  // namespace
