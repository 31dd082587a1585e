// Running out of memory: the text front hands out the client's text unrewritten, and a mouth table
// keeps the rows it could read. Its own binary, because it replaces the global allocation functions.
#include <gtest/gtest.h>

#include <string>

#include "miravel/tts/config/mouth.h"
#include "miravel/tts/config/textfront.h"
#include "miravel/tts/config/version.h"
#include "testsupport/failing_alloc.h"

namespace miravel::tts {
namespace {

using orv::testsupport::FailLargeAllocations;

struct Host : TextFrontHost {
  void addTextToEngine(std::string_view) override {}
  void flushPendingText() override {}
};

TEST(OutOfMemory, TextFrontHandsOutTheTextUnrewritten) {
  Host host;
  TextFront front(host);
  std::string text(20000, 'a');
  text[5] = '|';
  text[6] = '\t';
  front.addText(text.data(), text.size(), 0);
  const char* out = nullptr;
  long n = 0;
  {
    FailLargeAllocations fail(10000);
    n = front.takeText(&out, false);
  }
  EXPECT_EQ(n, 20000);
  EXPECT_EQ(out, text.data());
  EXPECT_FALSE(front.holdsText());
  EXPECT_EQ(front.takeText(&out, false), 0);
}

TEST(OutOfMemory, MouthTableKeepsTheRowsReadSoFarSorted) {
  std::size_t size = 0;
  std::vector<std::int32_t> codes;
  {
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

}  // namespace
}  // namespace miravel::tts
