/*
 * Checks the string routines for trimming, path steps, replacing, searching, splitting and number
 * parsing, mostly through tables of input and expected text. Routines that rewrite their argument
 * run through inPlace, which gives them a private writable copy. Those that allocate are paired
 * with their release calls: split copies the items before it frees them, and the key and value of
 * a pair are freed after they are compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compat/base/wtext.h"
#include "velodrift/engine/strings.h"

using namespace velodrift::engine;

namespace {

// Runs an in-place routine on a copy and returns the result.
template <typename F>
std::u16string inPlace(std::u16string text, F f) {
  text.resize(text.size() + 1);  // room for the terminator
  f(text.data());
  // Read up to the terminator and not to the size of the buffer, because a routine may have
  // shortened the text.
  return std::u16string(text.c_str());
}

std::vector<std::u16string> split(LPCWSTR s, LPCWSTR seps, WCHAR required) {
  LPWSTR* items = nullptr;
  // A required character of 0 switches that condition off, so every separator splits.
  int n = splitString(s, seps, required, &items);
  std::vector<std::u16string> out(items, items + n);
  freeStrings(items, n);
  return out;
}

using V = std::vector<std::u16string>;

TEST(Strings, Trim) {
  struct Case {
    std::u16string in, right, left, both;
  } cases[] = {
      {u"  a b\t ", u"  a b", u"a b\t ", u"a b"},
      {u"", u"", u"", u""},
      {u" \t ", u"", u"", u""},
      {u"x", u"x", u"x", u"x"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(inPlace(c.in, [](LPWSTR s) { trimRight(s, u" \t"); }), c.right);
    EXPECT_EQ(inPlace(c.in, [](LPWSTR s) { trimLeft(s, u" \t"); }), c.left);
    EXPECT_EQ(inPlace(c.in, [](LPWSTR s) { trimChars(s, u" \t"); }), c.both);
  }
  EXPECT_TRUE(isOneOf(u'b', u"abc"));
  EXPECT_FALSE(isOneOf(u'd', u"abc"));
  EXPECT_FALSE(isOneOf(u'd', u""));
}

TEST(Strings, NormalizePath) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"a\\b\\..\\c", u"a\\c"},
      {u"ab\\..\\c", u"\\c"},
      {u"\\..\\c", u"\\c"},
      {u"a\\b\\..\\..\\c", u"\\c"},  // the second step takes "a" and all before it
      {u"x\\..\\..\\y", u"\\y"},
      {u"..\\resources\\GUI\\x\\..\\menu.properties", u"..\\resources\\GUI\\menu.properties"},
      {u"\\P\\bin\\..\\resources\\GUI\\", u"\\P\\resources\\GUI\\"},
      {u"no\\steps", u"no\\steps"},
      {u"a\\..", u"a\\.."},
  };
  // Each step back removes the name before it but keeps the separator, so "ab\..\c" gives "\c".
  // Leading dots have no name before them and stay, and so do dots at the end with no separator
  // after them.
  for (auto& c : cases) EXPECT_EQ(inPlace(c.in, normalizePath), c.out);
}

TEST(Strings, RewritesInPlace) {
  // Pairs are replaced once, from the left: three backslashes become two, the pair made one and
  // the single one kept.
  EXPECT_EQ(inPlace(u"a\\\\b\\\\\\c", [](LPWSTR s) { collapseDoubled(s, u'\\'); }), u"a\\b\\\\c");
  EXPECT_EQ(inPlace(u"a\\b\\c", [](LPWSTR s) { replaceChar(s, u'\\', u'/'); }), u"a/b/c");
  EXPECT_EQ(inPlace(u"abcabc", [](LPWSTR s) { replaceString(s, u"bc", u"XY"); }), u"aXYaXY");
  // A replacement longer than the text it replaces would outgrow the buffer, so nothing is
  // changed.
  EXPECT_EQ(inPlace(u"abcabc", [](LPWSTR s) { replaceString(s, u"bc", u"XYZ"); }), u"abcabc");
  EXPECT_EQ(inPlace(u"aaa", [](LPWSTR s) { replaceString(s, u"aa", u"bb"); }), u"bba");
}

TEST(Strings, FindCharWithin) {
  LPCWSTR s = u"abcd";
  EXPECT_EQ(findCharWithin(s, 0, u'a'), nullptr);
  EXPECT_EQ(findCharWithin(s, 1, u'a'), nullptr);  // n - 1 = 0 characters
  EXPECT_EQ(findCharWithin(s, 2, u'a'), s);
  EXPECT_EQ(findCharWithin(s, 3, u'c'), nullptr);
  EXPECT_EQ(findCharWithin(s, 4, u'd'), s + 3);  // n at the length: the whole string
  EXPECT_EQ(findCharWithin(s, 99, u'd'), s + 3);
  EXPECT_EQ(findCharWithin(s, 99, u'z'), nullptr);
}

TEST(Strings, SplitString) {
  // An empty segment between separators is an item, but nothing is added after a final separator:
  // "a,b," gives two items and "," gives one empty item.
  EXPECT_EQ(split(u"a,,b", u",", 0), (V{u"a", u"", u"b"}));
  EXPECT_EQ(split(u"a,b,", u",", 0), (V{u"a", u"b"}));
  EXPECT_EQ(split(u"", u",", 0), V{});
  EXPECT_EQ(split(u",", u",", 0), V{u""});
  EXPECT_EQ(split(u"a;b,c", u",;", 0), (V{u"a", u"b", u"c"}));
  // Segments without the required character join the item before them.
  EXPECT_EQ(split(u"color:1,2,3, size:4", u",", u':'), (V{u"color:1,2,3", u" size:4"}));
  // There is no item before "x" for it to join, so it is dropped.
  EXPECT_EQ(split(u"x,y:1", u",", u':'), V{u"y:1"});
  EXPECT_EQ(split(u"a:,b:2", u",", u':'), (V{u"a:", u"b:2"}));
}

TEST(Strings, SplitKeyValue) {
  struct Case {
    std::u16string in;
    bool found;
    std::u16string key, value;
  } cases[] = {
      {u"  a = 1 ", true, u"a", u"1"}, {u"=5", true, u"", u"5"},           {u"k=v=w", true, u"k", u"v=w"},
      {u"\tk\t=\t", true, u"k", u""},  {u"no separator", false, u"", u""},
  };
  for (auto& c : cases) {
    std::u16string buf = c.in;
    LPWSTR key, value;
    splitKeyValue(buf.data(), u'=', &key, &value);
    ASSERT_EQ(key != nullptr, c.found);
    ASSERT_EQ(value != nullptr, c.found);
    // Without a separator both pointers are null, so there is nothing to compare or free.
    if (!c.found) continue;
    EXPECT_EQ(std::u16string(key), c.key);
    EXPECT_EQ(std::u16string(value), c.value);
    freeString(key);
    freeString(value);
  }
}

TEST(Strings, ParseColorAndInt) {
  EXPECT_EQ(parseColor(u"(255; 128; 0)"), 255u * 65536 + 128u * 256);
  EXPECT_EQ(parseColor(u" 1;2;3 "), 0x010203u);
  EXPECT_EQ(parseColor(u"(16; 32)"), 0x102000u);  // missing parts are 0
  EXPECT_EQ(parseColor(u""), 0u);
  // 300 is held to 255 and -5 to 0, which gives FF, 00 and 07.
  EXPECT_EQ(parseColor(u"300; -5; 7"), 0xFF0007u);  // held to a byte each
  EXPECT_EQ(parseInt(u"  -42x"), -42);
  EXPECT_EQ(parseInt(u"+7"), 7);
  EXPECT_EQ(parseInt(u"x"), 0);
  EXPECT_EQ(parseInt(u"99999999999"), 0x7FFFFFFF);
}

}  // namespace
