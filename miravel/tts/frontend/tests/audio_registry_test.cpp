/*
 * Checks the audio device registry with its threads and timer, then the output and the list of
 * device types beneath them, against a fake device. A call on an entry's thread goes through its
 * output to the functions in kFakeType, which note what reached them in the shared journal `fake`,
 * and the tests compare that journal with what they asked for. Both fixtures make sure the types
 * are registered and clear the journal before each test. The type list is process-wide and keeps
 * its entries, so kFakeType has to be added first. Timer waits are ended by hand through the
 * manual clock.
 */
#include "miravel/tts/frontend/audio_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "compat/base/devpath.h"
#include "manual_clock.h"

using namespace miravel::tts;

namespace {

// A device type that keeps a journal of what reached it. It refuses a buffer size of 100, fills
// 11025 Hz, 16 bits and format 2 by default, and can answer "try again" to a number of writes.
struct FakeDevice {
  // Device calls can come from an audio thread, so the fake functions take this lock before they
  // touch the journal.
  std::mutex lock;
  std::vector<std::uint32_t> pieces;  // sample counts of add-samples calls
  std::vector<std::uint32_t> firstSamples;
  int opens = 0, closes = 0, flushes = 0, resets = 0, services = 0;
  int tryAgain = 0;  // writes still to answer 2
  int flushTryAgain = 0;
  std::vector<std::uint32_t> marksFired;

  // Also zeroes tryAgain and flushTryAgain, so a test has to set them after this call.
  void clear() {
    std::lock_guard<std::mutex> g(lock);
    pieces.clear();
    firstSamples.clear();
    opens = closes = flushes = resets = services = tryAgain = flushTryAgain = 0;
    marksFired.clear();
  }
};
FakeDevice fake;

int fakeCheck(AudioOutput* o) {
  // Zero stands for a value the caller left open. The defaults are filled in before the size test,
  // so a refused output has them too.
  if (o->sampleRate == 0) o->sampleRate = 11025;
  if (o->bitsPerSample == 0) o->bitsPerSample = 16;
  if (o->formatCode == 0) o->formatCode = 2;
  return o->bufferSize == 100 ? 0 : 1;
}
int fakeOpen(AudioOutput*) {
  std::lock_guard<std::mutex> g(fake.lock);
  ++fake.opens;
  return 1;
}
int fakeClose(AudioOutput*) {
  std::lock_guard<std::mutex> g(fake.lock);
  ++fake.closes;
  return 1;
}
int fakeAdd(AudioOutput*, const SampleLimits*, const std::uint32_t* samples, std::uint32_t count) {
  std::lock_guard<std::mutex> g(fake.lock);
  // A write answered with 2 is not recorded, so a retried piece shows up in the journal once.
  if (fake.tryAgain > 0) {
    --fake.tryAgain;
    return 2;
  }
  fake.pieces.push_back(count);
  fake.firstSamples.push_back(count ? samples[0] : 0);
  return 1;
}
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

// The functions that set the index callback and signal a mark are not fakes, so the mark tests run
// through the code under test up to markFired.
const AudioDeviceDesc kFakeType = {"fake", 0, 11025, 16, fakeCheck, fakeOpen, fakeClose, nullptr, fakeAdd, nullptr,
                                   fakeFlush, nullptr, nullptr, nullptr, nullptr, fakeReset, nullptr,
                                   deviceSetIndexCallback, deviceSignalIndexNow, fakeService};
// A file type: the output opens the file for it.
const AudioDeviceDesc kFakeFileType = {"fakefile", 1, 11025, 16, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                       deviceSetIndexCallback, deviceSignalIndexNow, nullptr};

void registerTypes() {
  // The static makes this run once, however many tests call it; a second round would add the types
  // again. kFakeType goes first because names that match no type fall back to the first one.
  static const bool done = audioDeviceAdd(&kFakeType) && audioDeviceAdd(&kFakeFileType);
  ASSERT_TRUE(done);
}

void markFired(std::uint32_t mark, std::uintptr_t data) {
  EXPECT_EQ(data, 99u);
  std::lock_guard<std::mutex> g(fake.lock);
  fake.marksFired.push_back(mark);
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerTypes();
    fake.clear();
  }
  // Declared before the registry, which is given its address, so the clock is built first and
  // destroyed last.
  ManualClock clock;
  AudioDeviceRegistry registry{&clock};
};

