// Index markers of the synthesis thread: into the engine at once or held back until the engine has
// processed the characters before them, fired when synthesis reaches them and, with a device, when the
// device has played the samples before them; phones and their mouth rows; what a stop drops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "synth_fixture.h"

namespace miravel::tts::test {
namespace {

using Note = ClientLog::Note;

class IndexMarkers : public SynthFixture {};

// With a sample buffer the samples before a marker are handed over before the marker is told.
TEST_F(IndexMarkers, AnIndexPostedWithNothingInTheEngineFiresWhenSynthesisReachesIt) {
  make();
  std::int16_t buffer[1000];
  ASSERT_EQ(thread->registerSampleBuffer(buffer, sizeof buffer, nullptr), 0);
  engine->forget();

  // Nothing synthesized yet: the marker is told before any sample.
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    e.position(countedOf(text));
    e.samples(100);
  };
  ASSERT_EQ(thread->insertIndexCommand(1), 0);
  ASSERT_EQ(say("First."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(engineCalls().front(), "insertIndex 1");
  EXPECT_EQ(log.seen(), (std::vector<Note>{{kNotifyIndex, 1}, {kNotifySampleBuffer, 200}}));

  // The engine has processed the text but not yet made its 100 samples: the marker goes into the
  // engine at once and is told after them.
  log.clear();
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    e.position(countedOf(text));
    e.announce(100);
  };
  engine->onAnnotation = [](ScriptedEngine& e, const std::string&) { e.samples(100); };
  ASSERT_EQ(say("Second."), 0);
  ASSERT_EQ(thread->insertIndexCommand(2), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(log.seen(), (std::vector<Note>{{kNotifySampleBuffer, 200}, {kNotifyIndex, 2}}));
}

TEST_F(IndexMarkers, OnePostedAfterTenCharactersWaitsUntilTheEngineReportsThem) {
  make();
  struct Seen {
    std::uint32_t waiting;
    std::size_t inserted;
  };
  std::vector<Seen> seen;
  int step = 0;
  engine->onAnnotation = [&](ScriptedEngine& e, const std::string&) {
    e.position(step++ == 0 ? 4 : 6);
    seen.push_back({thread->markersWaiting(), e.callsOf("insertIndex").size()});
  };
  ASSERT_EQ(say("Hello two"), 0);  // 9 characters and the blank the engine adds
  ASSERT_EQ(thread->insertIndexCommand(7), 0);
  ASSERT_EQ(thread->setParameter(0), 0);  // flushes: the engine reports 4
  ASSERT_EQ(finish(), 4);                 // flushes: the engine reports the other 6
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].waiting, 1u);
  EXPECT_EQ(seen[0].inserted, 0u);
  EXPECT_EQ(seen[1].waiting, 0u);
  EXPECT_EQ(seen[1].inserted, 1u);
  EXPECT_EQ(log.seen(), (std::vector<Note>{{kNotifyIndex, 7}}));
}

// Two markers with no text between them: the second waits for no characters and leaves with the first.
TEST_F(IndexMarkers, AMarkerRightAfterAnotherLeavesWithIt) {
  make();
  engine->onAnnotation = [](ScriptedEngine& e, const std::string&) { e.position(7); };
  ASSERT_EQ(say("Hello."), 0);
  ASSERT_EQ(thread->insertIndexCommand(1), 0);
  ASSERT_EQ(thread->insertIndexCommand(2), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(log.seen(), (std::vector<Note>{{kNotifyIndex, 1}, {kNotifyIndex, 2}}));
  EXPECT_EQ(thread->markerSlotsInUse(), 0u);
}

TEST_F(IndexMarkers, AQueuedMarkerSurvivesTextsThatDoNotReachItAndAStopClearsIt) {
  make();
  ASSERT_EQ(say("Hello two"), 0);
  ASSERT_EQ(thread->insertIndexCommand(5), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(thread->markersWaiting(), 1u);

  engine->onText = [](ScriptedEngine& e, const std::string&) { e.position(3); };
  ASSERT_EQ(say("More words."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(thread->markersWaiting(), 1u);
  EXPECT_TRUE(log.seenOf(kNotifyIndex).empty());

  ASSERT_EQ(thread->stop(), 0);
  EXPECT_EQ(thread->markersWaiting(), 0u);
  EXPECT_EQ(thread->markerSlotsInUse(), 0u);
  engine->onText = [](ScriptedEngine& e, const std::string&) { e.position(100); };
  ASSERT_EQ(say("And the rest of it."), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_TRUE(log.seenOf(kNotifyIndex).empty());
  EXPECT_TRUE(engine->callsOf("insertIndex").empty());
}

// Through the headless sound device: a marker is told only once the device has played the samples
// made before it, and everything reaches the wave sink in order.
TEST_F(IndexMarkers, AMarkersNotificationFollowsItsSamplesIntoTheWaveSink) {
  make();
  useDevice("0");
  log.watchPlayed = true;
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    e.position(countedOf(text));
    e.announce(3000);
  };
  engine->onAnnotation = [](ScriptedEngine& e, const std::string&) {
    e.samples(3000);
    e.samples(2000);
  };
  ASSERT_EQ(say("Hello there."), 0);
  ASSERT_EQ(thread->insertIndexCommand(9), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(log.seen(), (std::vector<Note>{{kNotifyIndex, 9}}));
  ASSERT_EQ(log.playedAtIndex.size(), 1u);
  EXPECT_GE(log.playedAtIndex[0], 3000u);

  const std::vector<BYTE> bytes = orv::wave::memoryOutput(0);
  ASSERT_GE(bytes.size(), 2u * 5001);
  for (std::uint32_t k : {0u, 2999u, 3000u, 4999u}) {
    const auto sample = static_cast<std::int16_t>(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    EXPECT_EQ(sample, ScriptedEngine::sampleValue(k)) << k;
  }
  // The device was opened for the text and closed by the drain.
  EXPECT_EQ(thread->device()->thread->queryStatus(), 0);
}

TEST_F(IndexMarkers, WithMouthEventsOnAPhoneWithoutAMouthRowIsFreedWithoutANotification) {
  make();
  ASSERT_EQ(thread->setParameter(1), 0);
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    e.position(countedOf(text));
    e.phoneme("a", 50);  // has a row in the built-in tables
    e.phoneme("q", 50);  // has none
    e.samples(100);
  };
  ASSERT_EQ(say("Aq."), 0);
  ASSERT_EQ(finish(), 4);
  LanguageRecord one = makeLanguageRecord(kBuiltinLanguageWord);
  const MouthRow* row = tts::SynthThread::sharedMouthTables()->find(one, 'a');
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(tts::SynthThread::sharedMouthTables()->find(one, 'q'), nullptr);
  EXPECT_EQ(log.seen(), (std::vector<Note>{{kNotifyMouth, reinterpret_cast<std::uintptr_t>(row)}}));
  EXPECT_EQ(engine->callsOf("insertIndex").size(), 2u);
  EXPECT_EQ(thread->markerSlotsInUse(), 0u);
}

TEST_F(IndexMarkers, AMarkerTheEngineRefusesIsLostAndToldAsAnEngineFailure) {
  make();
  engine->failOn("insertIndex");
  ASSERT_EQ(thread->insertIndexCommand(1), 0);
  ASSERT_EQ(thread->insertIndexCommand(2), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(log.seen(), (std::vector<Note>{{kNotifyEngineFailed, 0}}));
  EXPECT_EQ(thread->markerSlotsInUse(), 0u);
}

// More markers at once than the pool starts with: it grows.
TEST_F(IndexMarkers, MoreMarkersThanThePoolStartsWithAllFire) {
  make();
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    e.position(countedOf(text));
    e.announce(1000);
  };
  engine->onAnnotation = [](ScriptedEngine& e, const std::string&) { e.samples(1000); };
  ASSERT_EQ(say("Hello."), 0);
  for (std::uint32_t v = 1; v <= 20; ++v) ASSERT_EQ(thread->insertIndexCommand(v), 0);
  ASSERT_EQ(finish(), 4);
  const std::vector<Note> told = log.seenOf(kNotifyIndex);
  ASSERT_EQ(told.size(), 20u);
  for (std::uint32_t v = 1; v <= 20; ++v) EXPECT_EQ(told[v - 1].second, v);
  EXPECT_EQ(thread->markerSlotsInUse(), 0u);
}

// A language whose engine reports positions by the alternative callback: the marker's value waits in
// the thread while an annotation marks its place in the text, and the engine reports that place.
TEST_F(IndexMarkers, WithTheAlternativePositionCallbackTheEngineReportsTheMarkersPlace) {
  static const FlagsConfig config(0x203);
  make(config.reader());
  EXPECT_EQ(engine->callsOf("setSpareCallbackB"), (std::vector<std::string>{"off", "on"}));
  EXPECT_TRUE(engine->callsOf("setPositionCallback").empty());
  engine->onText = [](ScriptedEngine& e, const std::string& text) {
    if (text == "`ui") e.alternativePosition(0);
  };
  ASSERT_EQ(say("Hello."), 0);
  ASSERT_EQ(thread->insertIndexCommand(31), 0);
  ASSERT_EQ(say("There."), 0);
  ASSERT_EQ(thread->insertIndexCommand(32), 0);
  ASSERT_EQ(finish(), 4);
  EXPECT_EQ(engine->callsOf("addText"), (std::vector<std::string>{"Hello.", "`ui", "There.", "`ui"}));
  EXPECT_EQ(log.seen(), (std::vector<Note>{{kNotifyIndex, 31}, {kNotifyIndex, 32}}));
  EXPECT_EQ(thread->markersWaiting(), 0u);
}

}  // namespace
}  // namespace miravel::tts::test
