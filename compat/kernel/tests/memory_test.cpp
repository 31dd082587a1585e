// The memory status: the host's figures, and the available amount a test or a scripted run chooses.
#include <gtest/gtest.h>

#include <cstdlib>

#include "compat/kernel/memory.h"

namespace {

TEST(MemoryStatus, ReportsTheHostsMemoryUnlessAnAmountIsChosen) {
  unsetenv("ORV_MEMORY_FREE_MB");
  MEMORYSTATUS host;
  GlobalMemoryStatus(&host);
  EXPECT_EQ(host.dwLength, sizeof(MEMORYSTATUS));
  EXPECT_GT(host.dwTotalPhys, SIZE_T{0});
  EXPECT_GT(host.dwAvailPhys, SIZE_T{0});
  EXPECT_LE(host.dwAvailPhys, host.dwTotalPhys);

  orv::kernel::setAvailablePhysicalMemory(4u << 20);
  MEMORYSTATUS forced;
  GlobalMemoryStatus(&forced);
  EXPECT_EQ(forced.dwAvailPhys, SIZE_T{4u << 20});
  EXPECT_EQ(forced.dwTotalPhys, host.dwTotalPhys);

  // The call's choice wins over the environment; without it the environment holds.
  setenv("ORV_MEMORY_FREE_MB", "2.5", 1);
  GlobalMemoryStatus(&forced);
  EXPECT_EQ(forced.dwAvailPhys, SIZE_T{4u << 20});
  orv::kernel::setAvailablePhysicalMemory(0);
  GlobalMemoryStatus(&forced);
  EXPECT_EQ(forced.dwAvailPhys, SIZE_T{5u << 19});

  // Text that is no amount is passed over.
  for (const char* bad : {"", "lots", "-3", "4MB"}) {
    setenv("ORV_MEMORY_FREE_MB", bad, 1);
    GlobalMemoryStatus(&forced);
    EXPECT_GT(forced.dwAvailPhys, SIZE_T{5u << 20}) << bad;
  }
  unsetenv("ORV_MEMORY_FREE_MB");
}

}  // namespace
