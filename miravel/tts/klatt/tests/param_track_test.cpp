// Parameter track store: naming, point coding, reading, growth and shrinking of the ring, refused appends.
#include <gtest/gtest.h>

#include <vector>

#include "param_track_internal.h"

namespace {

// Each test starts with a fresh table of three named tracks, F0 at index 0, AV at 1 and F1 at 2,
// which is freed after it. Return conventions differ: allocating the table, adding points and
// clearing report success as 0, while creating, declaring and reading report it as 1.
class ParamTrackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(paramTrackTableAlloc(&table), 0);
    ASSERT_EQ(paramTracksCreate(table, 3), 1);
    ASSERT_EQ(paramTrackDeclare(table, 0, "F0"), 1);
    ASSERT_EQ(paramTrackDeclare(table, 1, "AV"), 1);
    ASSERT_EQ(paramTrackDeclare(table, 2, "F1"), 1);
  }
  void TearDown() override { paramTrackTableFree(&table); }

  struct Point {
    std::uint32_t time;
    std::int32_t value;
    // EXPECT_EQ on vectors of points needs this comparison.
    bool operator==(const Point&) const = default;
  };
  // Reading consumes: a second call returns only the points added since the first, so a test can
  // check a track's contents just once.
  std::vector<Point> readAll(int track) {
    std::vector<Point> points;
    Point p{};
    while (paramTrackReadPoint(table, track, &p.time, &p.value)) points.push_back(p);
    return points;
  }
  // Exposes the internal ring so that tests can check capacity and raw entries. The reference
  // points into the table and must not outlive it.
  const RingBuffer& ring(int track) const { return table->tracks[track].points; }

  ParamTrackTable* table = nullptr;
};

}  // namespace

TEST_F(ParamTrackTest, TablesAndNames) {
  EXPECT_EQ(paramTrackCount(table), 3);
  // Lookup ignores case, for the stored name as well as the one asked for.
  EXPECT_EQ(paramTrackFind(table, "f0"), 0);
  EXPECT_EQ(paramTrackFind(table, "Av"), 1);
  EXPECT_EQ(paramTrackFind(table, "f2"), -1);
  EXPECT_EQ(paramTrackFind(table, ""), -1);
  EXPECT_EQ(paramTrackFind(nullptr, "f0"), -1);
  // Every track is named: a further declaration names nothing.
  EXPECT_EQ(paramTrackDeclare(table, 3, "F2"), 0);
  EXPECT_EQ(paramTrackFind(table, "F2"), -1);
  // Tracks are created once.
  EXPECT_EQ(paramTracksCreate(table, 5), 0);
  EXPECT_EQ(paramTrackCount(table), 3);

  ParamTrackTable* other = nullptr;
  ASSERT_EQ(paramTrackTableAlloc(&other), 0);
  EXPECT_EQ(paramTracksCreate(other, 0), 0);
  EXPECT_EQ(paramTracksCreate(other, -3), 0);
  ASSERT_EQ(paramTracksCreate(other, 2), 1);
  EXPECT_EQ(paramTrackFind(other, "F0"), -1);       // unnamed tracks match nothing
  EXPECT_EQ(paramTrackDeclare(other, 1, "B1"), 0);  // went to track 0, not 1
  EXPECT_EQ(paramTrackFind(other, "b1"), 0);
  EXPECT_EQ(paramTrackDeclare(other, 1, "B2"), 1);
  paramTrackTableFree(&other);
  EXPECT_EQ(other, nullptr);
  paramTrackTableFree(&other);  // nothing to free
  EXPECT_EQ(paramTrackTableAlloc(nullptr), 0);
}

