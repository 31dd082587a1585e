// The song names' records kept between runs: read back as saved, and passed over whole when another maker
// made them or the file is damaged in any way.
#include "miravel/app/namecache.h"

#include <gtest/gtest.h>

#include <string>

#include "testroot.h"

namespace {

using miravel::app::NameCache;

class NameCacheTest : public DeviceRootTest {
 protected:
  const CString path_ = u"\\Program Files\\Miravel\\songnames.cache";
  // The file as a host file ("Program Files/Miravel/songnames.cache").
  const std::string file_ = "Program Files/Miravel/songnames.cache";
  void SetUp() override {
    DeviceRootTest::SetUp();
    std::filesystem::create_directories(root_ / "Program Files" / "Miravel");
  }
  // Saves two records as `maker` makes them.
  void saveTwo(const std::string& maker) {
    NameCache cache;
    cache.Load(path_, maker);
    cache.Put("morning tone", std::string("BF\x65\x01 M AO R N", 13));
    cache.Put("high whistle", std::string("BF\x65\x01\0HH AY", 11));
    std::string error;
    ASSERT_TRUE(cache.Save(&error)) << error;
    EXPECT_FALSE(cache.Changed());
  }
};

TEST_F(NameCacheTest, RecordsComeBackForTheirMakerOnly) {
  saveTwo("build 1 data 2");
  NameCache cache;
  cache.Load(path_, "build 1 data 2");
  ASSERT_EQ(cache.Size(), 2u);
  ASSERT_NE(cache.Find("high whistle"), nullptr);
  EXPECT_EQ(*cache.Find("high whistle"), std::string("BF\x65\x01\0HH AY", 11));
  EXPECT_EQ(cache.Find("low hum"), nullptr);
  EXPECT_FALSE(cache.Changed());
  // Another build, or other recognizer data: nothing kept is taken.
  cache.Load(path_, "build 2 data 2");
  EXPECT_EQ(cache.Size(), 0u);
  EXPECT_EQ(cache.Find("high whistle"), nullptr);
}

TEST_F(NameCacheTest, ADamagedFileIsPassedOverWhole) {
  saveTwo("maker");
  const std::string good = slurp(file_);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 3)},
      {"cut to its head", good.substr(0, 40)},
      {"a byte changed", good.substr(0, good.size() / 2) + static_cast<char>(good[good.size() / 2] ^ 1) +
                             good.substr(good.size() / 2 + 1)},
      {"more after it", good + "x"},
      {"another kind of file", "orvane registry 1\nend\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    touch(file_, c.bytes);
    NameCache cache;
    cache.Load(path_, "maker");
    EXPECT_EQ(cache.Size(), 0u);
    // And a damaged file is replaced by a sound one at the next save.
    cache.Put("low hum", "BFe");
    std::string error;
    ASSERT_TRUE(cache.Save(&error)) << error;
    NameCache again;
    again.Load(path_, "maker");
    EXPECT_EQ(again.Size(), 1u);
  }
}

// A save keeps the names of this run and those of earlier runs beside them.
TEST_F(NameCacheTest, ASaveKeepsWhatEarlierRunsMade) {
  saveTwo("maker");
  NameCache cache;
  cache.Load(path_, "maker");
  ASSERT_NE(cache.Find("morning tone"), nullptr);
  cache.Put("low hum", "BFe low");
  std::string error;
  ASSERT_TRUE(cache.Save(&error)) << error;
  NameCache again;
  again.Load(path_, "maker");
  EXPECT_EQ(again.Size(), 3u);
  EXPECT_NE(again.Find("high whistle"), nullptr);
  EXPECT_EQ(*again.Find("low hum"), "BFe low");
}

}  // namespace
