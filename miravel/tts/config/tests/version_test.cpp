// Language versions: "major.minor" texts read into words and written from them.
#include "miravel/tts/config/version.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace miravel::tts {
namespace {

TEST(Version, TextsAndWords) {
  struct Parse {
    const char* text;
    std::uint32_t word;
  };
  // Each number keeps its low byte, so 300 becomes 44. A third number is ignored, a missing minor
  // is 0, and text that does not start with a digit gives 0.
  const Parse parses[] = {
      {"1.0", 65536}, {"1", 65536}, {"1.1", 65537}, {"10.1.7", 10 * 65536 + 1}, {"300.5", 44 * 65536 + 5},
      {"", 0},        {"x1.0", 0},  {"2.", 131072},
  };
  for (const Parse& p : parses) {
    LanguageRecord record;
    std::snprintf(record.text, sizeof record.text, "%s", p.text);
    parseVersion(record);
    EXPECT_EQ(record.word, p.word) << p.text;
  }
  // Only the first twelve characters of a section name count.
  EXPECT_EQ(languageRecordFromSection("000000000001.5").word, 65536u);
  EXPECT_EQ(languageRecordFromSection("3.1").word, 3u * 65536 + 1);

  struct Triple {
    const char* text;
    std::size_t used;
    std::uint8_t major, minor, third;
  };
  const Triple triples[] = {
      {"1.0.2a", 5, 1, 0, 2},    {"12", 2, 12, 0, 0},     {"1.", 2, 1, 0, 0},  {"", 0, 0, 0, 0},
      {"256.257.3", 9, 0, 1, 3}, {"4.5.6.7", 5, 4, 5, 6}, {"a.1", 0, 0, 0, 0},
  };
  for (const Triple& t : triples) {
    // Starting from 9 shows that numbers missing from the text are set to 0, not left as they
    // were.
    std::uint8_t major = 9, minor = 9, third = 9;
    EXPECT_EQ(readVersionTriple(t.text, major, minor, third), t.used) << t.text;
    EXPECT_EQ(major, t.major) << t.text;
    EXPECT_EQ(minor, t.minor) << t.text;
    EXPECT_EQ(third, t.third) << t.text;
  }

  EXPECT_STREQ(makeLanguageRecord(65536).text, "1.0");
  // 0x0A0801 holds major 10, third number 8 and minor 1, from the higher byte to the lower. The
  // topmost byte is not written either, as the next case shows.
  EXPECT_STREQ(makeLanguageRecord(0x0A0801).text, "10.1");  // the third number is not written
  EXPECT_STREQ(makeLanguageRecord(0xFFFFFFFF).text, "255.255");
}

}  // namespace
}  // namespace miravel::tts