TEST_F(RegistryTest, DefaultRequestOpensAConfiguredEntry) {
  AudioDeviceEntry* e = nullptr;
  // Zero rate, bits and format leave the choice to fakeCheck; its 11025, 16 and 2 are expected
  // back in the request.
  AudioFormat request = {0, 0, 0, "", 10, 2200, 0, 2200};
  ASSERT_EQ(registry.open(&request, &e), 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->number, 0u);
  EXPECT_EQ(e->refs, 1u);
  EXPECT_STREQ(e->format.deviceName, "0");
  EXPECT_STREQ(request.deviceName, "") << "the caller's name is left as it was";
  EXPECT_EQ(request.sampleRate, 11025u);
  EXPECT_EQ(request.bitsPerSample, 16u);
  EXPECT_EQ(request.formatCode, 2u);
  EXPECT_EQ(e->thread->status(), TarnThread::kRunning);
  EXPECT_EQ(e->thread->output().type, &kFakeType) << "no \"dev\" type here: the first type";
  registry.release(e);
  EXPECT_EQ(registry.count(), 0u);

  ASSERT_EQ(registry.open(nullptr, &e), 0);
  EXPECT_EQ(e->format.bufferSize, 2200u);
  EXPECT_EQ(e->format.bufferCount, 10u);
  registry.release(e);
}

TEST_F(RegistryTest, RefusedRequestAndMissingEntryAddressLeaveNothing) {
  // A non-null start value shows that a refused open clears the pointer rather than leaving it.
  AudioDeviceEntry* e = reinterpret_cast<AudioDeviceEntry*>(1);
  AudioFormat request = kDefaultAudioFormat;
  request.bufferSize = 100;
  EXPECT_EQ(registry.open(&request, &e), -4);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(registry.count(), 0u);
  // This request would be refused as well, yet the answer is -3: the missing entry address counts
  // first.
  EXPECT_EQ(registry.open(&request, nullptr), -3);
}

TEST_F(RegistryTest, EveryOpenGetsItsOwnThreadAndReleaseMovesTheLastEntry) {
  AudioDeviceEntry *a, *b, *c;
  AudioFormat request = kDefaultAudioFormat;
  ASSERT_EQ(registry.open(&request, &a), 0);
  ASSERT_EQ(registry.open(&request, &b), 0);
  ASSERT_EQ(registry.open(&request, &c), 0);
  EXPECT_NE(a->thread, b->thread);
  EXPECT_NE(b->thread, c->thread);
  EXPECT_EQ(registry.count(), 3u);
  registry.release(a);
  EXPECT_EQ(registry.count(), 2u);
  // Removal fills the gap with the last entry: a, b, c becomes c, b. An entry's number can thus
  // change while its address stays good, so holders must keep the pointer and not the number.
  EXPECT_EQ(registry.entryAt(0), c);
  EXPECT_EQ(c->number, 0u);
  EXPECT_EQ(registry.entryAt(1), b);
  EXPECT_EQ(fake.closes, 0) << "never opened, so nothing to close";
  registry.release(b);
  registry.release(c);
  EXPECT_EQ(registry.count(), 0u);
}

