// Running out of memory while a rule program and its synthesis state are made: whichever allocation fails,
// the program is either not made and nothing is left, or made without a synthesizer, and then every
// request fails without reaching one. Its own binary, because it replaces the global allocation functions.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "miravel/tts/frontend/synthesis_host.h"
#include "miravel/tts/program/program.h"

namespace {
// While armed, allocations are counted (the program's own allocator and the global heap alike), the one
// numbered failAt fails, and those still held are counted.
std::atomic<bool> armed{false};
std::atomic<int> seen{0};
std::atomic<int> failAt{0};
std::atomic<long> held{0};
std::atomic<bool> failed{false};

void* allocate(std::size_t n) {
  if (armed.load()) {
    if (++seen == failAt.load()) {
      failed = true;
      return nullptr;
    }
    ++held;
  }
  return std::malloc(n ? n : 1);
}

void release(void* p) {
  if (p && armed.load()) --held;
  std::free(p);
}
}  // namespace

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

namespace miravel::tts {
namespace {

class CountedAllocator final : public Allocator {
 public:
  void* allocate(std::size_t n) noexcept override { return ::allocate(n); }
  void release(void* p) noexcept override { ::release(p); }
};

TEST(SynthesisAllocationTest, EveryFailedAllocationLeavesNothingOrAProgramThatCannotSpeak) {
  CountedAllocator alloc;
  bool withoutSynthesizer = false;
  for (int k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    seen = 0;
    held = 0;
    failed = false;
    failAt = k;
    armed = true;
    RuleProgram* p = progCreate(alloc, kSynthesisHooks);
    const bool hit = failed.load();
    if (p) {
      SynthesisState* st = synthesisState(*p);
      ASSERT_NE(st, nullptr);
      if (!st->driver.synth) {
        withoutSynthesizer = true;
        ASSERT_EQ(paramTracksCreate(st->driver.tracks, 1), 1);
        ASSERT_EQ(paramTrackDeclare(st->driver.tracks, 0, "F1"), 1);
        SynthesisHost host(*p);
        SynthesisRequest r;
        r.endMs = 100;
        r.holdMs = 10000;
        r.sampleRate = 11025;
        EXPECT_EQ(host.synthesizeWithParameters(*p, r), 1);
        r.holdMs = 0;
        EXPECT_EQ(host.synthesizeWithParameters(*p, r), 1);
        EXPECT_EQ(stopSynthesis(*p), 0);
        EXPECT_FALSE(isSynthesizerActive(*p));
      } else {
        EXPECT_FALSE(hit) << "the failure went unnoticed";
      }
      progDestroy(p);
    }
    armed = false;
    EXPECT_EQ(held.load(), 0) << "left allocated";
    if (!hit) {
      ASSERT_NE(p, nullptr);
      break;
    }
  }
  EXPECT_TRUE(withoutSynthesizer);
}

}  // namespace
}  // namespace miravel::tts
