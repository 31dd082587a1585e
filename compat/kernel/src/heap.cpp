/*
 * Serves the Local and Heap allocation calls from one malloc-backed allocator, so both families
 * share a block layout and the heap handle passed in is ignored. Callers get a pointer 16 bytes
 * past the start of the real block. Sizing, resizing and freeing step back by the same amount, so
 * they work only on pointers handed out here.
 */
#include <cstdlib>
#include <cstring>

#include "compat/kernel/errors.h"
#include "compat/kernel/memory.h"

namespace {

// Each block carries its size in front of it, so that LocalSize / HeapSize can answer.
constexpr size_t kHeader = 16;

void* allocate(size_t bytes, bool zero) {
  // Without this check, adding the header could wrap: SIZE_MAX - 4 bytes plus 16 would ask malloc
  // for 11.
  if (bytes > SIZE_MAX - kHeader) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  char* raw = static_cast<char*>(zero ? std::calloc(1, bytes + kHeader) : std::malloc(bytes + kHeader));
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::memcpy(raw, &bytes, sizeof bytes);
  return raw + kHeader;
}

size_t sizeOf(const void* p) {
  size_t bytes;
  std::memcpy(&bytes, static_cast<const char*>(p) - kHeader, sizeof bytes);
  return bytes;
}

void release(void* p) {
  if (p) std::free(static_cast<char*>(p) - kHeader);
}

void* reallocate(void* p, size_t bytes, bool zero) {
  if (!p) return allocate(bytes, zero);
  // Read before realloc, since the old block may be gone afterwards and its stored size is
  // overwritten below.
  size_t old = sizeOf(p);
  if (bytes > SIZE_MAX - kHeader) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  char* raw = static_cast<char*>(std::realloc(static_cast<char*>(p) - kHeader, bytes + kHeader));
  if (!raw) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;  // the old block stays valid
  }
  std::memcpy(raw, &bytes, sizeof bytes);
  // Only the growth is cleared: going from 10 bytes to 30 zeroes 20 bytes from offset 10.
  if (zero && bytes > old) std::memset(raw + kHeader + old, 0, bytes - old);
  return raw + kHeader;
}

HANDLE const kProcessHeap = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x0FEE0000u));

}  // namespace

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) { return static_cast<HLOCAL>(allocate(bytes, flags & LMEM_ZEROINIT)); }

HLOCAL LocalReAlloc(HLOCAL memory, SIZE_T bytes, UINT flags) {
  return static_cast<HLOCAL>(reallocate(memory, bytes, flags & LMEM_ZEROINIT));
}

HLOCAL LocalFree(HLOCAL memory) {
  release(memory);
  return nullptr;
}

SIZE_T LocalSize(HLOCAL memory) { return memory ? sizeOf(memory) : 0; }

HANDLE GetProcessHeap() { return kProcessHeap; }

LPVOID HeapAlloc(HANDLE, DWORD flags, SIZE_T bytes) { return allocate(bytes, flags & HEAP_ZERO_MEMORY); }

LPVOID HeapReAlloc(HANDLE, DWORD flags, LPVOID memory, SIZE_T bytes) {
  return reallocate(memory, bytes, flags & HEAP_ZERO_MEMORY);
}

BOOL HeapFree(HANDLE, DWORD, LPVOID memory) {
  release(memory);
  return TRUE;
}

// Null answers -1 here, but 0 from LocalSize.
SIZE_T HeapSize(HANDLE, DWORD, LPCVOID memory) { return memory ? sizeOf(memory) : static_cast<SIZE_T>(-1); }