TEST_F(RegistryTest, LongWritesGoInPiecesAndFullDevicesAreRetried) {
  AudioDeviceEntry* e;
  ASSERT_EQ(registry.open(nullptr, &e), 0);
  AudioThread& t = *e->thread;
  ASSERT_EQ(t.openOutput(), 1);
  std::vector<std::uint32_t> samples(2000);
  for (std::uint32_t i = 0; i < samples.size(); ++i) samples[i] = i;
  EXPECT_EQ(t.write(samples.data(), 2000), 1);
  // 2000 samples are cut into pieces of 400, while the 1600 below go whole, so a write is not
  // split merely for exceeding 400. The first samples show that no part is skipped or repeated.
  EXPECT_EQ(fake.pieces, (std::vector<std::uint32_t>{400, 400, 400, 400, 400}));
  EXPECT_EQ(fake.firstSamples, (std::vector<std::uint32_t>{0, 400, 800, 1200, 1600}));
  fake.clear();
  EXPECT_EQ(t.write(samples.data(), 1600), 1);
  EXPECT_EQ(fake.pieces, (std::vector<std::uint32_t>{1600}));
  fake.clear();
  // Two answers of 2, then success: the write is repeated until it is taken, and the caller sees
  // only the final 1.
  fake.tryAgain = 2;
  EXPECT_EQ(t.write(samples.data(), 10), 1);
  EXPECT_EQ(fake.pieces, (std::vector<std::uint32_t>{10}));
  fake.flushTryAgain = 1;
  EXPECT_EQ(t.flush(), 1);
  EXPECT_EQ(fake.flushes, 1);
  EXPECT_EQ(t.close(), 1);
  EXPECT_EQ(fake.flushes, 2) << "closing flushes first";
  EXPECT_EQ(fake.closes, 1);
  registry.release(e);
}

TEST_F(RegistryTest, IndexCallbackStartsTheServiceTickAndCloseEndsIt) {
  AudioDeviceEntry* e;
  ASSERT_EQ(registry.open(nullptr, &e), 0);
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
  // When wait number PASS has begun, PASS - 1 waits have elapsed, each of which led to one
  // service: 0, 1 and 2 in turn. Waiting for the clock first keeps the count from racing the
  // timer.
  for (std::size_t pass = 1; pass <= 3; ++pass) {
    ASSERT_TRUE(clock.waitForWaits(pass));
    t.queryStatus();  // every service posted before this wait has run
    EXPECT_EQ(fake.services, static_cast<int>(pass - 1));
    clock.elapse();
  }
  ASSERT_TRUE(clock.waitForWaits(4));
  EXPECT_EQ(clock.waits(), (std::vector<std::uint32_t>{30, 30, 30, 30}));

  EXPECT_EQ(t.insertIndex(7), 1);
  // The query returns after the thread has worked off what was posted before it, so the mark has
  // fired by the time the list is read.
  t.queryStatus();
  EXPECT_EQ(fake.marksFired, (std::vector<std::uint32_t>{7}));

  EXPECT_EQ(t.close(), 1);
  EXPECT_FALSE(t.hasTimerEntry());
  EXPECT_EQ(registry.timer().count(), 0u);
  EXPECT_EQ(registry.timer().status(), TarnThread::kFinished);
  registry.release(e);
}

TEST_F(RegistryTest, IndexCallbackWithoutCallbackRemovesTheTick) {
  AudioDeviceEntry *a, *b;
  ASSERT_EQ(registry.open(nullptr, &a), 0);
  ASSERT_EQ(registry.open(nullptr, &b), 0);
  a->thread->openOutput();
  b->thread->openOutput();
  ASSERT_EQ(a->thread->setIndexCallback(markFired, 99), 1);
  ASSERT_EQ(b->thread->setIndexCallback(markFired, 99), 1);
  EXPECT_EQ(registry.timer().count(), 2u);
  // A null callback removes only this thread's tick; the other entry keeps the timer going.
  ASSERT_EQ(a->thread->setIndexCallback(nullptr, 0), 1);
  EXPECT_FALSE(a->thread->hasTimerEntry());
  EXPECT_EQ(registry.timer().count(), 1u);
  // Releasing an entry whose thread still ticks takes its timer entry away with it.
  registry.release(b);
  EXPECT_EQ(registry.timer().count(), 0u);
  registry.release(a);
}

