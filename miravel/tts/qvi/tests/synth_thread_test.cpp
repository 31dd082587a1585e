// The synthesis thread over a scripted engine: binding a language, the commands in posting order,
// device readiness and failure, the language switch, the end of text with the device drain, the stop,
// what is told once, the client buffers and the shared device registry.
#include "miravel/tts/qvi/synth_thread.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "synth_fixture.h"

namespace miravel::tts::test {
namespace {

using Note = ClientLog::Note;

const LanguageRecord kLanguageOne = makeLanguageRecord(kBuiltinLanguageWord);

class SynthThread : public SynthFixture {};

TEST_F(SynthThread, BindingSendsTheStartAnnotationsRegistersTheCallbacksAndResets) {
  make();
  const std::vector<std::string> expected = {
      "open",
      "setPhonemeEvents 0",
      "setPairCallback on",
      "setPositionCallback off",
      "addAnnotation `v1 `ts0 `da1 `ty1 `pp1",
      "setPositionCallback on",
      "setIndexCallback on",
      "setPhonemeCallback on",
      "setPairCallback on",
      "setSampleCallback on",
      "discardInput",
      "stop 0",
      "addAnnotation ",  // the text front switching to the language flushes what it holds: nothing
  };
  EXPECT_EQ(engineCalls(), expected);
  EXPECT_EQ(parameters.word(ParameterSet::kLanguageWord), static_cast<std::int32_t>(kBuiltinLanguageWord));
  EXPECT_EQ(parameters.word(ParameterSet::kPhonemeEvents), 0);
  EXPECT_EQ(thread->language().word, kBuiltinLanguageWord);
  EXPECT_EQ(thread->callbackFlags(), kDefaultCallbackFlags);
}

TEST_F(SynthThread, ABindingWhoseEngineFailsAnswers15AndLeavesNoEngineInTheRegistry) {
  for (const char* failing : {"addAnnotation", "setSampleCallback", "discardInput", "stop"}) {
    SCOPED_TRACE(failing);
    const std::string operation = failing;
    ScriptedBinding::prepare() = [operation](ScriptedEngine& e) { e.failOn(operation); };
    const int destroyedBefore = ScriptedEngine::destroyed();
    thread = std::make_unique<tts::SynthThread>(notifier, parameters, kBuiltinLanguageWord, IniReader(),
                                                ScriptedBinding::get());
    EXPECT_EQ(thread->bindLanguage(kLanguageOne), kServerEngineFailed);
    EXPECT_EQ(thread->registry().find(kLanguageOne), nullptr);
    EXPECT_EQ(thread->engine(), nullptr);
    EXPECT_EQ(ScriptedEngine::destroyed(), destroyedBefore + 1);
    thread.reset();
  }
  ScriptedBinding::prepare() = nullptr;
  thread = std::make_unique<tts::SynthThread>(notifier, parameters, kBuiltinLanguageWord, IniReader(),
                                              ScriptedBinding::get());
  EXPECT_EQ(thread->bindLanguage(makeLanguageRecord(2 * 65536)), kServerNoLanguage);
}

// Every command, posted while the thread waits at a block: nothing runs before the unblock, and then
// the engine sees their effects in posting order.
TEST_F(SynthThread, CommandsRunInPostingOrderWithTheirPendingWork) {
  static const FlagsConfig config(0x13f);  // the built-in flags and extra events
  make(config.reader());
  EXPECT_EQ(thread->callbackFlags(), 0x13fu);
  EXPECT_FALSE(engine->extraEventsOn());
  engine->onText = processAll;
  engine->forget();

  ASSERT_EQ(thread->block(), 0);
  EXPECT_FALSE(thread->busy());
  struct Posting {
    const char* what;
    std::function<int()> post;
    std::int32_t pending;  // after it
  };
  const std::vector<Posting> postings = {
      {"2000 text", [&] { return say("Hello there."); }, 12},
      {"2006 annotation", [&] { return thread->postAnnotation("`vs50", 5); }, 17},
      {"2002 index", [&] { return thread->insertIndexCommand(42); }, 18},
      {"2003 phoneme events", [&] { return thread->setParameter(1); }, 19},
      {"2007 setting 14", [&] { return thread->setSetting(kSettingExtraEvents, 1); }, 20},
      {"2001 language", [&] { return thread->setLanguage(kLanguageOne); }, 21},
      {"2005 synthesize", [&] { return thread->synthesize(); }, 22},
  };
  for (const Posting& p : postings) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(p.post(), 0);
    EXPECT_EQ(thread->pendingWork(), p.pending);
    EXPECT_TRUE(thread->busy());
  }
  const std::int32_t marker = notifier.expectedEndMarker();
  EXPECT_EQ(thread->registerCallback(nullptr, ClientLog::record, log.data(), 0, nullptr), kServerBusy);
  EXPECT_EQ(engineCalls(), std::vector<std::string>{});
  ASSERT_EQ(thread->unblock(), 0);
  ASSERT_EQ(thread->synchronize(), 4);