TEST_F(ParamTrackTest, PointsAreCodedAsDeltasWithFarPointsSpelledOut) {
  EXPECT_EQ(paramTrackAddPoint(table, 0, 1200, 0), 0);
  EXPECT_EQ(paramTrackAddPoint(table, 0, 1100, 10), 0);
  EXPECT_EQ(paramTrackAddPoint(table, 0, 900, 70000), 0);
  EXPECT_EQ(paramTrackLastTime(table, 0), 70000u);
  const RingBuffer& b = ring(0);
  // An entry holds the time step since the previous point in its low 16 bits and the value in its
  // high 16 bits. The step from 10 to 70000 does not fit, so 65535 marks a far point and a second
  // entry carries the absolute time: 70000 = 1 * 65536 + 4464.
  const std::uint32_t expected[] = {0u | (1200u << 16), 10u | (1100u << 16), 65535u | (900u << 16), 1u | (4464u << 16)};
  ASSERT_EQ(b.writeIndex - b.readIndex, 4);
  // Plain indexing from readIndex works because this ring is fresh and has not wrapped.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.entries[b.readIndex + i], expected[i]) << i;
  EXPECT_EQ(readAll(0), (std::vector<Point>{{0, 1200}, {10, 1100}, {70000, 900}}));
}

TEST_F(ParamTrackTest, ValuesTimesAndOrder) {
  EXPECT_EQ(paramTrackAddPoint(table, 1, -1, 5), 0);  // 65535 as a 16-bit value
  EXPECT_EQ(paramTrackAddPoint(table, 1, 60, 5), 0);  // same time: accepted
  EXPECT_EQ(paramTrackAddPoint(table, 1, 50, 4), 1);  // earlier: refused, track unchanged
  EXPECT_EQ(paramTrackLastTime(table, 1), 5u);
  // A segment becomes two points of the same value, at its start and its end. The step from 100 to
  // 65735 is 65635, so the end is stored as a far point.
  EXPECT_EQ(paramTrackAddSegment(table, 1, 30, 100, 65635 + 100), 0);
  EXPECT_EQ(paramTrackAddSegment(table, 1, 30, 10, 20), 1);  // starts before the last point: nothing stored
  EXPECT_EQ(paramTrackAddPoint(table, 7, 1, 1), 1);          // no such track
  EXPECT_EQ(paramTrackAddPoint(table, -1, 1, 1), 1);
  EXPECT_EQ(readAll(1), (std::vector<Point>{{5, -1}, {5, 60}, {100, 30}, {65735, 30}}));
  EXPECT_EQ(readAll(2), std::vector<Point>{});
  // Reading goes on after the points written since.
  EXPECT_EQ(paramTrackAddPoint(table, 1, 7, 65736), 0);
  // The new point is stored as a step of 1, so the reader must still remember time 65735 after
  // emptying the track.
  EXPECT_EQ(readAll(1), (std::vector<Point>{{65736, 7}}));
}

TEST_F(ParamTrackTest, ClearAllEmptiesEveryTrackAndRestartsTheirTimes) {
  paramTrackAddPoint(table, 0, 1, 500);
  paramTrackAddPoint(table, 2, 1, 800);
  // Equal times are accepted, so these are 400 one-entry points; the 300th doubles the ring to
  // 600.
  for (int i = 0; i < 400; ++i) paramTrackAddPoint(table, 1, 1, 1000);
  EXPECT_EQ(ring(1).capacity, 600);
  EXPECT_EQ(paramTrackClearAll(table), 0);
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(paramTrackLastTime(table, t), 0u);
    EXPECT_EQ(ring(t).capacity, 300);
    EXPECT_TRUE(readAll(t).empty());
  }
  // Time 3 is accepted although the track had reached 500, because clearing set its last time back
  // to 0.
  EXPECT_EQ(paramTrackAddPoint(table, 0, 9, 3), 0);
  EXPECT_EQ(readAll(0), (std::vector<Point>{{3, 9}}));
}

