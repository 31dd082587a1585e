/*
 * Exercises the null-terminated UTF-16 helpers for bounded copying, comparison, case mapping,
 * trimming, searching and printf-style formatting. Most tests walk a table of inputs and expected
 * results. Buffers are filled with '#' first, so that a missing terminator or a write past the
 * given capacity shows up. The formatter is reached both through wstrPrintf, which yields a
 * string, and through wstrFormat, which fills a caller's buffer and returns a length.
 */
#include <gtest/gtest.h>

#include <string>

#include "compat/base/wtext.h"

namespace orv::base {

namespace {

std::u16string u16(LPCWSTR s) { return std::u16string(s); }

TEST(WText, LengthCopyAndConcatenateStayInsideTheBuffer) {
  EXPECT_EQ(wstrLen(u"abc"), 3u);
  EXPECT_EQ(wstrLen(nullptr), 0u);

  WCHAR buf[5];
  for (WCHAR& c : buf) c = u'#';
  // The capacity counts the terminator, so 5 units hold 4 characters. The result is the length now
  // in the buffer: joining "xyz" to "ab" gives 4, not the 2 characters added.
  EXPECT_EQ(wstrCopy(buf, 5, u"abcdefgh"), 4u);
  EXPECT_EQ(u16(buf), u"abcd");
  EXPECT_EQ(wstrCopy(buf, 5, u"ab"), 2u);
  EXPECT_EQ(u16(buf), u"ab");
  EXPECT_EQ(wstrCat(buf, 5, u"xyz"), 4u);
  EXPECT_EQ(u16(buf), u"abxy");
  EXPECT_EQ(wstrCat(buf, 5, u"more"), 4u);
  EXPECT_EQ(u16(buf), u"abxy");
  EXPECT_EQ(wstrCopyN(buf, 5, u"hello", 2), 2u);
  EXPECT_EQ(u16(buf), u"he");
  // With room for one unit only the terminator is written.
  EXPECT_EQ(wstrCopy(buf, 1, u"hello"), 0u);
  EXPECT_EQ(buf[0], 0);
}

struct CompareCase {
  LPCWSTR a;
  LPCWSTR b;
  int cmp;   // sign of wstrCmp
  int cmpi;  // sign of wstrCmpI
};

// Reduces a result to -1, 0 or 1, so the table does not depend on the size of the difference.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(WText, CompareTable) {
  const CompareCase cases[] = {
      {u"abc", u"abc", 0, 0},
      {u"abc", u"ABC", 1, 0},
      {u"abc", u"abd", -1, -1},
      {u"ab", u"abc", -1, -1},
      {u"", u"", 0, 0},
      {u"Song.MP3", u"song.mp3", -1, 0},
      {u"\u00c9t\u00e9", u"\u00e9T\u00c9", -1, 0},  // Latin-1 accents
      {u"\u0160koda", u"\u0161KODA", -1, 0},        // Latin Extended-A
      {u"\u0416\u0401", u"\u0436\u0451", -1, 0},    // Cyrillic
      {u"Z", u"a", -1, 1},                          // case folding changes the order
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(sign(wstrCmp(c.a, c.b)), c.cmp);
    // Swapping the arguments must flip the sign, which catches an order that is not symmetric.
    EXPECT_EQ(sign(wstrCmp(c.b, c.a)), -c.cmp);
    EXPECT_EQ(sign(wstrCmpI(c.a, c.b)), c.cmpi);
  }
  EXPECT_EQ(wstrNCmp(u"abcX", u"abcY", 3), 0);
  EXPECT_EQ(wstrNCmpI(u"ABCX", u"abcY", 3), 0);
  EXPECT_NE(wstrNCmpI(u"ABCX", u"abcY", 4), 0);
  // A null string compares equal to an empty one.
  EXPECT_EQ(wstrCmp(nullptr, u""), 0);
}

TEST(WText, CaseMappingRoundTripsOverTheCoveredRanges) {
  // A fixed offset of 0x20 would fail here: U+00D7 sits among the capitals but has no case, and
  // the capital of U+00FF is U+0178.
  WCHAR s[] = u"Hello \u00c0\u00ff\u0178\u00d7 \u0152";
  EXPECT_EQ(u16(wstrLower(s)), u"hello \u00e0\u00ff\u00ff\u00d7 \u0153");
  EXPECT_EQ(u16(wstrUpper(s)), u"HELLO \u00c0\u0178\u0178\u00d7 \u0152");
  for (int c = 0; c < 0x500; ++c) {
    WCHAR w = static_cast<WCHAR>(c);
    WCHAR lo = wcharLower(w), up = wcharUpper(w);
    if (lo != w) {
      EXPECT_EQ(wcharUpper(lo), w) << std::hex << c;
    }
    // Dotless i (0x131) has the capital 'I', whose small letter is the ordinary 'i', so it cannot
    // come back.
    if (up != w && c != 0x131) {
      EXPECT_EQ(wcharLower(up), w) << std::hex << c;
    }
  }
}

TEST(WText, TrimAndFind) {
  struct {
    LPCWSTR in;
    LPCWSTR out;
  } trims[] = {{u"  a b \t\r\n", u"a b"}, {u"", u""}, {u"   ", u""}, {u"x", u"x"}, {u"\tx y", u"x y"}};
  for (const auto& t : trims) {
    // The trim takes a writable buffer, so each literal is copied into a string first.
    std::u16string s = t.in;
    EXPECT_EQ(u16(wstrTrim(s.data())), t.out);
  }
  LPCWSTR hay = u"one two one";
  EXPECT_EQ(wstrStr(hay, u"one"), hay);
  EXPECT_EQ(wstrStr(hay, u"two"), hay + 4);
  EXPECT_EQ(wstrStr(hay, u"three"), nullptr);
  EXPECT_EQ(wstrStr(hay, u""), hay);
  EXPECT_EQ(wstrChr(hay, u'o'), hay);
  EXPECT_EQ(wstrRChr(hay, u'o'), hay + 8);
  EXPECT_EQ(wstrChr(hay, u'z'), nullptr);
  // Searching for 0 finds the terminator, just after the 11 characters.
  EXPECT_EQ(wstrChr(hay, 0), hay + 11);
}

struct FormatCase {
  LPCWSTR expect;
  std::u16string got;
};

TEST(WText, FormatterTable) {
  const FormatCase cases[] = {
      {u"plain", wstrPrintf(u"plain")},
      {u"42 -7 7", wstrPrintf(u"%d %i %u", 42, -7, 7u)},
      {u"ff FF 0x00ff", wstrPrintf(u"%x %X 0x%04x", 255u, 255u, 255u)},
      {u"[   12][12   ][00012]", wstrPrintf(u"[%5d][%-5d][%05d]", 12, 12, 12)},
      {u"[-0012][  -12][+12][ 12]", wstrPrintf(u"[%05d][%5d][%+d][% d]", -12, -12, 12, 12)},
      {u"[  007][007]", wstrPrintf(u"[%5.3d][%.3u]", 7, 7u)},
      {u"[hi   ][   hi][hel]", wstrPrintf(u"[%-5s][%5s][%.3s]", u"hi", u"hi", u"hello")},
      {u"[  x][y]", wstrPrintf(u"[%*s][%.*s]", 3, u"x", 1, u"yz")},
      {u"c=A 100%", wstrPrintf(u"c=%c 100%%", u'A')},
      {u"-2147483648 4294967295", wstrPrintf(u"%ld %lu", static_cast<LONG>(-2147483647 - 1), 0xFFFFFFFFu)},
      {u"-9000000000 ffffffffff", wstrPrintf(u"%lld %llx", -9000000000LL, 0xFFFFFFFFFFULL)},
      {u"(null)", wstrPrintf(u"%s", static_cast<LPCWSTR>(nullptr))},
      {u"\u00e9t\u00e9 \u20ac", wstrPrintf(u"%s %c", u"\u00e9t\u00e9", 0x20AC)},
      {u"-1", wstrPrintf(u"%hd", 0xFFFF)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expect);
}

TEST(WText, FormatterTruncatesAtTheBufferSize) {
  struct {
    size_t cap;
    LPCWSTR expect;
  } cases[] = {{1, u""}, {2, u"a"}, {6, u"abc12"}, {7, u"abc123"}, {8, u"abc123"}};
  // A capacity of 6 leaves 5 characters and the terminator, hence "abc12".
  for (const auto& c : cases) {
    WCHAR buf[8];
    for (WCHAR& w : buf) w = u'#';
    int n = wstrFormat(buf, c.cap, u"abc%d", 123);
    EXPECT_EQ(n, 6);  // the full length, so callers can tell the output was cut
    EXPECT_EQ(u16(buf), c.expect) << "cap " << c.cap;
    for (size_t i = c.cap; i < 8; ++i) EXPECT_EQ(buf[i], u'#') << "wrote past cap " << c.cap;
  }
  // A null buffer of size 0 measures the text without writing.
  EXPECT_EQ(wstrFormat(nullptr, 0, u"%s", u"four"), 4);
  WCHAR buf[8];
  // An unknown conversion and a lone % at the end both answer -1 instead of a length.
  EXPECT_EQ(wstrFormat(buf, 8, u"bad %q"), -1);
  EXPECT_EQ(wstrFormat(buf, 8, u"end %"), -1);
}

}  // namespace

}  // namespace orv::base
