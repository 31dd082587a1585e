// Growable byte buffers and record arrays: growth steps, rounding, erasing.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/buffers.h"

TEST(ByteBuffer, AppendsRoundToFourAndAnswerTheOldLength) {
  EseByteBuffer b;
  ASSERT_EQ(b.init(64), 0);
  const std::uint8_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(b.append(nine, 3, 3), 0);
  EXPECT_EQ(b.length(), 12);
  EXPECT_EQ(b.items(), 3);
  EXPECT_EQ(0, std::memcmp(b.data(), nine, 9));
  EXPECT_EQ(b.append(nine, 1, 4), 12);
  EXPECT_EQ(b.length(), 16);
  // Nothing to append: nothing done.
  EXPECT_EQ(b.append(nine, 0, 4), 0);
  EXPECT_EQ(b.append(nine, -2, 4), 0);
  EXPECT_EQ(b.length(), 16);
  EXPECT_EQ(b.items(), 4);
}

TEST(ByteBuffer, GrowsByOneStepOrExactlyToWhatIsNeeded) {
  EseByteBuffer b;
  ASSERT_EQ(b.init(1000), 0);
  std::vector<std::uint8_t> data(3000, 7);
  ASSERT_EQ(b.append(data.data(), 247, 4), 0);  // 988 bytes: 12 free
  EXPECT_EQ(b.capacity(), 1000);
  // One step (1012 bytes of room) does not hold 1500: the buffer grows to exactly the need.
  EXPECT_EQ(b.append(data.data(), 1500, 1), 988);
  EXPECT_EQ(b.capacity(), 988 + 1500);
  EXPECT_EQ(b.length(), 2488);
  // Full: 500 more fit in one step.
  EXPECT_EQ(b.append(data.data(), 500, 1), 2488);
  EXPECT_EQ(b.capacity(), 2488 + 1000);
  // The data survived both moves.
  for (std::int32_t i = 0; i < b.length(); ++i) ASSERT_EQ(b.data()[i], 7) << i;
}

TEST(RecordArray, GrowsAppendsAndErases) {
  EseRecordArray a;
  ASSERT_EQ(a.init(), 0);
  EXPECT_EQ(a.stride(), 1);
  a.setStride(8);
  a.setStep(2);
  const std::uint64_t recs[4] = {10, 20, 30, 40};
  // Three records do not fit in one step of two: exactly three.
  EXPECT_EQ(a.append(recs, 3), 0);
  EXPECT_EQ(a.count(), 3);
  EXPECT_EQ(a.capacity(), 3);
  EXPECT_EQ(a.capacityBytes(), 24);
  // One more: one step.
  EXPECT_EQ(a.append(recs + 3, 1), 3);
  EXPECT_EQ(a.capacity(), 5);
  EXPECT_EQ(a.capacityBytes(), 40);
  EXPECT_EQ(a.append(recs, 0), 0);
  EXPECT_EQ(a.count(), 4);
  // With one record free, four more outgrow a step: the array then holds exactly nine, and its
  // capacity in records says so (not the old capacity plus four, ten).
  EseRecordArray big;
  big.init();
  big.setStride(8);
  big.setStep(2);
  ASSERT_EQ(big.append(recs, 4), 0);
  ASSERT_EQ(big.append(recs, 1), 4);
  ASSERT_EQ(big.capacity(), 6);
  EXPECT_EQ(big.append(recs, 4), 5);
  EXPECT_EQ(big.capacityBytes(), 72);
  EXPECT_EQ(big.capacity(), 9);

  auto value = [&](std::int32_t i) {
    std::uint64_t v;
    std::memcpy(&v, a.at(i), 8);
    return v;
  };
  EXPECT_EQ(a.erase(1), 1);  // 20 goes, 30 and 40 move down
  EXPECT_EQ(a.count(), 3);
  EXPECT_EQ(a.bytesUsed(), 24);
  EXPECT_EQ(value(0), 10u);
  EXPECT_EQ(value(1), 30u);
  EXPECT_EQ(value(2), 40u);
  EXPECT_EQ(a.erase(a.count()), -1);
  EXPECT_EQ(a.erase(-1), -1);
  EXPECT_EQ(a.erase(a.count() - 1), 2);  // the last record: nothing moves
  EXPECT_EQ(a.count(), 2);
  EXPECT_EQ(value(1), 30u);
}
