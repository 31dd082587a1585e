/*
 * Tests three containers that the output code builds on: a growing ring of words, a pool of
 * numbered elements and a linked list with iterators. The tests look mostly at the edges, where
 * growth, wrap-around, an empty container or removal at an end could lose order or data. Pool
 * elements are named by numbers from 1, which stay valid when the array grows.
 */
#include "miravel/tts/output/containers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace miravel::tts;

namespace {

// Empties the queue while collecting, so a test can use it once to compare the whole content and
// order.
std::vector<TarnQueue::Word> popAll(TarnQueue& q) {
  std::vector<TarnQueue::Word> out;
  TarnQueue::Word w;
  while (q.pop(&w)) out.push_back(w);
  return out;
}

// The push that would leave no slot free doubles the array, so a single word already takes a
// capacity of 1 to 2.
TEST(TarnQueueTest, CapacityOneGrowsOnFirstPushAndKeepsOrder) {
  TarnQueue q(1);
  EXPECT_EQ(q.push(7), 1);
  EXPECT_EQ(q.capacity(), 2u);
  EXPECT_EQ(q.isEmpty(), 0);
  EXPECT_EQ(q.push(8), 1);
  EXPECT_EQ(q.push(9), 1);
  EXPECT_EQ(popAll(q), (std::vector<TarnQueue::Word>{7, 8, 9}));
}

TEST(TarnQueueTest, HundredPushesIntoSixtyFourDoubleOnce) {
  TarnQueue q(64);
  std::vector<TarnQueue::Word> want;
  for (TarnQueue::Word i = 1; i <= 100; ++i) {
    ASSERT_EQ(q.push(i), 1);
    want.push_back(i);
  }
  EXPECT_EQ(q.capacity(), 128u);
  EXPECT_EQ(popAll(q), want);
}

// After two pops, word 3 sits in slot 2, 4 goes into slot 3 and 5 wraps round to slot 0. Growth
// then has to put the wrapped words back in order, not just copy the array as it lies.
TEST(TarnQueueTest, GrowthAfterWrapKeepsOrder) {
  TarnQueue q(4);
  TarnQueue::Word w;
  for (TarnQueue::Word i = 1; i <= 3; ++i) q.push(i);
  q.pop(&w);
  q.pop(&w);  // read index 2
  for (TarnQueue::Word i = 4; i <= 9; ++i) ASSERT_EQ(q.push(i), 1);
  EXPECT_EQ(popAll(q), (std::vector<TarnQueue::Word>{3, 4, 5, 6, 7, 8, 9}));
}

TEST(TarnQueueTest, EmptyPeekAndPopStoreZero) {
  TarnQueue q(8);
  // A nonzero start value shows that the failing calls really store 0 and do not leave the
  // variable alone.
  TarnQueue::Word w = 99;
  EXPECT_EQ(q.peek(&w), 0);
  EXPECT_EQ(w, 0u);
  w = 99;
  EXPECT_EQ(q.pop(&w), 0);
  EXPECT_EQ(w, 0u);
  q.push(5);
  EXPECT_EQ(q.peek(&w), 1);
  EXPECT_EQ(w, 5u);
  EXPECT_EQ(q.peek(&w), 1) << "peek leaves the word";
  q.drain();
  EXPECT_EQ(q.isEmpty(), 1);
}

// With a capacity of 0 there is no array, and a push is refused instead of creating one.
TEST(TarnQueueTest, NoArrayRefusesPushes) {
  TarnQueue q(0);
  EXPECT_EQ(q.push(1), 0);
  EXPECT_EQ(q.isEmpty(), 1);
}

TEST(TarnQueueTest, DropLastTakesBackTheNewestWord) {
  TarnQueue q(2);
  q.push(1);
  q.push(2);  // grows to 4
  TarnQueue::Word w;
  // Takes from the writing end, the opposite of pop, right after the array has grown.
  EXPECT_EQ(q.dropLast(&w), 1);
  EXPECT_EQ(w, 2u);
  EXPECT_EQ(popAll(q), (std::vector<TarnQueue::Word>{1}));
  EXPECT_EQ(q.dropLast(&w), 0);
}

TEST(ElementPoolTest, GrowsToAKilobyteThenDoubles) {
  ElementPool pool;
  pool.init(8);
  // The 8 data bytes take 20 with the pool's own 12. A first array of 1024 bytes holds 1024 / 20 =
  // 51 elements; the 52nd alloc doubles that to 102, leaving 50 free.
  EXPECT_EQ(pool.stride(), 20u);
  std::uint32_t first = pool.alloc();
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(pool.capacity(), 51u);
  for (int i = 1; i < 51; ++i) ASSERT_NE(pool.alloc(), 0u);
  EXPECT_EQ(pool.capacity(), 51u);
  EXPECT_EQ(pool.alloc(), 52u);
  EXPECT_EQ(pool.capacity(), 102u);
  EXPECT_EQ(pool.usedCount(), 52u);
  EXPECT_EQ(pool.freeCount(), 50u);
}

// A freed element goes to the front of the free list, so the next alloc returns the same number,
// and its data is cleared before it is handed out.
TEST(ElementPoolTest, FreedElementIsHandedOutNextZeroed) {
  ElementPool pool;
  pool.init(4);
  std::uint32_t a = pool.alloc();
  std::uint32_t b = pool.alloc();
  std::uint32_t c = pool.alloc();
  EXPECT_EQ(b, 2u);
  std::uint32_t v = 0xDEADBEEF;
  std::memcpy(pool.data(b), &v, 4);
  pool.free(b);
  EXPECT_EQ(pool.inUse(b), 0);
  std::uint32_t again = pool.alloc();
  EXPECT_EQ(again, b);
  std::memcpy(&v, pool.data(again), 4);
  EXPECT_EQ(v, 0u);
  // The used list runs newest first.
  EXPECT_EQ(pool.firstUsed(), again);
  EXPECT_EQ(pool.nextOf(again), c);
  EXPECT_EQ(pool.nextOf(c), a);
}

TEST(ElementPoolTest, GrowthKeepsDataAndRepeatedFreeIsIgnored) {
  ElementPool pool;
  pool.init(1000);  // 1024 / 1012 = 1 element at first
  std::uint32_t a = pool.alloc();
  EXPECT_EQ(pool.capacity(), 1u);
  std::memset(pool.data(a), 0x5A, 1000);
  std::uint32_t b = pool.alloc();
  EXPECT_EQ(pool.capacity(), 2u);
  // The address is asked for again because growth may have moved the array; the last byte is
  // checked to show that the whole element came along.
  EXPECT_EQ(static_cast<unsigned char*>(pool.data(a))[999], 0x5A);
  pool.free(b);
  // Freeing twice, freeing 0 and freeing a number beyond the capacity must leave the lists alone.
  // A second entry for b would make the free count 2 and hand b out twice.
  pool.free(b);
  pool.free(0);
  pool.free(77);
  EXPECT_EQ(pool.freeCount(), 1u);
  EXPECT_EQ(pool.usedCount(), 1u);
  EXPECT_EQ(pool.alloc(), b);
  EXPECT_EQ(pool.alloc(), 3u);
}

TEST(ElementPoolTest, ResetFreesAllInOrderAndReleaseEmpties) {
  ElementPool pool;
  pool.init(8);
  pool.reset();  // no array yet: nothing happens
  EXPECT_EQ(pool.capacity(), 0u);
  for (int i = 0; i < 5; ++i) pool.alloc();
  // Keeps the array and puts all 51 elements back, so numbering starts at 1 again. Release drops
  // the array but keeps the stride, and the pool can be used on without another init.
  pool.reset();
  EXPECT_EQ(pool.usedCount(), 0u);
  EXPECT_EQ(pool.freeCount(), 51u);
  EXPECT_EQ(pool.alloc(), 1u);
  EXPECT_EQ(pool.alloc(), 2u);
  pool.release();
  EXPECT_EQ(pool.capacity(), 0u);
  EXPECT_EQ(pool.stride(), 20u);
  EXPECT_EQ(pool.alloc(), 1u);
}

std::vector<std::uint32_t> firsts(const List<ListItem>& list) {
  std::vector<std::uint32_t> out;
  IteratorHandle<ListItem> it(list.iterator());
  while (auto* n = it->next()) out.push_back(n->item.first);
  return out;
}

TEST(ListTest, PushInsertRemoveAndCount) {
  List<ListItem> list;
  EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(list.count(), 0u);
  list.pushBack({2, 0});
  list.pushBack({4, 0});
  list.pushFront({1, 0});
  EXPECT_EQ(firsts(list), (std::vector<std::uint32_t>{1, 2, 4}));
  EXPECT_EQ(list.count(), 3u);

  IteratorHandle<ListItem> it(list.iterator());
  EXPECT_EQ(it->advance()->item.first, 2u);
  list.insertAfter(*it.get(), {3, 0});
  EXPECT_EQ(firsts(list), (std::vector<std::uint32_t>{1, 2, 3, 4}));
  // Inserting after the last node must move the list's end as well, and so must removing the last
  // node further down; otherwise a later push at the back would attach to the wrong node.
  it->toLast();
  EXPECT_TRUE(it->atLast());
  list.insertAfter(*it.get(), {5, 0});  // at the last node: a push at the back
  EXPECT_EQ(list.last()->item.first, 5u);

  it->toFirst();
  it->advance();
  it->advance();
  it->advance();                // at 4
  list.removeAfter(*it.get());  // removes 5, the last
  EXPECT_EQ(list.last()->item.first, 4u);
  EXPECT_EQ(it->peekNext(), nullptr);
  it->toFirst();
  list.removeAfter(*it.get());  // removes 2
  EXPECT_EQ(firsts(list), (std::vector<std::uint32_t>{1, 3, 4}));

  list.popFront();
  EXPECT_EQ(list.first()->item.first, 3u);
  list.clear();
  EXPECT_TRUE(list.isEmpty());
  EXPECT_EQ(list.last(), nullptr);
  // Shows that clear has reset both ends: one push makes the same node first and last.
  list.pushBack({9, 9});
  EXPECT_EQ(list.first(), list.last());
}

TEST(ListTest, IteratorNextAndAdvanceDiffer) {
  List<ListItem> list;
  list.pushBack({1, 10});
  list.pushBack({2, 20});
  IteratorHandle<ListItem> it(list.iterator());
  EXPECT_EQ(it->next()->item.first, 1u);  // hands out the current one
  EXPECT_EQ(it->node()->item.first, 2u);
  it->toFirst();
  EXPECT_EQ(it->advance()->item.second, 20u);  // hands out the new current one
  // Moving past the last node gives null and leaves the iterator invalid, so its node must not be
  // used without a check.
  EXPECT_EQ(it->advance(), nullptr);
  EXPECT_FALSE(it->valid());
}

}  // namespace
