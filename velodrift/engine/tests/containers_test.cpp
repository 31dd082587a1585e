#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "compat/base/wtext.h"
#include "velodrift/engine/containers.h"

using namespace velodrift::engine;

namespace {

std::vector<std::u16string> keyTexts(const Hashtable& t) {
  std::vector<std::u16string> out;
  for (int i = 0; i < t.keys().count(); ++i) out.emplace_back(static_cast<LPCWSTR>(t.keys().at(i)));
  return out;
}

int tag[100];

// The key comparisons made: every call of orv::base::wstrCmp in this program comes through the wrapper
// the linker puts in its place (--wrap, see CMakeLists.txt).
std::atomic<long> g_compared{0};

}  // namespace

extern "C" int __real__ZN3orv4base7wstrCmpEPKDsS2_(LPCWSTR a, LPCWSTR b);
extern "C" int __wrap__ZN3orv4base7wstrCmpEPKDsS2_(LPCWSTR a, LPCWSTR b) {
  ++g_compared;
  return __real__ZN3orv4base7wstrCmpEPKDsS2_(a, b);
}

namespace {

TEST(PtrVector, GrowsFromZeroAndKeepsOrder) {
  PtrVector v(0);
  EXPECT_EQ(v.capacity(), 0);
  v.add(&tag[0]);
  EXPECT_EQ(v.capacity(), 2);
  v.add(&tag[1]);
  v.add(&tag[2]);
  EXPECT_EQ(v.capacity(), 6);
  for (int i = 3; i < 7; ++i) v.add(&tag[i]);
  EXPECT_EQ(v.capacity(), 14);
  ASSERT_EQ(v.count(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(v.at(i), &tag[i]);
}

TEST(PtrVector, RemovesAndFinds) {
  PtrVector v(4);
  for (int i = 0; i < 4; ++i) v.add(&tag[i]);
  v.add(&tag[1]);  // a second occurrence
  EXPECT_EQ(v.indexOf(&tag[1]), 1);
  EXPECT_EQ(v.indexOf(&tag[9]), -1);
  v.removeItem(&tag[1]);
  ASSERT_EQ(v.count(), 4);
  EXPECT_EQ(v.at(1), &tag[2]);
  EXPECT_EQ(v.at(3), &tag[1]);
  v.removeItem(&tag[9]);  // absent: nothing
  v.removeAt(-1);
  v.removeAt(4);
  EXPECT_EQ(v.count(), 4);
  v.removeAt(3);
  v.removeAt(0);
  ASSERT_EQ(v.count(), 2);
  EXPECT_EQ(v.at(0), &tag[2]);
  EXPECT_EQ(v.at(1), &tag[3]);
  v.clear();
  EXPECT_EQ(v.count(), 0);
  EXPECT_EQ(v.capacity(), 4);
}

TEST(PtrVector, ShrinksWhenMostlyEmpty) {
  PtrVector v(0);
  for (int i = 0; i < 14; ++i) v.add(&tag[i]);  // capacity 14 -> 30 on the 15th
  v.add(&tag[14]);
  ASSERT_EQ(v.capacity(), 30);
  // count 15 > 30 / 2 - 1 = 14: items move down, capacity stays.
  v.removeAt(0);
  EXPECT_EQ(v.capacity(), 30);
  // count 14 is not above 14: the array shrinks to the old count.
  v.removeAt(0);
  EXPECT_EQ(v.capacity(), 14);
  ASSERT_EQ(v.count(), 13);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(v.at(i), &tag[i + 2]);
}

TEST(Hashtable, KeepsFirstInsertionOrder) {
  Hashtable t;
  WCHAR b1[] = u"b", a[] = u"a", b2[] = u"b";
  EXPECT_EQ(t.put(b1, &tag[0]), nullptr);
  EXPECT_EQ(t.put(a, &tag[1]), nullptr);
  EXPECT_EQ(t.put(b2, &tag[2]), &tag[0]);  // replaced, key pointer and place kept
  EXPECT_EQ(keyTexts(t), (std::vector<std::u16string>{u"b", u"a"}));
  EXPECT_EQ(t.keys().at(0), b1);
  EXPECT_EQ(t.count(), 2);
  EXPECT_EQ(t.get(u"b"), &tag[2]);
  EXPECT_EQ(t.remove(u"b"), &tag[2]);
  EXPECT_EQ(keyTexts(t), (std::vector<std::u16string>{u"a"}));
  EXPECT_EQ(t.get(u"b"), nullptr);
  EXPECT_EQ(t.remove(u"b"), nullptr);
}

TEST(Hashtable, NullKeyOrValueStoresNothing) {
  Hashtable t;
  EXPECT_EQ(t.put(u"k", nullptr), nullptr);
  EXPECT_EQ(t.put(nullptr, &tag[0]), nullptr);
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(t.get(u"k"), nullptr);
  EXPECT_EQ(t.get(nullptr), nullptr);
}

TEST(Hashtable, GrowsAndShrinksByItsThresholds) {
  Hashtable t;
  std::vector<std::u16string> keys;
  for (int i = 0; i < 300; ++i) keys.push_back(orv::base::wstrPrintf(u"key%d", i));
  for (int i = 0; i < 48; ++i) t.put(keys[i].c_str(), &tag[i % 100]);
  EXPECT_EQ(t.capacity(), 65);
  t.put(keys[48].c_str(), &tag[48]);  // the 49th key rehashes once
  EXPECT_EQ(t.capacity(), 131);
  for (int i = 49; i < 150; ++i) t.put(keys[i].c_str(), &tag[i % 100]);
  EXPECT_EQ(t.capacity(), 263);
  for (int i = 0; i < 150; ++i) EXPECT_EQ(t.get(keys[i].c_str()), &tag[i % 100]) << i;
  // Below the threshold of a 131-bucket table (98) and above 24: shrinks to 131.
  for (int i = 0; i < 52; ++i) t.remove(keys[i].c_str());
  EXPECT_EQ(t.capacity(), 263);
  t.remove(keys[52].c_str());
  EXPECT_EQ(t.count(), 97);
  EXPECT_EQ(t.capacity(), 131);
  for (int i = 53; i < 150; ++i) EXPECT_EQ(t.get(keys[i].c_str()), &tag[i % 100]) << i;
  EXPECT_EQ(t.keys().count(), 97);
  EXPECT_EQ(static_cast<LPCWSTR>(t.keys().at(0)), keys[53]);
  t.clear();
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(t.capacity(), 65);
  EXPECT_EQ(t.keys().count(), 0);
}

TEST(Hashtable, PointerModeComparesAddresses) {
  Hashtable t(Hashtable::kPointerKeys);
  WCHAR a1[] = u"same", a2[] = u"same";
  t.put(a1, &tag[1]);
  t.put(a2, &tag[2]);
  EXPECT_EQ(t.count(), 2);
  EXPECT_EQ(t.get(a1), &tag[1]);
  EXPECT_EQ(t.get(a2), &tag[2]);
  EXPECT_EQ(t.remove(a2), &tag[2]);
  ASSERT_EQ(t.keys().count(), 1);
  EXPECT_EQ(t.keys().at(0), a1);
  // Addresses whose hash is negative still land in a bucket.
  auto* high = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x80000000u));
  t.put(high, &tag[3]);
  EXPECT_EQ(t.get(high), &tag[3]);
}

TEST(Hashtable, LongAndEmptyKeys) {
  Hashtable t;
  std::u16string longKey(70000, u'x');
  std::u16string other = longKey;
  other[69999] = u'y';
  t.put(longKey.c_str(), &tag[1]);
  t.put(other.c_str(), &tag[2]);
  t.put(u"", &tag[3]);
  EXPECT_EQ(t.get(longKey.c_str()), &tag[1]);
  EXPECT_EQ(t.get(other.c_str()), &tag[2]);
  EXPECT_EQ(t.get(u""), &tag[3]);
}

// Keys a file may hold that all fell into one bucket: 64 characters differing only where a hash of 32
// samples of the key does not look (every odd place), and pairs such as "Aa" and "BB" that a fixed
// polynomial hash cannot tell apart. The table tells them apart by the hashes it keeps, as any keys: it
// grows with them as with ordinary keys, makes a table of them without comparing a key, and finds each
// with one comparison (the one that finds it), so that a table of n such keys costs n lookups.
TEST(Hashtable, KeysBuiltToShareABucketAreToldApartAsAnyKeys) {
  std::vector<std::u16string> sampled, pairs, plain;
  for (int i = 0; i < 4096; ++i) {
    std::u16string key(64, u'k');
    key[1] = static_cast<char16_t>(u'a' + i % 16);
    key[3] = static_cast<char16_t>(u'a' + i / 16 % 16);
    key[5] = static_cast<char16_t>(u'a' + i / 256);
    sampled.push_back(key);
    std::u16string pair;
    for (int bit = 0; bit < 12; ++bit) pair += (i >> bit) & 1 ? u"BB" : u"Aa";
    pairs.push_back(pair);
    plain.push_back(orv::base::wstrPrintf(u"key%d", i));
  }
  Hashtable ordinary;
  for (const std::u16string& key : plain) ordinary.put(key.c_str(), &tag[1]);
  for (const auto* family : {&sampled, &pairs}) {
    Hashtable t;
    const long before = g_compared.load();
    for (const std::u16string& key : *family) t.put(key.c_str(), &tag[1]);
    EXPECT_EQ(t.count(), 4096);
    EXPECT_EQ(t.capacity(), ordinary.capacity());
    const long made = g_compared.load();
    EXPECT_LT(made - before, 16) << "key comparisons in making the table";
    for (const std::u16string& key : *family) EXPECT_EQ(t.get(key.c_str()), &tag[1]);
    EXPECT_LT(g_compared.load() - made, 4096 + 16) << "key comparisons in finding each key once";
  }
}

}  // namespace
