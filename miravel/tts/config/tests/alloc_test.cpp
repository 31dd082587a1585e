// Running out of memory: a mouth table keeps the rows it could read, and a reader whose index cannot be made walks
// its text. Its own binary, because it replaces the global allocation functions.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "miravel/tts/config/mouth.h"
#include "miravel/tts/config/version.h"
#include "testsupport/failing_alloc.h"

namespace miravel::tts {
namespace {

using orv::testsupport::FailLargeAllocations;

// The test builds a MouthTable while large requests fail and checks that what remains is usable:
// some rows but fewer than the full 44, sorted by code, each found by its own code.
TEST(OutOfMemory, MouthTableKeepsTheRowsReadSoFarSorted) {
  std::size_t size = 0;
  std::vector<std::int32_t> codes;
  {
    // The guard covers this block alone, so the expectations after it run with normal allocation.
    // Inside it, codes grows too, but four-byte integers need far less room than whole rows.
    FailLargeAllocations fail(sizeof(MouthRow) * 8);
    const MouthTable table(IniReader(), makeLanguageRecord(65536));
    size = table.size();
    for (const MouthRow& row : table.rows()) {
      EXPECT_EQ(table.find(row.code), &row);
      codes.push_back(row.code);
    }
  }
  EXPECT_GT(size, 0u);
  EXPECT_LT(size, 44u);
  EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
}

TEST(OutOfMemory, AReaderWithoutItsIndexWalksTheTextForTheSameAnswers) {
  std::string text("[LanguageIndependent]\0Voice1=9\0\n[1.0]\0Key\0Voice1=1 2\0Voice2=3\0\n\xff", 59);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // Built before the guard, so this reader has its index and supplies the answers to compare with.
  const IniReader indexed(bytes, text.size());
  std::vector<std::optional<std::string_view>> answers;
  std::vector<std::string_view> names;
  // Room is reserved before allocations start to fail; otherwise growing answers to four entries
  // could itself ask for more than 64 bytes, at 24 bytes an entry on common 64-bit platforms.
  answers.reserve(4);
  names.reserve(2);
  {
    FailLargeAllocations fail(64);
    IniReader walking(bytes, text.size());
    for (const char* s = walking.firstSection(); s; s = walking.nextSection()) names.push_back(walking.sectionName(s));
    for (const char* key : {"Voice1", "Voice2", "Key", "Voice"}) answers.push_back(walking.getValue("1.0", key));
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"LanguageIndependent", "1.0"}));
  const std::vector<std::optional<std::string_view>> expected = {
      indexed.getValue("1.0", "Voice1"), indexed.getValue("1.0", "Voice2"), std::nullopt, std::nullopt};
  EXPECT_EQ(answers, expected);
  // Checked against a literal as well, since two readers that were wrong in the same way would
  // still agree.
  EXPECT_EQ(*answers[0], "1 2");
}

}  // namespace
}  // namespace miravel::tts
