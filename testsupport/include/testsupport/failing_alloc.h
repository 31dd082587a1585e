// Global allocation functions for tests that watch the heap. A test binary that links orv_test_alloc
// has every operator new and delete replaced: each allocation is counted, and allocations can be made
// to fail. Such a test is a binary of its own, since the replacement holds for the whole program.
#pragma once

#include <cstddef>

namespace orv::testsupport {

// How many times operator new (any form) has been called so far.
long allocationCount();

// While one lives, every allocation of at least `bytes` fails (operator new throws std::bad_alloc, the
// nothrow forms return null).
class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(std::size_t bytes);
  ~FailLargeAllocations();
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
};

}  // namespace orv::testsupport
