// Device file names, the handheld's text as host text, and the item records the host reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "storage.h"
#include "text.h"

namespace dockwyn {
namespace {

// ---- pieces that need no handheld ----

// Titles come from the host as UTF-8; names go to the handheld in Windows-1252.
TEST(DeviceFileName, KeepsWhatTheHandheldsTextCanHoldAndMarksTheRest) {
  struct Case {
    const char* title;
    const char* artist;
    std::string wire;
  } cases[] = {
      {"AC/DC: Live?", "Band", "ACDC Live-Band"},
      {"Unknown Title", "Unknown Artist", "Unknown Title-Unknown Artist"},
      {"a*b|c<d>e\"f\\g", "$%'_@~!()^#&+,;=[]", "abcdefg-$%'_@~!()^#&+,;=[]"},
      {"J\u00f3hann", "Bj\u00f6rk", "J\xf3hann-Bj\xf6rk"},  // Latin letters stay
      {"\u2018Quoted\u2019 \u20ac5", "Caf\u00e9",
       "\x91Quoted\x92 \x80"
       "5-Caf\xe9"},                                     // so do the code page's signs
      {"\u65e5\u672c", "\u041c\u0438\u0440", "__-___"},  // others become "_", one each
      {"Smile \U0001F600", "A\tB\x7f", "Smile _-AB"},    // one "_" for a pair; controls go
      {"\u0085Next", "X", "Next-X"},                     // C1 controls go too
      {"", "", "Unknown Title-Unknown Artist"},          // none given
      {"\xff\xfe\xfd", "Band", "Unknown Title-Band"},    // no UTF-8: no title that can be read
      {"Caf\xe9", "\xc3", "Unknown Title-Unknown Artist"},
      {"...", "Z", "Unknown Title-Z"},  // nothing a name holds is left: no title either
      {"\x01\x02\x7f", ". / ?", "Unknown Title-Unknown Artist"},
      {"\u0085\t", "\x1b", "Unknown Title-Unknown Artist"},
  };
  for (const Case& c : cases) EXPECT_EQ(deviceFileStem(c.title, c.artist), c.wire) << c.title;
}

TEST(HandheldText, ComesToTheHostAsUtf8CutAtACharacter) {
  EXPECT_EQ(hostText("Bj\xf6rk \x80"), "Bj\u00f6rk \u20ac");
  EXPECT_EQ(wireText("Bj\u00f6rk \u20ac \u65e5"), "Bj\xf6rk \x80 ?");
  EXPECT_EQ(hostText("ab\xf6", 3), "ab") << "a character that does not fit whole is left out";
  char buffer[5];
  copyHostText(buffer, sizeof buffer, "\xf6\xf6\xf6");
  EXPECT_STREQ(buffer, "\u00f6\u00f6");
  EXPECT_TRUE(sameWireName("Bj\xf6rk.MP3", "bj\xd6rk.mp3"));
  EXPECT_FALSE(sameWireName("a.mp3", "a.mp"));
}

TEST(StorageItemRecord, LongNamesAreCutToTheirFieldsAndTitlesComeFromTheName) {
  std::string longName(400, 'n');
  StorageItem* item = StorageItem::make(0x0102, 99, 5, longName.data(), longName.size(), "", 0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->nameLength, 259);
  HostItemInfo info;
  fillHostItemInfo(*item, &info);
  EXPECT_EQ(std::string(info.name), std::string(257, 'n'));
  EXPECT_EQ(info.storageId[0], 0x01);
  EXPECT_EQ(info.storageId[1], 0x02);
  EXPECT_EQ(info.one, 1u);
  EXPECT_EQ(info.attribute, 5);
  EXPECT_EQ(info.sizeBytes, 99u);
  StorageItem::free(item);

  std::string name = "Music/Song one";
  item = StorageItem::make(1, 1, 0, name.data(), name.size(), nullptr, 0);
  fillHostItemInfo(*item, &info);
  EXPECT_STREQ(info.title, "Song one");
  EXPECT_STREQ(info.name2, "Music/Song one");
  StorageItem::free(item);
}

}  // namespace
}  // namespace dockwyn
