/*
 * Checks the string buffer through its public calls: how capacity grows, how the cursor steers
 * insertion and overwriting, and how out-of-range positions are handled. Each buffer test holds
 * its StrBuf in an owning pointer that frees it through strbufFree, and its steps build on the
 * text and cursor left by the steps before. The unescape test works on plain strings instead.
 */
#include "miravel/tts/runtime/strbuf.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace miravel::tts {
namespace {

struct BufDeleter {
  void operator()(StrBuf* b) const { strbufFree(b); }
};
using Buf = std::unique_ptr<StrBuf, BufDeleter>;

TEST(StrBufTest, CapacityIsTheNextMultipleOf16AboveTheText) {
  EXPECT_EQ(Buf(strbufCreate(0))->capacity, 16);
  EXPECT_EQ(Buf(strbufCreate(15))->capacity, 16);
  EXPECT_EQ(Buf(strbufCreate(16))->capacity, 32);
  Buf b(strbufCreate(0));
  // Fifteen characters and the terminating null fill 16 bytes exactly, so the next character
  // forces the step to 32.
  ASSERT_EQ(strbufPutString(b.get(), "123456789012345", true), 1);
  EXPECT_EQ(b->capacity, 16);
  ASSERT_EQ(strbufPutChar(b.get(), 'x', true), 1);
  EXPECT_EQ(b->capacity, 32);
  EXPECT_STREQ(strbufData(b.get()), "123456789012345x");
}

TEST(StrBufTest, OverwriteAndInsert) {
  Buf b(strbufCreate(0));
  strbufPutString(b.get(), "abc", true);
  strbufSetCursor(b.get(), 2);
  strbufPutChar(b.get(), 'X', false);  // the last character: length kept
  EXPECT_STREQ(strbufData(b.get()), "abX");
  strbufPutChar(b.get(), 'Y', false);  // at the end: appended
  EXPECT_STREQ(strbufData(b.get()), "abXY");
  strbufSetCursor(b.get(), 1);
  // From cursor 1 the first three digits replace "bXY" and the other three extend the text.
  strbufPutString(b.get(), "123456", false);  // runs past the end
  EXPECT_STREQ(strbufData(b.get()), "a123456");
  strbufSetCursor(b.get(), 0);
  strbufPutChar(b.get(), '>', true);
  EXPECT_STREQ(strbufData(b.get()), ">a123456");
}

TEST(StrBufTest, CursorMovesStopAtTheEnds) {
  Buf b(strbufCreate(0));
  strbufPutString(b.get(), "abcd", true);
  strbufSetCursor(b.get(), 2);
  EXPECT_EQ(strbufMoveCursor(b.get(), -5), 0);
  strbufSetCursor(b.get(), 2);
  EXPECT_EQ(strbufMoveCursor(b.get(), 5), 4);
  // A position of -1 puts the cursor at the end, where reading gives a null character.
  strbufSetCursor(b.get(), -1);
  EXPECT_EQ(strbufAtEnd(b.get()), 1);
  EXPECT_EQ(strbufGetChar(b.get(), true), '\0');
  strbufSetCursor(b.get(), 2);
  // Only two characters follow the cursor, so a count of 10 removes just "cd".
  strbufDelete(b.get(), 10);
  EXPECT_STREQ(strbufData(b.get()), "ab");
  char out[8];
  EXPECT_STREQ(strbufSubstring(b.get(), 1, out, 5), "b");
  // Start 3 lies beyond the two-character text and gives null, whereas a count that is too long is
  // merely clipped.
  EXPECT_EQ(strbufSubstring(b.get(), 3, out, 5), nullptr);
  EXPECT_EQ(strbufCharAt(b.get(), 2), '\0');
  EXPECT_EQ(strbufCharAt(b.get(), 3), '\0');
}

TEST(StrBufTest, Unescape) {
  // An octal escape takes at most three digits, so \1017 gives "A" (octal 101) and then "7". A
  // count of -1 means the text lacks the required opening character.
  struct Case {
    const char* in;
    char opening, terminator;
    const char* out;
    int count;
  } cases[] = {
      {"\\101", 0, 0, "A", 1},         {"\\1017", 0, 0, "A7", 2}, {"\\q\\a", 0, 0, "qa", 2},
      {"a\\tb\\n", 0, 0, "a\tb\n", 4}, {"\\\"x", 0, 0, "\"x", 2}, {"'ab'cd", '\'', '\'', "ab", 2},
      {"ab", '\'', 0, "ab", -1},
  };
  for (const Case& c : cases) {
    // The text is decoded in place, so each case needs a writable copy.
    std::string text = c.in;
    int n = unescapeString(text.data(), c.opening, c.terminator);
    EXPECT_EQ(n, c.count) << c.in;
    if (n >= 0) {
      EXPECT_EQ(std::string(text.c_str()), c.out) << c.in;
    }
  }
}

}  // namespace
}  // namespace miravel::tts
