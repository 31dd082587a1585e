/*
 * Exercises the audio device registry, the thread behind an entry and the index timer against a
 * fake device that makes no sound. A request named "speech.fake" selects kFakeType, whose
 * functions record their calls in the global fake; the tests act through the registry or the
 * entry's thread and then compare that journal. Time comes from a ManualClock, so a test decides
 * when a service tick falls due. The journal and the table of device types outlive a single test,
 * which is why types are registered once and the journal is cleared before use.
 */
#include "miravel/tts/output/audio_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manual_clock.h"

using namespace miravel::tts;

namespace {

// A device type that keeps a journal of what reached it. It refuses a buffer size of 100, fills
// 11025 Hz, 16 bits and format 2 by default, and can answer "try again" to a number of writes.
struct FakeDevice {
  // Guards the journal, because the device functions can run on an audio thread while the test
  // thread clears the fields.
  std::mutex lock;
  // Holds accepted writes alone: a write answered with 2 is not recorded here or in firstSamples.
  std::vector<std::uint32_t> pieces;  // sample counts of add-samples calls
  std::vector<std::uint32_t> firstSamples;
  int opens = 0, closes = 0, flushes = 0, resets = 0, services = 0;
  int tryAgain = 0;  // writes still to answer 2
  int flushTryAgain = 0;
  std::vector<std::uint32_t> marksFired;
  std::vector<std::thread::id> openersAndClosers;

