// The timer thread: posts commands periodically to command threads. It runs only while at least one
// entry exists.
#pragma once

#include <cstdint>

#include "miravel/tts/output/command.h"
#include "miravel/tts/output/sync.h"

namespace miravel::tts {

// Where the timer thread's waits go. The default waits on the wake event with a time-out; a test puts
// a clock of its own in its place.
class TimerClock {
 public:
  static constexpr std::uint32_t kNoLimit = 0xFFFFFFFFu;
  virtual ~TimerClock() = default;
  // Waits up to ms milliseconds, or until the wake event is signalled.
  virtual void wait(TarnEvent& wake, std::uint32_t ms);
  // The timer thread is asked to stop: a wait in progress must end.
  virtual void stopping() {}
};

struct TimerEntry {
  CommandThread* thread;
  ThreadCommand* command;  // one reference held for the entry's life
  std::uint32_t period;    // milliseconds, above 0
  std::uint32_t phase;     // milliseconds elapsed in the current period
  std::uint32_t index;     // in the entry array
};

class TimerThread : public TarnThread {
 public:
  static constexpr int kPriority = 3;

  // clock: null for the real one; otherwise owned by the caller and kept beyond the timer.
  explicit TimerThread(TimerClock* clock = nullptr);
  ~TimerThread() override;

  // Registers a command to post every period milliseconds; starts the thread with the first entry.
  // Null when memory runs out or the period is 0.
  TimerEntry* add(CommandThread* thread, ThreadCommand* command, std::uint32_t period);
  // Unregisters; the last entry moves into its place. Stops the thread with the last entry.
  void remove(TimerEntry* entry);

  void requestStop() override;
  int run() override;

  std::uint32_t count();
  TimerEntry* entryAt(std::uint32_t index);
  std::uint32_t clockMs();

 private:
  Mutex entriesLock_;
  Mutex registrationLock_;
  TarnEvent wake_;
  std::uint32_t clock_ = 0;
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = 0;
  TimerEntry** entries_ = nullptr;
  TimerClock realClock_;
  TimerClock* waits_;
};

}  // namespace miravel::tts
