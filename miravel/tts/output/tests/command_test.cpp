/*
 * Checks reference-counted commands, the queue that holds them, the thread that runs them and the
 * notifier that carries calls back to the client's thread. A command is posted without waiting or
 * sent and waited for, and the worker runs commands in queue order. The tests hold the worker
 * inside a BlockCommand to fix what is queued at a given moment, then let it go and compare a
 * journal. Notifications travel the other way: other threads queue them, and the client's callback
 * runs inside drain or pump. Much of the checking concerns ends: stop, flush and shutdown must
 * release a waiting poster.
 */
#include "miravel/tts/output/command.h"

#include "test_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace miravel::tts;

namespace {

using namespace std::chrono_literals;

// Makes two inner workings of a command thread visible: the hook called before a command runs, and
// the stop flag, which the using declaration opens to EndBodyCommand.
class Worker : public CommandThread {
 public:
  void beforeExecute(ThreadCommand* c) override {
    if (c->hasCode(kCommandStop)) stopsSeen.fetch_add(1);
  }
  using TarnThread::setStopFlag;
  // Atomic because the hook counts on the worker's thread while the test reads from its own.
  std::atomic<int> stopsSeen{0};
};

// Ends the worker's body from inside, as a stop would, without the stop command.
class EndBodyCommand : public ThreadCommand {
 public:
  explicit EndBodyCommand(Worker& w) : ThreadCommand(2200), w_(w) {}
  void execute() override { w_.setStopFlag(); }

