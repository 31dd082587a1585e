// A timer clock for tests: every wait is logged and lasts until the test lets time pass (or the timer
// is stopped), so that the timer thread's schedule can be followed step by step.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "miravel/tts/output/timer.h"

namespace miravel::tts {

class ManualClock : public TimerClock {
 public:
  void wait(TarnEvent&, std::uint32_t ms) override {
    std::unique_lock<std::mutex> l(lock_);
    waits_.push_back(ms);
    changed_.notify_all();
    changed_.wait(l, [&] { return grants_ > 0 || stop_; });
    if (grants_ > 0) --grants_;
    else stop_ = false;
  }
  void stopping() override {
    std::lock_guard<std::mutex> l(lock_);
    stop_ = true;
    changed_.notify_all();
  }
  // Lets the wait in progress end as if its time had passed.
  void elapse() {
    std::lock_guard<std::mutex> l(lock_);
    ++grants_;
    changed_.notify_all();
  }
  // Blocks until n waits have begun (false after a generous limit).
  bool waitForWaits(std::size_t n) {
    std::unique_lock<std::mutex> l(lock_);
    return changed_.wait_for(l, std::chrono::seconds(10), [&] { return waits_.size() >= n; });
  }
  std::vector<std::uint32_t> waits() {
    std::lock_guard<std::mutex> l(lock_);
    return waits_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::uint32_t> waits_;
  int grants_ = 0;
  bool stop_ = false;
};

}  // namespace miravel::tts
