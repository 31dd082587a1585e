// Sample delivery and index markers: where a marker falls due, how a block is split around it, and what
// happens without a client to deliver to.
#include <gtest/gtest.h>

#include <vector>

#include "synthesis_fixture.h"

namespace miravel::tts::test {
namespace {

class SampleDeliveryTest : public SynthesisFixture {
 protected:
  // Hands n samples (numbered from `from`) to the glue as the synthesizer would.
  int deliver(int n, int from = 0) {
    std::vector<std::int32_t> block(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) block[static_cast<std::size_t>(i)] = from + i;
    const KlattSampleBlock b{n, block.data()};
    return deliverSamples(p, &b);
  }
  // Puts the clocks where a span left them: synthesized up to `synthesized`, asked up to `requested`.
  void clocks(std::int32_t synthesized, std::int32_t requested, std::int32_t markerClock, std::int32_t rate) {
    st->driver.synthesizedEnd = synthesized;
    st->driver.requestedEnd = requested;
    st->driver.markerBase = markerClock;
    st->sampleRate = rate;
  }
  using Events = std::vector<std::string>;
};

TEST_F(SampleDeliveryTest, MarkersFallDueAfterTheSamplesStillToCome) {
  struct Case {
    const char* what;
    std::int32_t synthesized, requested, clock, rate;
    std::uint32_t dueAfter;  // 0: fires at once
  };
  const Case cases[] = {
      {"nothing pending", 300, 300, 300, 11025, 0},
      {"clock behind the synthesized end", 300, 300, 120, 11025, 0},
      {"100 ms ahead at 11025 Hz", 0, 100, 0, 11025, 1102},
      {"100 ms ahead at 8000 Hz", 40, 140, 40, 8000, 800},
      {"250 000 ms ahead at 11025 Hz", 0, 250000, 0, 11025, 2756250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearIndexMarkers(*p);
    client.events.clear();
    clocks(c.synthesized, c.requested, c.clock, c.rate);
    EXPECT_EQ(queueIndexMarker(*p, 7), 1);
    if (c.dueAfter == 0) {
      EXPECT_EQ(client.events, (Events{"marker 7"}));
      continue;
    }
    EXPECT_TRUE(client.events.empty());
    EXPECT_EQ(st->speaking.markers.total(), c.dueAfter);
    EXPECT_EQ(st->driver.markerBase, c.requested);
    if (c.dueAfter < 10000) {
      EXPECT_EQ(deliver(static_cast<int>(c.dueAfter) - 1), 1);
      EXPECT_EQ(deliver(2), 1);
      EXPECT_EQ(client.events,
                (Events{"samples " + std::to_string(c.dueAfter - 1), "samples 1", "marker 7", "samples 1"}));
    }
  }
}

TEST_F(SampleDeliveryTest, ABlockIsSplitAtEachMarkerInOrder) {
  ASSERT_EQ(st->speaking.markers.push(9, 50), 1);
  ASSERT_EQ(st->speaking.markers.push(10, 0), 1);    // right after the one before
  ASSERT_EQ(st->speaking.markers.push(11, 300), 1);  // beyond this block
  EXPECT_EQ(deliver(200), 1);
  EXPECT_EQ(client.events, (Events{"samples 50", "marker 9", "marker 10", "samples 150"}));
  ASSERT_EQ(client.samples.size(), 200u);
  EXPECT_EQ(client.samples[50], 50);
  EXPECT_EQ(st->speaking.markers.total(), 150u);
  client.events.clear();
  EXPECT_EQ(deliver(200, 200), 1);
  EXPECT_EQ(client.events, (Events{"samples 150", "marker 11", "samples 50"}));
}

TEST_F(SampleDeliveryTest, ConsecutiveMarkersQueuedAtOnePlaceFireTogether) {
  clocks(0, 100, 0, 11025);
  ASSERT_EQ(queueIndexMarker(*p, 1), 1);
  ASSERT_EQ(queueIndexMarker(*p, 2), 1);  // the clock has reached the requested end: nothing between them
  EXPECT_EQ(deliver(1102), 1);
  EXPECT_EQ(client.events, (Events{"samples 1102", "marker 1", "marker 2"}));
}

TEST_F(SampleDeliveryTest, WithoutASampleCallbackMarkersCannotBeDelivered) {
  setSampleCallback(*p, nullptr, nullptr);
  EXPECT_EQ(queueIndexMarker(*p, 3), 0);  // nothing pending: fired at once, and failed
  ASSERT_EQ(st->speaking.markers.push(4, 50), 1);
  ASSERT_EQ(st->speaking.markers.push(5, 50), 1);
  EXPECT_EQ(deliver(200), 0);
  // The failed marker is gone; the rest of the block was not handed over, so the next marker still waits.
  EXPECT_EQ(st->speaking.markers.count(), 1u);
  EXPECT_EQ(st->speaking.markers.total(), 50u);
  EXPECT_TRUE(client.events.empty());
}

TEST_F(SampleDeliveryTest, FlushFiresEveryQueuedMarkerAndClearDropsThem) {
  for (std::uint32_t v : {1u, 2u, 3u}) ASSERT_EQ(st->speaking.markers.push(v, 100), 1);
  EXPECT_EQ(flushIndexMarkers(*p), 1);
  EXPECT_EQ(client.events, (Events{"marker 1", "marker 2", "marker 3"}));
  EXPECT_EQ(st->speaking.markers.total(), 0u);
  for (std::uint32_t v : {4u, 5u}) ASSERT_EQ(st->speaking.markers.push(v, 100), 1);
  clocks(10, 20, 20, 11025);
  clearIndexMarkers(*p);
  EXPECT_TRUE(st->speaking.markers.isEmpty());
  EXPECT_EQ(st->speaking.markers.total(), 0u);
  EXPECT_EQ(st->driver.markerBase, 20);  // the clocks stay
  setSampleCallback(*p, nullptr, nullptr);
  for (std::uint32_t v : {6u, 7u}) ASSERT_EQ(st->speaking.markers.push(v, 100), 1);
  EXPECT_EQ(flushIndexMarkers(*p), 0);
  EXPECT_EQ(st->speaking.markers.count(), 1u);
}

TEST_F(SampleDeliveryTest, EmptyBlocksAndMissingCallbacksAreHarmless) {
  EXPECT_EQ(deliver(0), 1);
  setIndexCallback(*p, nullptr, nullptr);
  EXPECT_EQ(queueIndexMarker(*p, 8), 1);  // delivered, though nobody listens
  EXPECT_TRUE(client.events.empty());
}

TEST_F(SampleDeliveryTest, PhonesGoToThePhonemeCallbackOrBecomeMarkers) {
  EXPECT_EQ(reportPhoneme(*p, 0x6161, 12), 1);  // nothing pending: fired at once
  EXPECT_EQ(client.events, (Events{"marker 24929"}));
  setPhonemeCallback(*p, Client::onPhoneme, &client);
  EXPECT_EQ(reportPhoneme(*p, 0x6262, 12), 1);
  EXPECT_EQ(client.events.back(), "phoneme 25186 12");
}

TEST_F(SampleDeliveryTest, OutputFileNameIsKeptAndFreed) {
  EXPECT_EQ(setOutputFile(*p, "speech.raw"), 1);
  EXPECT_STREQ(st->speaking.outputFile, "speech.raw");
  EXPECT_EQ(setOutputFile(*p, ""), 1);
  EXPECT_EQ(st->speaking.outputFile, nullptr);
}

}  // namespace
}  // namespace miravel::tts::test
