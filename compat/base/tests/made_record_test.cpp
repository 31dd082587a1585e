// The record of made files: read back as written, and a line that cannot be read is left out (its file
// is then unknown, never taken for another's).
#include "compat/base/made_record.h"

#include <gtest/gtest.h>

namespace {

TEST(MadeRecord, ReadsBackWhatItWritesAndLeavesOutWhatItCannotRead) {
  const orv::base::MadeRecord record = {{"GUI/cover.jpg", {orv::base::madeHash("cover"), 5}},
                                        {"trained engdata.bin", {0, 0}},
                                        {"a name with spaces.bmp", {~0ull, 123456789012ull}}};
  const std::string text = orv::base::madeRecordText(record);
  EXPECT_EQ(orv::base::parseMadeRecord(text).size(), 3u);
  const orv::base::MadeRecord back = orv::base::parseMadeRecord(text);
  for (const auto& [name, made] : record) {
    ASSERT_TRUE(back.count(name)) << name;
    EXPECT_EQ(back.at(name).hash, made.hash) << name;
    EXPECT_EQ(back.at(name).size, made.size) << name;
  }
  // Hashes in pieces are the hash of the whole.
  EXPECT_EQ(orv::base::madeHash("bc", orv::base::madeHash("a")), orv::base::madeHash("abc"));
  EXPECT_NE(orv::base::madeHash("abc"), orv::base::madeHash("abd"));
  struct Case {
    const char* what;
    std::string text;
  };
  const Case bad[] = {
      {"a short hash", "0123 5 x\n"},
      {"no size", "0123456789abcdef  x\n"},
      {"a size that is no number", "0123456789abcdef 5a x\n"},
      {"no name", "0123456789abcdef 5 \n"},
      {"a hash that is no number", "0123456789abcdeg 5 x\n"},
      {"a line without its end", "0123456789abcdef 5 x"},
      {"a record beyond its bound", std::string(orv::base::kMostMadeRecordBytes + 1, '\n')},
  };
  for (const Case& c : bad) EXPECT_TRUE(orv::base::parseMadeRecord(c.text).empty()) << c.what;
}

}  // namespace