  // Also sets the two "try again" counters to zero, so a test has to set them after clearing, not
  // before.
  void clear() {
    std::lock_guard<std::mutex> g(lock);
    openersAndClosers.clear();
    pieces.clear();
    firstSamples.clear();
    opens = closes = flushes = resets = services = tryAgain = flushTryAgain = 0;
    marksFired.clear();
  }
};
FakeDevice fake;

// A zero field means the request left it open, so only zeros are replaced. Returning 0 refuses the
// request: a buffer size of 100 makes the registry's open answer -4.
int fakeCheck(AudioOutput* o) {
  if (o->sampleRate == 0) o->sampleRate = 11025;
  if (o->bitsPerSample == 0) o->bitsPerSample = 16;
  if (o->formatCode == 0) o->formatCode = 2;
  return o->bufferSize == 100 ? 0 : 1;
}
int fakeOpen(AudioOutput*) {
  std::lock_guard<std::mutex> g(fake.lock);
  ++fake.opens;
  fake.openersAndClosers.push_back(std::this_thread::get_id());
  return 1;
}
int fakeClose(AudioOutput*) {
  std::lock_guard<std::mutex> g(fake.lock);
  ++fake.closes;
  fake.openersAndClosers.push_back(std::this_thread::get_id());
  return 1;
}
// The countdown is checked before anything is recorded. With tryAgain at 2, a write of 10 samples
// reaches this function three times and leaves the single piece 10.
int fakeAdd(AudioOutput*, const SampleLimits*, const std::uint32_t* samples, std::uint32_t count) {
  std::lock_guard<std::mutex> g(fake.lock);
  if (fake.tryAgain > 0) {
    --fake.tryAgain;
    return 2;
  }
  fake.pieces.push_back(count);
  // An empty write has no first sample to read, so 0 is recorded in its place.
  fake.firstSamples.push_back(count ? samples[0] : 0);
  return 1;
}
// Counts completed flushes only; a call answered with 2 lowers flushTryAgain and leaves flushes as
// it was.
int fakeFlush(AudioOutput*) {
  std::lock_guard<std::mutex> g(fake.lock);
  if (fake.flushTryAgain > 0) {
    --fake.flushTryAgain;
    return 2;
  }
  ++fake.flushes;
  return 1;
}
int fakeReset(AudioOutput*) {
  std::lock_guard<std::mutex> g(fake.lock);
  ++fake.resets;
  return 1;
}
int fakeService(AudioOutput*) {
  std::lock_guard<std::mutex> g(fake.lock);
  ++fake.services;
  return 1;
}

// The entries are positional, so a function must stay in its slot, with nullptr for an operation
// this type does not provide. Lookups hand back this object's own address, which the tests compare
// against.
const AudioDeviceDesc kFakeType = {"fake",
                                   0,
                                   11025,
                                   16,
                                   fakeCheck,
                                   fakeOpen,
                                   fakeClose,
                                   nullptr,
                                   fakeAdd,
                                   nullptr,
                                   fakeFlush,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   fakeReset,
                                   nullptr,
                                   deviceSetIndexCallback,
                                   deviceSignalIndexNow,
                                   fakeService};
// A file type: the output opens the file for it.
const AudioDeviceDesc kFakeFileType = {"fakefile",
                                       1,
                                       11025,
                                       16,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       deviceSetIndexCallback,
                                       deviceSignalIndexNow,
                                       nullptr};

// The static initializer runs once per process, however many tests call this. The table of types
// is shared and takes the same description repeatedly, so registering again would use up further
// slots.
void registerTypes() {
  static const bool done = audioDeviceAdd(&kFakeType) && audioDeviceAdd(&kFakeFileType);
  ASSERT_TRUE(done);
}

// The value 99 is what the tests hand over together with this callback, so the check shows that
// the data travels with it unchanged.
void markFired(std::uint32_t mark, std::uintptr_t data) {
  EXPECT_EQ(data, 99u);
  std::lock_guard<std::mutex> g(fake.lock);
  fake.marksFired.push_back(mark);
}

// Gives a test its own clock and registry, while the fake device behind them stays shared between
// tests.
class RegistryTest : public ::testing::Test {
 protected:
  // Registration comes first because an open can find the fake type only once it is in the table.
  void SetUp() override {
    registerTypes();
    fake.clear();
  }
  ManualClock clock;
  // Declared after the clock, so it is destroyed first and the clock it points to is still there
  // while it shuts down.
  AudioDeviceRegistry registry{&clock};
  // The default request with a name whose extension selects the fake type.
  AudioFormat fakeRequest = {0, 0, 0, "speech.fake", 10, 2200, 0, 2200};
};

// Opening an entry starts its thread and settles the format, but does not open the device itself;
// that takes openOutput. The values that fakeCheck fills in also come back in the caller's
// request: rate 0 becomes 11025, bits 0 become 16 and format 0 becomes 2.
TEST_F(RegistryTest, ARequestOpensAConfiguredEntry) {
  AudioDeviceEntry* e = nullptr;
  AudioFormat request = fakeRequest;
  ASSERT_EQ(registry.open(&request, &e), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->number, 0u);
  EXPECT_EQ(e->refs, 1u);
  EXPECT_STREQ(e->format.deviceName, "speech.fake");
  // Compares the two pointers, not the text, which the line above has already found equal.
  EXPECT_NE(e->format.deviceName, request.deviceName) << "the entry keeps its own copy of the name";
  EXPECT_EQ(request.sampleRate, 11025u);
  EXPECT_EQ(request.bitsPerSample, 16u);
  EXPECT_EQ(request.formatCode, 2u);
  EXPECT_EQ(e->format.bufferSize, 2200u);
  EXPECT_EQ(e->format.bufferCount, 10u);
  EXPECT_EQ(e->thread->status(), TarnThread::kRunning);
  EXPECT_EQ(e->thread->output().type, &kFakeType);
  registry.release(e);
  EXPECT_EQ(registry.count(), 0u);
}

TEST_F(RegistryTest, RefusedRequestAndMissingEntryAddressLeaveNothing) {
  // A value that is neither null nor a real entry, so that the null found afterwards must have
  // been stored by the failing open. It is never dereferenced.
  AudioDeviceEntry* e = reinterpret_cast<AudioDeviceEntry*>(1);
  AudioFormat request = fakeRequest;
  request.bufferSize = 100;
  EXPECT_EQ(registry.open(&request, &e), -4);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(registry.count(), 0u);
  EXPECT_EQ(registry.open(&request, nullptr), -3);
}

// Three equal requests give three entries, since an open does not share an existing one. Releasing
// a, at position 0, moves the last entry c into the gap and renumbers it from 2 to 0, while b
// stays at 1. An entry's number can therefore change when another one is released.
TEST_F(RegistryTest, EveryOpenGetsItsOwnThreadAndReleaseMovesTheLastEntry) {
  AudioDeviceEntry *a, *b, *c;
  AudioFormat request = fakeRequest;
  ASSERT_EQ(registry.open(&request, &a), 0);
  ASSERT_EQ(registry.open(&request, &b), 0);
  ASSERT_EQ(registry.open(&request, &c), 0);
  EXPECT_NE(a->thread, b->thread);
  EXPECT_NE(b->thread, c->thread);
  EXPECT_EQ(registry.count(), 3u);
  registry.release(a);
  EXPECT_EQ(registry.count(), 2u);
  EXPECT_EQ(registry.entryAt(0), c);
  EXPECT_EQ(c->number, 0u);
  EXPECT_EQ(registry.entryAt(1), b);
  EXPECT_EQ(fake.closes, 0) << "never opened, so nothing to close";
  registry.release(b);
  registry.release(c);
  EXPECT_EQ(registry.count(), 0u);
}

// Follows samples from write to the device. The request has 10 buffers of 2200; under it 2000
// samples arrive as five pieces of 400, while 1600 arrive whole.
TEST_F(RegistryTest, LongWritesGoInPiecesAndFullDevicesAreRetried) {
  AudioDeviceEntry* e;
  ASSERT_EQ(registry.open(&fakeRequest, &e), 0);
  AudioThread& t = *e->thread;
  ASSERT_EQ(t.openOutput(), 1);
  std::vector<std::uint32_t> samples(2000);
  // A sample's value equals its index, so the first sample of a piece tells at which offset the
  // piece began: 0, 400, 800 and so on.
  for (std::uint32_t i = 0; i < samples.size(); ++i) samples[i] = i;
  EXPECT_EQ(t.write(samples.data(), 2000), 1);
  EXPECT_EQ(fake.pieces, (std::vector<std::uint32_t>{400, 400, 400, 400, 400}));
  EXPECT_EQ(fake.firstSamples, (std::vector<std::uint32_t>{0, 400, 800, 1200, 1600}));
  fake.clear();
  EXPECT_EQ(t.write(samples.data(), 1600), 1);
  EXPECT_EQ(fake.pieces, (std::vector<std::uint32_t>{1600}));
  fake.clear();
  fake.tryAgain = 2;
  EXPECT_EQ(t.write(samples.data(), 10), 1);
  EXPECT_EQ(fake.pieces, (std::vector<std::uint32_t>{10}));
  // The first attempt is answered with 2 and not counted, so one successful flush is recorded
  // after the retry.
  fake.flushTryAgain = 1;
  EXPECT_EQ(t.flush(), 1);
  EXPECT_EQ(fake.flushes, 1);
  EXPECT_EQ(t.close(), 1);
  EXPECT_EQ(fake.flushes, 2) << "closing flushes first";
  EXPECT_EQ(fake.closes, 1);
  registry.release(e);
}

// Walks through one tick's life: no entry in the timer before a callback is set, one entry while
// it is set, none after the close. The status is 0 before the device is opened and 3 once it is
// open.
TEST_F(RegistryTest, IndexCallbackStartsTheServiceTickAndCloseEndsIt) {
  AudioDeviceEntry* e;
  ASSERT_EQ(registry.open(&fakeRequest, &e), 0);
  AudioThread& t = *e->thread;
  EXPECT_EQ(t.queryStatus(), 0);
  ASSERT_EQ(t.openOutput(), 1);
  EXPECT_EQ(t.queryStatus(), 3);
  EXPECT_EQ(t.outputStatus(), 3);

  // Without a timer entry index marks are ignored.
  EXPECT_EQ(t.insertIndex(5), 1);
  EXPECT_EQ(t.queryStatus(), 3);
  EXPECT_TRUE(fake.marksFired.empty());

  ASSERT_EQ(t.setIndexCallback(markFired, 99), 1);
  EXPECT_TRUE(t.hasTimerEntry());
  EXPECT_EQ(registry.timer().count(), 1u);
  for (std::size_t pass = 1; pass <= 3; ++pass) {
    // Reaching wait number n means that n - 1 ticks have elapsed, so that many service calls are
    // expected: none in pass 1, one in pass 2 and two in pass 3. Elapsing before the timer waits
    // would make this count unreliable.
    ASSERT_TRUE(clock.waitForWaits(pass));
    t.queryStatus();  // every service posted before this wait has run
    EXPECT_EQ(fake.services, static_cast<int>(pass - 1));
    clock.elapse();
  }
  ASSERT_TRUE(clock.waitForWaits(4));
  EXPECT_EQ(clock.waits(), (std::vector<std::uint32_t>{30, 30, 30, 30}));

  EXPECT_EQ(t.insertIndex(7), 1);
  // As in the loop, the query lets the thread finish its earlier work, so the mark is in the
  // journal before it is read.
  t.queryStatus();
  EXPECT_EQ(fake.marksFired, (std::vector<std::uint32_t>{7}));

  EXPECT_EQ(t.close(), 1);
  EXPECT_FALSE(t.hasTimerEntry());
  // Removing the last entry also ends the timer's own thread, which the status check that follows
  // confirms.
  EXPECT_EQ(registry.timer().count(), 0u);
  EXPECT_EQ(registry.timer().status(), TarnThread::kFinished);
  registry.release(e);
}

// An open or a close is carried out on the audio thread, also when the thread has nothing else to do.
TEST_F(RegistryTest, CommandsRunOnTheAudioThread) {
  AudioDeviceEntry* e;
  ASSERT_EQ(registry.open(&fakeRequest, &e), 0);
  AudioThread& t = *e->thread;
  ASSERT_EQ(t.openOutput(), 1);
  EXPECT_EQ(t.close(), 1);
  // Position 0 is the open and position 1 the close. The size is asserted first because the next
  // lines index into the vector.
  ASSERT_EQ(fake.openersAndClosers.size(), 2u);
  EXPECT_NE(fake.openersAndClosers[0], std::this_thread::get_id());
  EXPECT_EQ(fake.openersAndClosers[1], fake.openersAndClosers[0]);
  registry.release(e);
}

// Two entries share the registry's timer, so taking away one tick must leave the other: the count
// goes from 2 to 1 to 0.
TEST_F(RegistryTest, IndexCallbackWithoutCallbackRemovesTheTick) {
  AudioDeviceEntry *a, *b;
  ASSERT_EQ(registry.open(&fakeRequest, &a), 0);
  ASSERT_EQ(registry.open(&fakeRequest, &b), 0);
  a->thread->openOutput();
  b->thread->openOutput();
  ASSERT_EQ(a->thread->setIndexCallback(markFired, 99), 1);
  ASSERT_EQ(b->thread->setIndexCallback(markFired, 99), 1);
  EXPECT_EQ(registry.timer().count(), 2u);
  ASSERT_EQ(a->thread->setIndexCallback(nullptr, 0), 1);
  EXPECT_FALSE(a->thread->hasTimerEntry());
  EXPECT_EQ(registry.timer().count(), 1u);
  // Releasing an entry whose thread still ticks takes its timer entry away with it.
  registry.release(b);
  EXPECT_EQ(registry.timer().count(), 0u);
  registry.release(a);
}

// After a stop the commands answer 0 and return instead of waiting for a thread that no longer
// takes them, and the status reads 5. The entry itself stays in the registry until it is released.
TEST_F(RegistryTest, StoppedThreadRefusesCommands) {
  AudioDeviceEntry* e;
  ASSERT_EQ(registry.open(&fakeRequest, &e), 0);
  e->thread->requestStop();
  EXPECT_EQ(e->thread->queryStatus(), 5);
  EXPECT_EQ(e->thread->openOutput(), 0);
  std::uint32_t one = 1;
  EXPECT_EQ(e->thread->write(&one, 1), 0);
  EXPECT_EQ(e->thread->insertIndex(1), 0);
  EXPECT_EQ(e->thread->setIndexCallback(markFired, 99), 0);
  EXPECT_EQ(e->thread->close(), 0);
  registry.release(e);
  EXPECT_EQ(registry.count(), 0u);
}

TEST_F(RegistryTest, DirectOperationsAfterAStop) {
  AudioDeviceEntry* e;
  ASSERT_EQ(registry.open(&fakeRequest, &e), 0);
  AudioThread& t = *e->thread;
  t.openOutput();
  ASSERT_EQ(t.setIndexCallback(markFired, 99), 1);
  // Makes sure the timer thread has reached its first wait, so that closeNow has to end a tick
  // that is already under way.
  ASSERT_TRUE(clock.waitForWaits(1));
  EXPECT_EQ(t.resetOutput(), 1);
  EXPECT_EQ(fake.resets, 1);
  EXPECT_EQ(t.closeNow(), 1);
  EXPECT_EQ(t.outputStatus(), 0);
  EXPECT_FALSE(t.hasTimerEntry());
  EXPECT_EQ(registry.timer().status(), TarnThread::kFinished);
  registry.release(e);
  // The count is read after the release to show that releasing an entry whose device is already
  // closed does not close it a second time.
  EXPECT_EQ(fake.closes, 1);
}

TEST_F(RegistryTest, ReferencesKeepTheEntry) {
  AudioDeviceEntry* e;
  ASSERT_EQ(registry.open(&fakeRequest, &e), 0);
  // Set by hand because a second open would create another entry instead of a second reference.
  // The first release then only lowers the count from 2 to 1; the next one removes the entry.
  e->refs = 2;  // a second holder
  registry.release(e);
  EXPECT_EQ(registry.count(), 1u);
  EXPECT_EQ(e->refs, 1u);
  registry.release(e);
  EXPECT_EQ(registry.count(), 0u);
}

// Fills the shared table to its limit, and it stays full for the rest of the process. The fake
// types are registered first so that they have their slots even when this test runs alone.
TEST(AudioDeviceTypesTest, RegistryHoldsTwentyTypes) {
  registerTypes();
  // Static because the table stores the address of a description, which must stay valid after this
  // test has returned.
  static const AudioDeviceDesc extra = {"extra", 0,       8000,    8,       nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  while (audioDeviceCount() < kMaxAudioDeviceTypes) ASSERT_EQ(audioDeviceAdd(&extra), 1);
  EXPECT_EQ(audioDeviceAdd(&extra), 0);
  // The lookup ignores case: "FAKE" finds the type registered as "fake".
  EXPECT_EQ(audioDeviceFind("FAKE"), &kFakeType);
  EXPECT_EQ(audioDeviceFind("nothing"), nullptr);
  EXPECT_EQ(audioDeviceFirst(), audioDeviceFind("dev")) << "the built-in types come first";
}

// Calls the two index functions directly on an output, without registry or thread, so the mark is
// recorded before the call returns.
TEST(DeviceIndexTest, SignalNowCallsTheStoredCallback) {
  AudioOutput o;
  EXPECT_EQ(deviceSignalIndexNow(&o, 3), 1);  // none stored: nothing happens
  // No fixture clears the journal here, so marks left by an earlier test have to be removed by
  // hand.
  fake.clear();
  deviceSetIndexCallback(&o, markFired, 99);
  EXPECT_EQ(deviceSignalIndexNow(&o, 4), 1);
  EXPECT_EQ(fake.marksFired, (std::vector<std::uint32_t>{4}));
}

}  // namespace
