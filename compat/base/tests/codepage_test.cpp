#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compat/base/codepage.h"
#include "compat/base/hosttext.h"

namespace orv::base {

namespace {

TEST(CodePage, EveryByteRoundTrips) {
  for (int b = 0; b < 256; ++b) {
    std::string in(1, static_cast<char>(b));
    std::u16string wide = codePageToWide(in);
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(wideToCodePage(wide), in) << "byte " << b;
    // And through UTF-8 too.
    EXPECT_EQ(wideToCodePage(utf8ToWide(wideToUtf8(wide))), in) << "byte " << b;
  }
}

TEST(CodePage, KnownCharactersAndUnmappable) {
  EXPECT_EQ(codePageToWide("\x80\x94\x99\xE9"), u"\u20ac\u201d\u2122\u00e9");
  EXPECT_EQ(wideToCodePage(u"\u20ac caf\u00e9 \u0416 \U0001F600"), "\x80 caf\xE9 ? ??");
  // What the code page holds is what its 256 bytes read as, '?' among them; nothing else.
  std::set<char16_t> held;
  for (int b = 0; b < 256; ++b) held.insert(codePageCharToWide(static_cast<unsigned char>(b)));
  for (int c = 0; c < 0x10000; ++c)
    EXPECT_EQ(codePageHolds(static_cast<WCHAR>(c)), held.count(static_cast<char16_t>(c)) == 1) << c;
  EXPECT_EQ(codePageMissing(u"caf\u00e9 \u20ac?"), u"");
  EXPECT_EQ(codePageMissing(u"ab\u0416\u00e9\u6771"), u"\u0416");
  EXPECT_EQ(codePageMissing(u"a\U0001F600b"), u"\U0001F600") << "a character beyond 16 bits, whole";
  EXPECT_EQ(codePageMissing(u"a\xDCE9"), u"\xDCE9") << "a byte of a name that is no UTF-8 is no character of it";
}

TEST(CodePage, Utf8Table) {
  struct {
    const char* utf8;
    std::u16string wide;
  } cases[] = {
      {"plain", u"plain"},
      {"caf\xC3\xA9", u"caf\u00e9"},
      {"\xE2\x82\xAC", u"\u20ac"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8ToWide(c.utf8), c.wide);
    EXPECT_EQ(wideToUtf8(c.wide), c.utf8);
  }
  // A byte that is no UTF-8 stands for itself, one unit a byte, and the rest survives.
  EXPECT_EQ(utf8ToWide("a\xFF"
                       "b"),
            u"a\xDCFF"
            u"b");
  EXPECT_EQ(utf8ToWide("a\xC3"), u"a\xDCC3");
  EXPECT_EQ(utf8ToWide("\xC0\xAF"
                       "x"),
            u"\xDCC0\xDCAF"
            u"x");  // overlong
  EXPECT_EQ(utf8ToWide("\xED\xA0\x80"
                       "x"),
            u"\xDCED\xDCA0\xDC80"
            u"x");  // encoded surrogate
  // A lone surrogate that stands for no byte names nothing on the host.
  EXPECT_EQ(wideToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "?x");
  EXPECT_EQ(wideToUtf8(std::u16string(1, char16_t(0xDC7F)) + u"x"), "?x");
}

// Names copied from older disks: whatever bytes a host name holds, its wide text leads back to them, and
// two names never read alike.
TEST(CodePage, EveryHostNameComesBackByteForByte) {
  const std::string names[] = {
      "Caf\xE9.mp3", "Caf\xE8.mp3",  "Caf\xC3\xA9.mp3", "L\xFE.asx",    "L\xFF.asx",        "\x80\x81\xBF",
      "\xC3",        "\xC3\xC3\xA9", "\xED\xA0\x80",    "\xED\xB2\x80", "\xF4\x90\x80\x80", "\xF0\x9F\x98\x80\xE9",
      "\xE2\x82",    "plain.mp3",
  };
  std::set<std::u16string> seen;
  for (const std::string& name : names) {
    const std::u16string wide = utf8ToWide(name);
    EXPECT_EQ(wideToUtf8(wide), name);
    EXPECT_TRUE(seen.insert(wide).second) << "two names read alike: " << name;
    std::string host;
    EXPECT_TRUE(hostNameOf(wide, host)) << name;
    EXPECT_EQ(host, name);
    EXPECT_EQ(isUtf8(name), name == "Caf\xC3\xA9.mp3" || name == "plain.mp3") << name;
  }
  // Every byte string of two bytes.
  for (int a = 0; a < 256; ++a)
    for (int b = 1; b < 256; ++b) {
      const std::string name{static_cast<char>(a), static_cast<char>(b)};
      ASSERT_EQ(wideToUtf8(utf8ToWide(name)), name) << a << " " << b;
    }
}

// Wide text that no host name gives names no file: a lone surrogate of its own, or bytes stood in for
// that would read back as a character (two texts would name one file).
TEST(CodePage, TextThatNoHostNameGivesNamesNoFile) {
  std::string host;
  EXPECT_FALSE(hostNameOf(u"a\xD800", host));
  EXPECT_FALSE(hostNameOf(u"a\xDC41", host));
  EXPECT_FALSE(hostNameOf(u"caf\xDCC3\xDCA9", host));  // would be "café"
  EXPECT_TRUE(hostNameOf(u"caf\u00e9 \U0001F600", host));
  EXPECT_EQ(host, "caf\xC3\xA9 \xF0\x9F\x98\x80");
}

TEST(CodePage, ReadableTextTakesAStrayByteAsTheCodePagesCharacter) {
  EXPECT_EQ(readableText(utf8ToWide("Caf\xE9 \x80 caf\xC3\xA9")), u"Caf\u00e9 \u20ac caf\u00e9");
}

// UTF-8 cut at a bound (a host's title that filled its buffer) keeps its whole characters: the character the
// cut left in two is left out, whatever its length; a text that ends whole, or that is no UTF-8 before its
// end, stays.
TEST(Utf8, TextCutAtABoundKeepsItsWholeCharacters) {
  const struct {
    std::string cut, whole;
  } cases[] = {
      {"ab\xc3", "ab"},
      {"a\xe2\x82", "a"},
      {"\xf0\x9f\x98", ""},
      {"a\xe2\x82\xac", "a\xe2\x82\xac"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"abc", "abc"},
      {"a\x80\x80\x80\x80", "a\x80\x80\x80\x80"},  // no character begins near the end: no UTF-8, as it was
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(wholeCharacters(c.cut), c.whole) << c.cut;
}

// Text from outside shown in one row: nothing in it breaks a line or a field, and each escape tells which
// character or byte stood there.
TEST(ShownText, ControlCharactersAndStrayBytesAreShownEscapedOnOneRow) {
  const struct {
    std::string text, shown;
  } cases[] = {
      {"Real\nFake-Track.mp3\t999999", "Real\\nFake-Track.mp3\\t999999"},
      {"a\rb", "a\\rb"},
      {std::string("nul\0here", 8), "nul\\x00here"},
      {"\x01\x1b[2J\x7f", "\\x01\\x1B[2J\\x7F"},
      {"next\xC2\x85line", "next\\u0085line"},  // C1 NEL, as UTF-8
      {"Caf\xE9", "Caf\\xE9"},                  // a byte that is no UTF-8
      {"caf\xC3\xA9 \xE6\x9D\xB1 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE6\x9D\xB1 \xF0\x9F\x98\x80"},
      {"AC\\DC \"x\"", "AC\\DC \"x\""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(shownText(c.text), c.shown) << c.text;
  EXPECT_EQ(shownText(std::u16string_view(u"a\xD800"
                                          u"b\xDC41")),
            "a\\uD800b\\uDC41");
  EXPECT_EQ(shownText(std::u16string_view(u"\U0001F600\t")), "\xF0\x9F\x98\x80\\t");
}

}  // namespace

}  // namespace orv::base
