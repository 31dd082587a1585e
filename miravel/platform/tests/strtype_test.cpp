/*
 * Checks the string functions that take a type tag and an untyped pointer, plus some small
 * helpers, against expected results. The first three tests loop over kTypes and build their
 * operands with typed(), which holds one text in both forms and hands out the form that fits the
 * tag, so one table serves narrow and wide. The conversion and printf tests spell out both forms
 * themselves, and the file size test works in a temporary folder set as the device root.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "compat/base/devpath.h"
#include "miravel/platform/strtype.h"
#include "testsupport/temp_root.h"

namespace {

// Runs a check for the narrow and the wide form of the same ASCII text.
struct Typed {
  StrType type;
  std::string narrow;
  std::u16string wide;
  // Any tag but kStrTypeWide gets the narrow form, which covers kStrTypeNarrowAlt. The pointer
  // belongs to this object, so it must be used while the object lives; a temporary lasts to the
  // end of its full expression.
  const void* p() const { return type == kStrTypeWide ? static_cast<const void*>(wide.c_str()) : narrow.c_str(); }
};

Typed typed(StrType t, const char* ascii) {
  Typed x{t, ascii, {}};
  // The cast keeps a high byte from being sign-extended: 0xE9 becomes 0x00E9 and not 0xFFE9.
  for (const char* c = ascii; *c; ++c) x.wide.push_back(static_cast<unsigned char>(*c));
  return x;
}

const StrType kTypes[] = {kStrTypeNarrow, kStrTypeWide, kStrTypeNarrowAlt};

TEST(StrType, LengthsSizesAndCharacters) {
  struct {
    const char* text;
    std::size_t length;
    // Expected as exactly 1 or 0; an empty text counts as ASCII, one byte of 0x80 or more makes it
    // 0.
    int ascii;
  } cases[] = {{"abc", 3, 1}, {"", 0, 1}, {"\xE9t\xE9", 3, 0}};
  for (StrType t : kTypes) {
    for (const auto& c : cases) {
      Typed s = typed(t, c.text);
      std::size_t size = t == kStrTypeWide ? 2 : 1;
      EXPECT_EQ(strTypeLength(t, s.p()), c.length);
      // The terminator is not counted: "abc" is 3 bytes narrow and 6 wide.
      EXPECT_EQ(strTypeByteLength(t, s.p()), c.length * size);
      EXPECT_EQ(strTypeCharSize(t), size);
      EXPECT_EQ(strTypeIsAscii(t, s.p()), c.ascii) << c.text << " type " << t;
      // The character comes back unsigned, 0xE9 as 233, and an empty text gives its terminator, 0.
      EXPECT_EQ(strTypeCharAt(t, s.p()), static_cast<unsigned char>(c.text[0]));
    }
  }
}

TEST(StrType, CopyCatCompareAndFind) {
  for (StrType t : kTypes) {
    SCOPED_TRACE(t);
    std::size_t cs = strTypeCharSize(t);
    Typed hello = typed(t, "hello"), world = typed(t, " world");
    char buf[64];
    // The filler makes a missing terminator or a write past the end visible in the checks below.
    std::memset(buf, 'x', sizeof buf);
    strTypeCopy(t, buf, hello.p());
    strTypeCat(t, buf, world.p());
    Typed expect = typed(t, "hello world");
    // The limit of 100 lies beyond both texts, so the compare has to end at the terminator.
    EXPECT_EQ(strTypeCompareN(t, buf, expect.p(), 100), 0);
    // CopyN: pads with zeros when shorter, no terminator when longer.
    std::memset(buf, 'x', sizeof buf);
    strTypeCopyN(t, buf, hello.p(), 8);
    EXPECT_EQ(strTypeLength(t, buf), 5u);
    // Offsets are in bytes: for wide text the padding is bytes 10 to 15, and byte 16 must still
    // hold the filler.
    for (std::size_t i = 5 * cs; i < 8 * cs; ++i) EXPECT_EQ(buf[i], 0);
    EXPECT_EQ(buf[8 * cs], 'x');
    std::memset(buf, 'x', sizeof buf);
    strTypeCopyN(t, buf, hello.p(), 3);
    EXPECT_EQ(buf[3 * cs], 'x');

    // 0xE9 is 233 unsigned and sorts after 'd' (100); as a signed char it would be -23 and sort
    // before it.
    Typed abc = typed(t, "abc"), abd = typed(t, "abd"), high = typed(t, "ab\xE9");
    EXPECT_LT(strTypeCompareN(t, abc.p(), abd.p(), 3), 0);
    EXPECT_EQ(strTypeCompareN(t, abc.p(), abd.p(), 2), 0);
    EXPECT_LT(strTypeCompareN(t, abd.p(), high.p(), 3), 0);  // unsigned compare

    Typed path = typed(t, "a\\b\\c");
    const void* last = strTypeFindLast(t, path.p(), '\\');
    // The last backslash is character 3, so the distance is 3 bytes narrow and 6 wide.
    EXPECT_EQ(static_cast<const char*>(last) - static_cast<const char*>(path.p()), static_cast<long>(3 * cs));
    EXPECT_EQ(strTypeFindLast(t, path.p(), 'z'), nullptr);
  }
}

TEST(StrType, NumbersTable) {
  // Leading blanks and a sign are accepted, reading stops at the first non-digit, text without
  // digits gives 0, and a value too large is held at 2147483647.
  struct {
    const char* text;
    std::int32_t value;
  } toInt[] = {{"42", 42},
               {"  -17x", -17},
               {"+8", 8},
               {"abc", 0},
               {"\t 12 34", 12},
               {"2147483647", 2147483647},
               {"99999999999", 2147483647},
               {"-2147483648", -2147483647 - 1},
               {"", 0}};
  // Radix 10 writes a minus sign, while -1 in radix 16 comes out as its 32-bit pattern. A radix of
  // 1 or 37 leaves an empty text.
  struct {
    std::int32_t value;
    int radix;
    const char* text;
  } fromInt[] = {{0, 10, "0"},  {-1234, 10, "-1234"}, {255, 16, "ff"}, {-1, 16, "ffffffff"},
                 {5, 2, "101"}, {35, 36, "z"},        {7, 1, ""},      {7, 37, ""}};
  for (StrType t : kTypes) {
    for (const auto& c : toInt) EXPECT_EQ(strTypeToInt(t, typed(t, c.text).p()), c.value) << c.text;
    for (const auto& c : fromInt) {
      char buf[80];
      strTypeFromInt(t, c.value, buf, c.radix);
      EXPECT_EQ(strTypeCompareN(t, buf, typed(t, c.text).p(), 40), 0) << c.text;
    }
    // Non-zero filler shows how far the write goes: two bytes for wide, one for narrow, which
    // keeps the low byte 0x34.
    char cell[4] = {1, 1, 1, 1};
    strTypeSetChar(t, cell, 0x1234);
    if (t == kStrTypeWide) {
      char16_t v;
      // Copied out because a char array need not be aligned for char16_t.
      std::memcpy(&v, cell, 2);
      EXPECT_EQ(v, 0x1234);
      EXPECT_EQ(cell[2], 1);
    } else {
      EXPECT_EQ(static_cast<unsigned char>(cell[0]), 0x34);
      EXPECT_EQ(cell[1], 1);
    }
  }
}

// Bytes are widened through the device code page, and come back as the same bytes.
TEST(StrType, NarrowAndWideConversionsTable) {
  // Unlike typed(), which widens by value, these conversions map through a table: byte 0x80
  // becomes U+20AC.
  struct {
    const char* narrow;
    std::u16string wide;
  } cases[] = {{"A", u"A"}, {"caf\xE9", u"caf\u00e9"}, {"\x80 \x94", u"\u20ac \u201d"}, {"", u""}};
  for (const auto& c : cases) {
    auto* w = static_cast<char16_t*>(strTypeDupNarrow(kStrTypeWide, c.narrow));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), c.wide);
    char* back = strTypeToNarrow(kStrTypeWide, w);
    EXPECT_STREQ(back, c.narrow);
    std::free(back);
    std::free(w);
    char* n = static_cast<char*>(strTypeDupNarrow(kStrTypeNarrow, c.narrow));
    EXPECT_STREQ(n, c.narrow);
    // Both tags are narrow, yet the result is a separate allocation, so n and n2 are each freed.
    char* n2 = strTypeToNarrow(kStrTypeNarrowAlt, n);
    EXPECT_STREQ(n2, c.narrow);
    std::free(n);
    std::free(n2);
  }
  // U+0416 has no byte in the code page and becomes a question mark; the rest of the text is kept.
  char* cut = strTypeToNarrow(kStrTypeWide, u"\u0416x");
  EXPECT_STREQ(cut, "?x");
  std::free(cut);
}

TEST(StrType, PrintfIsBounded) {
  char narrow[8];
  EXPECT_EQ(strTypePrintf(kStrTypeNarrow, narrow, sizeof narrow, "%d-%s", 12, "ab"), 5);
  EXPECT_STREQ(narrow, "12-ab");
  // A cut text returns a negative value but is still terminated: 8 places hold 7 characters and
  // the zero.
  EXPECT_LT(strTypePrintf(kStrTypeNarrow, narrow, sizeof narrow, "%s", "much too long"), 0);
  EXPECT_STREQ(narrow, "much to");
  char16_t wide[8];
  // The size counts characters, not bytes, so 8 is passed and not sizeof wide, which is 16.
  EXPECT_EQ(strTypePrintf(kStrTypeWide, wide, 8, u"%d-%s", 12, u"ab"), 5);
  EXPECT_EQ(std::u16string(wide), u"12-ab");
  EXPECT_LT(strTypePrintf(kStrTypeWide, wide, 8, u"%s", u"much too long"), 0);
  EXPECT_EQ(std::u16string(wide), u"much to");
}

TEST(StrType, SmallUtilities) {
  char* d = dupString("text");
  EXPECT_STREQ(d, "text");
  std::free(d);
  EXPECT_EQ(dupString(nullptr), nullptr);
  // Results are exactly -1, 0 or 1. Null sorts before an empty text and equals another null, and
  // case folding also covers the high bytes 0xC4 and 0xE4.
  struct {
    const char* a;
    const char* b;
    int result;
  } cases[] = {{"Hello", "hELLO", 0}, {"abc", "abcd", -1},   {"abcd", "abc", 1},          {nullptr, "", -1},
               {"", nullptr, 1},      {nullptr, nullptr, 0}, {"\xC4rger", "\xE4RGER", 0}, {"b", "A", 1}};
  for (const auto& c : cases) EXPECT_EQ(compareNoCase(c.a, c.b), c.result) << (c.a ? c.a : "null");
  EXPECT_EQ(getEnvVariable("LANG"), nullptr);
  EXPECT_EQ(getEnvVariable("SPCH_CODEPAGE"), nullptr);
}

TEST(StrType, FileSizeByPath) {
  orv::testsupport::TempFolder folder;
  const std::string& root = folder.path();
  orv::base::setDeviceRoot(root);
  // The temporary stream closes at the end of this statement, so the 5 bytes are in the file
  // before its size is asked for.
  std::ofstream(root + "/data.bin") << "12345";
  std::uint32_t size = 77;
  // The file was made in lower case, so the lookup has to ignore case as well as map the backslash
  // to the device root.
  EXPECT_EQ(getFileSizeByPath("\\DATA.BIN", &size), 0);
  EXPECT_EQ(size, 5u);
  size = 77;
  EXPECT_EQ(getFileSizeByPath("\\missing.bin", &size), -1);
  // On failure the caller's value is left as it was.
  EXPECT_EQ(size, 77u);
}

}  // namespace
