// The replacement allocation functions: counted, on malloc, failing above a size on request.
#include "testsupport/failing_alloc.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<long> allocations{0};
// While not zero, every allocation of at least this many bytes fails.
std::atomic<std::size_t> failFrom{0};

void* allocate(std::size_t n) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t limit = failFrom.load(std::memory_order_relaxed);
  if (limit != 0 && n >= limit) return nullptr;
  return std::malloc(n ? n : 1);
}
}  // namespace

namespace orv::testsupport {
long allocationCount() { return allocations.load(); }
FailLargeAllocations::FailLargeAllocations(std::size_t bytes) { failFrom = bytes; }
FailLargeAllocations::~FailLargeAllocations() { failFrom = 0; }
}  // namespace orv::testsupport

void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
