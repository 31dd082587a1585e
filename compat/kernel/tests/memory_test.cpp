// The memory status: the host's figures, and the available amount a test chooses.
#include <gtest/gtest.h>

#include "compat/kernel/memory.h"

namespace {

TEST(MemoryStatus, ReportsTheHostsMemoryUnlessAnAmountIsChosen) {
  MEMORYSTATUS host;
  GlobalMemoryStatus(&host);
  EXPECT_EQ(host.dwLength, sizeof(MEMORYSTATUS));
  EXPECT_GT(host.dwTotalPhys, SIZE_T{0});
  EXPECT_GT(host.dwAvailPhys, SIZE_T{0});
  EXPECT_LE(host.dwAvailPhys, host.dwTotalPhys);

  // 4u << 20 is 4,194,304 bytes (4 MiB); it replaces the available figure alone, so the total must
  // still equal the host's.
  orv::kernel::setAvailablePhysicalMemory(4u << 20);
  MEMORYSTATUS forced;
  GlobalMemoryStatus(&forced);
  EXPECT_EQ(forced.dwAvailPhys, SIZE_T{4u << 20});
  EXPECT_EQ(forced.dwTotalPhys, host.dwTotalPhys);

  // Zero withdraws the choice instead of reporting no memory; the check after it passes only where
  // the host has more than 4 MiB available.
  orv::kernel::setAvailablePhysicalMemory(0);
  GlobalMemoryStatus(&forced);
  EXPECT_GT(forced.dwAvailPhys, SIZE_T{4u << 20}) << "the host's again";
}

}  // namespace
