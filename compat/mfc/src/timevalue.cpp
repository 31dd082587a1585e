/*
 * Turns a file time into a time_t, dropping parts of a second, and gives it back as local calendar
 * fields.
 */
#include "compat/mfc/timevalue.h"

#include <cstdint>

namespace {
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
}

CTime::CTime(const FILETIME& fileTime) {
  const std::uint64_t steps = (static_cast<std::uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
  // The quotient becomes signed before the subtraction, so moments before 1970 come out negative.
  const std::time_t universal =
      static_cast<std::time_t>(static_cast<std::int64_t>(steps / 10000000u) - kSecondsFrom1601To1970);
  std::tm local{};
  localtime_r(&universal, &local);
  local.tm_isdst = -1;  // the rule in force on that day decides
  time_ = std::mktime(&local);
}

std::tm CTime::Local() const {
  std::tm local{};
  localtime_r(&time_, &local);
  return local;
}