 private:
  // A plain reference, so the worker has to outlive the command.
  Worker& w_;
};

// A new command starts with no references, so the first addRef answers 1. The release that answers
// 0 destroys the object, and c must not be used after it.
TEST(ThreadCommandTest, LastReleaseDestroys) {
  std::atomic<int> destroyed{0};
  Journal j;
  auto* c = new NoteCommand(j, 1, &destroyed);
  EXPECT_EQ(c->addRef(), 1u);
  EXPECT_EQ(c->addRef(), 2u);
  EXPECT_TRUE(c->hasCode(2001));
  EXPECT_EQ(c->release(), 1u);
  EXPECT_EQ(destroyed.load(), 0);
  EXPECT_EQ(c->release(), 0u);
  EXPECT_EQ(destroyed.load(), 1);
}

// A closed queue answers 2 to both ways of adding, and postAndWait returns at once instead of
// waiting for a command nobody will take. Had a refused append kept a reference, the final release
// would answer 1.
TEST(CommandQueueTest, ClosedQueueRefusesWithoutKeepingAReference) {
  CommandQueue q;
  Journal j;
  std::atomic<int> destroyed{0};
  auto* c = new NoteCommand(j, 1, &destroyed);
  c->addRef();
  q.close();
  EXPECT_EQ(q.append(c), 2);
  EXPECT_EQ(q.postAndWait(c), 2);
  EXPECT_EQ(c->release(), 0u) << "the refused appends left no reference behind";
  EXPECT_EQ(destroyed.load(), 1);
  q.reopen();
  Ref<NoteCommand> d(j, 2);
  EXPECT_EQ(q.append(d.get()), 1);
}

// An empty queue still answers 1, so a caller has to look at the pointer, which is set to null, to
// learn whether it got a command. The out pointer starts as a non-null dummy to make that visible.
TEST(CommandQueueTest, GetTakesInOrderAndSignalsIdle) {
  CommandQueue q;
  Journal j;
  Ref<NoteCommand> a(j, 1), b(j, 2);
  TarnEvent idle(1);
  ThreadCommand* out = reinterpret_cast<ThreadCommand*>(1);
  EXPECT_EQ(q.get(&out, 1, &idle), 1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(idle.wait(0), 1) << "nothing taken, idle stays";
  q.append(a.get());
  q.append(b.get());
  // Taking a command clears the idle event, and the queue's reference passes to the caller, who
  // must release it.
  EXPECT_EQ(q.get(&out, 0, &idle), 1);
  EXPECT_EQ(out, a.get());
  EXPECT_EQ(idle.wait(0), 0);
  out->release();
  EXPECT_EQ(q.get(&out, 0, nullptr), 1);
  EXPECT_EQ(out, b.get());
  out->release();
}

// The queue's destructor releases what it still holds without running it: the object is destroyed
// and the journal stays empty.
TEST(CommandQueueTest, DestructionDropsQueuedCommands) {
  Journal j;
  std::atomic<int> destroyed{0};
  {
    CommandQueue q;
    auto* c = new NoteCommand(j, 1, &destroyed);
    c->addRef();
    q.append(c);
    c->release();  // only the queue holds it now
  }
  EXPECT_EQ(destroyed.load(), 1);
  EXPECT_TRUE(j.snapshot().empty());
}

TEST(CommandThreadTest, RunsPostedCommandsInOrderOnItsThread) {
  Worker w;
  ASSERT_EQ(w.start(3), 1);
  Journal j;
  std::vector<Ref<NoteCommand>*> cmds;
  for (int i = 1; i <= 20; ++i) {
    auto* c = new Ref<NoteCommand>(j, i);
    cmds.push_back(c);
    ASSERT_EQ(w.post(c->get()), 1);
  }
  // Sending waits for its own command. Since the queue keeps its order, the return also means that
  // the 20 posted before it have run, and the journal can be compared.
  Ref<NoteCommand> last(j, 21);
  EXPECT_EQ(w.send(last.get()), 1);
  EXPECT_EQ(last->done(), 1u);
  std::vector<int> want;
  for (int i = 1; i <= 21; ++i) want.push_back(i);
  EXPECT_EQ(j.snapshot(), want);
  for (auto t : j.threads) EXPECT_NE(t, std::this_thread::get_id());
  EXPECT_EQ(w.shutdown(), 1);
  EXPECT_EQ(w.status(), TarnThread::kFinished);
  for (auto* c : cmds) delete c;
}

TEST(CommandThreadTest, StopRunsAfterQueuedCommandsAndIsPostedOnce) {
  Worker w;
  ASSERT_EQ(w.start(3), 1);
  Journal j;
  Ref<BlockCommand> block;
  Ref<NoteCommand> a(j, 1), b(j, 2);
  w.post(block.get());
  w.post(a.get());
  w.post(b.get());
  // From here on the worker is inside the block, so a and b are still queued when the stop is
  // requested.
  block->running.wait();
  // Requesting a stop waits until the stop has been carried out, so it needs its own thread;
  // called here, it would keep the test from releasing the block.
  std::thread stopper([&] { w.requestStop(); });
  block->go.signal();
  stopper.join();
  EXPECT_EQ(j.snapshot(), (std::vector<int>{1, 2}));
  // A second request finds the thread already stopped and posts nothing, so the count of stop
  // commands stays at 1.
  w.requestStop();
  EXPECT_EQ(w.stopsSeen.load(), 1);
  Ref<NoteCommand> late(j, 3);
  EXPECT_EQ(w.post(late.get()), 0);
  EXPECT_EQ(w.send(late.get()), 0);
  EXPECT_EQ(w.waitForExit(), 1);
  EXPECT_EQ(j.snapshot().size(), 2u);
}

// The command reused has had a waiter once and is then posted without one. If it kept a trace of
// that earlier wait, its second run could wake the sender of waited too early. The expected
// journal 1, 1, 2 has both runs of reused before waited.
TEST(CommandThreadTest, ACommandOnceWaitedForDoesNotWakeTheNextWaiter) {
  Worker w;
  ASSERT_EQ(w.start(3), 1);
  Journal j;
  Ref<NoteCommand> reused(j, 1), waited(j, 2);
  Ref<BlockCommand> block;
  ASSERT_EQ(w.send(reused.get()), 1);
  w.post(block.get());
  block->running.wait();
  ASSERT_EQ(w.post(reused.get()), 1);  // this time nobody waits for it
  auto answer = std::async(std::launch::async, [&] { return w.send(waited.get()); });
  // Held by the test, by the waiting poster and by the queue once it is queued.
  for (;;) {
    // The count includes the reference taken by this probe itself, so three holders show up as 4.
    // Reaching it proves that the command is queued behind the block.
    std::uint32_t refs = waited->addRef();
    waited->release();
    if (refs >= 4) break;
    std::this_thread::yield();
  }
  block->go.signal();
  EXPECT_EQ(answer.get(), 1) << "woken before its own command had run";
  EXPECT_EQ(j.snapshot(), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(w.shutdown(), 1);
}

TEST(CommandThreadTest, PostDuringAStopIsRefusedWithoutWaiting) {
  Worker w;
  ASSERT_EQ(w.start(3), 1);
  Journal j;
  Ref<BlockCommand> block;
  Ref<NoteCommand> late(j, 1);
  w.post(block.get());
  block->running.wait();
  std::thread stopper([&] { w.requestStop(); });
  while (w.queue().isEmpty()) std::this_thread::yield();  // the stop command is queued
  auto answer = std::async(std::launch::async, [&] { return w.post(late.get()); });
  // The limit only bounds a failure. It is an EXPECT so that the block is released and the threads
  // end even when the post did hang.
  EXPECT_EQ(answer.wait_for(10s), std::future_status::ready) << "the post waited for the stop to end";
  block->go.signal();
  EXPECT_EQ(answer.get(), 0);
  stopper.join();
  EXPECT_EQ(w.waitForExit(), 1);
  EXPECT_TRUE(j.snapshot().empty());
}

// The worker is never started. Posting and sending answer 0, the code for a thread that is not
// running, as opposed to 2 for a closed queue.
TEST(CommandThreadTest, NotRunningRefusesAndStopsWithoutHanging) {
  Worker w;
  Journal j;
  Ref<NoteCommand> a(j, 1);
  EXPECT_EQ(w.post(a.get()), 0);
  EXPECT_EQ(w.send(a.get()), 0);
  // Nobody would run a stop command: it must not be waited for.
  EXPECT_EQ(w.shutdown(), 1);
}

TEST(CommandThreadTest, CommandQueuedBehindTheEndIsCompletedNotLost) {
  Worker w;
  ASSERT_EQ(w.start(3), 1);
  Journal j;
  Ref<BlockCommand> block;
  Ref<EndBodyCommand> end(w);
  Ref<NoteCommand> behind(j, 1);
  w.post(block.get());
  w.post(end.get());
  block->running.wait();
  // Goes to the queue directly, past the thread's own check for a stop. The test does not wait for
  // the command to be queued, so 2 has to come back whether it arrives before or after the body
  // ends.
  auto answer = std::async(std::launch::async, [&] { return w.queue().postAndWait(behind.get()); });
  block->go.signal();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "the poster would wait for ever";
  EXPECT_EQ(answer.get(), 2);
  EXPECT_TRUE(j.snapshot().empty());
  EXPECT_EQ(w.shutdown(), 1);
}

TEST(CommandThreadTest, FlushDiscardsQueuedAndWaitsForRunningCommand) {
  Worker w;
  ASSERT_EQ(w.start(3), 1);
  Journal j;
  std::atomic<int> destroyed{0};
  Ref<BlockCommand> block;
  auto* queued = new NoteCommand(j, 1, &destroyed);
  queued->addRef();
  w.post(block.get());
  block->running.wait();
  ASSERT_EQ(w.post(queued), 1);
  queued->release();  // only the queue holds it now
  std::atomic<bool> flushed{false};
  std::thread flusher([&] {
    w.flush();
    flushed = true;
  });
  while (!w.queue().isClosed()) std::this_thread::yield();
  EXPECT_FALSE(flushed.load()) << "flush waits for the running command";
  EXPECT_EQ(destroyed.load(), 1) << "the queued command was discarded";
  block->go.signal();
  flusher.join();
  EXPECT_TRUE(j.snapshot().empty());
  Ref<NoteCommand> afterFlush(j, 2);
  // The thread is alive but its queue is closed, hence 2 and not 0. It stays that way until resume
  // opens the queue again.
  EXPECT_EQ(w.post(afterFlush.get()), 2);
  EXPECT_EQ(w.send(afterFlush.get()), 2);
  w.resume();
  EXPECT_EQ(w.send(afterFlush.get()), 1);
  EXPECT_EQ(j.snapshot(), (std::vector<int>{2}));
  EXPECT_EQ(w.shutdown(), 1);
}

TEST(CommandThreadTest, ShutdownOfAFlushedThreadStillEndsIt) {
  Worker w;
  ASSERT_EQ(w.start(3), 1);
  w.flush();
  // The stop command cannot be queued; the thread must end all the same before it is destroyed.
  EXPECT_EQ(w.shutdown(), 1);
  EXPECT_EQ(w.status(), TarnThread::kFinished);
}

// ---- client notifier ----

struct ClientLog {
  // Needs no lock, since the callback runs inside drain or pump on the thread that calls them,
  // here the test's.
  std::vector<std::pair<std::int32_t, std::uintptr_t>> calls;
  std::vector<std::thread::id> threads;
  int retriesLeft = 0;
  std::int32_t answerFor18 = 0;
};

// Plays the client. Code 9 answers -1, "not processed", while retries are left, and code 18
// answers -18, which ends the delivery. The call is logged before the answer is chosen, so a
// retried notification appears once per attempt.
std::int32_t logCallback(void* handle, std::int32_t code, std::uintptr_t parameter, std::uintptr_t data) {
  auto* log = static_cast<ClientLog*>(handle);
  EXPECT_EQ(data, 77u);
  log->calls.emplace_back(code, parameter);
  log->threads.push_back(std::this_thread::get_id());
  if (code == 9 && log->retriesLeft > 0) {
    --log->retriesLeft;
    return -1;
  }
  if (code == 18) return -18;
  return 0;
}

class NotifierTest : public ::testing::Test {
 protected:
  void SetUp() override { n.setClient(&log, logCallback, 77, 0, nullptr); }
  ClientNotifier n;
  ClientLog log;
};

TEST_F(NotifierTest, DrainAnswersAtOnceWhenNothingIsExpectedOrSuspended) {
  EXPECT_EQ(n.drain(), 2);
  n.setExpectedEndMarker(1);
  // A nonzero argument suspends delivery, so drain and pump answer 1 without looking further; 0
  // lifts it again.
  n.resume(1);
  EXPECT_EQ(n.drain(), 1);
  EXPECT_EQ(n.pump(), 1);
  n.resume(0);
  EXPECT_EQ(n.pump(), 3) << "an end marker is expected but nothing is queued";
}

// End markers are compared by number and never reach the callback. Marker 4 is passed over and
// marker 5 ends the drain with 4, so 11 calls are logged: ten with code 1 and one with code 2.
TEST_F(NotifierTest, NotificationsFromWorkersRunOnTheClientThreadInOrder) {
  n.setExpectedEndMarker(5);
  std::thread producer([&] {
    for (std::uintptr_t i = 1; i <= 10; ++i) n.notify(1, i);
    n.notify(kNotifyEndMarker, 4);  // an older text's end: not the one waited for
    n.notify(2, 11);
    n.notify(kNotifyEndMarker, 5);
    n.notify(3, 12);  // after the end marker: stays queued
  });
  EXPECT_EQ(n.drain(), 4);
  producer.join();
  ASSERT_EQ(log.calls.size(), 11u);
  for (std::uintptr_t i = 0; i < 10; ++i) EXPECT_EQ(log.calls[i], std::make_pair(1, i + 1));
  EXPECT_EQ(log.calls[10], std::make_pair(2, std::uintptr_t{11}));
  for (auto t : log.threads) EXPECT_EQ(t, std::this_thread::get_id());
  EXPECT_EQ(n.receivedEndMarker(), 5);
  // Reaching the marker also ends the expectation: drain answers 2 although a notification is
  // still queued. It is delivered once a new marker, 6, is expected.
  EXPECT_EQ(n.drain(), 2);
  n.setExpectedEndMarker(6);
  EXPECT_EQ(n.pump(), 3);
  EXPECT_EQ(log.calls.back(), std::make_pair(3, std::uintptr_t{12}));
}

TEST_F(NotifierTest, DrainRetriesANotProcessedCallback) {
  log.retriesLeft = 3;
  n.setExpectedEndMarker(1);
  n.notify(9, 0);
  n.notify(kNotifyEndMarker, 1);
  EXPECT_EQ(n.drain(), 4);
  // Three answers of -1 and the final 0 make four calls, all within the one drain.
  EXPECT_EQ(log.calls.size(), 4u);
}

TEST_F(NotifierTest, MinusEighteenEndsDrainAndPump) {
  n.setExpectedEndMarker(1);
  n.notify(18, 0);
  n.notify(1, 1);
  EXPECT_EQ(n.drain(), -18);
  n.notify(18, 0);
  // One pump can run several notifications: it delivers the leftover code 1, goes on to code 18
  // and stops there.
  EXPECT_EQ(n.pump(), -18);
  ASSERT_EQ(log.calls.size(), 3u);
  EXPECT_EQ(log.calls[1].first, 1) << "the one left queued ran first";
  EXPECT_EQ(log.calls[2].first, 18);
}

TEST_F(NotifierTest, PumpKeepsANotProcessedNotificationPending) {
  log.retriesLeft = 2;
  n.setExpectedEndMarker(1);
  n.notify(9, 0);
  n.notify(kNotifyEndMarker, 1);
  EXPECT_EQ(n.pump(), 3);  // -1: pending
  EXPECT_EQ(n.pump(), 3);  // -1 again
  // Completing a pending notification ends this pump, so the marker queued behind it is met only
  // by the next call, which answers 4.
  EXPECT_EQ(n.pump(), 3);  // 0: done
  EXPECT_EQ(log.calls.size(), 3u);
  EXPECT_EQ(n.pump(), 4);
  EXPECT_EQ(n.pump(), 2);
}

TEST_F(NotifierTest, NotifyAndWaitReturnsAfterTheClientRanIt) {
  n.setExpectedEndMarker(1);
  std::atomic<int> answer{-1};
  std::thread synth([&] {
    // The marker is posted only after this wait has ended. If the waiter were not woken when the
    // callback has run, drain would never see its marker.
    answer = n.notifyAndWait(4, 123);
    n.notify(kNotifyEndMarker, 1);
  });
  EXPECT_EQ(n.drain(), 4);
  synth.join();
  EXPECT_EQ(answer.load(), 1);
  ASSERT_EQ(log.calls.size(), 1u);
  EXPECT_EQ(log.calls[0], std::make_pair(4, std::uintptr_t{123}));
}

// Covers a notification that nobody has taken from the queue. Its poster gets 2, the callback is
// never called, and later notifications answer 0 until the notifier is reopened.
TEST_F(NotifierTest, StopReleasesAPosterWaitingOnAQueuedNotification) {
  auto answer = std::async(std::launch::async, [&] { return n.notifyAndWait(4, 1); });
  // Wait until the notification is queued, then stop without running it.
  while (n.isEmpty()) std::this_thread::yield();
  n.stop();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(answer.get(), 2);
  EXPECT_TRUE(log.calls.empty());
  EXPECT_EQ(n.notify(1, 1), 0) << "stopped";
  n.reopen();
  EXPECT_EQ(n.notify(1, 1), 1);
}

TEST_F(NotifierTest, StopReleasesAPosterWhoseNotificationIsPending) {
  log.retriesLeft = 100;
  n.setExpectedEndMarker(1);
  auto answer = std::async(std::launch::async, [&] { return n.notifyAndWait(9, 1); });
  int rc = 0;
  while (log.calls.empty()) rc = n.pump();
  EXPECT_EQ(rc, 3);
  n.stop();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "the poster would wait for ever";
  EXPECT_EQ(answer.get(), 2);
}

}  // namespace
