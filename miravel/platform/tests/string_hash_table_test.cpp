// The string hash table: bucket counts, the hash, shadowing keys, removal, iteration and freeing.
#include "miravel/platform/string_hash_table.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace miravel::platform {
namespace {

TEST(StringHashTable, BucketCountsAndPrimeRaising) {
  struct Case {
    std::int32_t requested;
    bool toPrime;
    std::uint32_t buckets;
  } cases[] = {{0, true, 211},   {-5, false, 211},  {10, true, 11},  {10, false, 10},   {11, true, 11},
               {24, true, 29},   {2, true, 3},      {1, true, 1},    {97, true, 97},    {256, true, 257},
               {200, true, 211}, {200, false, 200}, {0, false, 211}, {30 / 15, true, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(StringHashTable(c.requested, true, c.toPrime).bucketCount(), c.buckets) << c.requested;
  }
  // The largest request stays at the limit instead of running past it.
  EXPECT_EQ(StringHashTable::bucketsFor(2147483646, true), 2147483646);
  EXPECT_EQ(StringHashTable::isPrimeNumber(2), 1);
  EXPECT_EQ(StringHashTable::isPrimeNumber(9), 0);
  EXPECT_EQ(StringHashTable::isPrimeNumber(211), 1);
}

TEST(StringHashTable, HashTakesBytesAsSigned) {
  EXPECT_EQ(StringHashTable::hash(""), 0u);
  EXPECT_EQ(StringHashTable::hash("a"), 0x61u);
  EXPECT_EQ(StringHashTable::hash("ab"), 0x61u * 16 + 0x62u);
  // 0xC9 as a signed byte is -55.
  EXPECT_EQ(StringHashTable::hash("\xC9"), static_cast<std::uint32_t>(-55) ^ 0xF0000000u ^ 0xF0u);
  // A long key folds its high nibble back in and never leaves the 32-bit range.
  const std::uint32_t h = StringHashTable::hash("abcdefghijklmnop");
  EXPECT_EQ(h & 0xF0000000u, 0u);
  EXPECT_EQ(StringHashTable(0, false, false).bucketOf("abc"), 124u);
}

TEST(StringHashTable, NewestOfEqualKeysHidesTheOlderUntilRemoved) {
  StringHashTable table(10, true, true);
  int one = 1, two = 2, three = 3;
  EXPECT_EQ(table.find("x"), nullptr);
  EXPECT_FALSE(table.remove("x", false, false));
  ASSERT_TRUE(table.insert("x", &one));
  ASSERT_TRUE(table.insert("y", &two));
  ASSERT_TRUE(table.insert("x", &three));
  EXPECT_EQ(table.find("x"), &three);
  EXPECT_EQ(table.find("y"), &two);
  EXPECT_EQ(table.find(""), nullptr);
  EXPECT_TRUE(table.remove("x", false, false));
  EXPECT_EQ(table.find("x"), &one);
  EXPECT_TRUE(table.remove("x", false, false));
  EXPECT_EQ(table.find("x"), nullptr);
  table.clear();
  EXPECT_EQ(table.find("y"), nullptr);
}

TEST(StringHashTable, IterationVisitsBucketsInOrderAndHeadsFirst) {
  StringHashTable table(3, false, false);
  StringHashTable::Iterator it;
  EXPECT_EQ(it.first(table), 0);
  EXPECT_EQ(it.key(), nullptr);
  // Bucket of a one-letter key c is c % 3: "a" (97) 1, "b" (98) 2, "c" (99) 0, "d" (100) 1.
  for (const char* k : {"a", "b", "c", "d"}) ASSERT_TRUE(table.insert(k, nullptr));
  std::string order;
  for (int on = it.first(table); on; on = it.next()) order += it.key();
  EXPECT_EQ(order, "cdab");
  EXPECT_EQ(it.next(), 0);
}

// Entries of one bucket are found and removed each on its own, from the middle, the head and the tail,
// and the walk keeps the rest in their order; equal keys in a bucket stack as anywhere.
TEST(StringHashTable, EntriesOfOneBucketAreRemovedFromAnyPlace) {
  StringHashTable table(1, false, false);
  int v[6] = {0, 1, 2, 3, 4, 5};
  const char* keys[] = {"a", "b", "c", "d", "b", "e"};
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(table.insert(keys[i], &v[i]));
  auto walk = [&] {
    std::string order;
    StringHashTable::Iterator it;
    for (int on = it.first(table); on; on = it.next()) order += it.key();
    return order;
  };
  EXPECT_EQ(walk(), "ebdcba");
  EXPECT_EQ(table.find("b"), &v[4]);
  EXPECT_TRUE(table.remove("c", false, false));  // the middle
  EXPECT_EQ(walk(), "ebdba");
  EXPECT_TRUE(table.remove("e", false, false));  // the head
  EXPECT_TRUE(table.remove("a", false, false));  // the tail
  EXPECT_EQ(walk(), "bdb");
  EXPECT_TRUE(table.remove("b", false, false));
  EXPECT_EQ(table.find("b"), &v[1]);
  EXPECT_EQ(walk(), "db");
  EXPECT_FALSE(table.remove("c", false, false));
  EXPECT_TRUE(table.remove("b", false, false));
  EXPECT_EQ(table.find("b"), nullptr);
  EXPECT_EQ(table.find("d"), &v[3]);
  EXPECT_EQ(walk(), "d");
}

TEST(StringHashTable, FreesOwnedKeysAndValuesOnlyWhenAsked) {
  // Run under the address sanitizer, a missed or doubled free shows here.
  StringHashTable table(0, true, true);
  for (const char* k : {"one", "two", "three"}) ASSERT_TRUE(table.insert(strdup(k), strdup(k)));
  EXPECT_TRUE(table.remove("two", true, true));
  char borrowed[] = "kept";
  ASSERT_TRUE(table.insert(borrowed, nullptr));
  EXPECT_TRUE(table.remove("kept", false, true));  // a null value is not freed
  table.clear(true, true);
  EXPECT_EQ(table.find("one"), nullptr);

  // A table that does not own its keys never frees them.
  StringHashTable borrowing(0, false, true);
  ASSERT_TRUE(borrowing.insert(borrowed, strdup("v")));
  borrowing.clear(true, true);
  EXPECT_STREQ(borrowed, "kept");
}

TEST(StringHashTable, MovesKeepTheEntries) {
  StringHashTable a(5, true, true);
  int v = 7;
  ASSERT_TRUE(a.insert("k", &v));
  StringHashTable b(std::move(a));
  EXPECT_EQ(b.find("k"), &v);
  StringHashTable c(1, true, false);
  c = std::move(b);
  EXPECT_EQ(c.find("k"), &v);
  EXPECT_EQ(c.bucketCount(), 5u);
}

}  // namespace
}  // namespace miravel::platform
