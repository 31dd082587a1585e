// The process heap and local memory. Blocks are fixed (the handle is the address).
#pragma once

#include "compat/base/types.h"

#define LMEM_FIXED 0x0000u
#define LMEM_MOVEABLE 0x0002u
#define LMEM_ZEROINIT 0x0040u
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define HEAP_NO_SERIALIZE 0x00000001u
#define HEAP_ZERO_MEMORY 0x00000008u

// Null with ERROR_NOT_ENOUGH_MEMORY when memory runs out. LocalFree returns null on success.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags);
HLOCAL LocalFree(HLOCAL memory);
SIZE_T LocalSize(HLOCAL memory);

HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID memory, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID memory);
SIZE_T HeapSize(HANDLE heap, DWORD flags, LPCVOID memory);

// What the system says of its memory. Sizes are bytes (pointer-sized, so that hosts with more than
// 4 GB answer truthfully); dwLength is set by GlobalMemoryStatus.
struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;  // percent of physical memory in use
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};
// The host's physical memory and what is available of it (/proc/meminfo), unless a test chose the
// available amount with setAvailablePhysicalMemory (a program run by a test: the test-only module
// orv_free_memory, preloaded, chooses it).
void GlobalMemoryStatus(MEMORYSTATUS* status);

namespace orv::kernel {
// The available physical memory GlobalMemoryStatus reports from now on; 0 goes back to the host's.
void setAvailablePhysicalMemory(SIZE_T bytes);
}  // namespace orv::kernel
