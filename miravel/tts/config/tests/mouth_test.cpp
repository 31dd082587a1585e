// Mouth-shape tables read from the configuration text.
#include "miravel/tts/config/mouth.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "miravel/tts/config/version.h"

namespace miravel::tts {
namespace {

// The caller supplies the buffer because the reader points into it; a local one would be gone when
// the reader is returned.
IniReader readerOf(const std::string& body, std::vector<unsigned char>& bytes) {
  bytes.assign(body.begin(), body.end());
  bytes.push_back(static_cast<unsigned char>(255));
  return IniReader(bytes.data(), bytes.size());
}

TEST(MouthTables, BuiltinLanguageHasItsFortyFourRows) {
  const MouthTableSet set;
  EXPECT_TRUE(set.errors().empty());
  const LanguageRecord one = makeLanguageRecord(65536);
  const MouthTable* table = set.table(one);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->size(), 44u);

  struct Expected {
    std::int32_t code;
    std::int32_t shape[8];
  };
  // A line has fifteen integers: four name bytes, three extra values and eight shape values. "65 0
  // 0 0 0 0 0 75 150 ..." thus gives code 65, three zero extras and a shape that starts with 75.
  const Expected expected[] = {
      {65, {75, 150, 128, 100, 130, 175, 200, 125}},   // line 0
      {77, {0, 100, 128, 0, 0, 0, 0, 200}},            // line 9
      {87, {100, 125, 128, 200, 150, 130, 150, 150}},  // line 15
      {101, {50, 100, 128, 75, 130, 175, 0, 255}},     // line 23
      {114, {75, 50, 128, 75, 130, 0, 0, 175}},        // line 34
      {122, {50, 100, 128, 75, 130, 130, 150, 0}},     // line 42
      {164, {0, 170, 128, 0, 0, 0, 0, 0}},             // line 43
  };
  for (const Expected& e : expected) {
    const MouthRow* row = set.find(one, e.code);
    ASSERT_NE(row, nullptr) << e.code;
    EXPECT_EQ(row->code, e.code);
    EXPECT_EQ(row->language, 65536u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(row->shape[i], e.shape[i]) << "code " << e.code << " value " << i;
  }
  for (const MouthRow& row : table->rows())
    EXPECT_TRUE(row.extra[0] == 0 && row.extra[1] == 0 && row.extra[2] == 0) << row.code;

  // Every phone of the table is found under its one-character name; others are not.
  for (const MouthRow& row : table->rows()) {
    // Code 164 turns negative where char is signed. The look-up succeeds only if phonemeCode takes
    // the character as an unsigned byte.
    const char name[2] = {static_cast<char>(row.code), 0};
    EXPECT_EQ(set.find(one, phonemeCode(name)), &row);
  }
  // 66 lies between codes that exist, so this is a miss inside the sorted range, not beyond its
  // ends.
  EXPECT_EQ(set.find(one, 66), nullptr);
  // The first character takes the lowest byte: 97 + 98 * 256 = 25185.
  EXPECT_EQ(phonemeCode("ab"), 98 * 256 + 97);
  EXPECT_EQ(set.find(one, phonemeCode("ab")), nullptr);
  EXPECT_EQ(set.find(one, 0), nullptr);
  EXPECT_EQ(set.find(makeLanguageRecord(2 * 65536), 65), nullptr);
  EXPECT_EQ(set.find(makeLanguageRecord(65536 + 1), 65), nullptr);
}

TEST(MouthTables, RowsAreSortedAndMalformedLinesRefusedByLine) {
  std::vector<unsigned char> bytes;
  const IniReader reader = readerOf(
      "[2.0]\n"
      "Phoneme0=122 0 0 0 1 2 3 1 2 3 4 5 6 7 8\n"
      "Phoneme1=97 98 0 0 0 0 0 9 9 9 9 9 9 9 9\n"
      "Phoneme2=65 0 0 0 0 0 0 1 1 1 1 1 1 1\n"
      "Phoneme3=66 0 0 0 0 70000 0 1 1 1 1 1 1 1 1\n"
      "Phoneme4=321 0 0 0 0 0 -4 -1 -2 -3 -4 -5 -6 -7 -8 trailing\n"
      "Phoneme5=122 0 0 0 0 0 0 5 5 5 5 5 5 5 5\n"
      "Phoneme6=255 255 255 255 0 0 0 0 0 0 0 0 0 0 0\n"
      "Phoneme8=67 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
      "\n",
      bytes);
  const MouthTableSet set(reader);
  ASSERT_EQ(set.errors().size(), 2u);
  EXPECT_EQ(set.errors()[0].line, 4u);
  EXPECT_NE(set.errors()[0].message.find("line 4: Phoneme2 needs fifteen integers"), std::string::npos);
  EXPECT_EQ(set.errors()[1].line, 5u);

  const LanguageRecord two = makeLanguageRecord(2 * 65536);
  const MouthTable* table = set.table(two);
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->size(), 5u);  // the two refused lines left out; Phoneme8 follows a gap and is not read
  std::vector<std::int32_t> codes;
  for (const MouthRow& row : table->rows()) codes.push_back(row.code);
  // Sorted as signed words: the all-255 name is -1 and comes first.
  EXPECT_EQ(codes, (std::vector<std::int32_t>{-1, 65, 122, 122, 98 * 256 + 97}));

