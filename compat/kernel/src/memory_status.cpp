// The memory status the system reports: the host's /proc/meminfo, or the available amount a test chose.
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "compat/kernel/memory.h"

namespace {

// Zero means no amount is chosen, so setting 0 brings the host's figure back.
std::atomic<SIZE_T> g_forced{0};

// A value of /proc/meminfo in bytes ("MemTotal:  16314172 kB"); 0 when absent.
SIZE_T meminfo(const std::string& text, const char* name) {
  // The newline and the colon make the name match whole and at a line's start; the text's first
  // line has no newline before it, so it is compared separately.
  std::size_t at = text.find(std::string("\n") + name + ":");
  if (at == std::string::npos) {
    if (text.compare(0, std::strlen(name) + 1, std::string(name) + ":") != 0) return 0;
    at = 0;
  } else {
    at += 1;
  }
  std::istringstream line(text.substr(at + std::strlen(name) + 1));
  unsigned long long kb = 0;
  // Extraction skips the padding and stops before the unit, so 16314172 kB becomes 16705712128
  // bytes.
  line >> kb;
  return static_cast<SIZE_T>(kb * 1024ull);
}

}  // namespace

namespace orv::kernel {
void setAvailablePhysicalMemory(SIZE_T bytes) { g_forced = bytes; }
}  // namespace orv::kernel

void GlobalMemoryStatus(MEMORYSTATUS* status) {
  if (!status) return;
  std::memset(status, 0, sizeof *status);
  status->dwLength = sizeof *status;
  std::ifstream in("/proc/meminfo");
  std::stringstream text;
  text << in.rdbuf();
  const std::string info = text.str();
  status->dwTotalPhys = meminfo(info, "MemTotal");
  status->dwAvailPhys = meminfo(info, "MemAvailable");
  if (!status->dwAvailPhys) status->dwAvailPhys = meminfo(info, "MemFree");
  status->dwTotalPageFile = meminfo(info, "SwapTotal");
  status->dwAvailPageFile = meminfo(info, "SwapFree");
  if (const SIZE_T forced = g_forced.load()) {
    status->dwAvailPhys = forced;
    // Keeps the available amount within the total; otherwise the unsigned subtraction for the load
    // would wrap.
    if (status->dwTotalPhys < forced) status->dwTotalPhys = forced;
  }
  status->dwTotalVirtual = status->dwTotalPhys + status->dwTotalPageFile;
  status->dwAvailVirtual = status->dwAvailPhys + status->dwAvailPageFile;
  // The total stays 0 when /proc/meminfo gave nothing, and the load then keeps its 0 instead of
  // dividing by zero. With 1000 bytes in total and 333 available, the quotient is 33 and the load
  // 67.
  if (status->dwTotalPhys)
    status->dwMemoryLoad = static_cast<DWORD>(100 - (status->dwAvailPhys * 100 / status->dwTotalPhys));
}
