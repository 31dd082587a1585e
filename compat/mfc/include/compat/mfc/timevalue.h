// CTime: the class library's time value, a moment in whole seconds, read back in the device's local
// time.
#pragma once

#include <ctime>

#include "compat/base/types.h"

class CTime {
 public:
  CTime() = default;
  explicit CTime(std::time_t time) : time_(time) {}
  // A file time (100-nanosecond steps since 1601, universal time) taken as local time and back, with the
  // platform's daylight-saving rule deciding an hour that local time holds twice.
  explicit CTime(const FILETIME& fileTime);

  std::time_t GetTime() const { return time_; }
  // The local calendar fields: a year such as 2024, month 1 to 12, day 1 to 31, hour 0 to 23 and so on.
  int GetYear() const { return Local().tm_year + 1900; }
  int GetMonth() const { return Local().tm_mon + 1; }
  int GetDay() const { return Local().tm_mday; }
  int GetHour() const { return Local().tm_hour; }
  int GetMinute() const { return Local().tm_min; }
  int GetSecond() const { return Local().tm_sec; }

  bool operator==(const CTime& other) const { return time_ == other.time_; }
  bool operator!=(const CTime& other) const { return time_ != other.time_; }

 private:
  std::tm Local() const;
  std::time_t time_ = 0;
};
