// An allocator for tests of allocation failures: it refuses the k-th allocation (counting from 1), or the
// first allocation of a given size, and keeps track of what is still outstanding.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "miravel/tts/runtime/runtime.h"

namespace miravel::tts::test {

class FailingAllocator final : public Allocator {
 public:
  explicit FailingAllocator(int failAt, std::size_t failSize = 0) : failAt_(failAt), failSize_(failSize) {}
  void* allocate(std::size_t n) noexcept override {
    if (++count_ == failAt_ || (failSize_ && n == failSize_ && !failed_)) {
      failed_ = true;
      return nullptr;
    }
    void* p = std::malloc(n);
    live_.insert(p);
    return p;
  }
  void release(void* p) noexcept override {
    if (!p) return;
    EXPECT_EQ(live_.erase(p), 1u) << "released twice or never allocated";
    std::free(p);
  }
  int count() const { return count_; }
  std::size_t live() const { return live_.size(); }
  bool failed() const { return failed_; }

 private:
  int failAt_;
  std::size_t failSize_;
  int count_ = 0;
  bool failed_ = false;
  std::set<void*> live_;
};

}  // namespace miravel::tts::test
