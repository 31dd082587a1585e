/*
 * Tests the packed key tables and the span lookups built on them. The plain tests pack small
 * sorted lists and search the resulting bytes directly, with no program. The fixture tests install
 * a key list and an index in a running program, draw a chart of letters, set a span over it and
 * look up the keys of the tokens inside. An index hit yields a rule label and may move marks, and
 * the last test passes that label to a callback that stands for the rules.
 */
#include "miravel/tts/runtime/lookup.h"

#include <cstring>

#include "fixture.h"
#include "miravel/tts/runtime/kit.h"
#include "miravel/tts/runtime/primitives.h"

namespace miravel::tts::test {
namespace {

// Builds a key from its byte values. Keys are handed on as zero-terminated text, so a 0 inside one
// would cut it short.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s += static_cast<char>(v);
  return s;
}

// The pointer is good only while the string lives; a temporary passed straight into a call lasts
// until that call is over.
const std::uint8_t* u8(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.c_str()); }

TEST(LookupTest, KeyComparison) {
  EXPECT_EQ(compareKeyText(u8(bytes({1, 3})), u8(bytes({1, 3, 24}))), -1);  // a prefix sorts below
  EXPECT_EQ(compareKeyText(u8(bytes({1, 3, 24})), u8(bytes({1, 3}))), 1);
  // As a signed char 200 would be -56 and sort below 5.
  EXPECT_EQ(compareKeyText(u8(bytes({1, 200})), u8(bytes({1, 5}))), 1);  // unsigned bytes
  EXPECT_EQ(compareKeyText(u8(bytes({7})), u8(bytes({7}))), 0);
}

TEST(LookupTest, IndexSearchFindsEachEntryAndItsData) {
  PackedIndex index;
  std::string error;
  // The keys must be in ascending order, or packIndex refuses them.
  std::vector<IndexEntry> entries = {{bytes({1, 3, 24}), 1, 2, 10},
                                     {bytes({1, 5, 26, 4, 20, 4, 11, 3, 19, 2}), 255, 255, 11},
                                     {bytes({1, 24, 20, 30}), 0, 4, -3}};
  ASSERT_TRUE(packIndex(entries, index, error)) << error;
  for (const IndexEntry& e : entries) {
    const std::uint8_t* data = searchSortedKeys(index.table.data(), index.table.data() + 6, 3, u8(e.key));
    ASSERT_NE(data, nullptr);
    // A hit points at four bytes: the two counts, then a signed 16-bit label. memcpy reads the
    // label because nothing guarantees its alignment.
    EXPECT_EQ(data[0], e.count1);
    EXPECT_EQ(data[1], e.count2);
    std::int16_t label;
    std::memcpy(&label, data + 2, 2);
    EXPECT_EQ(label, e.label);
  }
  // A prefix of a stored key is a miss, just like a key beyond the last entry.
  EXPECT_EQ(searchSortedKeys(index.table.data(), index.table.data() + 6, 3, u8(bytes({1, 24}))), nullptr);
  EXPECT_EQ(searchSortedKeys(index.table.data(), index.table.data() + 6, 3, u8(bytes({2}))), nullptr);
}

TEST(LookupTest, KeyListSearchFindsOnlyItsKeys) {
  PackedKeyList one;
  std::string error;
  ASSERT_TRUE(packKeyList({bytes({4, 9})}, 1, one, error)) << error;
  EXPECT_EQ(searchPackedKeys(one.area.data(), static_cast<int>(one.area.size()), u8(bytes({4, 9}))), 1);
  EXPECT_EQ(searchPackedKeys(one.area.data(), static_cast<int>(one.area.size()), u8(bytes({4}))), 0);
  EXPECT_EQ(searchPackedKeys(one.area.data(), static_cast<int>(one.area.size()), u8(bytes({4, 9, 1}))), 0);
  PackedKeyList many;
  std::vector<std::string> keys;
  // Nesting the loops this way yields the keys already sorted: 13 values of a times 5 of b make
  // 65.
  for (int a = 1; a < 40; a += 3)
    for (int b = 1; b < 30; b += 7) keys.push_back(bytes({a, b, a}));
  ASSERT_TRUE(packKeyList(keys, static_cast<int>(keys.size()), many, error)) << error;
  for (const std::string& k : keys)
    EXPECT_EQ(searchPackedKeys(many.area.data(), static_cast<int>(many.area.size()), u8(k)), 1);
  // This key would sort between the groups for a = 1 and a = 4, so the search has to fail inside
  // the list and not at its ends.
  EXPECT_EQ(searchPackedKeys(many.area.data(), static_cast<int>(many.area.size()), u8(bytes({2, 1, 2}))), 0);
}

TEST(LookupTest, DeclaredListsAreChecked) {
  PackedKeyList out;
  std::string error;
  // Refused in turn are descending keys, a duplicate, and a declared count of 3 for two keys.
  EXPECT_FALSE(packKeyList({bytes({2}), bytes({1})}, 2, out, error));
  EXPECT_FALSE(packKeyList({bytes({1}), bytes({1})}, 2, out, error));
  EXPECT_FALSE(packKeyList({bytes({1}), bytes({2})}, 3, out, error));
  EXPECT_FALSE(error.empty());
  PackedIndex index;
  EXPECT_FALSE(packIndex({{bytes({3}), 0, 0, 1}, {bytes({2}), 0, 0, 2}}, index, error));
}