TEST_F(ParamTrackTest, RingGrowsOnTheThreeHundredthEntryAndShrinksBack) {
  for (int i = 0; i < 299; ++i) ASSERT_EQ(paramTrackAddPoint(table, 0, static_cast<std::int16_t>(i), i), 0);
  EXPECT_EQ(ring(0).capacity, 300);
  ASSERT_EQ(paramTrackAddPoint(table, 0, 299, 299), 0);
  EXPECT_EQ(ring(0).capacity, 600);
  for (int i = 300; i < 700; ++i) ASSERT_EQ(paramTrackAddPoint(table, 0, static_cast<std::int16_t>(i), i), 0);
  EXPECT_EQ(ring(0).capacity, 1200);
  std::uint32_t time;
  std::int32_t value;
  int read = 0;
  // An ASSERT failing in here leaves only the lambda, not the test. The count is captured by
  // reference, so each call and the final loop go on where the last one stopped.
  auto readUpTo = [&](int n) {
    for (; read < n; ++read) {
      ASSERT_EQ(paramTrackReadPoint(table, 0, &time, &value), 1);
      ASSERT_EQ(value, read);
    }
  };
  readUpTo(100);
  EXPECT_EQ(ring(0).capacity, 1200);  // 600 left: not fewer than half
  // 599 entries are left, fewer than half of 1200, so the ring halves.
  readUpTo(101);
  EXPECT_EQ(ring(0).capacity, 600);
  readUpTo(400);
  EXPECT_EQ(ring(0).capacity, 600);
  readUpTo(401);
  EXPECT_EQ(ring(0).capacity, 300);  // 299 left
  for (; read < 700; ++read) {
    ASSERT_EQ(paramTrackReadPoint(table, 0, &time, &value), 1);
    ASSERT_EQ(time, static_cast<std::uint32_t>(read));
  }
  // Even when emptied, the ring does not shrink below its initial 300.
  EXPECT_EQ(ring(0).capacity, 300);
  EXPECT_EQ(paramTrackReadPoint(table, 0, &time, &value), 0);
}

TEST_F(ParamTrackTest, GrowthStopsAtSixteenBitsAndRefusedPointsLeaveTheTrackIntact) {
  // 300 doubled seven times is 38400 entries; doubling again would not fit the 16-bit capacity.
  std::int32_t t = 0;
  int stored = 0;
  // Each point is one step after the last and takes one entry, so the loop ends at the first
  // append that would need a larger ring.
  while (paramTrackAddPoint(table, 0, 1, t) == 0) {
    ++stored;
    ++t;
  }
  EXPECT_EQ(ring(0).capacity, 38400);
  // One less than the capacity, because the entry that would fill the ring has to grow it first.
  EXPECT_EQ(stored, 38399);
  EXPECT_EQ(paramTrackLastTime(table, 0), 38398u);
  // Room for one entry after reading one: a far point needs two and is refused whole.
  std::uint32_t time;
  std::int32_t value;
  ASSERT_EQ(paramTrackReadPoint(table, 0, &time, &value), 1);
  EXPECT_EQ(paramTrackAddPoint(table, 0, 5, 200000), 1);
  EXPECT_EQ(paramTrackLastTime(table, 0), 38398u);
  EXPECT_EQ(paramTrackAddPoint(table, 0, 6, 38400), 0);  // a near point still fits
  std::vector<Point> rest = readAll(0);
  // 38398 points left after the single read, plus the near point; the refused far point left no
  // entry behind.
  ASSERT_EQ(rest.size(), 38399u);
  EXPECT_EQ(rest[rest.size() - 2], (Point{38398, 1}));
  EXPECT_EQ(rest.back(), (Point{38400, 6}));
}

TEST(RingBuffer, PushPeekPopAndNoStorage) {
  RingBuffer b;
  ringBufferCreate(&b, 2);
  EXPECT_EQ(ringBufferIsEmpty(&b), 1);
  std::uint32_t v = 0;
  EXPECT_EQ(ringBufferPeek(&b, &v), 0);
  EXPECT_EQ(ringBufferPop(&b, &v), 0);
  EXPECT_EQ(ringBufferPush(&b, 11), 1);
  EXPECT_EQ(ringBufferPush(&b, 12), 1);  // fills and grows to 4
  EXPECT_EQ(b.capacity, 4);
  EXPECT_EQ(ringBufferPeek(&b, &v), 1);
  EXPECT_EQ(v, 11u);
  EXPECT_EQ(ringBufferPop(&b, &v), 1);
  EXPECT_EQ(v, 11u);
  EXPECT_EQ(b.capacity, 2);  // one entry left, fewer than half of 4: back to the initial capacity
  EXPECT_EQ(ringBufferPop(&b, &v), 1);
  EXPECT_EQ(v, 12u);
  EXPECT_EQ(ringBufferIsEmpty(&b), 1);
  ringBufferFree(&b);
  // A freed ring has no storage: it refuses entries and still counts as empty.
  EXPECT_EQ(ringBufferPush(&b, 1), 0);
  EXPECT_EQ(ringBufferIsEmpty(&b), 1);
  ringBufferFree(&b);
}
