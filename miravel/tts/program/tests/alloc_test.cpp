// Sentences after the first few allocate nothing from the heap: the token pool, the stacks and the
// text buffers are reused. Its own binary, because it replaces the global allocation functions.
#include <gtest/gtest.h>

#include <cstdlib>

#include "miravel/tts/klatt/param_track.h"
#include "miravel/tts/program/driver.h"
#include "miravel/tts/program/plain_reader.h"
#include "miravel/tts/runtime/lfile.h"
#include "testsupport/failing_alloc.h"

namespace miravel::tts {
namespace {

// Counts the instance's own allocations (token pool blocks, stacks, tables).
class CountingAllocator : public Allocator {
 public:
  void* allocate(std::size_t n) noexcept override {
    ++count;
    return std::malloc(n);
  }
  void release(void* p) noexcept override { std::free(p); }
  long count = 0;
};

TEST(AllocationTest, NoHeapAllocationPerSentenceAfterWarmUp) {
  installPlainTextReader();
  CountingAllocator counting;
  RuleProgram* p = progCreate(counting);
  ASSERT_NE(p, nullptr);
  ParamTrackTable* tracks = nullptr;
  ASSERT_EQ(paramTrackTableAlloc(&tracks), 0);
  // The default host records every report; a front end's host, like this one, keeps none.
  struct QuietHost : ProgramHost {
    void inputPosition(std::int16_t) override {}
    void phoneme(const char (&)[4], std::int32_t) override {}
  } host;
  p->host = &host;
  host.tracks = tracks;
  ASSERT_EQ(ruleStart(*p, 0, nullptr), 1);
  ASSERT_EQ(runProgramSetup(*p), kProcSuccess);
  auto sentence = [&] {
    ruleSetInputText(p->engineIo->textPair, "Hello there. How are you?");
    processCompleteInput(*p);
    processAllInput(*p);
  };
  for (int i = 0; i < 3; ++i) sentence();
  long before = orv::testsupport::allocationCount();
  long instanceBefore = counting.count;
  EXPECT_GT(before + instanceBefore, 0);  // the counters see the warm-up
  for (int i = 0; i < 10; ++i) sentence();
  EXPECT_EQ(orv::testsupport::allocationCount() - before, 0);
  EXPECT_EQ(counting.count - instanceBefore, 0);
  EXPECT_FALSE(ruleHasError(*p));
  ruleReleaseTextBuffers(*p);
  ruleReleaseStacks(*p);
  progDestroy(p);
  paramTrackTableFree(&tracks);
  uninstallPlainTextReader();
}

}  // namespace
}  // namespace miravel::tts
