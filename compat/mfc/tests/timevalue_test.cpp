#include "compat/mfc/timevalue.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// A file time of seconds since 1970 in universal time.
FILETIME fileTimeOf(std::int64_t seconds) {
  const std::uint64_t steps = static_cast<std::uint64_t>(seconds + 11644473600) * 10000000u;
  return FILETIME{static_cast<DWORD>(steps), static_cast<DWORD>(steps >> 32)};
}

// The process's time zone for one test: a zone with daylight-saving time, written out so that no zone
// database is needed.
class TimeZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_ = tz != nullptr;
    if (had_) old_ = tz;
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
  }
  void TearDown() override {
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  bool had_ = false;
  std::string old_;
};

}  // namespace

TEST_F(TimeZone, AFileTimeIsTheSameMomentReadInLocalTimeWithDaylightSaving) {
  struct Case {
    const char* name;
    std::int64_t universal;  // seconds since 1970
    int year, month, day, hour, minute, second;
  } cases[] = {
      {"winter, standard time", 1705320000, 2024, 1, 15, 7, 0, 0},             // 2024-01-15 12:00:00 UTC
      {"summer, daylight-saving time", 1719835205, 2024, 7, 1, 8, 0, 5},       // 2024-07-01 12:00:05 UTC
      {"long before 1970", -11644473600 + 86400 * 366, 1602, 1, 1, 19, 0, 0},  // 1602-01-02 00:00:00 UTC
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTime t(fileTimeOf(c.universal));
    EXPECT_EQ(t.GetTime(), c.universal);
    EXPECT_EQ(t.GetYear(), c.year);
    EXPECT_EQ(t.GetMonth(), c.month);
    EXPECT_EQ(t.GetDay(), c.day);
    EXPECT_EQ(t.GetHour(), c.hour);
    EXPECT_EQ(t.GetMinute(), c.minute);
    EXPECT_EQ(t.GetSecond(), c.second);
  }
  // Parts of a second are dropped; whole seconds compare.
  FILETIME later = fileTimeOf(1705320000);
  later.dwLowDateTime += 9999999;
  EXPECT_EQ(CTime(later), CTime(std::time_t{1705320000}));
}
