// What the synthesis thread's tests share: a client that records its notifications, a thread bound to
// a scripted engine, test device types whose answers a test chooses, and the headless sound device.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "device_fixture.h"
#include "miravel/tts/config/version.h"
#include "miravel/tts/output/audio_output.h"
#include "miravel/tts/qvi/synth_thread.h"
#include "scripted_engine.h"

namespace miravel::tts::test {

// The notifications the client's thread ran, in order.
struct ClientLog {
  using Note = std::pair<std::int32_t, std::uintptr_t>;
  std::mutex lock;
  std::vector<Note> notes;
  // What the phoneme buffer held at each notification 2.
  char* phonemeBuffer = nullptr;
  std::vector<std::string> phonemeChunks;
  // What the sample buffer held at each notification 1.
  std::int16_t* sampleBuffer = nullptr;
  std::vector<std::vector<std::int16_t>> sampleChunks;
  // What the wave sink had played when each notification 0 ran.
  bool watchPlayed = false;
  std::vector<std::size_t> playedAtIndex;

  static std::int32_t record(void*, std::int32_t code, std::uintptr_t parameter, std::uintptr_t data) {
    auto* log = reinterpret_cast<ClientLog*>(data);
    std::lock_guard<std::mutex> hold(log->lock);
    log->notes.emplace_back(code, parameter);
    if (code == kNotifyPhonemeBuffer && log->phonemeBuffer) log->phonemeChunks.emplace_back(log->phonemeBuffer);
    if (code == kNotifySampleBuffer && log->sampleBuffer)
      log->sampleChunks.emplace_back(log->sampleBuffer, log->sampleBuffer + parameter / 2);
    if (code == kNotifyIndex && log->watchPlayed) log->playedAtIndex.push_back(orv::wave::memoryOutput(0).size() / 2);
    return 0;
  }
  std::uintptr_t data() { return reinterpret_cast<std::uintptr_t>(this); }
  std::vector<Note> seen() {
    std::lock_guard<std::mutex> hold(lock);
    return notes;
  }
  std::vector<Note> seenOf(std::int32_t code) {
    std::vector<Note> found;
    for (const Note& n : seen())
      if (n.first == code) found.push_back(n);
    return found;
  }
  void clear() {
    std::lock_guard<std::mutex> hold(lock);
    notes.clear();
  }
};

// A device type ("x.synthfake") whose open answer, write answer and calls a test sees. Its marks fire
// as they are inserted, on the audio thread.
struct TestDevice {
  std::mutex lock;
  std::condition_variable changed;
  int openAnswer = 1;
  int writeAnswer = 1;
  bool holdMarks = false;  // marks are kept, never played, until a stop drops them
  int opens = 0, closes = 0, flushes = 0;
  std::vector<std::uint32_t> written;
  std::vector<std::size_t> markedAt;  // how many samples had been written when each mark was inserted

  static TestDevice& get() {
    static TestDevice d;
    return d;
  }
  void clear() {
    std::lock_guard<std::mutex> hold(lock);
    openAnswer = writeAnswer = 1;
    holdMarks = false;
    opens = closes = flushes = 0;
    written.clear();
    markedAt.clear();
  }
  static int check(AudioOutput* o) {
    if (o->sampleRate == 0) o->sampleRate = 11025;
    if (o->bitsPerSample == 0) o->bitsPerSample = 16;
    if (o->formatCode == 0) o->formatCode = 2;
    return 1;
  }
  static int open(AudioOutput*) {
    TestDevice& d = get();
    std::lock_guard<std::mutex> hold(d.lock);
    ++d.opens;
    return d.openAnswer;
  }
  static int close(AudioOutput*) {
    TestDevice& d = get();
    std::lock_guard<std::mutex> hold(d.lock);
    ++d.closes;
    return 1;
  }
  static int add(AudioOutput*, const SampleLimits*, const std::uint32_t* samples, std::uint32_t count) {
    TestDevice& d = get();
    std::lock_guard<std::mutex> hold(d.lock);
    if (d.writeAnswer == 1) d.written.insert(d.written.end(), samples, samples + count);
    return d.writeAnswer;
  }
  static int flush(AudioOutput*) {
    TestDevice& d = get();
    std::lock_guard<std::mutex> hold(d.lock);
    ++d.flushes;
    d.changed.notify_all();
    return 1;
  }
  static int insertIndex(AudioOutput* o, std::uint32_t mark) {
    {
      TestDevice& d = get();
      std::lock_guard<std::mutex> hold(d.lock);
      if (d.holdMarks) return 1;
      d.markedAt.push_back(d.written.size());
    }
    return deviceSignalIndexNow(o, mark);
  }
  // Waits until the device has been flushed N times in all.
  void waitForFlushes(int n) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return flushes >= n; });
  }
  static int reset(AudioOutput*) { return 1; }
  static void registerType() {
    static const AudioDeviceDesc type = {"synthfake", 0,       11025,   16,      check,   open,
                                         close,       nullptr, add,     nullptr, flush,   nullptr,
                                         nullptr,     nullptr, nullptr, reset,   nullptr, deviceSetIndexCallback,
                                         insertIndex, nullptr};
    static const bool added = audioDeviceAdd(&type) != 0;
    ASSERT_TRUE(added);
  }
  int count(int TestDevice::*field) {
    std::lock_guard<std::mutex> hold(lock);
    return this->*field;
  }
  std::vector<std::uint32_t> samples() {
    std::lock_guard<std::mutex> hold(lock);
    return written;
  }
  std::vector<std::size_t> marks() {
    std::lock_guard<std::mutex> hold(lock);
    return markedAt;
  }
};

