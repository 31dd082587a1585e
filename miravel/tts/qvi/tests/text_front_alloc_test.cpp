// Running out of memory: the text front hands out the client's text unrewritten. Its own binary, because it replaces
// the global allocation functions.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "miravel/tts/qvi/text_front.h"
#include "testsupport/failing_alloc.h"

namespace miravel::tts {
namespace {

using orv::testsupport::FailLargeAllocations;

struct Host : TextFrontHost {
  void addTextToEngine(std::string_view) override {}
  void flushPendingText() override {}
};

TEST(OutOfMemory, TextFrontHandsOutTheTextUnrewritten) {
  Host host;
  TextFront front(host);
  std::string text(20000, 'a');
  text[5] = '|';
  text[6] = '\t';
  front.addText(text.data(), text.size(), 0);
  const char* out = nullptr;
  long n = 0;
  {
    FailLargeAllocations fail(10000);
    n = front.takeText(&out, false);
  }
  EXPECT_EQ(n, 20000);
  EXPECT_EQ(out, text.data());
  EXPECT_FALSE(front.holdsText());
  EXPECT_EQ(front.takeText(&out, false), 0);
}

}  // namespace
}  // namespace miravel::tts
