// Running out of memory while a rule program and its synthesis state are made: whichever allocation fails,
// the program is either not made and nothing is left, or made without a synthesizer, and then every
// request fails without reaching one. Its own binary, because it replaces the global allocation functions.
#include <gtest/gtest.h>

#include <new>

#include "miravel/tts/engine/synthesis_host.h"
#include "miravel/tts/program/program.h"
#include "testsupport/failing_alloc.h"

namespace miravel::tts {
namespace {

// The program's own allocations, numbered with those of the global heap.
class HeapAllocator final : public Allocator {
 public:
  void* allocate(std::size_t n) noexcept override { return ::operator new(n, std::nothrow); }
  void release(void* p) noexcept override { ::operator delete(p); }
};

TEST(SynthesisAllocationTest, EveryFailedAllocationLeavesNothingOrAProgramThatCannotSpeak) {
  HeapAllocator alloc;
  bool withoutSynthesizer = false;
  for (long k = 1;; ++k) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    bool hit = false, made = false;
    {
      orv::testsupport::FailAllocationNumber failing(k);
      RuleProgram* p = progCreate(alloc, kSynthesisHooks);
      hit = failing.failed();
      made = p != nullptr;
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
      EXPECT_EQ(failing.held(), 0) << "left allocated";
    }
    if (!hit) {
      ASSERT_TRUE(made);
      break;
    }
  }
  EXPECT_TRUE(withoutSynthesizer);
}

}  // namespace
}  // namespace miravel::tts
