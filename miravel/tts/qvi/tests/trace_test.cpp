// Internal errors of the speech output's primitives reach the trace output at level 4, the entries and
// results of its command interface at level 3.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "miravel/platform/trace.h"
#include "miravel/tts/output/sync.h"
#include "miravel/tts/qvi/qvi.h"

using namespace miravel::tts;

namespace {

// Kept at namespace scope because the trace callback is a plain function and cannot carry a
// pointer to the fixture.
std::vector<std::string> lines;

void capture(StrType, const void* line, std::uintptr_t) { lines.emplace_back(static_cast<const char*>(line)); }

class FrontendTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the callback is installed, so lines from an earlier test cannot satisfy a
    // later one.
    lines.clear();
    ralTraceSetCallback(capture, 0);
  }
  void TearDown() override {
    ralTraceSetCallback(nullptr, 0);
    // Levels outlive a test; the checks that nothing is traced yet rely on starting from 0.
    for (auto& l : TraceLevels) l = 0;
  }
  bool traced(const std::string& text) {
    // Matches a substring, so whatever surrounds the message in the line does not matter.
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

TEST_F(FrontendTraceTest, ReleaseOfAnUnheldMutexIsTracedAtLevelFour) {
  Mutex m;
  m.release();
  // The first release fails silently at level 0; the same call is repeated at level 4 to show that
  // only the level differs.
  EXPECT_TRUE(lines.empty()) << "nothing without a level";
  ralTraceSetLevel(kTraceSpeechOutput, 4);
  EXPECT_EQ(m.release(), 0);
  EXPECT_TRUE(traced("ERROR-Internal Error: Mutex::release: ralRecMutexSemaphoreSignal failure."));
}

TEST_F(FrontendTraceTest, FailedStartIsTraced) {
  ralTraceSetLevel(kTraceSpeechOutput, 4);
  TarnThread t;
  EXPECT_EQ(t.start(0), 0);
  EXPECT_TRUE(traced("ERROR-Internal Error: TarnThread::start(): Task Spawn Failed"));
}

TEST_F(FrontendTraceTest, CommandInterfaceCallsAreTracedAtLevelThreeOnly) {
  ralTraceSetLevel(kTraceSpeechOutput, 2);
  qviGetParam(nullptr, 4);
  EXPECT_TRUE(lines.empty()) << "off below level 3";
  ralTraceSetLevel(kTraceSpeechOutput, 3);
  // The null handle is enough here, since only the traced name and parameter number are checked,
  // not the result.
  qviGetParam(nullptr, 4);
  EXPECT_TRUE(traced("qviGetParam: hQVI=")) << (lines.empty() ? "" : lines.front());
  EXPECT_TRUE(traced("param=4"));
}

}  // namespace
