#include <vector>

#include "fixture.h"

namespace miravel::tts::test {
namespace {

using PoolTest = RuntimeTest;

constexpr std::int32_t kPiece = 1000;  // four fit in a 4096-byte block

TEST_F(PoolTest, APieceThatDoesNotFitIsTakenWhollyFromANewBlock) {
  poolReset(p);
  std::vector<void*> pieces;
  for (int i = 0; i < 4; ++i) pieces.push_back(poolAlloc(p, kPiece));
  EXPECT_EQ(poolChainLength(p), 1);
  void* fifth = poolAlloc(p, kPiece);
  ASSERT_NE(fifth, nullptr);
  EXPECT_EQ(poolChainLength(p), 2);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(fifth) % 8, 0u);
  EXPECT_EQ(poolAlloc(p, 5000), nullptr);  // larger than a block
}

TEST_F(PoolTest, EmptiedBlocksStayOnTheFreeListUntilThePoolIsReset) {
  poolReset(p);
  std::vector<std::vector<void*>> blocks;
  for (int b = 0; b < 12; ++b) {
    std::vector<void*> pieces;
    for (int i = 0; i < 4; ++i) pieces.push_back(poolAlloc(p, kPiece));
    blocks.push_back(pieces);
  }
  poolAlloc(p, kPiece);  // a 13th block becomes current
  for (int b = 0; b < 11; ++b)
    for (void* piece : blocks[b]) poolRelease(p, piece);
  // The eleventh stays the pool's until the chart is cleared: a stale mark into it is still read.
  EXPECT_EQ(poolFreeListLength(p), 11);
  EXPECT_EQ(poolChainLength(p), 2);
  EXPECT_EQ(chartTokenIndex(p, blocks[10][0]), -2);
  // This test drew no chart (the pool was reset under it), so the pool's own reset stands for the chart's.
  ASSERT_EQ(poolReset(p), 1);
  EXPECT_EQ(poolFreeListLength(p), 9);  // cut back to ten, one of which is the reset pool's first block
}

TEST_F(PoolTest, AMarkAtADeletedNodeOfABlockBeyondTheFreeListReadsAsDead) {
  ChartBuilder b(p);
  b.add("word", "^ 1 A 2 $").add("phone", "^ d A a $");
  ASSERT_TRUE(b.build()) << b.error();
  SyncNode* oldest = nullptr;
  SyncNode* marked = nullptr;  // the first node of the second block: emptied after ten others
  while (poolChainLength(p) < 16) {
    SyncNode* n = chartInsertSync(p, kStreamMs, start(), start()->fwd[kStreamMs]);
    ASSERT_NE(n, nullptr);
    if (!oldest) oldest = n;
    if (!marked && poolChainLength(p) == 2) marked = n;
  }
  MarkCell mark;
  setMarkNode(p, mark, marked);
  ASSERT_EQ(markNode(p, mark), marked);
  p.work->deleteStream = kStreamMs;
  ASSERT_EQ(chartDeleteRange(p, start()->fwd[kStreamMs], oldest), 1);
  EXPECT_GT(poolFreeListLength(p), 10);  // every emptied block kept while a mark may name it
  EXPECT_EQ(markNode(p, mark), nullptr);
  for (int i = 0; i < 400; ++i) ASSERT_NE(chartInsertSync(p, kStreamMs, start(), start()->fwd[kStreamMs]), nullptr);
  EXPECT_EQ(markNode(p, mark), nullptr);
  ASSERT_EQ(chartClear(p), 1);
  EXPECT_EQ(poolChainLength(p), 1);
}

TEST_F(PoolTest, ReleasingEveryPieceOfTheCurrentBlockEmptiesIt) {
  poolReset(p);
  void* a = poolAlloc(p, 16);
  void* b = poolAlloc(p, 16);
  poolRelease(p, a);
  poolRelease(p, b);
  EXPECT_EQ(poolAlloc(p, 16), a);
}

TEST_F(PoolTest, OnlyTenMarksCanBeSaved) {
  for (int i = 1; i < kPoolMarkSlots; ++i)  // chartReset holds the first slot
    EXPECT_EQ(poolSaveMark(p), 1);
  EXPECT_EQ(poolSaveMark(p), 0);
}

TEST_F(PoolTest, ClearingDropsEveryNodeMadeSinceTheResetAndKeepsTheEnds) {
  ChartBuilder b(p);
  b.add("word", "^ 1 A 2 $").add("phone", "^ d A a $");
  ASSERT_TRUE(b.build()) << b.error();
  for (int i = 0; i < 40; ++i) chartInsertSync(p, kStreamMs, start(), start()->fwd[kStreamMs]);
  EXPECT_GT(poolChainLength(p), 1);
  SyncNode* s0 = start();
  SyncNode* e0 = end();
  ASSERT_EQ(chartClear(p), 1);
  EXPECT_EQ(start(), s0);
  EXPECT_EQ(end(), e0);
  EXPECT_EQ(poolChainLength(p), 1);
  for (int s = 0; s < p.streams(); ++s) EXPECT_EQ(start()->fwd[s], end());
  EXPECT_EQ(start()->chainNext, end());
}

}  // namespace
}  // namespace miravel::tts::test
