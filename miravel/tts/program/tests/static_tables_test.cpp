#include "miravel/tts/program/static_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "failing_allocator.h"
#include "miravel/tts/program/keys.h"
#include "miravel/tts/program/steps.h"
#include "miravel/tts/runtime/chart_text.h"

namespace miravel::tts {
namespace {

int offsetAt(const std::uint8_t* table, int i) { return table[2 * i] | table[2 * i + 1] << 8; }

// Entry 0 of the index-table pointer table is the modifier-noun index: its first offsets are 0, 17, 8
// (air, automobile, army in key order) and the entry at offset 0 is a i r with no positions and rule 1.
TEST(StaticTablesTest, FirstIndexTableStartsWithAir) {
  RuleProgramPtr p{progCreate()};
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->indexTableTable, nullptr);
  const std::uint8_t* t = p->indexTableTable[0];
  EXPECT_EQ(offsetAt(t, 0), 0);
  EXPECT_EQ(offsetAt(t, 1), 17);
  EXPECT_EQ(offsetAt(t, 2), 8);
  const std::uint8_t* entry = t + 2 * englishIndexDescriptors()[0].count;
  const std::uint8_t expected[] = {1, 3, 24, 0, 255, 255, 1, 0};
  EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), entry));
}

// Every table's offsets are in ascending unsigned key order (a key before its extensions), each entry's
// data follows its key, and the sets hold the entries their data declares.
TEST(StaticTablesTest, IndexTablesAreSortedAndSized) {
  // Entries per table; 279 for set 6, whose data lists one compound twice.
  const int entries[kEnglishIndexTableCount] = {40,  173, 212, 12,  56,  60,  279, 113, 5,   4,  83,  288,
                                                265, 268, 176, 291, 140, 115, 105, 348, 202, 86, 113, 37};
  int total = 0;
  for (int set = 0; set < kEnglishIndexTableCount; ++set) {
    SCOPED_TRACE(set);
    const IndexTable& d = englishIndexDescriptors()[set];
    EXPECT_EQ(d.stream, kStreamInp);
    EXPECT_EQ(d.count, entries[set]);
    total += d.count;
    const std::uint8_t* t = englishIndexTableData(set);
    const std::uint8_t* area = t + 2 * d.count;
    for (int i = 0; i < d.count; ++i) {
      int off = offsetAt(t, i);
      ASSERT_LT(off, d.size);
      if (i > 0) {
        EXPECT_EQ(compareKeyText(area + offsetAt(t, i - 1), area + off), -1) << "entry " << i;
      }
      // the lookup finds every key and returns its data
      EXPECT_EQ(searchSortedKeys(t, area, d.count, area + off),
                area + off + std::char_traits<char>::length(reinterpret_cast<const char*>(area + off)) + 1);
    }
  }
  EXPECT_EQ(total, 3471);
}

TEST(StaticTablesTest, PointerTablesAreBuiltAndFreedOnce) {
  RuleProgramPtr p{progCreate()};
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->keyListTable, nullptr);
  EXPECT_EQ(p->keyListTable[44], englishKeyListData(44));
  EXPECT_EQ(p->indexTableTable[23], englishIndexTableData(23));
  // each list's area starts on a multiple of 8 after the previous one
  for (int i = 1; i < kEnglishKeyListCount; ++i) {
    std::ptrdiff_t gap = englishKeyListData(i) - englishKeyListData(i - 1);
    EXPECT_EQ((englishKeyListData(i) - englishKeyListData(0)) % 8, 0);
    EXPECT_GE(gap, englishKeyListDescriptors()[i - 1].size);
    EXPECT_LT(gap, englishKeyListDescriptors()[i - 1].size + 8);
  }
  freeStaticTableIndex(p.get());
  EXPECT_EQ(p->indexTableTable, nullptr);
  freeStaticTableIndex(p.get());  // an empty slot is ignored
  EXPECT_EQ(p->indexTableTable, nullptr);
  freeStaticRuleTableIndex(p.get());
  freeStaticRuleTableIndex(p.get());
  EXPECT_EQ(p->keyListTable, nullptr);
  freeStaticTableIndex(nullptr);
  freeStaticRuleTableIndex(nullptr);
  EXPECT_EQ(buildStaticTableIndex(nullptr), 0);
  EXPECT_EQ(buildStaticTableIndex(p.get()), 1);  // destroy frees the rebuilt table
}

// An allocator that refuses the pointer table makes creation fail, and what was made is released.
TEST(StaticTablesTest, CreationFailsCleanlyWhenAPointerTableCannotBeMade) {
  for (std::size_t size : {sizeof(void*) * kEnglishKeyListCount, sizeof(void*) * kEnglishIndexTableCount}) {
    SCOPED_TRACE(size);
    test::FailingAllocator alloc(0, size);
    EXPECT_EQ(progCreate(alloc), nullptr);
    EXPECT_TRUE(alloc.failed());
    EXPECT_EQ(alloc.live(), 0u);
  }
}

// The instance's descriptors are linked to the tables when the runtime starts; before that they have no
// data and every lookup fails.
TEST(StaticTablesTest, DescriptorsAreLinkedAtStart) {
  RuleProgramPtr p{progCreate()};
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->lookups->keyLists[44].area, nullptr);
  EXPECT_EQ(p->lookups->indexTables[0].table, nullptr);
  ASSERT_EQ(ruleStart(*p, 0, nullptr), 1);
  EXPECT_EQ(p->lookups->keyLists[44].area, englishKeyListData(44));
  EXPECT_EQ(p->lookups->keyLists[44].itemSize, 1);
  EXPECT_EQ(p->lookups->indexTables[0].table, englishIndexTableData(0));
  EXPECT_EQ(p->lookups->indexTables[0].undefinedKey, 0xff);
  // the static descriptors stay unlinked: each instance links its own copy
  EXPECT_EQ(englishKeyListDescriptors()[44].area, nullptr);
}

