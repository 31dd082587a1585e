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

  // A text as long as a reply can carry is kept as a written track's is: 255 bytes.
  const std::string longText(18000, 't');
  item = StorageItem::make(1, 1, 0, name.data(), name.size(), longText.data(), longText.size());
  EXPECT_EQ(std::strlen(item->text), 255u);
  fillHostItemInfo(*item, &info);
  EXPECT_EQ(std::string(info.title), std::string(255, 't'));
  StorageItem::free(item);
}

// A card's items: in the order they were listed, reached by place walking either way from the place
// asked for last, and by name (the first of that name); the lists of one handheld share one bound.
TEST(CardItems, ComeInTheirOrderByPlaceAndByNameWithinTheSharedBound) {
  std::size_t together = 0;
  auto make = [](const std::string& name) { return StorageItem::make(1, 1, 0, name.data(), name.size(), "", 0); };
  auto names = [](ItemList& list) {
    std::string all;
    for (std::size_t i = 0; i < list.size(); ++i) all += list.at(i)->name + std::string(" ");
    for (std::size_t i = list.size(); i-- > 0;) all += list.at(i)->name + std::string(" ");
    return all;
  };
  {
    ItemList first(&together, 6), second(&together, 6);
    for (const char* name : {"a", "b", "a", "c"}) EXPECT_TRUE(first.append(make(name)));
    EXPECT_EQ(names(first), "a b a c c a b a ");
    EXPECT_EQ(first.at(4), nullptr);
    EXPECT_EQ(first.firstNamed("a"), first.at(0)) << "the first of a name, in the list's order";
    EXPECT_EQ(first.firstNamed("A"), nullptr) << "names compare exactly";
    EXPECT_EQ(first.firstNamed(std::string_view("a\0", 2)), nullptr);
    first.remove(first.firstNamed("a"));
    EXPECT_EQ(names(first), "b a c c a b ");
    EXPECT_EQ(first.firstNamed("a"), first.at(1)) << "the next of that name";
    first.remove(first.at(2));
    first.remove(first.at(0));
    EXPECT_EQ(names(first), "a a ");
    EXPECT_TRUE(second.append(make("x")));
    EXPECT_TRUE(first.append(make("d")));
    EXPECT_EQ(together, 3u);
    for (const char* name : {"y", "z", "w"}) EXPECT_TRUE(second.append(make(name)));
    EXPECT_FALSE(second.append(make("past"))) << "the two lists hold the six they may together";
    EXPECT_FALSE(first.append(make("past")));
    EXPECT_EQ(names(second), "x y z w w z y x ");
    second.clear();
    EXPECT_EQ(together, 2u);
    EXPECT_TRUE(first.append(make("e")));
    EXPECT_EQ(names(first), "a d e e d a ");
  }
  EXPECT_EQ(together, 0u) << "lists gone, their items with them";
}

}  // namespace
}  // namespace dockwyn
