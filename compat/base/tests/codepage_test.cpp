#include <gtest/gtest.h>

#include "compat/base/codepage.h"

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
  // Malformed input becomes '?' and the rest survives.
  EXPECT_EQ(utf8ToWide("a\xFF"
                       "b"),
            u"a?b");
  EXPECT_EQ(utf8ToWide("a\xC3"), u"a?");
  EXPECT_EQ(utf8ToWide("\xC0\xAF"
                       "x"),
            u"??x");  // overlong
  EXPECT_EQ(utf8ToWide("\xED\xA0\x80"
                       "x"),
            u"?x");  // encoded surrogate
  EXPECT_EQ(wideToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "?x");
}

}  // namespace

}  // namespace orv::base