TEST_F(RegistryTest, StoppedThreadRefusesCommands) {
  AudioDeviceEntry* e;
  ASSERT_EQ(registry.open(nullptr, &e), 0);
  // Status 5 marks the stopped thread. Commands then answer 0 instead of hanging, and the entry
  // still has to be released.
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
  ASSERT_EQ(registry.open(nullptr, &e), 0);
  AudioThread& t = *e->thread;
  t.openOutput();
  ASSERT_EQ(t.setIndexCallback(markFired, 99), 1);
  // Makes sure the timer is already inside a wait, so that closeNow has to end a running timer and
  // not one still starting.
  ASSERT_TRUE(clock.waitForWaits(1));
  EXPECT_EQ(t.resetOutput(), 1);
  EXPECT_EQ(fake.resets, 1);
  EXPECT_EQ(t.closeNow(), 1);
  EXPECT_EQ(t.outputStatus(), 0);
  EXPECT_FALSE(t.hasTimerEntry());
  EXPECT_EQ(registry.timer().status(), TarnThread::kFinished);
  registry.release(e);
  // Still 1 after the release: an output closed by closeNow is not closed again.
  EXPECT_EQ(fake.closes, 1);
}

TEST_F(RegistryTest, ReferencesKeepTheEntry) {
  AudioDeviceEntry* e;
  ASSERT_EQ(registry.open(nullptr, &e), 0);
  // Set by hand because each open creates an entry of its own with one reference. The first
  // release only counts down to 1; the second removes the entry.
  e->refs = 2;  // a second holder
  registry.release(e);
  EXPECT_EQ(registry.count(), 1u);
  EXPECT_EQ(e->refs, 1u);
  registry.release(e);
  EXPECT_EQ(registry.count(), 0u);
}

// ---- output destination ----

class AudioOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registerTypes();
    fake.clear();
  }
  int configure(AudioOutput& o, const char* name, std::uint32_t bufferSize = 2200) {
    // configure reads and writes these three, so they start at 0 each time; otherwise values
    // settled by an earlier call would pass for requests.
    rate = bits = format = 0;
    return o.configure(name, &rate, &bits, &format, 10, bufferSize, 0, 2200);
  }
  std::uint32_t rate = 0, bits = 0, format = 0;
};

TEST_F(AudioOutputTest, NameSelectsTheTypeByNumberOrExtension) {
  struct Case {
    const char* name;
    const AudioDeviceDesc* type;
    const char* recorded;
    std::uint32_t number;
  };
  // Digits choose a device number, and an empty or null name means 0. Otherwise the text after the
  // last dot is matched without regard to case, and no match gives the first type; the name is
  // recorded even then.
  const Case cases[] = {
      {"0", &kFakeType, nullptr, 0},
      {"12", &kFakeType, nullptr, 12},
      {"", &kFakeType, nullptr, 0},
      {nullptr, &kFakeType, nullptr, 0},
      {"speech.FAKEFILE", &kFakeFileType, "speech.FAKEFILE", 0},
      {"a.fakefile.fake", &kFakeType, "a.fakefile.fake", 0},
      {"speech.", &kFakeType, "speech.", 0},
      {"speech.wav", &kFakeType, "speech.wav", 0},
  };
  for (const Case& c : cases) {
    AudioOutput o;
    EXPECT_EQ(configure(o, c.name), 1) << (c.name ? c.name : "(null)");
    EXPECT_EQ(o.type, c.type) << (c.name ? c.name : "(null)");
    if (c.recorded) EXPECT_STREQ(o.fileName, c.recorded);
    else EXPECT_EQ(o.fileName, nullptr);
    EXPECT_EQ(o.deviceNumber, c.number);
  }
}

TEST_F(AudioOutputTest, ConfigureHandsBackSettledValuesAndRefusesWhileOpen) {
  AudioOutput o;
  EXPECT_EQ(configure(o, "0"), 1);
  EXPECT_EQ(rate, 11025u);
  EXPECT_EQ(bits, 16u);
  EXPECT_EQ(format, 2u);
  EXPECT_EQ(configure(o, "x.fake", 100), 0);
  EXPECT_EQ(o.fileName, nullptr) << "a refused name is not recorded";
  EXPECT_EQ(configure(o, "0"), 1);
  ASSERT_EQ(o.open(), 1);
  EXPECT_EQ(o.status(), AudioOutput::kOpenUpdate);
  EXPECT_EQ(o.open(), 0);
  // Refused while open, and the type must stay, since close still needs the functions the output
  // was opened with.
  EXPECT_EQ(configure(o, "x.fakefile"), 0);
  EXPECT_EQ(o.type, &kFakeType);
  EXPECT_EQ(o.close(), 1);
  EXPECT_EQ(o.close(), 1) << "closing a closed output";
  EXPECT_EQ(fake.closes, 1);
}

