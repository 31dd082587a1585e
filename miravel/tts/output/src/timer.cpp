/*
 * Posts commands to their threads periodically from one timer thread. The first add() starts that
 * thread and the remove() of the last entry shuts it down, while run() sleeps for the shortest
 * time left among the entries. The array, the count and the clock are shared under entriesLock_.
 */
#include "miravel/tts/output/timer.h"

#include <algorithm>
#include <new>

namespace miravel::tts {

void TimerClock::wait(TarnEvent& wake, std::uint32_t ms) { wake.wait(static_cast<std::int32_t>(ms)); }

TimerThread::TimerThread(TimerClock* clock) : wake_(0), waits_(clock ? clock : &realClock_) {}

TimerThread::~TimerThread() {
  // A timer destroyed with entries left still has its thread running: end it first.
  if (count_ > 0) shutdown();
  // Entries left behind are released with the array.
  for (std::uint32_t i = 0; i < count_; ++i) {
    entries_[i]->command->release();
    delete entries_[i];
  }
  delete[] entries_;
}

TimerEntry* TimerThread::add(CommandThread* thread, ThreadCommand* command, std::uint32_t period) {
  if (!thread || !command || period == 0) return nullptr;
  // Held across start() as well, so that an add and a remove can't overlap their starting and
  // stopping of the thread.
  MutexHold registration(registrationLock_);
  entriesLock_.lock();
  command->addRef();
  // Entries of one period share a phase: at clock 250, period 100 starts at 50.
  auto* entry = new (std::nothrow) TimerEntry{thread, command, period, clock_ % period, count_};
  if (entry && count_ + 1 > capacity_) {
    std::uint32_t grown = (count_ + 1) * 2;
    auto** bigger = new (std::nothrow) TimerEntry*[grown];
    if (bigger) {
      std::copy(entries_, entries_ + count_, bigger);
      delete[] entries_;
      entries_ = bigger;
      capacity_ = grown;
    } else {
      delete entry;
      entry = nullptr;
    }
  }
  if (entry) {
    command->addRef();  // the entry's own
    entries_[count_++] = entry;
    wake_.signal();
  }
  command->release();
  std::uint32_t n = count_;
  entriesLock_.release();
  if (entry && n == 1) start(kPriority);
  return entry;
}

void TimerThread::remove(TimerEntry* entry) {
  if (!entry) return;
  MutexHold registration(registrationLock_);
  entriesLock_.lock();
  std::uint32_t at = entry->index;
  if (at >= count_ || entries_[at] != entry) {
    entriesLock_.release();
    return;
  }
  // The last entry fills the gap, so the order isn't kept.
  TimerEntry* moved = entries_[count_ - 1];
  entries_[at] = moved;
  moved->index = at;
  --count_;
  entry->command->release();
  delete entry;
  std::uint32_t n = count_;
  entriesLock_.release();
  // Called without entriesLock_, which run() must take again before it can see the stop flag.
  if (n == 0) shutdown();
}

void TimerThread::requestStop() {
  setStopFlag();
  // Signalled after the flag, so that a sleeping run() wakes to find it set.
  wake_.signal();
  waits_->stopping();
}

int TimerThread::run() {
  entriesLock_.lock();
  std::uint32_t elapsed = 0;
  while (!stopRequested()) {
    std::uint32_t wait = TimerClock::kNoLimit;
    for (std::uint32_t i = 0; i < count_; ++i) {
      TimerEntry* e = entries_[i];
      e->phase += elapsed;
      // Periods 100 and 150 from phase 0 first wait 100; the first posts and the second, at phase
      // 100, leaves a wait of 50.
      if (e->phase >= e->period) e->thread->post(e->command);
      e->phase %= e->period;
      wait = std::min(wait, e->period - e->phase);
    }
    entriesLock_.release();
    waits_->wait(wake_, wait);
    wake_.unsignal();
    entriesLock_.lock();
    clock_ += wait;
    elapsed = wait;
  }
  entriesLock_.release();
  return 0;
}

std::uint32_t TimerThread::count() {
  MutexHold hold(entriesLock_);
  return count_;
}

// The pointer lasts only until the entry is removed.
TimerEntry* TimerThread::entryAt(std::uint32_t index) {
  MutexHold hold(entriesLock_);
  return index < count_ ? entries_[index] : nullptr;
}

std::uint32_t TimerThread::clockMs() {
  MutexHold hold(entriesLock_);
  return clock_;
}

}  // namespace miravel::tts
