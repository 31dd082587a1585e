// Runs whose memory does not grow with their length, as the rows of a table: a program's peak after a
// script that does a thing a few times against its peak after one that does it many times.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "testsupport/program_run.h"

namespace orv::testsupport {

// A row: a script of `start` and then `step` `few` times, and the same with `step` `many` times, leave the
// program's peaks less than `marginKilobytes` apart. The margin is larger than two runs differ by, and
// smaller than what the many steps would add if each kept what it made: the fault a row is against, whose
// size the row's comment names.
struct LengthRow {
  const char* name;  // of the row's test: what is done again and again
  std::string start;
  std::string step;
  int few;
  int many;
  long marginKilobytes;
};

// For a row's test: its name, and the row as the test's messages show it.
inline std::string LengthRowName(const testing::TestParamInfo<LengthRow>& info) { return info.param.name; }
inline void PrintTo(const LengthRow& row, std::ostream* out) { *out << row.name; }

// `steps` written `times` over, for a script that does the same thing again and again.
inline std::string Repeated(const std::string& steps, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += steps;
  return all;
}

// Checks `row`, with `peakAfter` giving the program's peak (kilobytes) after a script of the steps it is
// given. What a program holds is measured in the plain build only: a sanitizer's runtime keeps memory of
// its own beside the program's (its allocator's books, the shadow of the memory a run has touched), which
// grows as a run goes, and the many steps of a row take minutes under one; the programs' other tests run
// under the sanitizers.
inline void ExpectNoGrowthWithLength(const LengthRow& row, const std::function<long(const std::string&)>& peakAfter) {
  if (kUnderSanitizer)
    GTEST_SKIP() << "what a program holds is measured in the plain build: a sanitizer's own memory grows as a run "
                    "goes";
  const long few = peakAfter(row.start + Repeated(row.step, row.few));
  const long many = peakAfter(row.start + Repeated(row.step, row.many));
  EXPECT_GT(few, 0);
  EXPECT_LT(many - few, row.marginKilobytes)
      << "peak kB after " << row.few << " and " << row.many << " " << row.name << ": " << few << ", " << many;
}

}  // namespace orv::testsupport
