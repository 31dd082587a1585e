// The span driver against a recording synthesizer: when constants are set and the synthesizer is opened
// and closed, which requests fail, what the pairs change, how an utterance continues, stopping.
#include <gtest/gtest.h>

#include <algorithm>

#include "miravel/tts/klatt/recorder.h"
#include "synthesis_fixture.h"

namespace miravel::tts::test {
namespace {

class SpanDriverTest : public SynthesisFixture {
 protected:
  void SetUp() override {
    SynthesisFixture::SetUp();
    declareTracks({"F1"});
    hold("F1", 500, 0, 20000);
    miravel::tts::klatt::recorder::clear();
  }
  // The recorded calls other than frames, and the frames as one "frames N" line per run.
  static std::vector<std::string> calls() {
    std::vector<std::string> out;
    int frames = 0;
    for (const std::string& c : miravel::tts::klatt::recorder::calls()) {
      if (c.rfind("frame", 0) == 0) {
        ++frames;
        continue;
      }
      if (frames) out.push_back("frames " + std::to_string(frames));
      frames = 0;
      out.push_back(c);
    }
    if (frames) out.push_back("frames " + std::to_string(frames));
    miravel::tts::klatt::recorder::clear();
    return out;
  }
  using Calls = std::vector<std::string>;
};

TEST_F(SpanDriverTest, FirstSpanSetsConstantsAndOpensTheNextWithEqualSettingsDoesNeither) {
  EXPECT_EQ(request(0, 100, 10000), 0);
  EXPECT_EQ(calls(), (Calls{"constants 11025 5 0 0 0 0", "open", "volume 100", "frames 20"}));
  EXPECT_EQ(request(100, 200, 10000), 0);
  EXPECT_EQ(calls(), (Calls{"volume 100", "frames 20"}));
  EXPECT_TRUE(isSynthesizerActive(*p));
  EXPECT_EQ(client.samples.size(), 40u * 55u);
}

TEST_F(SpanDriverTest, RemainingZeroClosesAndTheNextSpanStartsAnUtterance) {
  EXPECT_EQ(request(0, 100, 0), 0);
  EXPECT_EQ(calls(), (Calls{"constants 11025 5 0 0 0 0", "open", "volume 100", "frames 20", "close"}));
  EXPECT_FALSE(isSynthesizerActive(*p));
  EXPECT_EQ(request(300, 400, 10000), 0);
  EXPECT_EQ(calls(), (Calls{"open", "volume 100", "frames 20"}));
  EXPECT_EQ(st->driver.synthesizedEnd, 400);
}

TEST_F(SpanDriverTest, ChangedConstantsAreSetAgainAndReopen) {
  ASSERT_EQ(request(0, 100, 10000), 0);
  calls();
  aspirationGain = 6;
  EXPECT_EQ(request(100, 200, 10000), 0);
  EXPECT_EQ(calls(), (Calls{"constants 11025 5 0 6 0 0", "open", "volume 100", "frames 20"}));
  // A rate of 0 keeps the rate in force: nothing changed.
  sampleRate = 0;
  EXPECT_EQ(request(200, 300, 10000), 0);
  EXPECT_EQ(calls(), (Calls{"volume 100", "frames 20"}));
  sampleRate = 8000;
  EXPECT_EQ(request(300, 400, 10000), 0);
  EXPECT_EQ(calls(), (Calls{"constants 8000 5 0 6 0 0", "open", "volume 100", "frames 20"}));
}

TEST_F(SpanDriverTest, AFirstSpanWithoutARateFailsAndLeavesTheSynthesizerInactive) {
  sampleRate = 0;
  EXPECT_EQ(request(0, 100, 10000), 1);
  EXPECT_EQ(calls(), (Calls{"open refused"}));
  EXPECT_FALSE(isSynthesizerActive(*p));
  sampleRate = 11025;
  EXPECT_EQ(request(0, 100, 10000), 0);
  EXPECT_EQ(calls(), (Calls{"constants 11025 5 0 0 0 0", "open", "volume 100", "frames 20"}));
}

TEST_F(SpanDriverTest, RequestsThatFailSynthesizeNothing) {
  struct Case {
    const char* what;
    std::int32_t start, end, remaining;
    std::vector<SynthesisRequest::Parameter> pairs;
  };
  const Case cases[] = {
      {"start equal to end, nothing remaining", 100, 100, 0, {}},
      {"end before start", 200, 100, 10000, {}},
      {"parameter id -1", 0, 100, 10000, {{-1, 5}}},
      {"parameter id 63", 0, 100, 10000, {{63, 5}}},
      {"a bad id after a good one", 0, 100, 10000, {{3, 70}, {99, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(request(c.start, c.end, c.remaining, c.pairs), 1);
    for (const std::string& call : calls()) EXPECT_NE(call.rfind("frames", 0), 0u) << call;
    EXPECT_FALSE(isSynthesizerActive(*p));
  }
  EXPECT_TRUE(client.samples.empty());
}

TEST_F(SpanDriverTest, StartEqualToEndWithTimeRemainingSucceedsWithoutFrames) {
  EXPECT_EQ(request(100, 100, 10000), 0);
  EXPECT_EQ(calls(), (Calls{"constants 11025 5 0 0 0 0", "open", "volume 100"}));
}

TEST_F(SpanDriverTest, PairsOverrideDefaultsUntilIdZero) {
  struct Case {
    std::vector<SynthesisRequest::Parameter> pairs;
    std::int32_t av, b5f;
  };
  const Case cases[] = {
      {{}, 60, 800},
      {{{3, 70}}, 70, 800},
      {{{3, 70}, {0, 0}, {3, 80}}, 70, 800},
      {{{3, 70}, {0, 0}, {-1, 5}}, 70, 800},
      {{{49, 900}, {3, 55}}, 55, 900},
  };
  for (const Case& c : cases) {
    paramTrackClearAll(st->driver.tracks);  // reading consumed the points
    hold("F1", 500, 0, 20000);
    EXPECT_EQ(request(0, 10, 0, c.pairs), 0);
    ASSERT_EQ(miravel::tts::klatt::recorder::frames().size(), 2u);
    const KlattFrame& f = miravel::tts::klatt::recorder::frames().front();
    EXPECT_EQ(f.p[KP_AV], c.av);
    EXPECT_EQ(f.p[KP_B5F], c.b5f);
    EXPECT_EQ(f.p[KP_F1], 500);   // from its track
    EXPECT_EQ(f.p[KP_F0], 1000);  // no track: the default
    miravel::tts::klatt::recorder::clear();
  }
}

TEST_F(SpanDriverTest, AnUtteranceThatContinuesWithNewSettingsFinishesTheOldStretchFirst) {
  setSynthesisReplayFlag(*p);  // as the program does at its set-up
  ASSERT_EQ(request(0, 100, 10000), 0);
  calls();
  volume = 50;
  EXPECT_EQ(request(150, 250, 10000), 0);
  // 100..150 with the old volume, then the span itself, which continues the time line at 150.
  EXPECT_EQ(calls(), (Calls{"frames 10", "volume 50", "frames 20"}));
  EXPECT_EQ(st->driver.timelinePosition, 250);
  // Equal settings: nothing to finish first.
  EXPECT_EQ(request(250, 300, 10000), 0);
  EXPECT_EQ(calls(), (Calls{"volume 50", "frames 10"}));
}

TEST_F(SpanDriverTest, ContinuedSpansStopWhereTheTracksEnd) {
  setSynthesisReplayFlag(*p);  // as the program does at its set-up
  hold("F1", 500, 20000, 20103);
  ASSERT_EQ(request(19900, 20200, 10000), 0);
  EXPECT_EQ(st->driver.synthesizedEnd, 20100);  // whole frames with data
  EXPECT_EQ(st->driver.requestedEnd, 20200);
  // The last span of the utterance runs to its end.
  ASSERT_EQ(request(20200, 20300, 0), 0);
  EXPECT_EQ(st->driver.synthesizedEnd, 20300);
  EXPECT_EQ(client.samples.size(), (40u + 40u) * 55u);
}

// A chunk whose last span kept the synthesizer open (no closing pause): when the program empties its tracks the
// rest of the time line asked for is synthesized and the synthesizer closed, so the next chunk, whose time line
// starts again at 0, starts an utterance of its own. With a stop requested nothing more is synthesized.
TEST_F(SpanDriverTest, EmptyingTheTracksFinishesAnOpenUtteranceAndTheNextStartsAtZero) {
  setSynthesisReplayFlag(*p);  // as the program does at its set-up
  hold("F1", 500, 20000, 20103);
  ASSERT_EQ(request(19900, 20200, 10000), 0);
  ASSERT_EQ(st->driver.synthesizedEnd, 20100);
  calls();
  host->clearTracks(*p);
  EXPECT_EQ(calls(), (Calls{"frames 20", "close"}));
  EXPECT_EQ(st->driver.synthesizedEnd, 20200);
  EXPECT_FALSE(isSynthesizerActive(*p));
  EXPECT_EQ(client.samples.size(), 60u * 55u);
  EXPECT_EQ(paramTrackLastTime(st->driver.tracks, 0), 0u);  // and the tracks are empty
  hold("F1", 500, 0, 103);
  ASSERT_EQ(request(0, 100, 10000), 0);
  EXPECT_EQ(calls(), (Calls{"open", "volume 100", "frames 20"}));
  EXPECT_EQ(st->driver.synthesizedEnd, 100);

  ruleSetStopRequest(*p, 1);
  host->clearTracks(*p);
  EXPECT_EQ(calls(), (Calls{"close"}));
  EXPECT_FALSE(isSynthesizerActive(*p));
  ruleSetStopRequest(*p, 0);
  host->clearTracks(*p);  // nothing open: nothing to do
  EXPECT_TRUE(calls().empty());
}

TEST_F(SpanDriverTest, DurationCallbackHearsThePendingSamplesWhenSamplesGoSomewhere) {
  setDurationCallback(*p, Client::onDuration, &client);
  ASSERT_EQ(request(0, 10, 10000, {}, 10000), 0);
  EXPECT_EQ(client.events.front(), "duration 110250 110250");
  EXPECT_EQ(st->speaking.pendingDuration, 9990);
  client.events.clear();
  setSampleCallback(*p, nullptr, nullptr);
  ASSERT_EQ(request(10, 20, 10000), 0);
  EXPECT_TRUE(client.events.empty());
}

TEST_F(SpanDriverTest, DurationInSamplesDoesNotWrapForLongUtterances) {
  setDurationCallback(*p, Client::onDuration, &client);
  ASSERT_EQ(request(0, 10, 250000, {}, 250000), 0);
  EXPECT_EQ(client.events.front(), "duration 2756250 2756250");
}

TEST_F(SpanDriverTest, StopOutsideASpanClosesAnActiveSynthesizer) {
  EXPECT_EQ(stopSynthesis(*p), 0);
  ASSERT_EQ(request(0, 10, 10000), 0);
  calls();
  EXPECT_EQ(stopSynthesis(*p), 1);
  EXPECT_EQ(calls(), (Calls{"close"}));
  EXPECT_FALSE(isSynthesizerActive(*p));
  EXPECT_EQ(st->speaking.pendingDuration, 0);
  EXPECT_EQ(ruleIsStopRequested(*p), 0);
}

TEST_F(SpanDriverTest, WithoutASynthesizerEveryRequestFailsAndNothingReachesIt) {
  KlattDestroy(st->driver.synth);
  st->driver.synth = nullptr;
  miravel::tts::klatt::recorder::clear();
  EXPECT_EQ(request(0, 100, 10000), 1);
  EXPECT_EQ(request(0, 100, 0), 1);
  EXPECT_EQ(stopSynthesis(*p), 0);
  EXPECT_TRUE(miravel::tts::klatt::recorder::calls().empty());
}

TEST_F(SpanDriverTest, StreamModeTakesItsSpanFromTheTimeStream) {
  // Without tokens the time stream's boundaries are the chart's ends: an empty span, which fails without
  // time remaining and succeeds with it.
  ASSERT_EQ(ruleStart(*p, 0, nullptr), 1);
  MarkCell a, b;
  setMarkNode(*p, a, p->work->chartStart);
  setMarkNode(*p, b, p->work->chartStart);
  const SpanSettings settings{11025, 5, 5, 0, 0, 0, 0, 100};
  EXPECT_EQ(synthesizeSegment(*p, 0, &a, &b, 0, 0, 0, 0, settings, kSynthesisDefaults), 0);
  EXPECT_EQ(synthesizeSegment(*p, 0, &a, &b, 0, 0, 10000, 0, settings, kSynthesisDefaults), 1);
  EXPECT_EQ(st->map.words[0], kMapFromStream);
  EXPECT_EQ(st->map.words[KLATT_STREAM_MAP_TIME], kStreamMs);
  // A position that is no node of the time stream.
  MarkCell none;
  EXPECT_EQ(synthesizeSegment(*p, 0, &none, &b, 0, 0, 10000, 0, settings, kSynthesisDefaults), 0);
  // Back in track mode the map is built for the tracks again.
  EXPECT_EQ(request(0, 10, 10000), 0);
  EXPECT_EQ(st->map.words[0], kMapFromTracks);
}

TEST_F(SpanDriverTest, TrackMapNamesEachParameterTrackAndFailsWithoutAny) {
  ASSERT_EQ(buildTrackMap(*p, kMapFromTracks), 1);
  EXPECT_EQ(st->map.words[1 + KP_F1], 0);
  EXPECT_EQ(std::count(st->map.words + 1, st->map.words + 1 + KLATT_PARAM_COUNT, -1), KLATT_PARAM_COUNT - 1);
  RuleProgram* bare = progCreate(Allocator::heap(), kSynthesisHooks);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(buildTrackMap(*bare, kMapFromTracks), 0);
  // The map stays to be built: once tracks exist the next request builds it.
  SynthesisHost bareHost(*bare);
  EXPECT_EQ(bareHost.synthesizeWithParameters(*bare, SynthesisRequest{}), 1);
  EXPECT_EQ(synthesisState(*bare)->mapRebuild, 1u);
  progDestroy(bare);
}

}  // namespace
}  // namespace miravel::tts::test
