// Global allocation functions for tests that watch the heap. A test binary that links orv_test_alloc
// has every operator new and delete replaced: each allocation is counted, and allocations can be made
// to fail. Such a test is a binary of its own, since the replacement holds for the whole program.
#pragma once

#include <cstddef>

namespace orv::testsupport {

// How many times operator new (any form) has been called so far.
long allocationCount();
// How many bytes operator new (any form) has been asked for so far, freed or not.
long long bytesAllocated();

// While one lives, every allocation of at least `bytes` fails (operator new throws std::bad_alloc, the
// nothrow forms return null).
class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(std::size_t bytes);
  ~FailLargeAllocations();
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
};

// While one lives, allocations are numbered from 1 and the one numbered `number` fails; those made while
// it lives and not yet freed are counted (a free of memory taken before it came is not told apart).
class FailAllocationNumber {
 public:
  explicit FailAllocationNumber(long number);
  ~FailAllocationNumber();
  FailAllocationNumber(const FailAllocationNumber&) = delete;
  FailAllocationNumber& operator=(const FailAllocationNumber&) = delete;
  // The allocation with that number came, and failed.
  bool failed() const;
  long held() const;
};

}  // namespace orv::testsupport