TEST_F(AudioOutputTest, WriteOpensAClosedOutput) {
  AudioOutput o;
  ASSERT_EQ(configure(o, "0"), 1);
  std::uint32_t s[3] = {1, 2, 3};
  // The first write opens the output and the second finds it open, so opens stays at 1. Without a
  // configured type there is nothing to open, and both write and open answer 0.
  EXPECT_EQ(o.write(s, 3), 1);
  EXPECT_EQ(fake.opens, 1);
  EXPECT_EQ(o.write(s, 3), 1);
  EXPECT_EQ(fake.opens, 1);
  EXPECT_EQ(fake.pieces, (std::vector<std::uint32_t>{3, 3}));
  AudioOutput unconfigured;
  EXPECT_EQ(unconfigured.write(s, 3), 0);
  EXPECT_EQ(unconfigured.open(), 0);
}

TEST_F(AudioOutputTest, FileTypeOpensTheFileUnderTheDeviceRoot) {
  namespace fs = std::filesystem;
  // The process id keeps parallel runs out of each other's directory.
  fs::path root = fs::temp_directory_path() / ("tts-output-" + std::to_string(::getpid()));
  fs::create_directories(root);
  SetDeviceRoot(root.string());
  {
    AudioOutput o;
    ASSERT_EQ(configure(o, "\\speech.fakefile"), 1);
    ASSERT_EQ(o.open(), 1);
    EXPECT_NE(o.file, nullptr);
    EXPECT_TRUE(fs::exists(root / "speech.fakefile"));
    EXPECT_EQ(o.close(), 1);
    EXPECT_EQ(o.file, nullptr);
    AudioOutput outside;
    // configure accepts this name; it is open that resolves it and refuses. Two steps up from the
    // root lead to the directory checked below.
    ASSERT_EQ(configure(outside, "\\..\\..\\escape.fakefile"), 1);
    EXPECT_EQ(outside.open(), 0) << "a name that leaves the device root is refused";
    EXPECT_EQ(outside.status(), AudioOutput::kClosed);
    EXPECT_FALSE(fs::exists(root.parent_path().parent_path() / "escape.fakefile"));
  }
  fs::remove_all(root);
}

TEST(AudioDeviceTypesTest, RegistryHoldsTwentyTypes) {
  registerTypes();
  // Static, because the list keeps the descriptor's address after this test has ended.
  static const AudioDeviceDesc extra = {"extra", 0, 8000, 8, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        nullptr, nullptr};
  while (audioDeviceCount() < kMaxAudioDeviceTypes) ASSERT_EQ(audioDeviceAdd(&extra), 1);
  // The list stays full from here on, so registerTypes has to run before it is filled up.
  EXPECT_EQ(audioDeviceAdd(&extra), 0);
  EXPECT_EQ(audioDeviceFind("FAKE"), &kFakeType);
  EXPECT_EQ(audioDeviceFind("nothing"), nullptr);
  EXPECT_EQ(audioDeviceFirst(), &kFakeType);
}

TEST(DeviceIndexTest, SignalNowCallsTheStoredCallback) {
  AudioOutput o;
  EXPECT_EQ(deviceSignalIndexNow(&o, 3), 1);  // none stored: nothing happens
  fake.clear();
  deviceSetIndexCallback(&o, markFired, 99);
  EXPECT_EQ(deviceSignalIndexNow(&o, 4), 1);
  EXPECT_EQ(fake.marksFired, (std::vector<std::uint32_t>{4}));
}

}  // namespace
