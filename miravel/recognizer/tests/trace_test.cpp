/*
 * Captures trace lines in the shared gLines and checks what a failed collection load and an
 * enqueue without an engine write, first without a sink, then at level 5.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "miravel/recognizer/edu.h"
#include "miravel/recognizer/esr.h"
#include "os_seam.h"

namespace {
std::vector<std::string> gLines;
void sink(const char* line, void*) {
  std::string s(line);
  // With no blank, npos + 1 wraps to 0 and the whole line is kept.
  gLines.push_back(s.substr(s.find(' ') + 1));  // without the tick prefix
}
// Ties the sink to a scope, so capture stops at the closing brace.
struct TraceOn {
  explicit TraceOn(int level) { miravel::recognizer::os::setTraceSink(sink, nullptr, level); }
  ~TraceOn() { miravel::recognizer::os::setTraceSink(nullptr, nullptr, 0); }
};
}  // namespace

TEST(Trace, LoaderAndInterfaceLines) {
  gLines.clear();
  std::uint32_t size = 0;
  eduLoadCollection("/nonexistent/x.bin", nullptr, &size);
  EXPECT_TRUE(gLines.empty());  // nothing without a sink
  {
    TraceOn on(5);
    eduLoadCollection("/nonexistent/x.bin", nullptr, &size);
    std::uint8_t pcm[4] = {};
    esrEnqueuePCM(0, pcm, 4, nullptr);  // no engine: a failure line only
  }
  // Stops the test here on a mismatch, since the checks below index up to gLines[3].
  ASSERT_EQ(gLines.size(), 4u);
  EXPECT_EQ(gLines[0], "Entry- eduLoadCollection() ");  // the last line feed becomes a blank
  // rfind at position 0 tests the prefix only; the rest of the line may vary.
  EXPECT_EQ(gLines[1].rfind("      Input: pszFileName=(/nonexistent/x.bin)", 0), 0u) << gLines[1];
  EXPECT_EQ(gLines[2], " Exit- eduLoadCollection() rc=402 ");
  EXPECT_EQ(gLines[3], "ERROR- esrEnqueuePCM() rc=55 ");
}