// The program is given a pointer to lookups, so the tables must stay alive in the fixture for as
// long as a test searches them.
class SpanLookupTest : public RuntimeTest {
 protected:
  PackedKeyList list;
  PackedIndex index;
  KeyList lists[1];
  IndexTable tables[1];
  LookupTables lookups;
  void SetUp() override {
    std::string error;
    // inp keys: a 1, b 11, c 12, d 13
    ASSERT_TRUE(packKeyList({bytes({1}), bytes({1, 11})}, 2, list, error)) << error;
    // These keys spell "b a c a d" with counts 2 and 5 and label 40, and "c a b" with both counts
    // 255 and label 41.
    ASSERT_TRUE(packIndex({{bytes({11, 1, 12, 1, 13}), 2, 5, 40}, {bytes({12, 1, 11}), 255, 255, 41}}, index, error))
        << error;
    lists[0] = list.view(kStreamInp);
    tables[0] = index.view(kStreamInp);
    lookups = {lists, 1, tables, 1};
    p.lookups = &lookups;
  }
  int run(auto&& body) {
    return runProcedure(p, [&](RuleFrame&) { return body(); });
  }
};

TEST_F(SpanLookupTest, IndexedLookupSetsTheRuleLabelAndThePositions) {
  ChartBuilder b(p);
  b.add("inp", "^ b A a B c C a D d $");
  ASSERT_TRUE(b.build()) << b.error();
  MarkCell m1, m2;
  ASSERT_EQ(run([&] {
              setSpan(p, markAt(start()), markAt(end()));
              int r = ruleLookupIndexedSet(p, 0, &m1, &m2);
              EXPECT_EQ(ruleJumpToIndexedRule(p), kStepTaken);
              EXPECT_EQ(p.pendingLabel, 40);
              // Cleared so that no jump is still pending when the procedure returns.
              p.pendingLabel = 0;
              return r;
            }),
            kProcSuccess);
  EXPECT_EQ(markNode(p, m1), b.node("B"));  // after the second token
  EXPECT_EQ(markNode(p, m2), end());        // after the fifth
  ChartBuilder other(p);
  ASSERT_EQ(ruleResetSentence(p), 1);
  other.add("inp", "^ c A a B b $");
  ASSERT_TRUE(other.build());
  // The sentence reset discarded the old chart, so m1 is set again on a node of the new one before
  // the lookup can be shown to leave it alone.
  setMarkNode(p, m1, other.node("A"));
  ASSERT_EQ(run([&] {
              setSpan(p, markAt(start()), markAt(end()));
              return ruleLookupIndexedSet(p, 0, &m1, nullptr);
            }),
            kProcSuccess);
  EXPECT_EQ(p.cursorBlock->pendingRuleLabel, 41);
  EXPECT_EQ(markNode(p, m1), other.node("A"));  // count 255 leaves it
}

TEST_F(SpanLookupTest, SpanInKeyList) {
  ChartBuilder b(p);
  b.add("inp", "^ a A b B GAP C a $");
  ASSERT_TRUE(b.build()) << b.error();
  // The result travels out through r because run returns the procedure's own code. Here 0 means
  // the span's text is in the list and 1 that it is not, the reverse of searchPackedKeys.
  auto inList = [&](SyncNode* from, SyncNode* to) {
    int r = -1;
    run([&] {
      setSpan(p, markAt(from), markAt(to));
      r = ruleSpanInKeyList(p, kStreamInp, 0);
      return kProcSuccess;
    });
    return r;
  };
  EXPECT_EQ(inList(start(), b.node("A")), 0);      // "a"
  EXPECT_EQ(inList(start(), b.node("B")), 0);      // "ab"
  EXPECT_EQ(inList(b.node("A"), b.node("B")), 1);  // "b"
  EXPECT_EQ(inList(start(), end()), 1);            // "ab", GAP, "a": the GAP does not cut the text short
  MarkCell none;
  // An unset start mark leaves no span to read, which counts as not in the list.
  setSpanStart(p, none);
  EXPECT_EQ(ruleSpanInKeyList(p, kStreamInp, 0), 1);
}

TEST_F(SpanLookupTest, DispatchRunsTheRuleTheIndexNames) {
  ChartBuilder b(p);
  b.add("inp", "^ c A a B b $");
  ASSERT_TRUE(b.build()) << b.error();
  std::vector<int> ran;
  // The callback records each label it is offered and accepts only 41, the label of "c a b";
  // dispatch turns that acceptance into 0.
  auto rules = [&](std::int32_t label) {
    ran.push_back(label);
    return label == 41;
  };
  int r = -1;
  run([&] {
    setSpan(p, markAt(start()), markAt(end()));
    r = kit::dispatchIndexedRule(p, 0, nullptr, nullptr, rules);
    return kProcSuccess;
  });
  EXPECT_EQ(r, 0);
  EXPECT_EQ(ran, std::vector<int>{41});
  run([&] {
    setSpan(p, markAt(start()), markAt(b.node("A")));  // "c": no entry
    r = kit::dispatchIndexedRule(p, 0, nullptr, nullptr, rules);
    return kProcSuccess;
  });
  // Without an index entry the result is 1 and the callback isn't called, so ran still holds the
  // single label from before.
  EXPECT_EQ(r, 1);
  EXPECT_EQ(ran.size(), 1u);
}

}  // namespace
}  // namespace miravel::tts::test
