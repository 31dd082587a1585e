/*
 * Checks how trace calls become lines handed to a registered callback. capture() copies each line
 * into g_lines, where the tests read it back. The callback, tick source and levels outlive a
 * single test, so the fixture pins the tick count in SetUp and puts all three back in TearDown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/base/ticks.h"
#include "miravel/platform/trace.h"

namespace {

// One delivered line; the text is in wide or narrow according to type, and the other string stays
// empty.
struct Captured {
  StrType type;
  std::string narrow;
  std::u16string wide;
  std::uintptr_t user;
};
std::vector<Captured> g_lines;

// Copies the text, so the checks do not depend on how long the tracer's buffer lives.
void capture(StrType type, const void* line, std::uintptr_t user) {
  Captured c{type, {}, {}, user};
  if (type == kStrTypeWide) c.wide = static_cast<const char16_t*>(line);
  else c.narrow = static_cast<const char*>(line);
  g_lines.push_back(c);
}

class Trace : public testing::Test {
 protected:
  void SetUp() override {
    g_lines.clear();
    // A fixed tick makes the prefix predictable: 0x1a2b is printed as "1a2b ".
    orv::base::setTickCountSource([] { return DWORD(0x1a2b); });
  }
  void TearDown() override {
    ralTraceSetCallback(nullptr, 0);
    orv::base::setTickCountSource({});
    for (auto& l : TraceLevels) l = 0;
  }
};

TEST_F(Trace, NothingWithoutACallback) {
  EXPECT_EQ(ralTrace(kTraceOsLayer, "x %d\n", 1), 0);
  EXPECT_EQ(ralTraceTyped(1, u"x"), 0);
  EXPECT_EQ(ralTraceTyped(3, "x"), 0);  // not even the type is checked
  EXPECT_TRUE(g_lines.empty());
  for (int c : {3, 4, 6, 7, 8, 9}) EXPECT_FALSE(ralTraceOn(static_cast<TraceComponentId>(c), 1));
}

TEST_F(Trace, LinesTable) {
  ralTraceSetCallback(capture, 99);
  // The last line feed becomes a space wherever it stands, even inside "one\ntwo"; earlier ones
  // stay, and a message without one gets nothing added.
  struct {
    std::string message;
    std::string line;
  } cases[] = {
      {"ralTaskDelay() entered\n", "1a2b ralTaskDelay() entered "},
      {"no line feed", "1a2b no line feed"},
      {"one\ntwo\nthree\n", "1a2b one\ntwo\nthree "},
      {"one\ntwo", "1a2b one two"},
  };
  for (const auto& c : cases) {
    g_lines.clear();
    EXPECT_EQ(ralTrace(kTraceOsLayer, "%s", c.message.c_str()), 0);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].type, 0u);
    EXPECT_EQ(g_lines[0].user, 99u);
    EXPECT_EQ(g_lines[0].narrow, c.line);
  }
}

TEST_F(Trace, LongLinesAreCutAtTheBufferSizes) {
  ralTraceSetCallback(capture, 0);
  std::string longText(700, 'a');
  EXPECT_EQ(ralTrace(kTraceAudio, "%s", longText.c_str()), 0);
  ASSERT_EQ(g_lines.size(), 1u);
  // The prefix counts towards the limit: 5 characters of it leave room for 506 of the 700.
  EXPECT_EQ(g_lines[0].narrow.size(), 511u);  // 512 bytes with the terminator
  EXPECT_EQ(g_lines[0].narrow.substr(0, 5), "1a2b ");

  g_lines.clear();
  EXPECT_EQ(ralTraceTyped(0, "%s", longText.c_str()), 0);
  EXPECT_EQ(g_lines[0].narrow.size(), 520u);
  std::u16string longWide(700, u'w');
  EXPECT_EQ(ralTraceTyped(1, u"%s\n", longWide.c_str()), 0);
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_EQ(g_lines[1].type, 1u);
  // The typed limit is 520 characters in either form, so the wide line takes twice the bytes.
  EXPECT_EQ(g_lines[1].wide.size(), 520u);
  EXPECT_EQ(g_lines[1].wide.substr(0, 5), u"1a2b ");
  EXPECT_EQ(ralTraceTyped(1, u"id=%d\n", 5), 0);
  EXPECT_EQ(g_lines[2].wide, u"1a2b id=5 ");
  // With a callback set, an unknown type is refused with 7 and no line is delivered; without one
  // the same call returns 0.
  EXPECT_EQ(ralTraceTyped(3, "x"), 7);
  EXPECT_EQ(g_lines.size(), 3u);
}

TEST_F(Trace, LevelsArePerComponent) {
  // A level switches on itself and those below it: 3 lets 2 and 3 through but not 5. Other
  // components stay at 0.
  ralTraceSetLevel(kTraceRecognizer, 3);
  EXPECT_TRUE(ralTraceOn(kTraceRecognizer, 2));
  EXPECT_TRUE(ralTraceOn(kTraceRecognizer, 3));
  EXPECT_FALSE(ralTraceOn(kTraceRecognizer, 5));
  EXPECT_FALSE(ralTraceOn(kTraceOsLayer, 2));
  EXPECT_EQ(TraceLevels[kTraceRecognizer].load(), 3);
}

}  // namespace
