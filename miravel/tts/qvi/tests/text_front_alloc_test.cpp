// Running out of memory: the text front hands out the client's text unrewritten, and a notification that cannot be
// made is not lost. Its own binary, because it replaces the global allocation functions.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <string_view>

#include "miravel/tts/output/command.h"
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

// A notification the memory is refused for (the end of a text among them) is not dropped: a client that waits
// for it would wait for ever. The refusal goes to the thread that posts it, which ends the program with the
// memory line as memory refused on any thread does.
TEST(OutOfMemory, ANotificationThatCannotBeMadeIsNotDropped) {
  ClientNotifier notifier;
  FailLargeAllocations fail(1);
  EXPECT_THROW(notifier.notify(kNotifyEndMarker, 1), std::bad_alloc);
  EXPECT_THROW(notifier.notifyAndWait(kNotifyEndMarker, 1), std::bad_alloc);
}

}  // namespace
}  // namespace miravel::tts