  const std::vector<std::string> expected = {
      "addText Hello there.",
      "addText `vs50",
      "insertIndex 1",  // nothing left in the engine: into the engine at once
      "fire 1",
      "addAnnotation ",  // phoneme events: the pending text first
      "setPhonemeEvents 1",
      "setSpareCallbackA on",
      "addAnnotation ",  // the setting reaches the text front, which flushes
      "addAnnotation ",  // the language: flushed, the same language changes nothing
      "addAnnotation ",  // the end of text
  };
  EXPECT_EQ(engineCalls(), expected);
  EXPECT_EQ(log.seen(), (std::vector<Note>{{kNotifyIndex, 42}}));
  EXPECT_EQ(notifier.receivedEndMarker(), marker);
  EXPECT_EQ(parameters.word(ParameterSet::kPhonemeEvents), 1);
  EXPECT_EQ(thread->pendingWork(), 0);
  EXPECT_FALSE(thread->busy());
  EXPECT_TRUE(engine->extraEventsOn());

  // With setting 14 on, an extra event is told with its value; setting it to 0 turns the events off.
  log.clear();
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    processAll(e, text);
    e.extraEvent(5);
  };
  ASSERT_EQ(say("Again."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(log.seen(), (std::vector<Note>{{kNotifyExtraEvent, 5}}));
  ASSERT_EQ(thread->setSetting(kSettingExtraEvents, 0), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_FALSE(engine->extraEventsOn());
}

TEST_F(SynthThread, WithoutTheExtraEventFlagSetting14LeavesTheEngineAlone) {
  make();
  engine->forget();
  ASSERT_EQ(thread->setSetting(kSettingExtraEvents, 1), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_TRUE(engine->callsOf("setSpareCallbackA").empty());
  EXPECT_FALSE(engine->extraEventsOn());
}

// The characters the thread expects the engine to report: the blank the engine adds to a piece that
// does not end with one, and no character for a backslash that escapes the next.
// The engine reads the blank that ends a text's line (its text device's own, or the text's last blank) but
// does not report it, nor a backslash that escapes the next character.
TEST_F(SynthThread, CharactersInTheEngineCountNeitherTheLineEndingBlankNorTheEscapes) {
  make();
  struct Case {
    const char* text;
    std::uint32_t counted;
  };
  for (const Case& c : {Case{"Hello.", 6}, Case{"Hello. ", 6}, Case{"a|b", 3}, Case{"x\\y", 5}}) {
    SCOPED_TRACE(c.text);
    std::uint32_t seen = 0;
    engine->onText = [&](ScriptedEngine&, const std::string&) { seen = thread->charsInEngine(); };
    ASSERT_EQ(say(c.text), 0);
    ASSERT_EQ(finish(), 4);
    EXPECT_EQ(seen, c.counted);
    EXPECT_EQ(thread->charsInEngine(), 0u);  // cleared at the end of the text
  }
}

TEST_F(SynthThread, ATextAfterADeviceFailureAnswers16AndPostsNothing) {
  make();
  useDevice("speech.synthfake");
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    processAll(e, text);
    e.samples(100);
  };
  TestDevice::get().writeAnswer = 0;
  ASSERT_EQ(say("Hello."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_TRUE(thread->deviceFailed());
  EXPECT_EQ(log.seenOf(kNotifyDeviceFailed).size(), 1u);

  engine->forget();
  const std::int32_t marker = notifier.expectedEndMarker();
  EXPECT_EQ(say("Again."), kServerDeviceFailed);
  EXPECT_EQ(thread->insertIndexCommand(3), kServerDeviceFailed);
  EXPECT_EQ(notifier.expectedEndMarker(), marker);
  EXPECT_EQ(thread->pendingWork(), 0);
  EXPECT_FALSE(thread->busy());
  ASSERT_EQ(thread->synthesize(), 0);  // a barrier: everything posted before it has run
  ASSERT_EQ(thread->synchronize(), 4);
  EXPECT_TRUE(engine->callsOf("addText").empty());

  // A new output forgets the failure.
  TestDevice::get().writeAnswer = 1;
  ASSERT_EQ(thread->deleteAudioFormat(), 0);
  EXPECT_FALSE(thread->deviceFailed());
  useDevice("speech.synthfake");
  ASSERT_EQ(say("Again."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(TestDevice::get().samples().size(), 101u);  // the text and the drain's zero sample
}

TEST_F(SynthThread, DeviceReadinessRefusesADeviceThatCannotBeOpenedOrTakeText) {
  make();
  useDevice("speech.synthfake");
  struct Case {
    int openAnswer;
    int expected;
  };
  for (const Case& c : {Case{3, kServerDeviceNotReady}, Case{0, kServerNoMemory}}) {
    SCOPED_TRACE(c.openAnswer);
    TestDevice::get().openAnswer = c.openAnswer;
    EXPECT_EQ(say("Hello."), c.expected);
    EXPECT_EQ(thread->insertIndexCommand(1), c.expected);
    EXPECT_EQ(thread->pendingWork(), 0);
    EXPECT_FALSE(thread->busy());
  }
  // Settings need no device.
  EXPECT_EQ(thread->setSetting(0, 0), 0);
  ASSERT_EQ(finish(), 4);
  TestDevice::get().openAnswer = 1;
  ASSERT_EQ(say("Hello."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(TestDevice::get().count(&TestDevice::opens), 5);
  EXPECT_EQ(TestDevice::get().count(&TestDevice::closes), 1);  // the drain closes what it opened
}

TEST_F(SynthThread, ALanguageAnnotationForTheBoundLanguageChangesNothing) {
  make();
  engine->forget();
  const int destroyed = ScriptedEngine::destroyed();
  ASSERT_EQ(thread->setLanguage(kLanguageOne), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(engineCalls(), (std::vector<std::string>{"addAnnotation ", "addAnnotation "}));  // two flushes
  EXPECT_EQ(thread->engine(), engine);
  EXPECT_EQ(ScriptedEngine::destroyed(), destroyed);

  // Another third number: the same engine goes on under the new word.
  ASSERT_EQ(thread->setLanguage(makeLanguageRecord(kBuiltinLanguageWord + 3 * 256)), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(thread->engine(), engine);
  EXPECT_EQ(thread->language().word, kBuiltinLanguageWord + 3 * 256);
  EXPECT_TRUE(engine->callsOf("setSampleCallback").empty());
}

// A language without an engine: the bound one is made again and learns every parameter the old
// engine reported.
TEST_F(SynthThread, ASwitchToALanguageWithoutEngineMakesTheBoundOneAgainAndResendsTheParameters) {
  make();
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    processAll(e, text);
    e.pair(13, 1);   // pp
    e.pair(11, 70);  // vs
  };
  ASSERT_EQ(say("Hello."), 0);
  ASSERT_EQ(thread->setParameter(1), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(parameters.word(13), 1);
  EXPECT_EQ(parameters.word(11), 70);

  const int destroyed = ScriptedEngine::destroyed();
  ASSERT_EQ(thread->setLanguage(makeLanguageRecord(2 * 65536)), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(ScriptedEngine::destroyed(), destroyed + 1);
  auto* again = static_cast<ScriptedEngine*>(thread->engine());
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(thread->language().word, kBuiltinLanguageWord);
  const std::vector<std::string> expected = {
      "open",
      "setPositionCallback on",
      "setIndexCallback on",
      "setPhonemeCallback on",
      "setPairCallback on",
      "setSampleCallback on",
      "setPositionCallback off",
      "addAnnotation `ts0",
      "addAnnotation `ty0",
      "addAnnotation `da0",
      "setPhonemeEvents 1",
      "addAnnotation `vg0",
      "addAnnotation `vh0",
      "addAnnotation `vb0",
      "addAnnotation `vf0",
      "addAnnotation `vr0",
      "addAnnotation `vy0",
      "addAnnotation `vs70",
      "addAnnotation `vv0",
      "addAnnotation `pp1",
      "addAnnotation `espr0 `esp1",
      "setPositionCallback on",
      "addAnnotation ",  // the text front switching to the language flushes
      "addAnnotation ",  // the end of text
  };
  EXPECT_EQ(again->calls(), expected);
  EXPECT_TRUE(log.seenOf(kNotifyEngineFailed).empty());

  // Bound under a word with a third number, the instance still gets its engine back.
  const std::uint32_t third = kBuiltinLanguageWord + 3 * 256;
  ASSERT_EQ(thread->setLanguage(makeLanguageRecord(third)), 0);
  ASSERT_EQ(thread->setLanguage(makeLanguageRecord(2 * 65536)), 0);
  ASSERT_EQ(say("Still here."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(thread->language().word, third);
  ASSERT_NE(thread->engine(), nullptr);
  EXPECT_EQ(static_cast<ScriptedEngine*>(thread->engine())->callsOf("addText"),
            (std::vector<std::string>{"Still here."}));
  EXPECT_TRUE(log.seenOf(kNotifyEngineFailed).empty());
}

// Only the second of two synthesize commands finds no work pending: it alone drains the device and
// tells the end, with its own number.
TEST_F(SynthThread, TwoSynthesizeCommandsBackToBackDrainOnceAndTellTheSecondsNumber) {
  make();
  useDevice("speech.synthfake");
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    processAll(e, text);
    e.samples(300);
  };
  engine->forget();
  ASSERT_EQ(thread->block(), 0);
  ASSERT_EQ(say("Hello."), 0);
  ASSERT_EQ(thread->synthesize(), 0);
  const std::int32_t first = notifier.expectedEndMarker();
  ASSERT_EQ(thread->synthesize(), 0);
  const std::int32_t second = notifier.expectedEndMarker();
  ASSERT_NE(first, second);
  ASSERT_EQ(thread->unblock(), 0);
  ASSERT_EQ(thread->synchronize(), 4);
  EXPECT_EQ(notifier.receivedEndMarker(), second);
  // Only the second flushed the engine (after the text's own flush-free hand-over).
  EXPECT_EQ(engine->callsOf("addAnnotation").size(), 1u);
  const std::vector<std::uint32_t> written = TestDevice::get().samples();
  ASSERT_EQ(written.size(), 301u);
  EXPECT_EQ(written.back(), 0u);  // the one drain's zero sample
  EXPECT_EQ(TestDevice::get().count(&TestDevice::closes), 1);
}

// The drain waits holding the lock until the device has played the end; a stop lets it go.
TEST_F(SynthThread, AStopDuringADrainFreesTheWaitingThreadAndTheNextTextStartsFromZero) {
  make();
  useDevice("speech.synthfake");
  TestDevice::get().holdMarks = true;
  engine->onText = [](ScriptedEngine& e, const std::string&) { e.samples(200); };  // reports nothing
  ASSERT_EQ(say("Hello there."), 0);
  ASSERT_EQ(thread->insertIndexCommand(7), 0);  // waits for 12 characters that are never reported
  ASSERT_EQ(thread->synthesize(), 0);
  TestDevice::get().waitForFlushes(1);  // the drain has handed over its end and waits for it
  EXPECT_EQ(thread->stop(), 0);
  EXPECT_FALSE(thread->busy());
  EXPECT_EQ(thread->pendingWork(), 0);
  EXPECT_EQ(thread->charsInEngine(), 0u);
  EXPECT_EQ(thread->markersWaiting(), 0u);
  EXPECT_EQ(thread->markerSlotsInUse(), 0u);
  EXPECT_FALSE(thread->deviceFailed());

  TestDevice::get().holdMarks = false;
  log.clear();
  std::uint32_t counted = 0;
  engine->onText = [&](ScriptedEngine& e, const std::string& text) {
    counted = thread->charsInEngine();
    e.position(countedOf(text) + 20);  // more than the stopped text left: the old marker is gone
    e.samples(100);
  };
  ASSERT_EQ(say("Once more."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(counted, 10u);
  EXPECT_TRUE(log.seen().empty());
  EXPECT_EQ(notifier.receivedEndMarker(), notifier.expectedEndMarker());
}

// An engine failure is told the first time only; of the text front's fatal failures, only the first.
TEST_F(SynthThread, FailuresOfTheEngineAndOfTheTextFrontAreToldOnce) {
  make();
  engine->failOn("addText");
  ASSERT_EQ(say("One."), 0);
  ASSERT_EQ(say("Two."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(log.seenOf(kNotifyEngineFailed).size(), 1u);
  ASSERT_EQ(thread->stop(), 0);
  ASSERT_EQ(say("Three."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(log.seenOf(kNotifyEngineFailed).size(), 1u);  // not even after a stop

  const std::int32_t libraryLanguage = 6 * 65536;  // needs an engine library, which cannot be loaded
  ASSERT_EQ(thread->setSetting(kTextFrontLanguage, libraryLanguage), 0);
  ASSERT_EQ(thread->setSetting(kTextFrontLanguage, libraryLanguage), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(log.seenOf(kNotifyTextFrontFailed).size(), 1u);
  EXPECT_TRUE(log.seenOf(kNotifyLanguageFailed).empty());
}

// With mouth events on, a stop comes while the engine is still making phones and samples: what it
// hands over after the device was silenced is dropped, and the device stays usable.
TEST_F(SynthThread, AStopInMidTextWithMouthEventsOnLeavesTheDeviceUsable) {
  make();
  useDevice("speech.synthfake");
  ASSERT_EQ(thread->setParameter(1), 0);
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    processAll(e, text);
    e.samples(100);
    e.holdUntilStopped();
    e.phoneme("a", 10);  // its marker reaches a device whose queue the stop has closed
    e.samples(100);
  };
  ASSERT_EQ(say("Hello."), 0);
  engine->waitUntilHolding();
  EXPECT_EQ(thread->stop(), 0);
  EXPECT_FALSE(thread->deviceFailed());
  EXPECT_EQ(thread->markerSlotsInUse(), 0u);

  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    processAll(e, text);
    e.phoneme("a", 10);
    e.samples(50);
  };
  ASSERT_EQ(say("Again."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_TRUE(log.seenOf(kNotifyDeviceFailed).empty());
  EXPECT_EQ(log.seenOf(kNotifyMouth).size(), 1u);
  EXPECT_FALSE(thread->deviceFailed());
  // The first 100 samples, then the next text's 50 (the 100 made after the stop went nowhere) and the
  // drain's zero sample.
  const std::vector<std::uint32_t> written = TestDevice::get().samples();
  ASSERT_EQ(written.size(), 151u);
  EXPECT_EQ(written[100], static_cast<std::uint32_t>(ScriptedEngine::sampleValue(200)));
  EXPECT_EQ(written.back(), 0u);
}

TEST_F(SynthThread, TheSharedRegistryAndMouthTablesLiveWithTheThreads) {
  EXPECT_EQ(tts::SynthThread::threadCount(), 0);
  EXPECT_EQ(tts::SynthThread::sharedDeviceRegistry(), nullptr);
  make();
  auto second = std::make_unique<tts::SynthThread>(notifier, parameters, kBuiltinLanguageWord, IniReader(),
                                                   ScriptedBinding::get());
  EXPECT_EQ(tts::SynthThread::threadCount(), 2);
  EXPECT_NE(tts::SynthThread::sharedDeviceRegistry(), nullptr);
  EXPECT_NE(tts::SynthThread::sharedMouthTables(), nullptr);
  thread.reset();
  EXPECT_EQ(tts::SynthThread::threadCount(), 1);
  EXPECT_NE(tts::SynthThread::sharedDeviceRegistry(), nullptr);
  second.reset();
  EXPECT_EQ(tts::SynthThread::threadCount(), 0);
  EXPECT_EQ(tts::SynthThread::sharedDeviceRegistry(), nullptr);
  EXPECT_EQ(tts::SynthThread::sharedMouthTables(), nullptr);
}

TEST_F(SynthThread, RegistrationIsRefusedWhileBusyAndBuffersExcludeEachOther) {
  make();
  std::int16_t samples[100];
  char phonemes[100];
  ASSERT_EQ(thread->block(), 0);
  ASSERT_EQ(say("Hello."), 0);
  EXPECT_EQ(thread->registerSampleBuffer(samples, sizeof samples, nullptr), kServerBusy);
  EXPECT_EQ(thread->registerPhonemeBuffer(phonemes, sizeof phonemes), kServerBusy);
  EXPECT_EQ(thread->newAudioFormat(nullptr), kServerBusy);
  EXPECT_EQ(thread->deleteAudioFormat(), kServerBusy);
  ASSERT_EQ(thread->unblock(), 0);
  ASSERT_EQ(finish(), 4);

  const SampleFormat bad[] = {{1, 0, 0}, {0, 22050, 0}, {0, 0, 8}};
  for (const SampleFormat& f : bad) EXPECT_EQ(thread->registerSampleBuffer(samples, 200, &f), kServerBadFormat);
  EXPECT_EQ(thread->registerSampleBuffer(samples, 201, nullptr), kServerBadArgument);
  EXPECT_EQ(thread->registerSampleBuffer(samples, 0, nullptr), kServerBadArgument);
  EXPECT_EQ(thread->registerPhonemeBuffer(phonemes, 1), kServerBadArgument);

  engine->forget();
  const SampleFormat slow = {0, 8000, 0};
  ASSERT_EQ(thread->registerSampleBuffer(samples, 200, &slow), 0);
  EXPECT_EQ(engineCalls(),
            (std::vector<std::string>{"setPositionCallback off", "addAnnotation `esr0", "setPositionCallback on"}));
  EXPECT_EQ(thread->registerPhonemeBuffer(phonemes, sizeof phonemes), kServerSampleBuffer);
  EXPECT_EQ(thread->newAudioFormat(nullptr), kServerSampleBuffer);
  ASSERT_EQ(thread->registerSampleBuffer(nullptr, 0, nullptr), 0);
  ASSERT_EQ(thread->registerPhonemeBuffer(phonemes, sizeof phonemes), 0);
  EXPECT_EQ(parameters.phonemeOutput(), 1u);
  EXPECT_EQ(thread->registerSampleBuffer(samples, 200, nullptr), kServerPhonemeBuffer);
  EXPECT_EQ(thread->newAudioFormat(nullptr), kServerPhonemeBuffer);
  ASSERT_EQ(thread->registerPhonemeBuffer(nullptr, 0), 0);
  EXPECT_EQ(parameters.phonemeOutput(), 0u);
  useDevice("speech.synthfake");
  EXPECT_EQ(thread->registerSampleBuffer(samples, 200, nullptr), kServerDeviceOutput);
  EXPECT_EQ(thread->registerPhonemeBuffer(phonemes, sizeof phonemes), kServerDeviceOutput);

  engine->failOn("addAnnotation");
  ASSERT_EQ(thread->deleteAudioFormat(), 0);
  EXPECT_EQ(thread->registerSampleBuffer(samples, 200, nullptr), kServerEngineFailed);
  EXPECT_EQ(thread->registerPhonemeBuffer(phonemes, sizeof phonemes), kServerEngineFailed);
}

TEST_F(SynthThread, APhonemeBufferOf500DeliversChunksOf499CharactersAndTheRestAtTheEnd) {
  make();
  char buffer[500];
  log.phonemeBuffer = buffer;
  ASSERT_EQ(thread->registerPhonemeBuffer(buffer, sizeof buffer), 0);
  EXPECT_EQ(engine->callsOf("addAnnotation").back(), "`espr1 `esp0");
  std::string pronunciation;
  for (int k = 0; k < 1200; ++k) pronunciation += static_cast<char>('a' + k % 26);
  engine->onText = [&](ScriptedEngine& e, const std::string&) { e.output(pronunciation); };
  ASSERT_EQ(say("Hello."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(log.seenOf(kNotifyPhonemeBuffer),
            (std::vector<Note>{{kNotifyPhonemeBuffer, 499}, {kNotifyPhonemeBuffer, 499}, {kNotifyPhonemeBuffer, 202}}));
  ASSERT_EQ(log.phonemeChunks.size(), 3u);
  EXPECT_EQ(log.phonemeChunks[0], pronunciation.substr(0, 499));
  EXPECT_EQ(log.phonemeChunks[1], pronunciation.substr(499, 499));
  EXPECT_EQ(log.phonemeChunks[2], pronunciation.substr(998));
}

// A language of 16-bit characters: each chunk is widened into the client's buffer with a 16-bit NUL and
// never writes past its end, whether the capacity is odd or even.
TEST_F(SynthThread, WidePhonemeChunksStayInsideTheClientsBuffer) {
  make();
  ASSERT_EQ(thread->setLanguage(makeLanguageRecord(kBuiltinLanguageWord + 0x800)), 0);  // third number 8
  ASSERT_EQ(finish(), 4);
  for (std::uint32_t size : {10u, 11u}) {
    SCOPED_TRACE(size);
    log.clear();
    std::vector<char> buffer(size + 4, 'z');
    ASSERT_EQ(thread->registerPhonemeBuffer(buffer.data(), size), 0);
    engine->onText = [](ScriptedEngine& e, const std::string&) { e.output("abcdefghij"); };
    ASSERT_EQ(say("Hello."), 0);
    ASSERT_EQ(finish(), 4);
    // (size - 2) / 2 characters of two bytes each and a two-byte NUL: 4 for both sizes.
    EXPECT_EQ(log.seenOf(kNotifyPhonemeBuffer),
              (std::vector<Note>{{kNotifyPhonemeBuffer, 4}, {kNotifyPhonemeBuffer, 4}, {kNotifyPhonemeBuffer, 2}}));
    EXPECT_EQ(buffer[0], 'i');
    EXPECT_EQ(buffer[1], 0);
    EXPECT_EQ(buffer[2], 'j');
    EXPECT_EQ(buffer[4], 0);
    EXPECT_EQ(buffer[5], 0);
    for (std::size_t k = size; k < buffer.size(); ++k) EXPECT_EQ(buffer[k], 'z') << k;
    ASSERT_EQ(thread->registerPhonemeBuffer(nullptr, 0), 0);
  }
}

TEST_F(SynthThread, APhonemeReadThatFailsKeepsWhatWasReadForTheNextDelivery) {
  make();
  char buffer[10];
  log.phonemeBuffer = buffer;
  ASSERT_EQ(thread->registerPhonemeBuffer(buffer, sizeof buffer), 0);
  engine->onText = [](ScriptedEngine& e, const std::string&) { e.output("abcd"); };
  engine->onAnnotation = [](ScriptedEngine& e, const std::string&) { e.failOn("readOutput"); };
  ASSERT_EQ(say("One."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(log.seenOf(kNotifyEngineFailed).size(), 1u);
  EXPECT_EQ(log.phonemeChunks, (std::vector<std::string>{"abcd"}));
}

TEST_F(SynthThread, ASampleBufferIsHandedOverWhenFullAndAtTheEndWithSamplesSaturated) {
  make();
  std::int16_t buffer[100];
  log.sampleBuffer = buffer;
  ASSERT_EQ(thread->registerSampleBuffer(buffer, sizeof buffer, nullptr), 0);
  EXPECT_EQ(engine->callsOf("addAnnotation").back(), "`esr1");
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    processAll(e, text);
    e.samples(230);
    e.deliver({40000, -40000, -5});
  };
  ASSERT_EQ(say("Hello."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(log.seenOf(kNotifySampleBuffer),
            (std::vector<Note>{{kNotifySampleBuffer, 200}, {kNotifySampleBuffer, 200}, {kNotifySampleBuffer, 66}}));
  ASSERT_EQ(log.sampleChunks.size(), 3u);
  EXPECT_EQ(log.sampleChunks[0].front(), ScriptedEngine::sampleValue(0));
  EXPECT_EQ(log.sampleChunks[1].front(), ScriptedEngine::sampleValue(100));
  const std::vector<std::int16_t> last = log.sampleChunks[2];
  ASSERT_EQ(last.size(), 33u);
  EXPECT_EQ(last[29], ScriptedEngine::sampleValue(229));
  EXPECT_EQ(last[30], 32767);
  EXPECT_EQ(last[31], -32768);
  EXPECT_EQ(last[32], -5);
}

// The client posts and stops while the synthesis thread, the audio thread and the wave platform's
// threads run; afterwards a text plays to its end.
TEST_F(SynthThread, TheClientPostsAndStopsWhileTheThreadsRun) {
  make();
  useDevice("0");
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    e.position(countedOf(text));
    for (int k = 0; k < 4; ++k) {
      e.phoneme("a", 10);
      e.samples(700);
    }
  };
  for (std::uint32_t round = 0; round < 40; ++round) {
    ASSERT_EQ(thread->setParameter(round % 2), 0);  // mouth events on and off
    ASSERT_EQ(say("Hello there."), 0);
    ASSERT_EQ(thread->insertIndexCommand(round), 0);
    ASSERT_EQ(say("How are you."), 0);
    ASSERT_EQ(thread->synthesize(), 0);
    if (round % 4 == 3) {
      EXPECT_EQ(thread->synchronize(), 4);
    } else {
      EXPECT_EQ(thread->stop(), 0);
      EXPECT_FALSE(thread->busy());
    }
  }
  log.clear();
  ASSERT_EQ(thread->setParameter(1), 0);
  ASSERT_EQ(say("The end."), 0);
  ASSERT_EQ(thread->insertIndexCommand(99), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_FALSE(thread->deviceFailed());
  EXPECT_EQ(log.seenOf(kNotifyIndex), (std::vector<Note>{{kNotifyIndex, 99}}));
  EXPECT_EQ(log.seenOf(kNotifyMouth).size(), 4u);
  EXPECT_EQ(thread->markerSlotsInUse(), 0u);
}

}  // namespace
}  // namespace miravel::tts::test
