// Running out of memory on the way of a signal another thread waits for (a mark for the device, a notification
// for the client): the refusal is thrown, never the signal dropped. Its own binary, because it replaces the
// global allocation functions.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <ostream>
#include <string>

#include "miravel/tts/output/audio_output.h"
#include "miravel/tts/output/command.h"
#include "miravel/tts/output/containers.h"
#include "miravel/tts/output/sound_device.h"
#include "testsupport/failing_alloc.h"

namespace miravel::tts {
namespace {

using orv::testsupport::FailAllocationNumber;

// What one case refuses memory to: made afresh for each refused allocation.
struct Subject {
  virtual ~Subject() = default;
  // Sends the signal.
  virtual void act() = 0;
  // Whether the signal is where its waiter will find it.
  virtual bool holds() = 0;
};

struct Case {
  std::string name;
  std::function<std::unique_ptr<Subject>()> make;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// A sound device output with nothing but what its marks need.
struct MarkedOutput : Subject {
  explicit MarkedOutput(int before) : marks(before) {
    info.mutex = &mutex;
    out.type = &kSoundDeviceType;
    out.typeData = &info;
    for (int i = 1; i <= before; ++i) kSoundDeviceType.insertIndex(&out, static_cast<std::uint32_t>(i));
  }
  ~MarkedOutput() override {
    out.typeData = nullptr;
    delete info.hIndexForNextBuffer;
  }
  void act() override { kSoundDeviceType.insertIndex(&out, static_cast<std::uint32_t>(marks + 1)); }
  bool holds() override {
    TarnQueue* q = info.hIndexForNextBuffer;
    TarnQueue::Word w = 0;
    for (int i = 1; i <= marks + 1; ++i)
      if (!q || !q->pop(&w) || w != static_cast<TarnQueue::Word>(i)) return false;
    return true;
  }
  int marks;
  Mutex mutex;
  sounddevice::StatusInfo info;
  AudioOutput out;
};

// A notifier whose queue is full: the next notification makes it grow.
struct FullNotifier : Subject {
  FullNotifier() {
    for (int i = 0; i < 63; ++i) notifier.notify(1, 0);
  }
  void act() override { queued = notifier.notify(kNotifyEndMarker, 5); }
  bool holds() override { return queued == 1; }
  ClientNotifier notifier;
  int queued = 0;
};

// A queue that must grow to take the next word.
struct FullQueue : Subject {
  void act() override { queue.pushOrThrow(2); }
  bool holds() override {
    TarnQueue::Word a = 0, b = 0;
    return queue.pop(&a) && queue.pop(&b) && a == 1 && b == 2;
  }
  FullQueue() { queue.push(1); }
  TarnQueue queue{2};
};

class SignalUnderRefusal : public testing::TestWithParam<Case> {};

// Each allocation the signal's way makes is refused in turn: every time, the refusal is thrown (the program
// ends with the memory line) or the signal arrives all the same; never is it dropped.
TEST_P(SignalUnderRefusal, IsThrownOrKeptNeverDropped) {
  long refused = 0;
  for (long n = 1;; ++n) {
    std::unique_ptr<Subject> subject = GetParam().make();
    bool threw = false;
    bool failed = false;
    {
      FailAllocationNumber fail(n);
      try {
        subject->act();
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      failed = fail.failed();
    }
    if (!failed) {
      EXPECT_FALSE(threw);
      EXPECT_TRUE(subject->holds()) << "with memory enough";
      break;
    }
    ++refused;
    EXPECT_TRUE(threw || subject->holds()) << "allocation " << n << " refused: the signal was dropped";
  }
  EXPECT_GE(refused, 1) << "the signal's way made no allocation to refuse";
}

INSTANTIATE_TEST_SUITE_P(
    OutOfMemory, SignalUnderRefusal,
    testing::Values(Case{"FirstMarkForTheNextBuffer", [] { return std::make_unique<MarkedOutput>(0); }},
                    Case{"MarkThatGrowsItsQueue", [] { return std::make_unique<MarkedOutput>(1); }},
                    Case{"NotificationThatGrowsTheQueue", [] { return std::make_unique<FullNotifier>(); }},
                    Case{"WordThatMustBeKept", [] { return std::make_unique<FullQueue>(); }}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace miravel::tts
