// The replacement allocation functions: counted, on malloc, failing above a size or at a number on request.
#include "testsupport/failing_alloc.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
std::atomic<long long> allocatedBytes{0};
// While not zero, every allocation of at least this many bytes fails.
std::atomic<std::size_t> failFrom{0};
// While a FailAllocationNumber lives: the number that fails, the allocations numbered so far, whether the
// failing one came, and how many are held.
std::atomic<bool> numbering{false};
std::atomic<long> failNumber{0};
std::atomic<long> numbered{0};
std::atomic<bool> numberFailed{false};
std::atomic<long> heldCount{0};

void* allocate(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  allocatedBytes.fetch_add(static_cast<long long>(n), std::memory_order_relaxed);
  const std::size_t limit = failFrom.load(std::memory_order_relaxed);
  if (limit != 0 && n >= limit) return nullptr;
  if (numbering.load()) {
    if (++numbered == failNumber.load()) {
      numberFailed = true;
      return nullptr;
    }
    ++heldCount;
  }
  return std::malloc(n ? n : 1);
}

void release(void* p) {
  if (p && numbering.load()) --heldCount;
  std::free(p);
}
}  // namespace

namespace orv::testsupport {
long allocationCount() { return allocations.load(); }
long long bytesAllocated() { return allocatedBytes.load(); }
FailLargeAllocations::FailLargeAllocations(std::size_t bytes) { failFrom = bytes; }
FailLargeAllocations::~FailLargeAllocations() { failFrom = 0; }

FailAllocationNumber::FailAllocationNumber(long number) {
  failNumber = number;
  numbered = 0;
  numberFailed = false;
  heldCount = 0;
  numbering = true;
}
FailAllocationNumber::~FailAllocationNumber() { numbering = false; }
bool FailAllocationNumber::failed() const { return numberFailed.load(); }
long FailAllocationNumber::held() const { return heldCount.load(); }
}  // namespace orv::testsupport

void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