// A chart of inp letters (one token per character) with the marks around it and the node after each.
struct LetterChart {
  MarkCell from, to;
  std::vector<SyncNode*> after;
  LetterChart(RuleProgram& p, const std::string& text) {
    std::string line = "^";
    for (std::size_t i = 0; i < text.size(); ++i)
      line += (text[i] == ' ' ? std::string(" ' '") : " " + std::string(1, text[i])) + " N" + std::to_string(i);
    ChartBuilder b(p);
    b.add("inp", line);
    EXPECT_TRUE(b.build()) << b.error();
    for (std::size_t i = 0; i < text.size(); ++i) after.push_back(b.node("N" + std::to_string(i)));
    setMarkNode(p, from, p.work->chartStart);
    setMarkNode(p, to, after.back());
  }
};

// Real words of the program's data, looked up through the runtime: the rule-set lookup gives the rule and
// the split position (an exact match of the whole span, letter case included).
TEST(StaticTablesTest, RealKeysAreFoundThroughTheRuntime) {
  struct Case {
    int set;
    const char* word;
    int rule;   // -1: not a key
    int split;  // tokens up to the first position, 0 none
  } cases[] = {
      {6, "armrest", 1, 3}, {6, "armrests", -1, 0}, {23, "allah", 1, 0}, {23, "allahs", -1, 0},
      {23, "Allah", -1, 0}, {19, "Apr", 9, 0},      {19, "APR", -1, 0},  {0, "car", 3, 0},
      {13, "czar", 255, 0}, {13, "tsar", 255, 0},   {20, "&", 137, 0},   {1, "car", 54, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    RuleProgramPtr prog{progCreate()};
    RuleProgram& p = *prog;
    ASSERT_EQ(ruleStart(p, 0, nullptr), 1);
    LetterChart chart(p, c.word);
    MarkCell split;
    int result = -1;
    runProcedure(p, [&](RuleFrame&) {
      setSpan(p, chart.from, chart.to);
      result = ruleLookupIndexedSet(p, c.set, &split, nullptr);
      return kProcSuccess;
    });
    EXPECT_EQ(result, c.rule < 0 ? 1 : 0);
    if (c.rule >= 0) {
      EXPECT_EQ(p.cursorBlock->pendingRuleLabel, c.rule);
    }
    EXPECT_EQ(markNode(p, split), c.split ? chart.after[c.split - 1] : nullptr);
  }
}

TEST(StaticTablesTest, SpanLettersAreFoundInTheirList) {
  struct Case {
    const char* letters;
    int list;
    int expected;  // 0 found
  } cases[] = {
      {"dad", 407, 0},   {"daddy", 407, 0}, {"dab", 407, 1}, {"now", 400, 0},     {"after all", 401, 0},
      {"after", 401, 1}, {"dad", 400, 1},   {"org", 1, 0},   {"ORG", 1, 0},       {"Org", 1, 1},
      {"mile", 0, 0},    {"about", 0, 1},   {"USD", 6, 0},   {"esquire", 399, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letters);
    RuleProgramPtr prog{progCreate()};
    RuleProgram& p = *prog;
    ASSERT_EQ(ruleStart(p, 0, nullptr), 1);
    LetterChart chart(p, c.letters);
    int result = -1;
    runProcedure(p, [&](RuleFrame&) {
      result = spanInKeyList(p, kStreamInp, chart.from, chart.to, c.list);
      return kProcSuccess;
    });
    EXPECT_EQ(result, c.expected);
  }
}

// Keys with an apostrophe, searched in the compiled data directly.
TEST(StaticTablesTest, ApostropheKeys) {
  auto inList = [](int list, const std::uint8_t* key) {
    return searchPackedKeys(englishKeyListData(list), englishKeyListDescriptors()[list].size, key);
  };
  EXPECT_EQ(inList(3, keys::letters("'tis").data()), 1);
  EXPECT_EQ(inList(3, keys::letters("'Twas").data()), 1);
  EXPECT_EQ(inList(3, keys::letters("tis").data()), 0);
  const IndexTable& d = englishIndexDescriptors()[9];
  const std::uint8_t* t = englishIndexTableData(9);
  const std::uint8_t* data = searchSortedKeys(t, t + 2 * d.count, d.count, keys::letters("'ll").data());
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[2] | data[3] << 8, 2);
}

// The lists whose keys the data does not give stay empty; this prints them so that it is visible what
// is missing, and checks that the given ones are not among them.
TEST(StaticTablesTest, MissingKeyListsAreListed) {
  std::vector<int> missing = missingKeyLists();
  std::string line;
  for (int n : missing) line += " " + std::to_string(n);
  std::printf("key lists without data (%zu):%s\n", missing.size(), line.c_str());
  for (int given : {0, 1, 2, 3, 6, 44, 290, 399, 400, 401, 407, 508})
    EXPECT_EQ(std::count(missing.begin(), missing.end(), given), 0) << given;
  for (int n : missing) {
    EXPECT_EQ(englishKeyListDescriptors()[n].count, 0);
    EXPECT_EQ(englishKeyListDescriptors()[n].size, 0);
  }
}

}  // namespace
}  // namespace miravel::tts
