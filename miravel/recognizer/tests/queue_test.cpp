/*
 * Checks the ring queues that carry samples, frames and event markers between modules. A test sets
 * up a queue with make(), attaches readers, and then writes and reads by slot, comparing counts,
 * samples and event codes. Each reader has its own position, and the slowest one decides how much
 * may be written. Attaching comes before writing, because a reader starts at the current write
 * position and sees nothing older. Most sizes are counted in 16-bit elements, so a ring of 16
 * elements has 32 bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.h"
#include "miravel/recognizer/writer/writer.h"

namespace writer = miravel::recognizer::writer;

namespace {

// A module that never runs; it only holds reader slots.
class Reader : public EseModule {
 public:
  Reader() : EseModule(ESE_FRONT_END, 1) {}
  std::int32_t process() override { return 0; }
};

struct QueueTest : ::testing::Test {
  writer::Bytes config;
  template <class Q>
  void make(Q& q, std::uint32_t elements, std::uint32_t type = 2) {
    // The block only points at these bytes, so the fixture holds them beyond this call. The third
    // word, 77, is there to be read back through thirdWord().
    config = writer::u32s({elements, type, 77});
    ASSERT_EQ(q.init(EseBlock{config.data(), static_cast<std::uint32_t>(config.size())}), 0);
  }
  // Runs after the test body, when its local queues and readers are already gone.
  void TearDown() override { EseChainManager::destroyInstance(), EseRegistry::destroyInstance(); }
};

std::vector<std::int16_t> seq(int from, int n) {
  std::vector<std::int16_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<std::int16_t>(from + i);
  return v;
}

}  // namespace

TEST_F(QueueTest, FillAndDrainOneReader) {
  EseDataQueue q(ESE_AUDIO_QUEUE, 1);
  make(q, 8);
  Reader r;
  std::int32_t slot = q.attachReader(&r);
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(q.write(seq(0, 8).data(), 8), 8);
  // All eight places can be filled, with none kept free to tell a full ring from an empty one. The
  // ninth element is refused and nothing is overwritten.
  EXPECT_EQ(q.write(seq(8, 1).data(), 1), -1);
  EXPECT_EQ(q.write(nullptr, 0), -1);
  std::int16_t out[8];
  EXPECT_EQ(q.read(slot, out, 8, nullptr), 8);
  EXPECT_EQ(out[7], 7);
  EXPECT_EQ(q.freeSpace(), 8);
  EXPECT_EQ(q.read(slot, out, 1, nullptr), ESE_EV_NONE);
  EXPECT_EQ(q.read(-1, out, 1, nullptr), ESE_EV_NONE);
  EXPECT_EQ(q.thirdWord(), 77);
  // Wrapping: write 5, read 5, write 6 across the end.
  EXPECT_EQ(q.write(seq(10, 5).data(), 5), 5);
  EXPECT_EQ(q.read(slot, out, 5, nullptr), 5);
  // Eight and then five elements have passed, so this write starts at place 5 and covers 5, 6, 7,
  // 0, 1 and 2.
  EXPECT_EQ(q.write(seq(20, 6).data(), 6), 6);
  EXPECT_EQ(q.read(slot, out, 6, nullptr), 6);
  EXPECT_EQ(std::vector<std::int16_t>(out, out + 6), seq(20, 6));
}

TEST_F(QueueTest, TwoReadersFreeSpaceFollowsTheSlowest) {
  EseDataQueue q(ESE_AUDIO_QUEUE, 1);
  make(q, 16);
  Reader a, b;
  std::int32_t sa = q.attachReader(&a), sb = q.attachReader(&b);
  EXPECT_EQ(q.attachedReaders(), 2);
  EXPECT_EQ(q.write(seq(0, 10).data(), 10), 10);
  std::int16_t out[10];
  EXPECT_EQ(q.read(sa, out, 10, nullptr), 10);
  EXPECT_EQ(q.freeSpace(), 6);  // b has read nothing
  EXPECT_EQ(q.read(sa, out, 1, nullptr), ESE_EV_NONE);
  EXPECT_EQ(q.read(sb, out, 4, nullptr), 4);
  EXPECT_EQ(q.pendingForReader(sb), 6);
  // Reader b still has 6 of its 10 elements to read, so 16 - 6 = 10 are free, however far a has
  // got.
  EXPECT_EQ(q.freeSpace(), 10);
}

TEST_F(QueueTest, MarkersTravelInOrderAndEndUtterancesOnUnitBoundaries) {
  EseDataQueue q(ESE_AUDIO_QUEUE, 1);
  make(q, 64);
  Reader r;
  std::int32_t s = q.attachReader(&r);
  ASSERT_EQ(q.write(seq(0, 3).data(), 3), 3);
  // Three elements are 6 bytes; the zero element brings the marker to byte 8. A reader therefore
  // finds four elements before it, not three.
  ASSERT_EQ(q.putMarker(ESE_EV_SERVICE_OFF, 42), 0);  // preceded by one zero element
  std::int16_t out[8];
  std::int32_t value = 0;
  // Three elements and the filler lie before the marker: asking for more loses them.
  EXPECT_EQ(q.read(s, out, 5, &value), ESE_EV_SERVICE_OFF);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(q.pendingForReader(s), 0);

  ASSERT_EQ(q.write(seq(0, 4).data(), 4), 4);
  ASSERT_EQ(q.putMarker(ESE_EV_MIC_ON, 0), 0);
  ASSERT_EQ(q.putMarker(ESE_EV_MIC_OFF, 0), 0);
  // Four elements already end at a multiple of 8 bytes, so no filler is added and a read of four
  // does not touch the marker.
  EXPECT_EQ(q.read(s, out, 4, &value), 4);  // exactly the data before the marker
  EXPECT_EQ(q.read(s, out, 1, &value), ESE_EV_MIC_ON);
  EXPECT_EQ(q.read(s, out, 1, &value), ESE_EV_MIC_OFF);
  EXPECT_EQ(q.read(s, out, 1, &value), ESE_EV_NONE);
  EXPECT_EQ(q.pendingForService(s, 1), 0);
}

TEST_F(QueueTest, MarkerAtTheEndOfTheRing) {
  EseDataQueue q(ESE_AUDIO_QUEUE, 1);
  make(q, 16);  // 32 bytes
  Reader r;
  std::int32_t s = q.attachReader(&r);
  std::int16_t out[16];
  std::int32_t v;
  ASSERT_EQ(q.write(seq(0, 12).data(), 12), 12);
  ASSERT_EQ(q.read(s, out, 12, &v), 12);
  ASSERT_EQ(q.putMarker(ESE_EV_SERVICE_ON, 5), 0);   // bytes 24..40 run into the spare room
  ASSERT_EQ(q.putMarker(ESE_EV_SERVICE_OFF, 6), 0);  // the next marker must not overwrite it
  // Two markers of 16 bytes take all 32 bytes. Reading the first gives 16 back, and the same write
  // then succeeds.
  EXPECT_EQ(q.write(seq(100, 2).data(), 2), -1);     // the markers fill the ring
  EXPECT_EQ(q.read(s, out, 1, &v), ESE_EV_SERVICE_ON);
  EXPECT_EQ(v, 5);
  ASSERT_EQ(q.write(seq(100, 2).data(), 2), 2);
  EXPECT_EQ(q.read(s, out, 1, &v), ESE_EV_SERVICE_OFF);
  EXPECT_EQ(v, 6);
  // The samples were written after both markers and come out after both, although they went in
  // between the two reads.
  EXPECT_EQ(q.read(s, out, 2, &v), 2);
  EXPECT_EQ(out[0], 100);
}

TEST_F(QueueTest, MarkersReachEveryReaderAndDetachDropsThem) {
  EseDataQueue q(ESE_AUDIO_QUEUE, 1);
  make(q, 32);
  Reader a, b;
  std::int32_t sa = q.attachReader(&a), sb = q.attachReader(&b);
  ASSERT_EQ(q.putMarker(ESE_EV_MIC_ON, 0), 0);
  std::int16_t out[2];
  std::int32_t v;
  EXPECT_EQ(q.read(sa, out, 1, &v), ESE_EV_MIC_ON);
  EXPECT_EQ(q.read(sb, out, 1, &v), ESE_EV_MIC_ON);
  ASSERT_EQ(q.putMarker(ESE_EV_MIC_OFF, 0), 0);
  // Reader b leaves with MIC_OFF unread. Its copy goes with it, while a still gets its own.
  EXPECT_EQ(q.detachReader(&b), 0);
  EXPECT_EQ(q.detachReader(&b), -1);
  EXPECT_EQ(q.read(sa, out, 1, &v), ESE_EV_MIC_OFF);
  // A reader that joins later starts at the write position.
  std::int32_t sb2 = q.attachReader(&b);
  // The freed slot is given out again, but without the old position or the dropped marker.
  EXPECT_EQ(sb2, sb);
  EXPECT_EQ(q.read(sb2, out, 1, &v), ESE_EV_NONE);
}

TEST_F(QueueTest, FrameQueueCarriesFlagsAndCountsTheHeads) {
  EseFrameQueue q(ESE_FRAME_QUEUE, 1);
  make(q, 16);  // 32 bytes
  Reader r;
  std::int32_t s = q.attachReader(&r);
  EXPECT_EQ(q.freeSpace(), 6);  // (32 - 20) / 2
  // Each frame of 4 elements takes 12 bytes with its head: two fit, a third does not.
  EXPECT_EQ(q.writeFrame(seq(0, 4).data(), 4, 1), 4);
  EXPECT_EQ(q.writeFrame(seq(4, 4).data(), 4, 0), 4);
  EXPECT_EQ(q.writeFrame(seq(8, 4).data(), 4, 1), -1);
  // Two frames of 12 bytes are waiting, yet only one 4-byte head is taken off, so the answer is 10
  // and not the 8 samples they hold.
  EXPECT_EQ(q.pendingForReader(s), 10);  // (24 - 4) / 2
  std::int16_t out[4];
  std::int32_t flag = -1, v;
  EXPECT_EQ(q.read(s, out, 4, &v), -1);  // plain reads are refused
  EXPECT_EQ(q.readFrame(s, out, 4, &flag, &v), 4);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(q.readFrame(s, out, 4, &flag, &v), 4);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(out[3], 7);
  // Frames wrap byte by byte at the end of the ring.
  for (int i = 0; i < 5; ++i) {
    // The frames start at bytes 24, 4, 16, 28 and 8 of the 32. The first is split within its
    // samples, and the fourth has its head at the very end and its samples at the start.
    ASSERT_EQ(q.writeFrame(seq(10 * i, 4).data(), 4, 1), 4);
    ASSERT_EQ(q.readFrame(s, out, 4, &flag, &v), 4);
    EXPECT_EQ(std::vector<std::int16_t>(out, out + 4), seq(10 * i, 4));
  }
}

TEST_F(QueueTest, LeavingTheInputEmptiesAQueueWithoutReaders) {
  EseDataQueue q(ESE_AUDIO_QUEUE, 1);
  make(q, 32);
  Reader m;
  m.connectInput(&q);
  ASSERT_EQ(m.attach(), 0);
  EXPECT_EQ(m.ready(), 1);
  ASSERT_EQ(q.write(seq(0, 5).data(), 5), 5);
  ASSERT_EQ(q.putMarker(ESE_EV_MIC_OFF, 0), 0);
  // m is the only reader, so leaving gives up its slot and also empties the queue.
  EXPECT_EQ(m.leaveInput(), 0);
  EXPECT_EQ(m.readerSlot(), -1);
  Reader other;
  std::int32_t s = q.attachReader(&other);
  std::int16_t out[1];
  EXPECT_EQ(q.read(s, out, 1, nullptr), ESE_EV_NONE);  // data and marker are gone
  // Pausing clears ready; waking the readers does not make a paused module ready.
  m.pause();
  // Attaching again does not undo the pause either; only resume() makes the module ready.
  ASSERT_EQ(m.attach(), 0);
  q.wakeReaders();
  EXPECT_EQ(m.ready(), 0);
  m.resume();
  EXPECT_EQ(m.ready(), 1);
}

TEST_F(QueueTest, BadConfigurationsAreRefused) {
  EseDataQueue q(ESE_AUDIO_QUEUE, 1);
  writer::Bytes shortBlock = writer::u32s({8, 2});
  // Eight bytes hold two words, and the third is missing.
  EXPECT_EQ(q.init(EseBlock{shortBlock.data(), 8}), ESE_NO_RESOURCE);
  writer::Bytes badType = writer::u32s({8, 7, 0});
  EXPECT_EQ(q.init(EseBlock{badType.data(), 12}), ESE_NO_RESOURCE);
  // So many elements, even at two bytes each, come to more bytes than 32 bits can count, so the
  // size must be refused rather than wrapped to a smaller one.
  writer::Bytes huge = writer::u32s({0xFFFFFFFF, 4, 0});
  EXPECT_EQ(q.init(EseBlock{huge.data(), 12}), ESE_NO_RESOURCE);
}
