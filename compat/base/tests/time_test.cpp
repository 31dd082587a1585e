/*
 * Checks that unsigned tick differences hold across a sleep and across the 32-bit wrap, and that
 * an empty source brings back real time.
 */
#include <gtest/gtest.h>

#include "compat/base/ticks.h"

namespace orv::base {

namespace {

TEST(Ticks, SleepAdvancesTheTickCount) {
  DWORD start = GetTickCount();
  Sleep(30);
  DWORD elapsed = GetTickCount() - start;  // unsigned difference survives a wrap
  EXPECT_GE(elapsed, 30u);
  Sleep(0);
}

TEST(Ticks, ReplaceableSourceWrapsAt32Bits) {
  DWORD now = 0xFFFFFFF0u;
  setTickCountSource([&] { return now; });
  DWORD start = GetTickCount();
  now += 0x20;  // wraps
  EXPECT_EQ(GetTickCount(), 0x10u);
  EXPECT_EQ(GetTickCount() - start, 0x20u);
  setTickCountSource({});
  // Adding 1000 before the unsigned comparison accepts a gap of 1000 ms either way.
  EXPECT_LE(static_cast<DWORD>(monotonicMilliseconds()) - GetTickCount() + 1000u, 2000u);
}

}  // namespace

}  // namespace orv::base
