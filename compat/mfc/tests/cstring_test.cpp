/*
 * Checks the string class's searching, trimming, case changes, replacing and formatting, and the
 * string array's editing, against fixed results. Several checks share one string that earlier
 * calls have changed, so their order matters.
 */
#include "compat/mfc/cstring.h"

#include <gtest/gtest.h>

TEST(CString, FindMidAndTrimEdges) {
  CString s(u"  \\Music\\Hits (Live).mp3 \t");
  EXPECT_EQ(s.Trim(), u"\\Music\\Hits (Live).mp3");
  // Trim changed s itself, so positions count from the first backslash: the second is at 6, and
  // the 11 characters from 7 on put .mp3 at 18.
  EXPECT_EQ(s.ReverseFind(u'\\'), 6);
  EXPECT_EQ(s.Mid(s.ReverseFind(u'\\') + 1), u"Hits (Live).mp3");
  EXPECT_EQ(s.Find(u".mp3"), 18);
  EXPECT_EQ(s.Find(u"x"), -1);
  EXPECT_EQ(s.Find(u'\\', 1), 6);
  EXPECT_EQ(s.Find(u'\\', 99), -1);
  EXPECT_EQ(s.Mid(99), u"");
  EXPECT_EQ(s.Mid(-3, 3), u"\\Mu");
  EXPECT_EQ(s.Left(0), u"");
  EXPECT_EQ(s.Right(4), u".mp3");
  EXPECT_EQ(s.Right(99), s);
  CString blank(u" \n ");
  EXPECT_TRUE(blank.Trim().IsEmpty());
}

TEST(CString, CaseReplaceAndRemove) {
  CString s(u"Ärger (LIVE).MP3");
  EXPECT_EQ(s.MakeLower(), u"ärger (live).mp3");
  EXPECT_EQ(CString(u"ärger").MakeUpper(), u"ÄRGER");
  EXPECT_EQ(s.CompareNoCase(u"ÄRGER (live).Mp3"), 0);
  EXPECT_EQ(s.Replace(u".mp3", u""), 1);
  EXPECT_EQ(s.Remove(u'('), 1);
  EXPECT_EQ(s.Remove(u')'), 1);
  EXPECT_EQ(s, u"ärger live");
  CString overlap(u"aaaa");
  // The search goes on after the text just put in, so the two pairs become aa and are not matched
  // again.
  EXPECT_EQ(overlap.Replace(u"aa", u"a"), 2);
  EXPECT_EQ(overlap, u"aa");
  EXPECT_EQ(overlap.Replace(u"", u"x"), 0);
}

TEST(CString, FormatTable) {
  CString s;
  // The minus sign counts towards the width: -42 under %05d becomes -0042.
  s.Format(u"%s|%d|%5d|%-4d|%05d|%x|%X|%c|%%|%ld", u"abc", -12, 42, 7, -42, 255, 255, u'Z', 123456);
  EXPECT_EQ(s, u"abc|-12|   42|7   |-0042|ff|FF|Z|%|123456");
  s.Format(u"%s", static_cast<LPCTSTR>(nullptr));
  EXPECT_EQ(s, u"(null)");
}

TEST(CArray, AddInsertRemove) {
  CStringArray a;
  a.Add(u"b");
  a.InsertAt(0, u"a");
  a.Add(u"c");
  a.RemoveAt(1);
  ASSERT_EQ(a.GetSize(), 2);
  EXPECT_EQ(a[0], u"a");
  EXPECT_EQ(a[1], u"c");
  CStringArray b;
  b.Copy(a);
  b.Append(a);
  EXPECT_EQ(b.GetSize(), 4);
  EXPECT_EQ(b.GetUpperBound(), 3);
  b.RemoveAll();
  EXPECT_TRUE(b.IsEmpty());
}