// A configuration text with one language section, 1.0, whose callback flags a test chooses.
class FlagsConfig {
 public:
  explicit FlagsConfig(std::uint32_t flags) {
    char line[64];
    std::snprintf(line, sizeof line, "CallbackFlag=0x%08x", flags);
    append("[1.0]");
    append(line);
    text_.push_back('\n');
    text_.push_back(static_cast<char>(255));
  }
  IniReader reader() const { return IniReader(reinterpret_cast<const unsigned char*>(text_.data()), text_.size()); }

 private:
  void append(const char* line) {
    text_.append(line);
    text_.push_back('\0');
  }
  std::string text_;
};

// A synthesis thread of language 1.0 over scripted engines, with a client that records what it is
// told. The audio layer is open over the headless wave platform: sound plays at once unless a test
// holds it with the manual clock.
class SynthFixture : public HeadlessAudio {
 protected:
  void SetUp() override {
    TestDevice::registerType();
    TestDevice::get().clear();
    ScriptedBinding::prepare() = nullptr;
    HeadlessAudio::SetUp();
    orv::wave::setPace(orv::wave::Pace::Fast);
  }
  void TearDown() override {
    orv::wave::setPace(orv::wave::Pace::Fast);
    thread.reset();
    ScriptedBinding::prepare() = nullptr;
    HeadlessAudio::TearDown();
  }

  // Makes the thread, registers the client and binds 1.0.
  void make(IniReader reader = IniReader()) {
    thread =
        std::make_unique<tts::SynthThread>(notifier, parameters, kBuiltinLanguageWord, reader, ScriptedBinding::get());
    ASSERT_EQ(thread->constructionStatus(), 0);
    ASSERT_EQ(thread->registerCallback(nullptr, ClientLog::record, log.data(), 0, nullptr), 0);
    ASSERT_EQ(thread->bindLanguage(makeLanguageRecord(kBuiltinLanguageWord)), 0);
    engine = static_cast<ScriptedEngine*>(thread->engine());
    ASSERT_NE(engine, nullptr);
  }
  // Output through the test device type, or through the headless sound device ("0").
  void useDevice(const char* name) {
    AudioFormat request = kDefaultAudioFormat;
    request.deviceName = name;
    ASSERT_EQ(thread->newAudioFormat(&request), 0);
  }
  int say(const char* text) { return thread->addText(text, static_cast<std::uint32_t>(std::strlen(text)), 0); }
  // Posts the start of synthesis and waits for the end marker.
  int finish() {
    EXPECT_EQ(thread->synthesize(), 0);
    return thread->synchronize();
  }
  // Every engine call since the last forget, without the scripts' own notes.
  std::vector<std::string> engineCalls() {
    std::vector<std::string> calls;
    for (const std::string& c : engine->calls())
      if (c.rfind("samples ", 0) != 0 && c.rfind("position ", 0) != 0 && c.rfind("phoneme ", 0) != 0 &&
          c.rfind("extraEvent ", 0) != 0)
        calls.push_back(c);
    return calls;
  }

  ClientNotifier notifier;
  ParameterSet parameters;
  ClientLog log;
  std::unique_ptr<tts::SynthThread> thread;
  ScriptedEngine* engine = nullptr;
};

// The characters the thread counts for a piece without backslashes: its length without the blank that ends
// its line, which the engine reads but does not report.
inline std::int16_t countedOf(const std::string& text) {
  return static_cast<std::int16_t>(text.size() - (!text.empty() && text.back() == ' ' ? 1 : 0));
}

// The engine reports every character of a text processed as soon as it has it.
inline void processAll(ScriptedEngine& e, const std::string& text) { e.position(countedOf(text)); }

}  // namespace miravel::tts::test