  const MouthRow* row = set.find(two, 65);  // 321 keeps its low byte: 65
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->extra[2], -4);
  EXPECT_EQ(row->shape[7], -8);
  const MouthRow* z = set.find(two, 122);  // a duplicate answers one of its rows
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(z->code, 122);
  EXPECT_EQ(set.find(two, phonemeCode("ab"))->shape[0], 9);
  EXPECT_EQ(set.find(two, -1)->code, -1);
  // 66 was on a refused line and 67 comes after the missing Phoneme7, so neither has a row.
  EXPECT_EQ(set.find(two, 66), nullptr);
  EXPECT_EQ(set.find(two, 67), nullptr);
}

TEST(MouthTables, EveryNumericSectionGetsATableAndEmptyOnesAnswerNull) {
  std::vector<unsigned char> bytes;
  const IniReader reader = readerOf(
      "[LanguageIndependent]\nPhoneme0=1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n\n"
      "[1.0]\nPhoneme0=65 0 0 0 0 0 0 1 0 0 0 0 0 0 0\n\n"
      "[1.1]\nPath=none\n\n"
      "[3.0]\nPhoneme0=65 0 0 0 0 0 0 3 0 0 0 0 0 0 0\n\n",
      bytes);
  const MouthTableSet set(reader);
  // The same code stands in both sections with different shapes, 1 and 3, which shows that each
  // language is searched in its own table.
  EXPECT_EQ(set.find(makeLanguageRecord(65536), 65)->shape[0], 1);
  EXPECT_EQ(set.find(makeLanguageRecord(3 * 65536), 65)->shape[0], 3);
  // A numeric section without phoneme lines still gets a table, with no rows. 2.0 and 3.1 below
  // have no section, and look-ups there answer null as well.
  ASSERT_NE(set.table(makeLanguageRecord(65536 + 1)), nullptr);
  EXPECT_EQ(set.table(makeLanguageRecord(65536 + 1))->size(), 0u);
  EXPECT_EQ(set.find(makeLanguageRecord(65536 + 1), 65), nullptr);
  EXPECT_EQ(set.find(makeLanguageRecord(2 * 65536), 65), nullptr);
  EXPECT_EQ(set.find(makeLanguageRecord(3 * 65536 + 1), 65), nullptr);

  // No numeric section: no table at all.
  std::vector<unsigned char> noneBytes;
  const IniReader none = readerOf("[LanguageIndependent]\nPhoneme0=1 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n\n", noneBytes);
  const MouthTableSet empty(none);
  EXPECT_EQ(empty.find(makeLanguageRecord(65536), 1), nullptr);
}

}  // namespace
}  // namespace miravel::tts
